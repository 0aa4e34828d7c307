#include "Assembler.h"
#include "Disassembler.h"
#include "ListingMap.h"
#include "MachineFixture.h"
#include "ProgramFile.h"
#include "TestFiles.h"
#include "vm/ImageBuffer.h"
#include "vm/Opcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

using namespace vozur;
using namespace testing_support;

namespace {

// One line per opcode, with operands of every form, labels and texts; used for the round trip.
std::string EveryOpcodeSource() {
    std::string s = ".title \"All opcodes\"\n.version 3.7\n.flag 1, 0x12345678\n.module Main\n"
                    ".global count = 42\n.global name = \"\xe6\x97\xa5\xe6\x9c\xac\"\n.global flag = True\n"
                    ".global nothing\n.global empty = \"\"\n.global odd = cell \"0300000001020304fdff0000\"\n"
                    ".const hello \"hello\\n\\\"world\\\"\\x01\"\nstart:\n";
    for (int op = 1; op <= kOpcodeCount; ++op) {
        const OpcodeInfo& info = kOpcodeTable[op];
        s += std::string("    ") + info.name;
        switch (info.form) {
        case OperandForm::None: break;
        case OperandForm::Double: s += op == OP_PUSHNUM ? " -12.625" : " 0x1F"; break;
        case OperandForm::Code: s += " end"; break;
        case OperandForm::Const: s += op == OP_PUSHSTR ? " hello" : " \"inline\""; break;
        case OperandForm::A: s += op == OP_LDGLB ? " count" : " -3"; break;
        case OperandForm::AB: s += info.role == OperandRole::VarKind ? " global, name" : " 5, 7"; break;
        case OperandForm::ABK: s += info.role == OperandRole::VarKind ? " local, 2, 10" : " 3, 1, 1"; break;
        case OperandForm::CodeK: s += " start, 2"; break;
        case OperandForm::K: s += " 2"; break;
        }
        s += "\n";
    }
    s += "    PUSHNUM %7ff8000000000001\n    CASENUM 1e-7\n    PUSHNUM -0.0\n    .bytes 01 02 03\nend:\n";
    s += ".module \"Second\"\n    RET 0\n";
    return s;
}

ProgramFile RoundTrip(const ProgramFile& program) {
    std::string listing = Disassemble(ReadProgramFile(WriteProgramFile(program)));
    return Assemble({{"listing.s", listing}});
}

void ExpectSameModules(const ProgramFile& a, const ProgramFile& b) {
    ASSERT_EQ(a.modules.size(), b.modules.size());
    for (size_t m = 0; m < a.modules.size(); ++m) {
        EXPECT_EQ(a.modules[m].name, b.modules[m].name);
        EXPECT_EQ(a.modules[m].image, b.modules[m].image) << a.modules[m].name;
    }
    EXPECT_EQ(a.info, b.info);
    EXPECT_EQ(a.versionMajor, b.versionMajor);
    EXPECT_EQ(a.versionMinor, b.versionMinor);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.flagWord, b.flagWord);
}

} // namespace

TEST(Assembler, EveryOpcodeRoundTripsThroughTheDisassembler) {
    ProgramFile program = Assemble({{"all.s", EveryOpcodeSource()}});
    ExpectSameModules(program, RoundTrip(program));
    std::string listing = Disassemble(program);
    for (int op = 1; op <= kOpcodeCount; ++op)
        EXPECT_NE(listing.find(std::string("    ") + kOpcodeTable[op].name), std::string::npos) << op;
}

TEST(Assembler, ExamplesRoundTrip) {
    int examples = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VOZUR_SOURCE_DIR) + "/examples")) {
        if (entry.path().extension() != ".s") continue;
        ProgramFile program = Assemble({{entry.path().string(), ReadText(entry.path().string())}});
        ExpectSameModules(program, RoundTrip(program));
        ++examples;
    }
    EXPECT_GE(examples, 1);
}

TEST(Assembler, ForeignImagesRoundTripByteForByte) {
    ProgramFile program;
    program.info[0] = 'T';
    program.info[40] = 0x7E; // bytes after the title are kept too
    // Not the assembler's layout, padding bytes set inside an instruction, a truncated instruction.
    program.modules.push_back({"Odd", {'W', 'L', 0, 3, 9, 9, 9, 9}});
    ProgramFile nice = Assemble({{"n.s", ".module M\n    RET 0\n    PUSHTRUE\n"}});
    std::vector<uint8_t> image = nice.modules[0].image;
    image[28 + 1] = 0x55; // RET's unused byte
    image.push_back(0);   // area sizes no longer add up
    program.modules.push_back({"M", image});
    ExpectSameModules(program, RoundTrip(program));
}

TEST(Assembler, ImageLayoutAndPooledTexts) {
    ProgramFile program = Assemble({{"p.s", ".module Main\n.global a = \"xy\"\n    PUSHSTR \"xy\"\n"
                                            "    PUSHSTR \"z\"\n    PUSHSTR \"xy\"\n    RET 0\n"}});
    const std::vector<uint8_t>& img = program.modules[0].image;
    auto le32 = [&](size_t at) { return img[at] | img[at + 1] << 8 | img[at + 2] << 16 | img[at + 3] << 24; };
    ASSERT_EQ(img[0], 'W');
    EXPECT_EQ(img[2] | img[3] << 8, 768);
    EXPECT_EQ(le32(4), 28);
    uint32_t constOffset = le32(12), varOffset = le32(20);
    EXPECT_EQ(constOffset, 28u + 8 * 4);
    // "xy" once, "z" once: 2+2+1 and 2+1+1 bytes,
    EXPECT_EQ(varOffset - constOffset, 12u); // and zeros up to the 4-byte boundary of the variable area
    EXPECT_EQ(varOffset % 4, 0u);
    EXPECT_EQ(le32(24), 12);
    EXPECT_EQ(le32(28 + 4), 0);  // first PUSHSTR: "xy" at offset 0
    EXPECT_EQ(le32(28 + 12), 5); // "z" after it
    EXPECT_EQ(le32(28 + 20), 0); // pooled
    // The global refers to the text itself (after the length field), with a negative length.
    EXPECT_EQ(img[varOffset], 3);
    EXPECT_EQ(le32(varOffset + 4), 2);
    EXPECT_EQ(static_cast<int16_t>(img[varOffset + 8] | img[varOffset + 9] << 8), -2);
}

// One run names every bad line, so a file with several mistakes is mended in one go; a module's
// layout (its labels) is checked once its lines are all good. Past a limit the rest is left out.
TEST(Assembler, EveryErrorOfASourceIsReportedUpToALimit) {
    try {
        Assemble({{"t.s", ".module M\n    FROB 1\n    RET\n    RET 0\n    PUSHSTR \"open\n"}});
        ADD_FAILURE() << "accepted";
    } catch (const AsmError& e) {
        EXPECT_EQ(std::string(e.what()), "t.s:2: unknown instruction 'FROB'\n"
                                         "t.s:3: RET takes 1 operand, not 0\n"
                                         "t.s:5: unterminated text");
    }
    try {
        Assemble({{"a.s", ".module A\n    JMP nowhere\n"}, {"b.s", ".module B\n    JMP elsewhere\n"}});
        ADD_FAILURE() << "accepted";
    } catch (const AsmError& e) {
        EXPECT_EQ(std::string(e.what()), "a.s:2: unknown label 'nowhere'\nb.s:2: unknown label 'elsewhere'");
    }
    std::string many = ".module M\n";
    for (int i = 0; i < kMaxAsmErrors + 5; ++i)
        many += "    FROB\n";
    try {
        Assemble({{"t.s", many}});
        ADD_FAILURE() << "accepted";
    } catch (const AsmError& e) {
        std::string text = e.what();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kMaxAsmErrors) << text;
        EXPECT_NE(text.find("t.s:21: unknown instruction 'FROB'\n(stopped after 20 errors)"), std::string::npos)
            << text;
    }
}

TEST(Assembler, SourceErrorsNameFileAndLine) {
    struct Case {
        const char* source;
        const char* message;
    };
    const Case cases[] = {
        {"    RET 0\n", "t.s:1: instructions and declarations belong inside a module"},
        {".module M\n    FROB 1\n", "t.s:2: unknown instruction 'FROB'"},
        {".module M\n    RET\n", "t.s:2: RET takes 1 operand, not 0"},
        {".module M\n    JMP nowhere\n", "t.s:2: unknown label 'nowhere'"},
        {".module M\n    RET 70000\n", "t.s:2: operand must be a 16-bit integer"},
        {".module M\n    PUSHNUM abc\n", "t.s:2: expected a number"},
        {".module M\n    PUSHSTR \"open\n", "t.s:2: unterminated text"},
        {".module M\nx:\nx:\n    RET 0\n", "t.s:3: label 'x' defined twice"},
        {".module M\n.module M\n", "t.s:2: module 'M' defined twice"},
        {".module ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456\n", "t.s:1: module name must be 1 to 31 bytes"},
        {".module M\n    LDGLB nosuch\n", "t.s:2: unknown global 'nosuch'"},
        {".module M\n    LDELEM heap, 1\n", "t.s:2: variable kind must be"},
        {".module M\n.global g = [1]\n", "t.s:2: unexpected character '['"},
        // The character the code page lacks, by itself and by its column (in characters).
        {".title \"\xe2\x82\xa9\"\n", "t.s:1: the character '\xe2\x82\xa9' (U+20A9) at column 9 has no form"},
        {".module M\n    PUSHSTR \"\xe6\x97\xa5x\xf0\x9f\x98\x80\"\n",
         "t.s:2: the character '\xf0\x9f\x98\x80' (U+1F600) at column 16 has no form"},
        {".module M\n    PUSHSTR \"a\xff\"\n", "t.s:2: byte 0xFF at column 15 is not UTF-8"},
        {".module M\n    OP2 DIVIDE\n", "t.s:2: unknown built-in 'DIVIDE'"},
        {".module M\n    OP1 DIV\n", "t.s:2: DIV takes 2 operands: write OP2 DIV, not OP1"},
        {".module M\n    .bytes 0g\n", "t.s:2: expected hexadecimal bytes"},
        {".module M\n    .frob\n", "t.s:2: unknown directive '.frob'"},
        // Numbers beyond a double are refused, not turned into infinity.
        {".module M\n    PUSHNUM 1e999\n", "t.s:2: number '1e999' is beyond the range of a double"},
        {".module M\n.global g = -2e308\n    RET 0\n", "t.s:2: number '-2e308' is beyond the range"},
        {".module M\n    PUSHNUM -inf\n", "t.s:2: number '-inf' is beyond the range"},
        // Bytes that are not text are shown as escapes; a long token is cut short.
        {".module M\n    RET \x01\n", "t.s:2: unexpected character '\\x01'"},
        {".module M\n    JMP a\xff\xfe\n", "t.s:2: unexpected character '\\xff'"},
        {".module M\n    FROB\xc3\xa9\n", "t.s:2: unexpected character '\xc3\xa9'"},
        {".module M\n    PUSHSTR \"\\\x02\"\n", "t.s:2: unknown escape '\\\\x02'"},
        {".module M\n    JMP 1x\x7f\n    RET 0\n", "t.s:2: unexpected character '\\x7f'"},
        // What the terminal would refuse to load or to start.
        {".module M\n.global g\n", "t.s:1: module 'M' has no code"},
        {".module M\n.image f5 f5 f5 f5\n", "t.s:1: module 'M': its coded form is longer than the image"},
    };
    for (const Case& c : cases) {
        try {
            Assemble({{"t.s", c.source}});
            ADD_FAILURE() << "accepted: " << c.source;
        } catch (const AsmError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    // A token of any length or content is quoted in one short line of printable text.
    for (const std::string& token :
         {std::string(100000, 'A'), std::string(300, '\0'), std::string(500, '\xff')}) {
        try {
            Assemble({{"t.s", ".module M\n    " + token + "\n"}});
            ADD_FAILURE() << "accepted";
        } catch (const AsmError& e) {
            std::string message = e.what();
            EXPECT_EQ(message.rfind("t.s:2: ", 0), 0u) << message;
            EXPECT_LT(message.size(), 200u) << message;
            EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80;
            })) << message;
        }
    }
}

// The limits the machine sets on a module are the assembler's: an image must stay below the image buffer
// (the message names the module's line), and the globals plus the two cells that start a module must fit
// the stack. The machine itself draws that line where the assembler does.
class AssemblerLimits : public MachineTest {};

TEST_F(AssemblerLimits, ModuleSizeAndGlobalsAreRefusedAtTheirLine) {
    std::string big = "; a module of zeros\n.module Big\n";
    for (uint32_t i = 0; i < kImageBufferBytes / 1024; ++i) {
        big += "    .bytes";
        for (int k = 0; k < 1024; ++k)
            big += " 01";
        big += "\n";
    }
    try {
        Assemble({{"big.s", big}});
        ADD_FAILURE() << "accepted a module larger than the image buffer";
    } catch (const AsmError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("big.s:2: module 'Big' is too large", 0), 0u) << e.what();
    }

    auto globals = [](int count) {
        std::string source = ".module Main\n";
        for (int i = 0; i < count; ++i)
            source += ".global g" + std::to_string(i) + "\n";
        return source + "    RET 0\n";
    };
    const int most = kImageStackCellsMax - 2;
    ProgramFile fits = Assemble({{"g.s", globals(most)}});
    EXPECT_EQ(RunImage(fits.modules[0].image), 0);
    try {
        Assemble({{"g.s", globals(most + 1)}});
        ADD_FAILURE() << "accepted more globals than the stack holds";
    } catch (const AsmError& e) {
        EXPECT_EQ(std::string(e.what()), "g.s:" + std::to_string(most + 2) + ": module 'Main' has " +
                                             std::to_string(most + 1) +
                                             " globals; its stack can hold at most " + std::to_string(most) +
                                             " besides the two cells that start it");
    }
    // The same image with one more global cell: the machine refuses to start it.
    std::vector<uint8_t> image = fits.modules[0].image;
    image.insert(image.end(), sizeof(Value), 0);
    uint32_t varBytes = (most + 1) * sizeof(Value);
    std::memcpy(image.data() + kImageVarSizeAt, &varBytes, sizeof varBytes);
    EXPECT_NE(RunImage(image), 0);
}

TEST(AssemblerTexts, Utf8SourceBecomesCodePage932) {
    ProgramFile program = Assemble({{"j.s", ".title \"\xe6\x97\xa5\xe6\x9c\xac\"\n.module M\n    RET 0\n"}});
    EXPECT_EQ(program.Title(), "\x93\xfa\x96\x7b"); // the two characters in code page 932
    EXPECT_EQ(QuoteText("\x93\xfa\x96\x7b\x01\"\\"), "\"\xe6\x97\xa5\xe6\x9c\xac\\x01\\\"\\\\\"");
}

TEST(VozurCommand, AsmAndDisFromTheCommandLine) {
    TempDir dir;
    std::string source = dir.File("a.s"), output = dir.File("a.sb3");
    WriteText(source, ".module Main\n    PUSHTRUE\n    RET 0\n");
    CommandResult ok = RunVozur({"asm", source, "-o", output});
    ASSERT_EQ(ok.status, 0) << ok.err;
    CommandResult listing = RunVozur({"dis", output});
    EXPECT_EQ(listing.status, 0);
    // Each instruction with its code offset in a comment.
    EXPECT_NE(listing.out.find(
                  "    PUSHTRUE                        ; pc 0\n    RET 0                           ; pc 4\n"),
              std::string::npos)
        << listing.out;

    // A source error: message on stderr, status 1, no output file (and an old one is left alone).
    WriteText(source, ".module Main\n    RET x\n");
    std::string fresh = dir.File("fresh.sb3");
    CommandResult bad = RunVozur({"asm", source, "-o", fresh});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.rfind(source + ":2: ", 0), 0u) << bad.err;
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()),
        2);

    // A damaged file: one line, status 2.
    std::vector<uint8_t> bytes = ReadWholeFile(output);
    bytes[80] ^= 0xFF;
    WriteWholeFile(output, bytes);
    CommandResult damaged = RunVozur({"dis", output});
    EXPECT_EQ(damaged.status, 2);
    EXPECT_NE(damaged.err.find("bad checksum"), std::string::npos);
    EXPECT_EQ(std::count(damaged.err.begin(), damaged.err.end(), '\n'), 1);

    EXPECT_EQ(RunVozur({"dis", dir.File("missing.sb3")}).status, 2);
    EXPECT_EQ(RunVozur({"frobnicate"}).status, 64);
    EXPECT_EQ(RunVozur({"asm", source}).status, 64);
    for (const char* command : {"asm", "dis"}) {
        CommandResult help = RunVozur({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("usage: vozur"), std::string::npos);
    }
}

TEST(Assembler, BuiltinsAndGlobalsByNameInSourceAndListing) {
    // Names and numbers give the same bytes; the listing writes the names and reads back unchanged.
    ProgramFile byName = Assemble({{"n.s", ".module M\n.global count = 1\n    LDGLB count\n    PUSHNUM 2\n"
                                           "    OP2 DIV\n    OP1 NEG\n    PUSHSTR \"ab\"\n    PUSHNUM 0\n"
                                           "    PUSHNUM 1\n    OP3 MID\n    STGLB count\n    RET 0\n"}});
    ProgramFile byNumber = Assemble({{"n.s", ".module M\n.global count = 1\n    LDGLB 0\n    PUSHNUM 2\n"
                                             "    OP2 6\n    OP1 2\n    PUSHSTR \"ab\"\n    PUSHNUM 0\n"
                                             "    PUSHNUM 1\n    OP3 19\n    STGLB 0\n    RET 0\n"}});
    EXPECT_EQ(byName.modules[0].image, byNumber.modules[0].image);
    std::string listing = Disassemble(byNumber);
    for (const char* line :
         {"    LDGLB g0 ", "    OP2 DIV ", "    OP1 NEG ", "    OP3 MID ", "    STGLB g0 "})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    ExpectSameModules(byNumber, RoundTrip(byNumber));
    // A number no built-in has stays a number.
    std::string unassigned = Disassemble(Assemble({{"u.s", ".module M\n    OP2 99\n"}}));
    EXPECT_NE(unassigned.find("    OP2 99 "), std::string::npos) << unassigned;
}

TEST(ListingMap, NamesTheSourceLineOnlyForTheImageItWasWrittenFor) {
    std::vector<ModuleListing> lines;
    ProgramFile program = Assemble(
        {{"a.s", ".module Main\n    PUSHTRUE\n\n    RET 0\n"}, {"b.s", ".module \"Two words\"\n    RET 1\n"}},
        &lines);
    auto map = ParseListingMap(FormatListingMap(program, lines));
    ASSERT_TRUE(map);
    const SourceLine* ret = map->Find("Main", program.modules[0].image, 4);
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->file, "a.s");
    EXPECT_EQ(ret->line, 4);
    const SourceLine* other = map->Find("Two words", program.modules[1].image, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->file + ":" + std::to_string(other->line), "b.s:2");
    EXPECT_EQ(map->Find("Main", program.modules[0].image, 2), nullptr) << "no instruction starts there";
    std::vector<uint8_t> rebuilt = program.modules[0].image;
    rebuilt.back() ^= 1;
    EXPECT_EQ(map->Find("Main", rebuilt, 4), nullptr) << "a map of another build is not used";
    EXPECT_FALSE(ParseListingMap("not a map\n"));
}

// Inputs that are not readable program files or sources: one line naming the file and the reason, the
// command's failure status, never an abort; a FIFO is not waited on and a huge file is not read.
TEST(VozurCommand, InputsThatAreNotRegularFilesGiveOneLine) {
    TempDir dir;
    const std::string folder = dir.File("folder.sb3"), fifo = dir.File("fifo.sb3"),
                      huge = dir.File("huge.sb3");
    std::filesystem::create_directory(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        // A sparse file one byte longer than the terminal's files can be.
        WriteText(huge, "");
        std::filesystem::resize_file(huge, static_cast<uintmax_t>(kInputFileMax) + 1);
    }
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {folder, "Is a directory"},
        {fifo, "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir.File("missing.sb3"), "No such file or directory"},
        {huge, "larger than any program file can be"},
    };
    for (const Case& c : cases) {
        CommandResult dis = RunVozur({"dis", c.path});
        EXPECT_EQ(dis.status, 2) << c.path;
        EXPECT_EQ(dis.err.rfind("vozur dis: " + c.path + ": cannot read it: " + c.reason, 0), 0u) << dis.err;
        EXPECT_EQ(std::count(dis.err.begin(), dis.err.end(), '\n'), 1) << dis.err;

        CommandResult assembled = RunVozur({"asm", c.path, "-o", dir.File("out.sb3")});
        EXPECT_EQ(assembled.status, 1) << c.path;
        EXPECT_EQ(assembled.err.rfind("vozur asm: " + c.path + ": cannot read it: " + c.reason, 0), 0u)
            << assembled.err;
        EXPECT_EQ(std::count(assembled.err.begin(), assembled.err.end(), '\n'), 1) << assembled.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.sb3")));
}
