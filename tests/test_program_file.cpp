/*
 * Checks the program file format: a checksum over little-endian 16-bit words that a good file
 * brings to 0xFFFF, the zero-run coding of module images, and the reader's refusals of damaged or
 * oversized files. ZeroRunDecodeBlock is tested directly on coded bytes, and WriteProgramFile and
 * ReadProgramFile are tested as a pair. FileWithCodedModule builds a valid file with
 * WriteProgramFile, then replaces the module's coded data and patches its table entry. Callers
 * then run RebalanceChecksum so the checksum is not the check that fails.
 */
#include "ProgramFile.h"
#include "TestFiles.h"
#include "vm/ImageBuffer.h"
#include "vm/ZeroRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace vozur;
using namespace testing_support;

namespace {

// Each int is truncated to its low byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

// A program file with one module whose coded data is given as is (stored size = its length).
std::vector<uint8_t> FileWithCodedModule(const std::vector<uint8_t>& coded, int32_t stored) {
    // The 40-byte image serves only to get a valid header and table from the writer; everything
    // after the single table entry is cut off and replaced.
    ProgramFile program;
    program.modules.push_back({"Main", std::vector<uint8_t>(40, 1)});
    std::vector<uint8_t> file = WriteProgramFile(program);
    // With one module, the coded data starts right after its table entry.
    const uint32_t offset = kFileHeaderBytes + kTableEntryBytes;
    file.resize(offset);
    file.insert(file.end(), coded.begin(), coded.end());
    // The stored size goes into entry bytes 32 to 35 and the data offset into bytes 36 to 39, both
    // little-endian; the checksum is left for the caller to rebalance.
    for (int i = 0; i < 4; ++i)
        file[kFileHeaderBytes + 32 + i] = static_cast<uint8_t>(stored >> (8 * i));
    for (int i = 0; i < 4; ++i)
        file[kFileHeaderBytes + 36 + i] = static_cast<uint8_t>(offset >> (8 * i));
    return file;
}

std::vector<uint8_t> SampleImage(size_t size, unsigned seed) {
    // A fixed seed gives the same image on every run.
    std::mt19937 rng(seed);
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size;) {
        // Long zero runs, bytes that need escaping and plain bytes, mixed.
        switch (rng() % 4) {
        case 0: {
            // Runs of up to 599 zeros, cut short at the image's end.
            size_t run = rng() % 600;
            for (size_t k = 0; k < run && i < size; ++k)
                image[i++] = 0;
            break;
        }
        // 0xF1 to 0xFA.
        case 1: image[i++] = static_cast<uint8_t>(0xF1 + rng() % 10); break;
        // Cases 2 and 3 both land here, so about half the draws are nonzero plain bytes.
        default: image[i++] = static_cast<uint8_t>(1 + rng() % 255); break;
        }
    }
    return image;
}

} // namespace

TEST(Checksum, EverySingleByteChangeBreaksIt) {
    ProgramFile program;
    program.SetTitle("Checks");
    program.modules.push_back({"Main", SampleImage(300, 1)});
    std::vector<uint8_t> file = WriteProgramFile(program);
    // 0xFFFF is what a file fresh from the writer must give.
    ASSERT_EQ(ChecksumWords(file.data(), file.size()), 0xFFFF);
    size_t checked = 0;
    // For an odd-sized file the last byte is skipped, since it takes no part in the checksum; for
    // an even size every byte is flipped in turn.
    for (size_t i = 0; i + 1 < file.size() || (file.size() % 2 == 0 && i < file.size()); ++i) {
        std::vector<uint8_t> damaged = file;
        damaged[i] ^= 0x5A;
        EXPECT_NE(ChecksumWords(damaged.data(), damaged.size()), 0xFFFF) << "byte " << i;
        ++checked;
    }
    EXPECT_GE(checked, file.size() - 1);
}

TEST(Checksum, OddLastByteTakesNoPart) {
    std::vector<uint8_t> words = Bytes({0x34, 0x12, 0x0F, 0xF0});
    // Words are little-endian and combined by XOR: 0x1234 ^ 0xF00F = 0xE23B, and the appended
    // fifth byte changes nothing.
    EXPECT_EQ(ChecksumWords(words.data(), words.size()), 0x1234 ^ 0xF00F);
    words.push_back(0xAB);
    EXPECT_EQ(ChecksumWords(words.data(), words.size()), 0x1234 ^ 0xF00F);

    ProgramFile program;
    program.modules.push_back({"Main", std::vector<uint8_t>(34, 7)});
    std::vector<uint8_t> file = WriteProgramFile(program);
    ASSERT_EQ(file.size() % 2, 0u);
    file.push_back(0x99); // a trailing odd byte does not disturb a good file
    EXPECT_NO_THROW(ReadProgramFile(file));
    file.back() = 0x42;
    // The checksum still reads 0xFFFF after the trailing byte changes, because that byte is left
    // out.
    EXPECT_EQ(ChecksumWords(file.data(), file.size()), 0xFFFF);
}

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> coded;
    std::vector<uint8_t> image;
};

TEST(ZeroRun, DecodesTheCodedForms) {
    std::vector<uint8_t> zeros32(32, 0);
    const DecodeCase cases[] = {
        {"escape", Bytes({0x41, 0x00, 0xF5, 0x42}), Bytes({0x41, 0xF5, 0x42})},
        {"short run", Bytes({0x41, 0xF3, 0x42}), Bytes({0x41, 0, 0, 0, 0x42})},
        {"empty counted run", Bytes({0x41, 0xFA, 0x00, 0x42}), Bytes({0x41, 0x42})},
        {"counted run", Bytes({0xFA, 0x20}), zeros32},
        {"plain high bytes", Bytes({0xF0, 0xFB, 0xFF, 0x01}), Bytes({0xF0, 0xFB, 0xFF, 0x01})},
    };
    for (const DecodeCase& c : cases) {
        // The 0xEE fill shows any byte written past `pos`. The callback returning -1 means no byte
        // exists beyond the block.
        std::vector<uint8_t> out(64, 0xEE);
        uint32_t pos = 0;
        auto noMore = [] { return -1; };
        // Coded forms: 0x00 escapes the next byte, 0xF3 stands for 3 zeros, and 0xFA takes a count
        // byte (0 gives no zeros). 0xF0, 0xFB and 0xFF pass through as plain bytes.
        ASSERT_EQ(ZeroRunDecodeBlock(c.coded.data(), static_cast<int>(c.coded.size()), out.data(), 64, &pos,
                                     noMore),
                  ZeroRunStatus::Ok)
            << c.name;
        out.resize(pos);
        EXPECT_EQ(out, c.image) << c.name;
    }
}

TEST(ZeroRun, OperatorEndingABlockTakesItsOperandOutsideTheCount) {
    for (uint8_t op : {0x00, 0xFA}) {
        // 254 plain bytes, then the operator as the block's last byte; its operand is the next file byte.
        std::vector<uint8_t> coded(254, 0x41);
        coded.push_back(op);
        // The operand is 0xF7 (escaped by 0x00) or a count of 5 (for 0xFA).
        coded.push_back(op == 0x00 ? 0xF7 : 0x05);
        coded.push_back(0x42);
        // The stored size counts the block (255) and the byte after the operand, not the operand itself.
        std::vector<uint8_t> file = FileWithCodedModule(coded, 256);
        RebalanceChecksum(file);
        // Decoding must reach past the 255-byte block for the operand and still stop at the stored
        // 256 bytes.
        std::vector<uint8_t> image = DecodeModuleData(file, kFileHeaderBytes + kTableEntryBytes, 256, "Main");
        std::vector<uint8_t> expected(254, 0x41);
        if (op == 0x00)
            expected.push_back(0xF7);
        else
            expected.insert(expected.end(), 5, 0);
        expected.push_back(0x42);
        EXPECT_EQ(image, expected) << int(op);
    }
}

TEST(ZeroRun, WriterAndReaderAgreeAcrossBlockBoundaries) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        ProgramFile program;
        program.SetTitle("Round trip");
        program.versionMajor = 2;
        program.versionMinor = 5;
        program.flag = seed % 2;
        // flagWord is only expected back when flag is 1; with flag 0 it reads back as 0.
        program.flagWord = seed * 7919;
        // Module sizes vary with the seed so that block boundaries fall at different points in the
        // coded data.
        program.modules.push_back({"Main", SampleImage(200 + seed * 97, seed)});
        program.modules.push_back({"Second", SampleImage(3000 + seed, seed + 100)});
        ProgramFile back;
        try {
            back = ReadProgramFile(WriteProgramFile(program));
        } catch (const ProgramFileError& e) {
            // Images with too few zeros cannot be stored at all; that is reported, never mangled.
            EXPECT_NE(std::string(e.what()).find("longer than the image"), std::string::npos) << e.what();
            continue;
        }
        ASSERT_EQ(back.modules.size(), 2u);
        EXPECT_EQ(back.modules[0].image, program.modules[0].image) << seed;
        EXPECT_EQ(back.modules[1].image, program.modules[1].image) << seed;
        EXPECT_EQ(back.modules[1].name, "Second");
        EXPECT_EQ(back.Title(), "Round trip");
        EXPECT_EQ(back.versionMajor, 2);
        EXPECT_EQ(back.flagWord, program.flag == 1 ? program.flagWord : 0u);
    }
}

TEST(ProgramFileReader, RefusesDamagedFiles) {
    ProgramFile program;
    program.modules.push_back({"Main", SampleImage(2000, 3)});
    const std::vector<uint8_t> good = WriteProgramFile(program);
    struct Damage {
        const char* expect;
        std::function<void(std::vector<uint8_t>&)> apply;
        bool rebalance;
    };
    // Each damage must throw with its message. Damages after the header are rebalanced so the
    // checksum passes and the intended check is the one that fails. The module count is bytes 4
    // and 5, little-endian (0x4000 = 16384). Entry bytes 32 to 35 hold the stored size, with byte
    // 35 carrying the sign, and 36 onward hold the data offset. The first 32 entry bytes are the
    // name, which must contain a terminator.
    const Damage damages[] = {
        {"truncated header", [](auto& f) { f.resize(50); }, false},
        {"bad magic", [](auto& f) { f[0] = 'X'; }, true},
        {"bad checksum", [](auto& f) { f[100] ^= 1; }, false},
        {"bad module count", [](auto& f) { f[4] = 0xFF, f[5] = 0xFF; }, true},
        {"truncated module table", [](auto& f) { f[4] = 0x00, f[5] = 0x40; }, true},
        {"beyond the end", [](auto& f) { f[kFileHeaderBytes + 36] = 0xFF, f[kFileHeaderBytes + 37] = 0xFF; },
         true},
        {"beyond the end", [](auto& f) { f[kFileHeaderBytes + 34] = 0x10; }, true},
        {"negative stored size", [](auto& f) { f[kFileHeaderBytes + 35] = 0x80; }, true},
        {"not terminated",
         [](auto& f) { std::fill(f.begin() + kFileHeaderBytes, f.begin() + kFileHeaderBytes + 32, 'A'); },
         true},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> file = good;
        d.apply(file);
        if (d.rebalance) RebalanceChecksum(file);
        try {
            ReadProgramFile(file);
            ADD_FAILURE() << "accepted: " << d.expect;
        } catch (const ProgramFileError& e) {
            EXPECT_NE(std::string(e.what()).find(d.expect), std::string::npos) << e.what();
        }
    }
}

TEST(ProgramFileReader, RefusesAnImageThatReachesTheBuffer) {
    // 0xFA 0xFF repeated: each pair is 255 zeros; enough pairs pass 917504 bytes.
    std::vector<uint8_t> coded;
    // Each 0xFA 0xFF pair decodes to 255 zeros; 3600 pairs (918000 bytes) are the first count to
    // reach 917504 + 255.
    while (coded.size() / 2 * 255 < kImageBufferBytes + 255)
        coded.push_back(0xFA), coded.push_back(0xFF);
    std::vector<uint8_t> file = FileWithCodedModule(coded, static_cast<int32_t>(coded.size()));
    RebalanceChecksum(file);
    try {
        ReadProgramFile(file);
        ADD_FAILURE() << "accepted an oversized image";
    } catch (const ProgramFileError& e) {
        EXPECT_NE(std::string(e.what()).find("reaches 917504"), std::string::npos) << e.what();
    }
}

TEST(ProgramFileReader, RefusesImageShorterThanStoredSize) {
    // Every byte escaped: the image is half the coded size.
    std::vector<uint8_t> coded;
    // Each 0x00 0xF5 pair yields one byte, so 40 coded bytes give a 20-byte image while the stored
    // size says 40.
    for (int i = 0; i < 20; ++i)
        coded.push_back(0x00), coded.push_back(0xF5);
    std::vector<uint8_t> file = FileWithCodedModule(coded, static_cast<int32_t>(coded.size()));
    RebalanceChecksum(file);
    EXPECT_THROW(ReadProgramFile(file), ProgramFileError);
}
