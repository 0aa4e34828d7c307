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

// A module's data that the file cuts short is damaged even when what was decoded already reaches the
// stored size: the rest of the image would be whatever the buffer held. The loader and the tools'
// reader give the same verdict.
TEST_F(LoaderTest, RefusesModuleDataThatEndsBeforeItsStoredSize) {
    struct Case {
        const char* name;
        std::vector<uint8_t> coded;
        int32_t stored;
    };
    std::vector<Case> cases;
    // 255 zeros from the first pair, then the file ends 97 bytes before the stored size.
    cases.push_back({"cut after a zero run", {0xFA, 0xFF, 0x01}, 100});
    // The first block ends on a counted run whose operand lies outside the count; the second block is one
    // byte short of what the stored size asks for.
    std::vector<uint8_t> operandOutside(254, 0x01);
    operandOutside.push_back(0xFA);
    operandOutside.push_back(0x05);
    operandOutside.insert(operandOutside.end(), 44, 0x01);
    cases.push_back({"operand outside the count", operandOutside, 300});
    for (const Case& c : cases) {
        ProgramFile program;
        program.modules.push_back({"Cut", {1}});
        std::vector<uint8_t> file = WriteProgramFile(program);
        file.resize(kProgramHeaderBytes + kModuleEntryBytes);
        file.insert(file.end(), c.coded.begin(), c.coded.end());
        for (int i = 0; i < 4; ++i)
            file[kProgramHeaderBytes + 32 + i] = static_cast<uint8_t>(c.stored >> (8 * i));
        RebalanceChecksum(file);
        Install(file);
        // Leftovers of an earlier module must not fill the gap.
        std::memset(ImageBuffer(), 0x55, 4096);
        EXPECT_EQ(LoadModuleShowingFailure("1:W_Apl.sb3", "Cut"), kLoadModuleBadLength) << c.name;
        EXPECT_EQ(Shown().back(), std::string(kMsgBadLengthPrefix) + "Cut") << c.name;
        EXPECT_THROW(ReadProgramFile(file), ProgramFileError) << c.name;
    }
}

// The module table, and the word that flag 1 announces after it, must lie inside the file.
TEST_F(LoaderTest, RefusesAModuleTableThatRunsPastTheEnd) {
    ProgramFile program;
    program.modules.push_back({"Only", {}});
    std::vector<uint8_t> tableOnly = WriteProgramFile(program);
    ASSERT_EQ(tableOnly.size(), size_t{kProgramHeaderBytes + kModuleEntryBytes});
    auto flagged = tableOnly;
    flagged[3] = 1;
    RebalanceChecksum(flagged);
    auto twoEntries = tableOnly;
    twoEntries[4] = 2;
    RebalanceChecksum(twoEntries);
    struct Case {
        const char* name;
        const std::vector<uint8_t>& bytes;
        int expected;
    };
    const Case cases[] = {
        {"table ends at the end of the file", tableOnly, 0},
        {"announced word missing", flagged, -1},
        {"second entry missing", twoEntries, -1},
    };
    for (const Case& c : cases) {
        Install(c.bytes);
        uint8_t header[kProgramHeaderBytes], entry[kModuleEntryBytes];
        EXPECT_EQ(CheckProgramFile("1:W_Apl.sb3", header, entry), c.expected) << c.name;
        if (c.expected != 0) {
            EXPECT_THROW(ReadProgramFile(c.bytes), ProgramFileError) << c.name;
        }
    }
}
