// File, File2 and FileStream through programs: what lands on the drive, what the script reads back,
// the limits, the exclusion between the two kinds of object and the release of held files.
#include "FileProgram.h"
#include "TestFiles.h"
#include "vm/ErrorDetail.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace testing_support;

// Gathers each logged call of the named platform function as "arguments = result", in the order
// CallsOf gives them, so a test can compare against exact text such as "\"1:log.txt\", \"w\" = 1".
std::vector<std::string> Arguments(const char* function) {
    std::vector<std::string> out;
    for (const auto& call : zivov::CallsOf(function))
        out.push_back(call.arguments + " = " + std::to_string(call.result));
    return out;
}

// Adds nothing to FileTest; it only gives these tests their own suite name.
class FileObjectTest : public FileTest {};

TEST_F(FileObjectTest, PutsGetsReadAndPositions) {
    FileProgram p;
    // The doubled backslash puts an escape into the program text, and the expectations read it
    // back as a newline. Traced: "one\n" is created, then "two\n" is appended, leaving 8 bytes.
    // Gets from 0 reads "one\n", Read 2 reads "tw", and Puts "N" in mode write at position 1
    // overwrites one byte. The numbers after each call are the globals that receive its answer.
    p.Set("File.name", Str("1:log.txt"))
        .Call("File.Puts", {Str("one\\n"), Str("create")}, 0)
        .Call("File.Puts", {Str("two\\n"), Str("append")}, 1)
        .Get("File.currentPos", 2)
        .Set("File.currentPos", Num(0))
        .Call("File.Gets", {Num(100)}, 3)
        .Call("File.Read", {Num(2)}, 4)
        .Get("File.currentPos", 5)
        .Set("File.currentPos", Num(1))
        .Call("File.Puts", {Str("N"), Str("write")}, 6)
        .Call("File.Gets", {Num(100)}, 7) // continues after what was written
        .Call("File.Gets", {Num(100)}, 8)
        .Call("File.Gets", {Num(100)}, 11) // the end of the file
        .Get("File.error", 9)
        .Call("File.Initialize", {})
        .Get("File.name", 10);
    // kResultEnded means the program ran to its end instead of stopping on an error.
    ASSERT_EQ(RunFiles(p), kResultEnded);
    // An unset error global means nothing was raised. On failure, errorInf2 is streamed to show
    // where it came from.
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    // 4 bytes of "one\n" plus 4 of "two\n".
    EXPECT_EQ(Number(Global(2)), 8);
    EXPECT_EQ(Text(Global(3)), "one\n");
    // The bytes 't' and 'w' are 0x74 and 0x77.
    EXPECT_EQ(Text(Global(4)), "7477") << "bytes as upper-case hexadecimal";
    // 4 after the Gets plus 2 after the Read.
    EXPECT_EQ(Number(Global(5)), 6);
    EXPECT_EQ(Global(6)->type, VT_TRUE);
    // The write at position 1 left the position at 2, so the rest of "oNe\n" is "e\n".
    EXPECT_EQ(Text(Global(7)), "e\n");
    EXPECT_EQ(Text(Global(8)), "two\n");
    EXPECT_EQ(Global(11)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(9)), "");
    EXPECT_EQ(Global(10)->type, VT_FALSE) << "Initialize unsets the name";
    EXPECT_EQ(ReadText(Host(1, "log.txt").string()), "oNe\ntwo\n");
    // Every write is followed by a close and a fresh open, so the data is committed at once.
    auto opens = Arguments("qxFileOpen");
    // Only the first two opens are checked. "w" is used for create and "a" for append; the rest
    // come from the reopens after each write.
    ASSERT_GE(opens.size(), 3u);
    EXPECT_EQ(opens[0], "\"1:log.txt\", \"w\" = 1");
    EXPECT_EQ(opens[1], "\"1:log.txt\", \"a\" = 1");
}

// Limits of the reads, the hexadecimal form and the modes: each case runs on a fresh file "2:d.txt"
// holding "abc"; what is checked is the result, the raised error and what the file holds afterwards.
TEST_F(FileObjectTest, ArgumentsAtTheirLimits) {
    // One row per boundary. Each row gives the result type in g0, the raised number, the context,
    // the file's bytes afterwards, and whether the platform saw the file at all.
    struct Case {
        const char* name;
        std::string calls;   // assembly after File.name = "d.txt"
        int resultType;      // type of g0
        double error;        // System.error (0: none)
        const char* context; // errorInf2 when raised
        std::string file;    // the file afterwards
        bool touchesFile;    // whether the platform was asked about the file at all
    };
    // Builds a one-call program and keeps only the instructions between the ONERROR prologue and
    // the closing "RET 0 / failed:" block. That fragment can then be spliced in with Raw after the
    // File.name set. The 15 is the length of "ONERROR failed\n".
    auto call = [](const char* member, std::initializer_list<std::string> args) {
        FileProgram p;
        p.Call(member, args, 0);
        std::string source = p.Source();
        size_t start = source.find("ONERROR failed\n") + 15;
        return source.substr(start, source.find("    RET 0\nfailed:") - start);
    };
    // Gets stops at 8192 and Read at 4096. Past either limit they answer false without raising and
    // without touching the file. Hex digits are taken in pairs: "0A1" writes the one byte 0x0A and
    // drops the lone digit. A bad digit raises 5054 before "create" can empty the file. Modes are
    // case-sensitive.
    const Case cases[] = {
        {"Gets 8193 reads nothing", call("File.Gets", {Num(8193)}), VT_FALSE, 0, "", "abc", false},
        {"Gets 8192 reads", call("File.Gets", {Num(8192)}), VT_STRING, 0, "", "abc", true},
        {"Read 4097 reads nothing", call("File.Read", {Num(4097)}), VT_FALSE, 0, "", "abc", false},
        {"Read 4096 reads", call("File.Read", {Num(4096)}), VT_STRING, 0, "", "abc", true},
        {"0A1 writes one byte", call("File.Write", {Str("0A1"), Str("write")}), VT_TRUE, 0, "", "\nbc", true},
        {"lower-case digits", call("File.Write", {Str("4a"), Str("append")}), VT_TRUE, 0, "", "abcJ", true},
        {"G is no digit", call("File.Write", {Str("0G"), Str("write")}), VT_FALSE, 5054, "Proc_File", "abc",
         false},
        {"a bad digit does not empty the file", call("File.Write", {Str("41G"), Str("create")}), VT_FALSE,
         5054, "Proc_File", "abc", false},
        {"mode Append is not append", call("File.Puts", {Str("x"), Str("Append")}), VT_FALSE, -1, "", "abc",
         false},
        {"mode create empties first", call("File.Puts", {Str("x"), Str("create")}), VT_TRUE, 0, "", "x",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same 3-byte file, closed objects and an empty call log.
        // touchesFile therefore sees only this case's calls.
        WriteText(Host(2, "d.txt").string(), "abc");
        ResetFileObjects();
        zivov::ClearCallLog();
        FileProgram p;
        p.Set("File.name", Str("d.txt")).Raw(c.calls);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Global(0)->type, c.resultType);
        if (c.error == 0) {
            EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
        } else {
            EXPECT_EQ(Number(Global(kErrGlobal)), c.error);
            // An empty context means only the error number is checked.
            if (*c.context) {
                EXPECT_EQ(Text(Global(kInf2Global)), c.context);
            }
        }
        // Closes whatever the objects still hold before the host file is compared.
        ResetFileObjects();
        EXPECT_EQ(ReadText(Host(2, "d.txt").string()), c.file);
        // The platform counts as touched if either an info query or an open was logged.
        EXPECT_EQ(!zivov::CallsOf("qxFileInfo").empty() || !zivov::CallsOf("qxFileOpen").empty(),
                  c.touchesFile);
    }
}

TEST_F(FileObjectTest, FileFailuresNameThePlatformCode) {
    FileProgram p;
    // Three failures in turn, each giving its platform code name in File.error: no name set, drive
    // 9, and a file that does not exist.
    p.Call("File.Gets", {Num(10)}, 0) // no name
        .Get("File.error", 1)
        .Set("File.name", Str("9:x.txt"))
        .Call("File.Gets", {Num(10)}, 2)
        .Get("File.error", 3)
        .Set("File.name", Str("missing.txt"))
        .Call("File.Read", {Num(10)}, 4)
        .Get("File.error", 5);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "ERR_FILE_NONAME");
    EXPECT_EQ(Text(Global(3)), "ERR_FILE_DRIVENAME");
    EXPECT_EQ(Text(Global(5)), "ERR_FILE_NOT_EXIST");
}

TEST_F(FileObjectTest, FileAndStreamsExcludeEachOther) {
    WriteText(Host(2, "a.txt").string(), "line\n");
    FileProgram p;
    p.CallOn("b.txt", "FileStream.Open", {Str("a")}, 0)
        .Set("File.name", Str("a.txt"))
        .Call("File.Gets", {Num(10)}, 1)
        .Get("File.error", 2)
        .CallOn("b.txt", "FileStream.Close", {})
        .Call("File.Gets", {Num(10)}, 3) // File now holds a.txt
        .CallOn("c.txt", "FileStream.Open", {Str("a")}, 4)
        .GetOn("c.txt", "FileStream.error", 5)
        .Set("File2.name", Str("a.txt"))
        .Call("File.Close", {})
        .Call("File2.Gets", {Num(10)}, 6) // File2 holding a file does not keep streams out
        .CallOn("c.txt", "FileStream.Open", {Str("a")}, 7);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(2)), "ERR_FILE_ALREADY_OPEN");
    EXPECT_EQ(Text(Global(3)), "line\n");
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(5)), "ERR_FILESTREAM_UNAVAILABLE");
    EXPECT_EQ(Text(Global(6)), "line\n");
    EXPECT_EQ(Global(7)->type, VT_TRUE);
}

// A file held by File is released for File2 when the two names differ only in form.
TEST_F(FileObjectTest, HeldFileIsReleasedAndTheOpenRetried) {
    // "data.txt" and "2:DATA.TXT" name the same file in normal form. File2's first open answers
    // -12, File's handle 1 is closed, and the same open is tried again.
    WriteText(Host(2, "data.txt").string(), "first\n");
    FileProgram p;
    p.Set("File.name", Str("data.txt"))
        .Call("File.Gets", {Num(10)}, 0)
        .Set("File2.name", Str("2:DATA.TXT"))
        .Call("File2.Puts", {Str("more\\n"), Str("append")}, 1);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    auto opens = Arguments("qxFileOpen");
    ASSERT_GE(opens.size(), 3u);
    // File's read was logged as an open in mode "a" under the name exactly as the script gave it.
    EXPECT_EQ(opens[0], "\"data.txt\", \"a\" = 1");
    EXPECT_EQ(opens[1], "\"2:DATA.TXT\", \"a\" = -12");
    EXPECT_EQ(opens[2], "\"2:DATA.TXT\", \"a\" = 1") << "File let it go, the retry succeeds";
    // The close releases File's handle 1 and answers 0.
    EXPECT_EQ(Arguments("qxFileClose").front(), "1 = 0");
    ResetFileObjects();
    EXPECT_EQ(ReadText(Host(2, "data.txt").string()), "first\nmore\n");
}

TEST(FileNames, NormalFormAndComparison) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // SameFileName answers 0 for the same file. A name with no drive means drive 2, so "" equals
    // "2:", while drive 1 differs from the default. Letters are compared without case, trailing
    // spaces count, and the second byte of a two-byte character is not folded.
    const Case cases[] = {
        {"data.txt", "2:DATA.TXT", true},
        {"1:data.txt", "data.txt", false},
        {"1:Log.Txt", "1:LOG.TXT", true},
        {"a.txt", "a.txt ", false},
        {"", "2:", true},
        {"x", "X", true},
        {"\x83\x61.txt", "\x83\x41.txt", false}, // the second byte of a two-byte character is not a letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(SameFileName(c.a, c.b) == 0, c.same);
    }
    char out[kNormalizedNameSize];
    // 300 letters are cut so the result fits the buffer: a 2-byte drive prefix,
    // kNormalizedNameSize - 3 upper-case letters and a terminator.
    NormalizeFileName(std::string(300, 'a').c_str(), out);
    EXPECT_EQ(std::string(out), "2:" + std::string(kNormalizedNameSize - 3, 'A')) << "long names are cut";
}

TEST_F(FileObjectTest, StreamsReadWriteAndPositions) {
    WriteText(Host(2, "s.txt").string(), "hello\nworld\n");
    FileProgram p;
    // Traced: Gets reads "hello\n" and leaves position 6. Position -1 then appends "end\n" (4
    // bytes, file now 16). Position 1000 is clamped to 16 before "z\0z" is written, giving 19
    // bytes. Reading from 16 returns those 3 bytes. Gets 8193 is over the limit and sets
    // ERR_ARG_RANGE.
    p.CallOn("s.txt", "FileStream.Open", {Str("r+")}, 0)
        .CallOn("s.txt", "FileStream.Gets", {Num(100)}, 1)
        .GetOn("s.txt", "FileStream.currentPos", 2)
        .SetOn("s.txt", "FileStream.currentPos", Num(-1))
        .CallOn("s.txt", "FileStream.Puts", {Str("end\\n")}, 3)
        .SetOn("s.txt", "FileStream.currentPos", Num(1000)) // beyond the end: clamped before a write
        .CallOn("s.txt", "FileStream.Write", {Str("z\\0z")}, 4)
        .SetOn("s.txt", "FileStream.currentPos", Num(16))
        .CallOn("s.txt", "FileStream.Read", {Num(10)}, 5)
        .GetOn("s.txt", "FileStream.fileCount", 6)
        .CallOn("s.txt", "FileStream.Gets", {Num(8193)}, 7)
        .GetOn("s.txt", "FileStream.error", 8)
        .CallOn("s.txt", "FileStream.Close", {}, 9)
        .GetOn("s.txt", "FileStream.fileCount", 10);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(1)), "hello\n");
    EXPECT_EQ(Number(Global(2)), 6);
    // Puts answers the number of bytes written; here 4 for "end\n".
    EXPECT_EQ(Number(Global(3)), 4) << "Puts answers the count";
    EXPECT_EQ(Number(Global(4)), 3) << "NUL bytes pass";
    EXPECT_EQ(Text(Global(5)), std::string("z\0z", 3));
    EXPECT_EQ(Number(Global(6)), 1);
    EXPECT_EQ(Global(7)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(8)), "ERR_ARG_RANGE");
    EXPECT_EQ(Global(9)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(10)), 0);
    // 12 original bytes + 4 + 3 = 19, with the NUL kept inside.
    EXPECT_EQ(ReadText(Host(2, "s.txt").string()), std::string("hello\nworld\nend\nz\0z", 19));
}

TEST_F(FileObjectTest, StreamFailures) {
    struct Case {
        const char* name;
        FileProgram program; // results in g0, the instance's error in g1
        int resultType;
        double result; // when a number
        const char* error;
        double raised;
        const char* context; // errorInf2
    };
    // Opens t.txt for writing without storing the answer, so later calls find the stream open.
    auto opened = [] { return FileProgram().CallOn("t.txt", "FileStream.Open", {Str("w")}); };
    // Each row says how its failure is reported. A null error means it is only noted in errorInf2.
    // A raised number of 0 means the instance's error text is set without raising. Otherwise
    // System.error and errorInf2 are checked.
    const Case cases[] = {
        {"not open",
         FileProgram().CallOn("t.txt", "FileStream.Read", {Num(1)}, 0).GetOn("t.txt", "FileStream.error", 1),
         VT_FALSE, 0, "ERR_FILE_NOT_OPEN", 0, "FileStream:Read"},
        {"a mode the platform does not have",
         FileProgram()
             .CallOn("t.txt", "FileStream.Open", {Str("q")}, 0)
             .GetOn("t.txt", "FileStream.error", 1),
         VT_FALSE, 0, "ERR_FILE_MODE", 0, "FileStream:qxFileOpen"},
        {"opened twice",
         opened().CallOn("t.txt", "FileStream.Open", {Str("w")}, 0).GetOn("t.txt", "FileStream.error", 1),
         VT_FALSE, 0, "ERR_FILE_ALREADY_OPEN", 0, "FileStream:qxFileOpen"},
        {"position below -1",
         opened().SetOn("t.txt", "FileStream.currentPos", Num(-2)).GetOn("t.txt", "FileStream.error", 1),
         VT_FALSE, 0, "PARAM_ERR", 21000, "FileStream:CurrentPos"},
        {"position not a number",
         opened().SetOn("t.txt", "FileStream.currentPos", Str("5")).GetOn("t.txt", "FileStream.error", 1),
         VT_FALSE, 0, "PARAM_ERR", 21000, "FileStream:CurrentPos"},
        {"a write taken in part", opened().CallOn("t.txt", "FileStream.Puts", {Str("abcd")}, 0), VT_NUMBER, 2,
         nullptr, 0, "Write:Incomplete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Objects and faults are cleared each time, so one case's stream or fault cannot reach the
        // next.
        ResetFileObjects();
        zivov::ClearFaults();
        // The fault is injected only for the partial-write row. That row expects Puts to answer 2
        // for the 4 bytes of "abcd".
        if (std::string(c.name) == "a write taken in part") zivov::InjectFault("qxFilePuts", 2);
        ASSERT_EQ(RunFiles(c.program), kResultEnded);
        EXPECT_EQ(Global(0)->type, c.resultType);
        if (c.resultType == VT_NUMBER) {
            EXPECT_EQ(Number(Global(0)), c.result);
        }
        if (c.error == nullptr) {
            EXPECT_EQ(Text(ErrorInf2()), c.context) << "noted without raising";
        } else if (c.raised == 0) {
            EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
            EXPECT_EQ(Text(Global(1)), c.error);
        } else {
            EXPECT_EQ(Number(Global(kErrGlobal)), c.raised);
            EXPECT_EQ(Text(Global(kInf2Global)), c.context);
        }
    }
}

TEST_F(FileObjectTest, NinthStreamIsRefused) {
    FileProgram p;
    // Each open stores its answer in g0..g8, so the ninth lands in g8.
    for (int i = 1; i <= 9; ++i)
        p.CallOn("f" + std::to_string(i) + ".txt", "FileStream.Open", {Str("w")}, i - 1);
    p.GetOn("f9.txt", "FileStream.error", 9).GetOn("f1.txt", "FileStream.fileCount", 10);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Global(i)->type, VT_TRUE) << i;
    // The ninth stream is refused with ERR_FILE_MAXOPEN while the count stays at 8. No file is
    // created for it.
    EXPECT_EQ(Global(8)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(9)), "ERR_FILE_MAXOPEN");
    EXPECT_EQ(Number(Global(10)), 8);
    EXPECT_FALSE(std::filesystem::exists(Host(2, "f9.txt"))) << "nothing was opened";
}

// Every (re)load starts with the files closed: nothing stays held from the run before.
TEST_F(FileObjectTest, ResetClosesEverything) {
    WriteText(Host(2, "h.txt").string(), "x\n");
    FileProgram p;
    // File keeps h.txt after the Gets. Because of that, the stream's open fails, so exactly one
    // handle is held when the reset runs.
    p.Set("File.name", Str("h.txt"))
        .Call("File.Gets", {Num(5)})
        .CallOn("s.txt", "FileStream.Open", {Str("w")});
    ASSERT_EQ(RunFiles(p), kResultEnded);
    zivov::ClearCallLog();
    ResetFileObjects();
    // Exactly one close is expected: File's handle.
    EXPECT_EQ(zivov::CallsOf("qxFileClose").size(), 1u) << "File's handle; the stream failed to open";
    FileProgram q;
    // After the reset, File has no name and the stream can open as the only one.
    q.Get("File.name", 0)
        .CallOn("s.txt", "FileStream.Open", {Str("w")}, 1)
        .GetOn("s.txt", "FileStream.fileCount", 2);
    ASSERT_EQ(RunFiles(q), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(2)), 1);
}

TEST_F(FileObjectTest, FullDriveLeavesTheFileAsItWas) {
    zivov::Config config = TerminalConfig();
    config.terminalDir = terminal.dir();
    // Drive 2 gets 1024 bytes, and 1000 are already used.
    config.driveSizes[2] = 1024;
    zivov::Configure(config);
    WriteText(Host(2, "full.txt").string(), std::string(1000, 'a'));
    std::string big(100, 'b');
    FileProgram p;
    // An append of 100 bytes would exceed the drive, fails with ERR_FILE_NOSPACE and leaves the
    // file whole. The 5-byte append still fits: 1005 ≤ 1024.
    p.Set("File.name", Str("full.txt"))
        .Call("File.Puts", {Str(big), Str("append")}, 0)
        .Get("File.error", 1)
        .Call("File.Puts", {Str("small"), Str("append")}, 2);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "ERR_FILE_NOSPACE");
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    ResetFileObjects();
    EXPECT_EQ(ReadText(Host(2, "full.txt").string()), std::string(1000, 'a') + "small");
}

// Writing a file anew ("create", or a stream opened "w") must not lose what it held when the new text
// does not fit: the old bytes stay until the new ones are known to fit, the session log says why the
// write was refused, and a text that fits once the old bytes are gone is still written.
TEST_F(FileObjectTest, WritingAFileAnewThatDoesNotFitKeepsItsBytes) {
    struct Case {
        const char* object;
        std::function<void(FileProgram&, const std::string&, int)> write; // text, global for the answer
    };
    auto puts = [](const char* cls) {
        // Returns a writer that names 2:SUM.TXT on the given class and calls Puts in mode
        // "create". Its answer goes into the global "into".
        return [cls](FileProgram& p, const std::string& text, int into) {
            p.Set(std::string(cls) + ".name", Str("2:SUM.TXT"))
                .Call(std::string(cls) + ".Puts", {Str(text), Str("create")}, into);
        };
    };
    const Case cases[] = {
        {"File", puts("File")},
        {"File2", puts("File2")},
        {"FileStream",
         [](FileProgram& p, const std::string& text, int into) {
             p.CallOn("2:SUM.TXT", "FileStream.Open", {Str("w")})
                 .CallOn("2:SUM.TXT", "FileStream.Puts", {Str(text)}, into)
                 .CallOn("2:SUM.TXT", "FileStream.Close", {});
         }},
    };
    // On a 40-byte drive holding 13 bytes, 50 never fit. 30 fit only once the old 13 are freed,
    // since 13 + 30 = 43 > 40.
    const std::string tooLong(50, 'x'), fits(30, 'y');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        zivov::Config config = TerminalConfig();
        config.terminalDir = terminal.dir();
        config.driveSizes[2] = 40;
        zivov::Configure(config);
        std::vector<std::string> log;
        // The handler captures this pass's vector by reference.
        zivov::SetSessionLog([&log](const std::string& line) { log.push_back(line); });
        WriteText(Host(2, "SUM.TXT").string(), "LINES,10\r\nOK\n"); // 13 bytes on a drive of 40
        FileProgram p;
        c.write(p, tooLong, 0);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        ResetFileObjects();
        // The handler is removed before the vector goes out of scope at the end of the pass.
        zivov::SetSessionLog({});
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        EXPECT_EQ(ReadText(Host(2, "SUM.TXT").string()), "LINES,10\r\nOK\n") << "the old bytes are kept";
        bool logged = false;
        for (const std::string& line : log)
            logged |= line.find("\"2:SUM.TXT\": a write of 50 bytes does not fit on drive 2") != std::string::npos;
        EXPECT_TRUE(logged) << "the session log names the refused write";

        FileProgram q;
        // A second program writes the 30-byte text, storing its answer in g1.
        c.write(q, fits, 1);
        ASSERT_EQ(RunFiles(q), kResultEnded);
        ResetFileObjects();
        // Compared with VT_FALSE because File answers true while FileStream answers a byte count.
        EXPECT_NE(Global(1)->type, VT_FALSE) << "30 bytes fit once the 13 old ones are gone";
        EXPECT_EQ(ReadText(Host(2, "SUM.TXT").string()), fits);
    }
}

// A stream opened "w" and closed without a write leaves the file empty, as the open promised.
TEST_F(FileObjectTest, AStreamOpenedForWritingAndClosedEmptiesTheFile) {
    WriteText(Host(2, "S.TXT").string(), "old");
    FileProgram p;
    // Mode "w+" empties the file at the open. Gets then finds nothing, and closing without a write
    // keeps it empty.
    p.CallOn("2:S.TXT", "FileStream.Open", {Str("w+")})
        .CallOn("2:S.TXT", "FileStream.Gets", {Num(100)}, 0)
        .CallOn("2:S.TXT", "FileStream.Close", {});
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ResetFileObjects();
    EXPECT_EQ(Text(Global(0)), "") << "nothing to read in a file opened to be written anew";
    EXPECT_EQ(ReadText(Host(2, "S.TXT").string()), "");
}

} // namespace

namespace {

using namespace testing_support;

// The longest names the terminal takes: a stream under a 256-byte tag is found again, and a file held
// under a 257-byte name is released for the other file object.
TEST_F(FileObjectTest, LongestNamesAreKeptWhole) {
    // 2 + 254 = 256 bytes of tag, and 2 + 255 = 257 bytes of name, the longest the comment above
    // says are taken.
    std::string tag = "2:" + std::string(254, 's');
    std::string name = "2:" + std::string(255, 'f');
    FileProgram p;
    // A fileCount of 0 after the close shows that the full tag found its stream again. File2's
    // append succeeds only if File released the 257-byte name.
    p.CallOn(tag, "FileStream.Open", {Str("w")}, 0)
        .CallOn(tag, "FileStream.Puts", {Str("x")}, 1)
        .CallOn(tag, "FileStream.Close", {})
        .GetOn(tag, "FileStream.fileCount", 2)
        .Set("File.name", Str(name))
        .Call("File.Puts", {Str("one\\n"), Str("create")}, 3)
        .Set("File2.name", Str(name))
        .Call("File2.Puts", {Str("two\\n"), Str("append")}, 4);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_EQ(Number(Global(2)), 0) << "the stream was found and closed";
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    EXPECT_EQ(Global(4)->type, VT_TRUE) << "File let the file go";
    ResetFileObjects();
    // On the host the drive prefix is gone, so the files are named by their 254 and 255 letters
    // alone.
    EXPECT_EQ(ReadText(Host(2, std::string(254, 's')).string()), "x");
    EXPECT_EQ(ReadText(Host(2, std::string(255, 'f')).string()), "one\ntwo\n");
}

} // namespace
