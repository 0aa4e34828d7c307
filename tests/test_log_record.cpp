// LogRecord through programs: records appended, read, modified and deleted on the drive, the header
// types, the splitting of records read back, the limits, and the terminal's failures.
#include "FileProgram.h"
#include "TestFiles.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A terminal whose clock stands at 2026-03-04 05:06:07, with terminal id 7 and a fixed address.
class LogRecordTest : public FileTest {
  protected:
    // Runs the base fixture's setup first, then replaces its configuration. Every header the tests
    // compare is built from this clock, the terminal id (written as 00007) and the address.
    void SetUp() override {
        FileTest::SetUp();
        zivov::Config config = TerminalConfig();
        config.terminalDir = terminal.dir();
        // A virtual clock holds the time still, so each appended record gets the same header and
        // the expected file text can be written out exactly.
        config.clock = zivov::ClockKind::Virtual;
        config.startDate = zivov::DateTime{2026, 3, 4, 5, 6, 7};
        config.terminalId = 7;
        config.ipAddress = "192.168.10.5";
        zivov::Configure(config);
        // Type 1 is the one SetLogHeaderType("termid") keeps and whose header is 19 characters
        // long. Type 2 is "ip", as HeaderLengthsFollowTheHeaderType shows.
        ASSERT_EQ(qxLogSetHeaderType(1), 0);
        // This must come after qxLogSetHeaderType. Otherwise the LogRecord object would keep
        // whatever header type the terminal had when it was last reset.
        ResetFileObjects(); // LogRecord takes the terminal's header type
    }
    // The error global stays False only while no call has raised. errorInf2 is printed to name the
    // call that did raise.
    void ExpectNoError() { EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global)); }
    // Reads from drive 2 because a name without a drive prefix lands there, as NamesAndDrives
    // checks.
    std::string Log(const std::string& name = "LOG.TXT") { return ReadText(Host(2, name).string()); }
};

// Three appends (two fields, one field, no data), then a read, modify and delete. The delete moves
// the last record up to number 2.
TEST_F(LogRecordTest, AppendReadModifyAndDelete) {
    FileProgram p;
    p.Set("LogRecord.name", Str("LOG.TXT"))
        .Call("LogRecord.SetData", {Num(1), Str("A1")}, 0)
        .Call("LogRecord.SetData", {Num(2), Str("12")})
        .Set("LogRecord.fieldNum", Num(2))
        .Call("LogRecord.Append", {}, 1)
        .Call("LogRecord.SetData", {Num(1), Str("B2")})
        .Set("LogRecord.fieldNum", Num(1))
        .Call("LogRecord.Append", {}, 2)
        .Set("LogRecord.fieldNum", Num(0))
        .Call("LogRecord.Append", {}, 3) // a record without data
        .Get("LogRecord.recordCount", 4)
        .Call("LogRecord.Read", {Num(1)}, 5)
        .Get("LogRecord.header", 6)
        .Get("LogRecord.fieldNum", 7)
        .Call("LogRecord.GetData", {Num(2)}, 8)
        .Call("LogRecord.SetData", {Num(2), Str("99")})
        .Call("LogRecord.Modify", {Num(1)}, 9)
        .Call("LogRecord.Delete", {Num(2)}, 10)
        .Get("LogRecord.recordCount", 11)
        .Call("LogRecord.Read", {Num(3)}, 12) // beyond the last record
        .Get("LogRecord.fieldNum", 13);
    // kResultEnded means the program ran to its end. A raised error still ends it this way, so the
    // error globals are checked separately.
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    // One record for each of the three Appends.
    EXPECT_EQ(Number(Global(4)), 3);
    // Read returns the record's length without its line end: 23 characters of
    // "date,time,seconds,terminal," plus "A1,12" (5) gives 28.
    EXPECT_EQ(Number(Global(5)), 28) << "the record's length";
    // The header joins the four leading fields without separators: 8 + 4 + 2 + 5 = 19 characters.
    EXPECT_EQ(Text(Global(6)), "2026030405060700007");
    EXPECT_EQ(Number(Global(7)), 2);
    EXPECT_EQ(Text(Global(8)), "12");
    EXPECT_EQ(Global(9)->type, VT_TRUE);
    EXPECT_EQ(Global(10)->type, VT_TRUE);
    // Deleting record 2 ("B2") leaves the modified record 1 and the empty-data record.
    EXPECT_EQ(Number(Global(11)), 2);
    EXPECT_EQ(Global(12)->type, VT_FALSE);
    // A Read that fails resets fieldNum even though the earlier Read had set it to 2.
    EXPECT_EQ(Number(Global(13)), 0) << "a failed read leaves no fields";
    // Modify changed only field 2 and kept the header. The record appended without data ends in a
    // bare separator. Records this terminal writes end in CR LF.
    EXPECT_EQ(Log(), "20260304,0506,07,00007,A1,99\r\n20260304,0506,07,00007,\r\n");
}

// A file another tool wrote: its line ends are kept, a last line without one is a record, and the
// records it gets are written in its own convention.
TEST_F(LogRecordTest, FilesOfOtherToolsKeepTheirForm) {
    // LF line ends, and the second line has none, so the test can check both points of the comment
    // above.
    WriteText(Host(2, "LOG.TXT").string(), "20260101,0900,00,00001,x\n20260101,0900,00,00001,y");
    FileProgram p;
    // "2:" names the same host file the unprefixed name would, so Log() sees the result.
    p.Set("LogRecord.name", Str("2:LOG.TXT"))
        .Get("LogRecord.recordCount", 0)
        .Call("LogRecord.SetData", {Num(1), Str("z")})
        .Set("LogRecord.fieldNum", Num(1))
        .Call("LogRecord.Append", {}, 1)
        .Call("LogRecord.Read", {Num(2)})
        .Call("LogRecord.GetData", {Num(1)}, 2);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    // The unterminated last line still counts as a record.
    EXPECT_EQ(Number(Global(0)), 2);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(2)), "y");
    // The missing line end of "y" is supplied as LF before "z" is appended, and "z" also ends in
    // LF.
    EXPECT_EQ(Log(), "20260101,0900,00,00001,x\n20260101,0900,00,00001,y\n20260304,0506,07,00007,z\n");
}

TEST_F(LogRecordTest, HeaderLengthsFollowTheHeaderType) {
    // A termid header is 14 date-time digits plus 5 terminal digits.
    const std::string termid(19, '1');
    // An address header is the same 14 digits followed by four bytes written as three digits each.
    const std::string address = "20260101090000192168001002"; // 26 characters
    FileProgram p;
    p.Set("LogRecord.header", Str(termid))
        .Get("LogRecord.header", 0)
        .Call("LogRecord.SetLogHeaderType", {Str("termid")}, 1) // the same type keeps the header
        .Get("LogRecord.header", 2)
        .Call("LogRecord.SetLogHeaderType", {Str("ip")}, 3) // a change clears it
        .Get("LogRecord.header", 4)
        .Set("LogRecord.header", Str(address))
        .Get("LogRecord.header", 5)
        .Set("LogRecord.header", False())
        .Get("LogRecord.header", 6)
        .Set("LogRecord.header", Str(termid)); // 19 characters no longer fit: raises
    // The last Set raises, and the program still ends normally, so its code and context are read
    // from the error globals.
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Text(Global(0)), termid);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(2)), termid);
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    // Switching from termid to ip clears the header instead of keeping one of the wrong length.
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(5)), address);
    EXPECT_EQ(Global(6)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(kErrGlobal)), 5304);
    EXPECT_EQ(Text(Global(kInf2Global)), "LogRecord:header");
    // SetLogHeaderType changes the terminal's own setting, and it stays changed after the program
    // ends.
    EXPECT_EQ(qxLogGetHeaderType(), 2) << "the terminal keeps the type";

    FileProgram wrongLength;
    // The terminal now has type 2, so Initialize takes that type and the 26-character header is
    // accepted without raising.
    wrongLength.Call("LogRecord.Initialize", {}).Set("LogRecord.header", Str(address)); // type ip now
    ASSERT_EQ(RunFiles(wrongLength), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << "Initialize takes the terminal's type";
}

// The address type: the terminal writes the address as digits, the record carries its four bytes
// (10 among them: a line end if it were written as it is), and a modified record keeps it.
TEST_F(LogRecordTest, AddressHeadersRoundTrip) {
    // The first Modify rewrites record 1 with the header it read back. The second Modify is given
    // a header that cannot become bytes.
    FileProgram p;
    p.Call("LogRecord.SetLogHeaderType", {Str("ip")})
        .Set("LogRecord.name", Str("LOG.TXT"))
        .Call("LogRecord.SetData", {Num(1), Str("q")})
        .Set("LogRecord.fieldNum", Num(1))
        .Call("LogRecord.Append", {}, 0)
        .Call("LogRecord.Read", {Num(1)}, 1)
        .Get("LogRecord.header", 2)
        .Call("LogRecord.SetData", {Num(1), Str("r")})
        .Call("LogRecord.Modify", {Num(1)}, 3)
        .Set("LogRecord.header", Str("20260101090000999168001002")) // 999 is no byte
        .Call("LogRecord.Modify", {Num(1)});
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    // The record holds the address as four raw bytes: 17 characters of "date,time,seconds," + 4 +
    // a comma + "q" = 23.
    EXPECT_EQ(Number(Global(1)), 23);
    // Reading turns the four bytes back into twelve digits, so the header matches what the
    // terminal would write.
    EXPECT_EQ(Text(Global(2)), "20260304050607192168010005");
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    // The header with an out-of-range group raises inside Modify. The file keeps the record from
    // the first Modify.
    EXPECT_EQ(Text(Global(kInf2Global)), "LogRecord:Modify");
    // On disk the address is digits, so the byte that equals 10 cannot break the line.
    EXPECT_EQ(Log(), "20260304,0506,07,192168010005,r\r\n");
}

// Splitting what is read: empty fields, the separator of the record, the 32-field limit, and records
// that are not log records.
TEST_F(LogRecordTest, RecordsAreSplitAtTheirOwnSeparator) {
    // Uses ';' throughout, so the separator is taken from the record and not from the object. It
    // has 4 header fields and 34 data fields.
    std::string many = "20260101;0900;00;00001";
    for (int i = 1; i <= 34; ++i)
        many += ";f" + std::to_string(i);
    // Records 3 and 4 break the layout: a 7-digit date and a 6-digit terminal field.
    WriteText(Host(2, "LOG.TXT").string(), "20260101,0900,00,00001,a,,b,\r\n" + many + "\r\n" +
                                                 "2026010,0900,00,00001,a\r\n" + "20260101,0900,00,000001,a\r\n");
    FileProgram p;
    // Only the first character of ";x" is kept, so separator reads back as ";".
    p.Set("LogRecord.name", Str("LOG.TXT"))
        .Set("LogRecord.separator", Str(";x"))
        .Get("LogRecord.separator", 0)
        .Call("LogRecord.Read", {Num(1)}, 1)
        .Get("LogRecord.separator", 2)
        .Get("LogRecord.fieldNum", 3)
        .Call("LogRecord.GetData", {Num(1)}, 4)
        .Call("LogRecord.GetData", {Num(2)}, 5)
        .Call("LogRecord.GetData", {Num(3)}, 6)
        .Call("LogRecord.GetData", {Num(4)}, 7)
        .Call("LogRecord.GetData", {Num(5)}, 8) // beyond fieldNum
        .Call("LogRecord.Read", {Num(2)})
        .Get("LogRecord.separator", 9)
        .Get("LogRecord.fieldNum", 10)
        .Call("LogRecord.GetData", {Num(32)}, 11)
        .Call("LogRecord.Read", {Num(3)}, 12) // its first separator is at 7
        .Call("LogRecord.Read", {Num(4)}, 13) // a six-character terminal field
        .Call("LogRecord.GetData", {Num(33)});
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Text(Global(0)), ";");
    EXPECT_EQ(Number(Global(1)), 28);
    // Read replaces the separator with the one record 1 uses.
    EXPECT_EQ(Text(Global(2)), ",");
    // "a,,b," splits into four fields: a, empty, b and a trailing empty field.
    EXPECT_EQ(Number(Global(3)), 4);
    EXPECT_EQ(Text(Global(4)), "a");
    EXPECT_EQ(Text(Global(5)), "");
    EXPECT_EQ(Text(Global(6)), "b");
    EXPECT_EQ(Text(Global(7)), "");
    // GetData past fieldNum returns False instead of raising.
    EXPECT_EQ(Global(8)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(9)), ";");
    // 34 data fields are cut to the 32-field limit. Field 32 is "f32", so it is the fields past 32
    // that are dropped.
    EXPECT_EQ(Number(Global(10)), 32);
    EXPECT_EQ(Text(Global(11)), "f32");
    // A separator at position 7 instead of 8 means this is not a log record, so Read gives False.
    EXPECT_EQ(Global(12)->type, VT_FALSE);
    EXPECT_EQ(Global(13)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(kErrGlobal)), -1) << "GetData (33) ends the call with code -1";
}

// What the object refuses before the terminal is asked: field counts, field indexes, separators, and
// records that cannot be written.
TEST_F(LogRecordTest, RefusedArguments) {
    struct Case {
        const char* name;
        FileProgram program;
        // 0 means nothing raised, and -1 means the call ended with code -1 and no context. Any
        // other value is the expected System.error.
        double raised;       // System.error, 0 when the call does not raise
        const char* context; // errorInf2 when it raises
    };
    // Three fields of 3000 bytes give a data part of 9000 bytes, plus separators, over the
    // 8192-byte limit.
    const std::string longField(3000, 'x');
    const Case cases[] = {
        {"fieldNum 32", FileProgram().Set("LogRecord.fieldNum", Num(32)), 0, ""},
        {"fieldNum 33", FileProgram().Set("LogRecord.fieldNum", Num(33)), 5303, "LogRecord:fieldNum"},
        {"fieldNum -1", FileProgram().Set("LogRecord.fieldNum", Num(-1)), 5303, "LogRecord:fieldNum"},
        {"SetData 0", FileProgram().Call("LogRecord.SetData", {Num(0), Str("a")}), -1, ""},
        {"SetLogHeaderType IP", FileProgram().Call("LogRecord.SetLogHeaderType", {Str("IP")}), 5357,
         "LogRecord:SetLogHeaderType"},
        {"Append without a separator",
         FileProgram().Set("LogRecord.name", Str("LOG.TXT")).Set("LogRecord.separator", Str("")).Call(
             "LogRecord.Append", {}),
         5352, "LogRecord:Append"},
        {"Delete without a separator",
         FileProgram().Set("LogRecord.separator", Str("")).Call("LogRecord.Delete", {Num(1)}), 5353,
         "LogRecord:Delete"},
        {"Modify without a header", FileProgram().Call("LogRecord.Modify", {Num(1)}), 5354, "LogRecord:Modify"},
        {"Modify with the separator in the header",
         FileProgram().Set("LogRecord.header", Str("20260101,9000000001")).Call("LogRecord.Modify", {Num(1)}), 5354,
         "LogRecord:Modify"},
        {"data part over 8192 bytes",
         FileProgram()
             .Set("LogRecord.name", Str("LOG.TXT"))
             .Call("LogRecord.SetData", {Num(1), Str(longField)})
             .Call("LogRecord.SetData", {Num(2), Str(longField)})
             .Call("LogRecord.SetData", {Num(3), Str(longField)})
             .Set("LogRecord.fieldNum", Num(3))
             .Call("LogRecord.Append", {}, 0),
         0, ""},
        {"a line end in the data",
         FileProgram()
             .Set("LogRecord.name", Str("LOG.TXT"))
             .Call("LogRecord.SetData", {Num(1), Str("a\\nb")})
             .Set("LogRecord.fieldNum", Num(1))
             .Call("LogRecord.Append", {}, 0),
         0, ""},
    };
    // Each case starts from the same one-record file and fresh objects, so one case's settings do
    // not carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(Host(2, "LOG.TXT").string(), "20260101,0900,00,00001,old\r\n");
        ResetFileObjects();
        ASSERT_EQ(RunFiles(c.program), kResultEnded);
        if (c.raised == 0) {
            EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
        } else if (c.raised == -1) {
            EXPECT_EQ(Number(Global(kErrGlobal)), -1);
        } else {
            EXPECT_EQ(Number(Global(kErrGlobal)), c.raised);
            // Every raising case sets errorInf1 to -1.
            EXPECT_EQ(Number(Global(kInf1Global)), -1);
            EXPECT_EQ(Text(Global(kInf2Global)), c.context);
        }
        // Cases that never store into global 0 leave it False as well, so this check holds for all
        // of them.
        EXPECT_EQ(Global(0)->type, VT_FALSE) << "no write succeeds";
        // The file still holds only the single record written above.
        EXPECT_EQ(Log(), "20260101,0900,00,00001,old\r\n");
    }
}

// Records other tools wrote that the object cannot hold whole: a Modify of such a record would write
// back less than the file had, so it is refused and the file stays as it was.
TEST_F(LogRecordTest, RecordsThatCannotBeHeldWholeAreNeverWrittenBack) {
    // A valid 23-character header. Each case puts a different body after it.
    const std::string header = "20260101,0900,00,00001,";
    std::string fortyFields;
    for (int i = 1; i <= 40; ++i)
        fortyFields += (i > 1 ? "," : "") + std::to_string(i);
    // readable says whether Read itself succeeds. Modify must fail in every case.
    const struct Case {
        const char* name;
        std::string record;
        bool readable;
    } cases[] = {
        {"a NUL byte", header + "a" + std::string(1, '\0') + "b,c", true},
        {"forty fields", header + fortyFields, true},
        {"a field over 8192 bytes", header + std::string(9000, 'x'), true},
        {"a line over the record buffer", header + std::string(20000, 'y'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A normal second record follows the problem one, so the test can catch a Modify that
        // overwrites its neighbour.
        const std::string file = c.record + "\r\n" + header + "next\r\n";
        WriteText(Host(2, "LOG.TXT").string(), file);
        ResetFileObjects();
        FileProgram p;
        p.Set("LogRecord.name", Str("LOG.TXT"))
            .Call("LogRecord.Read", {Num(1)}, 0)
            .Call("LogRecord.Modify", {Num(1)}, 1)
            .Call("LogRecord.Modify", {Num(2)}, 2);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        // Only the line longer than the record buffer fails to read. The others load, but not
        // whole.
        EXPECT_EQ(Global(0)->type == VT_FALSE, !c.readable);
        // NE and not EQ False: Modify may either return False or raise, as long as nothing is
        // written.
        EXPECT_NE(Global(1)->type, VT_TRUE);
        EXPECT_NE(Global(2)->type, VT_TRUE) << "nor over another record";
        EXPECT_EQ(Log(), file);
    }
}

// Failures of the terminal give False and leave the file as it was.
TEST_F(LogRecordTest, TerminalFailures) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string call; // "Append", "Modify" or "Delete"
    };
    const Case cases[] = {
        {"an injected failure", [] { zivov::InjectFault("qxLogAppend", -1); }, "Append"},
        {"an injected update failure", [] { zivov::InjectFault("qxLogUpdate", -1); }, "Delete"},
        {"a full drive", [this] {
             zivov::Config config = zivov::CurrentConfig();
             // Leaves only 10 bytes free, fewer than a record needs (its header part alone is 23
             // characters).
             config.driveSizes[2] = fs::file_size(Host(2, "LOG.TXT")) + 10;
             zivov::Configure(config);
         },
         "Append"},
        {"a record number beyond the file", [] {}, "Delete 5"},
        {"the file held open by File", [] {}, "Modify held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(Host(2, "LOG.TXT").string(), "20260101,0900,00,00001,old\r\n");
        // Runs after the file is written, because the full-drive case measures that file's size.
        c.arrange();
        ResetFileObjects();
        FileProgram p;
        // The Read loads "old" into memory so the test can check that a failed write leaves the
        // loaded record alone.
        p.Set("LogRecord.name", Str("LOG.TXT")).Call("LogRecord.Read", {Num(1)});
        if (c.call == "Modify held") {
            p.Set("File.name", Str("LOG.TXT")).Call("File.Gets", {Num(10)});
            p.Call("LogRecord.Modify", {Num(1)}, 0);
        } else if (c.call == "Delete 5") {
            p.Call("LogRecord.Delete", {Num(5)}, 0);
        } else if (c.call == "Delete") {
            p.Call("LogRecord.Delete", {Num(1)}, 0);
        } else {
            p.Call("LogRecord.Append", {}, 0);
        }
        p.Call("LogRecord.GetData", {Num(1)}, 1);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        EXPECT_EQ(Text(Global(1)), "old") << "the record in memory stays";
        EXPECT_EQ(Log(), "20260101,0900,00,00001,old\r\n");
        // Clears the injected faults so they do not reach the next case.
        zivov::ClearFaults();
    }
    // The held-file case runs last, so the last qxLogUpdate call is its own.
    auto modifies = zivov::CallsOf("qxLogUpdate");
    ASSERT_FALSE(modifies.empty());
    EXPECT_EQ(modifies.back().result, QX_ERR_FILE_ALREADY_OPEN);
}

TEST_F(LogRecordTest, ReadAndCountFailures) {
    WriteText(Host(2, "LOG.TXT").string(), "20260101,0900,00,00001,old\r\n");
    // As the checks show, each injected fault hits one call only: the second count succeeds and
    // reads 1.
    zivov::InjectFault("qxLogCount", -1);
    zivov::InjectFault("qxLogRead", -1);
    FileProgram p;
    p.Set("LogRecord.name", Str("LOG.TXT"))
        .Set("LogRecord.fieldNum", Num(3))
        .Get("LogRecord.recordCount", 0)
        .Call("LogRecord.Read", {Num(1)}, 1)
        .Get("LogRecord.fieldNum", 2)
        .Get("LogRecord.recordCount", 3)
        .Set("LogRecord.name", Str("NONE.TXT"))
        .Get("LogRecord.recordCount", 4);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(0)), 0) << "a failed count reads as 0";
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    // The failed Read also resets the fieldNum set to 3 before it.
    EXPECT_EQ(Number(Global(2)), 0);
    EXPECT_EQ(Number(Global(3)), 1);
    EXPECT_EQ(Number(Global(4)), 0);
}

// The drive a name gives: the default drive goes as 0 and a card name as 3; a name on drive 1 stays on
// drive 1.
TEST_F(LogRecordTest, NamesAndDrives) {
    FileProgram p;
    p.Set("LogRecord.fieldNum", Num(1))
        .Call("LogRecord.SetData", {Num(1), Str("d")})
        .Set("LogRecord.name", Str("A.TXT"))
        .Call("LogRecord.Append", {}, 0)
        .Set("LogRecord.name", Str("2:B.TXT"))
        .Call("LogRecord.Append", {}, 1)
        .Set("LogRecord.name", Str("1:C.TXT"))
        .Call("LogRecord.Append", {}, 2)
        .Set("LogRecord.name", Str("3:D.TXT"))
        .Call("LogRecord.Append", {}, 3) // this terminal has no drive 3
        .Get("LogRecord.name", 4)
        .Set("LogRecord.name", False())
        .Get("LogRecord.name", 5);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    // The name reads back as it was set, drive prefix included.
    EXPECT_EQ(Text(Global(4)), "3:D.TXT");
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_TRUE(fs::exists(Host(2, "A.TXT")));
    EXPECT_TRUE(fs::exists(Host(2, "B.TXT")));
    EXPECT_TRUE(fs::exists(Host(1, "C.TXT")));
    auto appends = zivov::CallsOf("qxLogAppend");
    // All four appends reach the terminal, the failed one on drive 3 too.
    ASSERT_EQ(appends.size(), 4u);
    EXPECT_EQ(appends[0].arguments.substr(0, 10), "0, \"A.TXT\"");
    // Drive 2 is the default here, so "2:" is passed as drive 0 just like a name without a prefix.
    EXPECT_EQ(appends[1].arguments.substr(0, 10), "0, \"B.TXT\"");
    EXPECT_EQ(appends[3].arguments.substr(0, 10), "3, \"D.TXT\"");
}

TEST_F(LogRecordTest, InitializeResetsEverything) {
    // Sets the terminal's type before the program runs, so Initialize has type 2 to take.
    ASSERT_EQ(qxLogSetHeaderType(2), 0);
    FileProgram p;
    p.Set("LogRecord.name", Str("LOG.TXT"))
        .Set("LogRecord.separator", Str("\\t"))
        .Set("LogRecord.fieldNum", Num(5))
        .Call("LogRecord.SetData", {Num(1), Str("kept?")})
        .Call("LogRecord.Initialize", {}, 0)
        .Get("LogRecord.name", 1)
        .Get("LogRecord.separator", 2)
        .Get("LogRecord.fieldNum", 3)
        .Get("LogRecord.header", 4)
        .Set("LogRecord.fieldNum", Num(1))
        .Call("LogRecord.GetData", {Num(1)}, 5)
        .Set("LogRecord.header", Str(std::string(26, '0'))); // the terminal's type is the address
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    // Initialize puts the separator back to a comma and drops the tab set earlier.
    EXPECT_EQ(Text(Global(2)), ",");
    EXPECT_EQ(Number(Global(3)), 0);
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    // The data set before Initialize is cleared, so field 1 reads back empty.
    EXPECT_EQ(Text(Global(5)), "");
}

} // namespace
