#include "Assembler.h"
#include "ProgramFile.h"
#include "TestFiles.h"
#include "host/Messages.h"
#include "host/ModuleLoad.h"
#include "platform/emulator.h"
#include "vm/ImageBuffer.h"
#include "vm/Loader.h"
#include "zivov.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace vozur;
using namespace testing_support;

namespace {

class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zivov::SetMessageBoxSink([](const zivov::MessageBox&) {});
    }
    void TearDown() override { zivov::SetMessageBoxSink({}); }

    void Install(const std::vector<uint8_t>& bytes, int drive = 1) {
        std::ofstream out(terminal.drive(drive) / "W_Apl.sb3", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::string> Shown() {
        std::vector<std::string> texts;
        for (const auto& box : zivov::MessageBoxes())
            texts.push_back(box.textCp932);
        return texts;
    }

    zivov::TempTerminal terminal;
};

ProgramFile ThreeModules() {
    ProgramFile program = Assemble({{"m.s", ".title \"Loader\"\n.version 2.3\n.module First\n    RET 0\n"
                                            ".module Second\n    PUSHTRUE\n    RET 0\n"
                                            ".module Third\n    PUSHFALSE\n    PUSHFALSE\n    RET 0\n"}});
    return program;
}

} // namespace

TEST_F(LoaderTest, ChecksAGoodFileAndKeepsTheHeaderCopy) {
    ProgramFile program = ThreeModules();
    Install(WriteProgramFile(program));
    uint8_t header[kProgramHeaderBytes], entry[kModuleEntryBytes];
    ASSERT_EQ(CheckProgramFile("1:W_Apl.sb3", header, entry), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(entry), "First");
    EXPECT_EQ(std::memcmp(ProgramInfoBlock(), program.info.data(), kProgramInfoBytes), 0);
    EXPECT_EQ(ProgramVersionWord(), 2 * 256 + 3);
    EXPECT_EQ(CheckProgramFile("2:W_Apl.sb3", header, entry), -2);
}

TEST_F(LoaderTest, RefusesDamagedFilesWithMinusOne) {
    const std::vector<uint8_t> good = WriteProgramFile(ThreeModules());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 71)});
    auto magic = good;
    magic[2] = 'X';
    RebalanceChecksum(magic);
    cases.push_back({"wrong magic", magic});
    auto sum = good;
    sum[good.size() - 3] ^= 0x40;
    cases.push_back({"bad checksum", sum});
    auto none = good;
    none[4] = none[5] = 0;
    RebalanceChecksum(none);
    cases.push_back({"no module", none});
    auto negative = good;
    negative[5] = 0x80;
    RebalanceChecksum(negative);
    cases.push_back({"negative count", negative});
    for (const Case& c : cases) {
        Install(c.bytes);
        uint8_t header[kProgramHeaderBytes], entry[kModuleEntryBytes];
        EXPECT_EQ(CheckProgramFile("1:W_Apl.sb3", header, entry), -1) << c.name;
    }
}

TEST_F(LoaderTest, LoadsTheNamedModuleFromItsOwnEntry) {
    ProgramFile program = ThreeModules();
    Install(WriteProgramFile(program));
    ASSERT_EQ(LoadModule("1:W_Apl.sb3", "Third"), kLoadModuleOk);
    ASSERT_EQ(LoadedImageBytes(), program.modules[2].image.size());
    EXPECT_EQ(std::memcmp(ImageBuffer(), program.modules[2].image.data(), LoadedImageBytes()), 0);
    EXPECT_TRUE(Shown().empty());
    // The handle is closed again: the file can be opened exclusively afterwards.
    int handle = qxFileOpen("1:W_Apl.sb3", "r+");
    EXPECT_GT(handle, 0);
    qxFileClose(handle);
}

TEST_F(LoaderTest, ShowsTheMessageOfEachFailure) {
    ProgramFile program = ThreeModules();
    std::vector<uint8_t> good = WriteProgramFile(program);
    const std::string missing = std::string("third") + kMsgModuleMissingSuffix;
    const std::string badLength = std::string(kMsgBadLengthPrefix) + "Second";

    Install(good);
    EXPECT_EQ(LoadModuleShowingFailure("1:W_Apl.sb3", "third"),
              kLoadModuleMissing); // names are case-sensitive
    EXPECT_EQ(LoadModuleShowingFailure("1:W_Apl.sb3", ""), kLoadModuleNoProgram);
    EXPECT_EQ(LoadModuleShowingFailure("2:W_Apl.sb3", "First"), kLoadModuleNoProgram);

    // Stored size larger than what the data decodes to.
    auto longer = good;
    longer[kProgramHeaderBytes + kModuleEntryBytes + 32] += 100;
    Install(longer);
    EXPECT_EQ(LoadModuleShowingFailure("1:W_Apl.sb3", "Second"), kLoadModuleBadLength);

    // A module table that claims more entries than the file holds.
    auto huge = good;
    huge[4] = 0xFF, huge[5] = 0x7F;
    Install(huge);
    EXPECT_EQ(LoadModuleShowingFailure("1:W_Apl.sb3", "third"), kLoadModuleMissing);

    // Data offset far beyond the end of the file.
    auto beyond = good;
    beyond[kProgramHeaderBytes + kModuleEntryBytes + 39] = 0x40;
    Install(beyond);
    EXPECT_EQ(LoadModuleShowingFailure("1:W_Apl.sb3", "Second"), kLoadModuleBadLength);

    EXPECT_EQ(Shown(), (std::vector<std::string>{missing, badLength, missing, badLength}));
    for (const auto& box : zivov::MessageBoxes())
        EXPECT_EQ(box.style, 1);
}

TEST_F(LoaderTest, RefusesAModuleThatReachesTheImageBuffer) {
    for (uint32_t size : {kImageBufferBytes - 1, kImageBufferBytes}) {
        // Coded as runs of 255 zeros after an image header: FA FF pairs, then the rest.
        std::vector<uint8_t> coded;
        uint32_t left = size;
        while (left >= 255)
            coded.push_back(0xFA), coded.push_back(0xFF), left -= 255;
        coded.push_back(0xFA), coded.push_back(static_cast<uint8_t>(left));
        ProgramFile program;
        program.modules.push_back({"Big", {1}});
        std::vector<uint8_t> file = WriteProgramFile(program);
        file.resize(kProgramHeaderBytes + kModuleEntryBytes);
        file.insert(file.end(), coded.begin(), coded.end());
        uint32_t stored = 0;
        // The stored size the loader's block walk expects for this data.
        for (size_t pos = 0; pos < coded.size();) {
            size_t length = std::min<size_t>(255, coded.size() - pos);
            bool operandOutside = length == 255 && (length % 2 == 1);
            stored += static_cast<uint32_t>(length);
            pos += length + (operandOutside ? 1 : 0);
        }
        for (int i = 0; i < 4; ++i)
            file[kProgramHeaderBytes + 32 + i] = static_cast<uint8_t>(stored >> (8 * i));
        RebalanceChecksum(file);
        Install(file);
        int result = LoadModuleShowingFailure("1:W_Apl.sb3", "Big");
        if (size < kImageBufferBytes) {
            EXPECT_EQ(result, kLoadModuleOk);
            EXPECT_EQ(LoadedImageBytes(), size);
        } else {
            EXPECT_EQ(result, kLoadModuleBadLength);
            EXPECT_EQ(Shown().back(), std::string(kMsgBadLengthPrefix) + "Big");
        }
    }
}
