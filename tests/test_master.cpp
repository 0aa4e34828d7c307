// Master through programs and the platform's master-file calls: names of the companions, searches in
// both modes, hit lists, statuses after changes, the fixed-width layout, failures, and power cuts in the
// middle of every kind of write.
#include "FileProgram.h"
#include "TestFiles.h"
#include "zivov.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A Master method by number, with fewer arguments than the member list counts (as scripts may leave
// out Open's item number and GetFirst's key index).
std::string Short(int method, std::initializer_list<std::string> args, int into) {
    // The argument code goes in last argument first, then a call that declares only as many
    // arguments as were given, so the method sees fewer than its member list counts. The result is
    // pushed and stored in global `into`. For Short(kOpen, {Str("1:ITEM.DAT"), Str(",")}, 6), the
    // "," code comes first, then the name, then "CALLS2 32, 1", PUSHRES and STGLB g6.
    std::string code;
    for (auto it = std::rbegin(args); it != std::rend(args); ++it)
        code += *it;
    return code + "    CALLS" + std::to_string(args.size()) + " 32, " + std::to_string(method) +
           "\n    PUSHRES\n    STGLB g" + std::to_string(into) + "\n";
}
// These are the method numbers as Short passes them. The table in MethodsNeedAnOpenFile uses the
// same numbering, with 2 as GetFirst.
constexpr int kOpen = 1, kGetFirst = 2;

// Every test gets the same master file and the same check that a program ended without an error
// code.
class MasterTest : public FileTest {
  protected:
    // A program that opens 2:ITEM.DAT (separated by ',') first.
    FileProgram Opened(const char* format = ",") {
        FileProgram p;
        // Open's result goes to global 15, clear of globals 0 to 10 that the tests read back. The
        // format string is either the separator alone (field count learnt from the first record
        // read), a separator with a count such as ",2", or fixed widths such as "5|10|3".
        p.Call("Master.Open", {Str("ITEM.DAT"), Str(format), Num(2)}, 15);
        return p;
    }
    // Writes the master's whole content on drive 2, where the plain name ITEM.DAT used by Opened
    // is found.
    void Items(const std::string& text) { WriteText(Host(2, "ITEM.DAT").string(), text); }
    // kErrGlobal stays false unless the program ended with an error code, as the -1, 2 and 5600
    // checks below show. On failure the message shows kInf2Global's text.
    void ExpectNoError() { EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global)); }
};

TEST_F(MasterTest, OpenDerivesCompanionNamesFromTheMasterName) {
    WriteText(Host(1, "ITEM.DAT").string(), "A1,apple,10\r\n");
    FileProgram p;
    // Globals used here: 0 is the first Open, 1 and 2 the derived names, 3 Close, 4 the name after
    // Close, 5 an Open with item number 11, 6 and 9 two Opens that leave out the item number, 7
    // the name set before them, and 8 an Open of a file that does not exist.
    p.Call("Master.Open", {Str("1:ITEM.DAT"), Str(","), Num(2)}, 0)
        .Get("Master.tmpFilename", 1)
        .Get("Master.addFilename", 2)
        .Call("Master.Close", {}, 3)
        .Get("Master.tmpFilename", 4)
        .Set("Master.tmpFilename", Str("1:MINE.TMP"))
        .Call("Master.Open", {Str("1:ITEM.DAT"), Str(","), Num(11)}, 5) // item number out of range
        .Raw(Short(kOpen, {Str("1:ITEM.DAT"), Str(",")}, 6))
        .Raw(Short(kOpen, {Str("1:ITEM.DAT"), Str(",")}, 9)) // again without Close: the same file opens
        .Get("Master.tmpFilename", 7)
        .Raw(Short(kOpen, {Str("1:NONE.DAT"), Str(",")}, 8));
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    // The temporary companion is expected on drive 2 even for a master on drive 1, while the
    // additions companion stays on the master's drive.
    EXPECT_EQ(Text(Global(1)), "2:ITEM.MTP");
    EXPECT_EQ(Text(Global(2)), "1:ITEM.ADD");
    EXPECT_EQ(Global(3)->type, VT_TRUE);
    EXPECT_EQ(Global(4)->type, VT_FALSE) << "Close unsets the names";
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Global(6)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(7)), "1:MINE.TMP") << "a name the script set is kept";
    EXPECT_EQ(Global(9)->type, VT_TRUE);
    EXPECT_EQ(Global(8)->type, VT_FALSE) << "an Open of a missing file fails";
}

TEST_F(MasterTest, SearchesByAllKeysAndByKeyIndex) {
    Items("A1,apple,10\r\nB2,banana,20\r\nA1,apricot,30\r\nC3,cherry,10\r\n");
    FileProgram p = Opened(); // no count: learnt from the first record
    // Records 1 and 3 have key A1. keyNum is the number of keys in use, not the highest slot: with
    // keyNum 2 below, the keys in use are slots 1 and 3. Record 3 (30) and record 4 (C3) fail the
    // second search, so its GetNext fails.
    p.Set("Master.keyNum", Num(1))
        .Call("Master.SetKey", {Num(1), Str("A1")})
        .Raw(Short(kGetFirst, {}, 0))
        .Call("Master.GetData", {Num(2)}, 1)
        .Call("Master.GetNext", {}, 2)
        .Call("Master.GetData", {Num(2)}, 3)
        .Call("Master.GetNext", {}, 4)
        .Call("Master.GetData", {Num(1)}, 5) // emptied by the failed GetNext
        // Keys 1 and 3: only the first A1 has 10 in field 3.
        .Set("Master.keyNum", Num(2))
        .Call("Master.SetKey", {Num(3), Str("10")})
        .Call("Master.GetFirst", {Num(-1), False()}, 6)
        .Call("Master.GetNext", {}, 7)
        // Key index 3: keys 1 and 2 alone find record 1 first, all keys too: a match.
        .Call("Master.GetFirst", {Num(3), False()}, 8)
        // Key 3 = 30: the partial search finds record 1, the full one record 3: no match.
        .Call("Master.SetKey", {Num(3), Str("30")})
        .Call("Master.GetFirst", {Num(3), False()}, 9);
    // This run's globals are not read yet. q reuses globals 0 to 2, so p runs once more before its
    // results are checked.
    ASSERT_EQ(RunFiles(p), kResultEnded);
    // GetFirst ended the program; the field count learnt from the first record read lets field 3 be set.
    FileProgram q = Opened();
    // With the format "," the field count is unknown until a record is read, so the first SetData
    // of field 3 fails. After Read of record 1 ("A1,apple,10", three fields), field 3 is accepted
    // and field 4 refused.
    q.Call("Master.SetData", {Num(3), Str("x")}, 0)
        .Call("Master.Read", {Num(1), False()})
        .Call("Master.SetData", {Num(3), Str("x")}, 1)
        .Call("Master.SetData", {Num(4), Str("x")}, 2);
    ASSERT_EQ(RunFiles(q), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "the count is not known before a record is read";
    EXPECT_EQ(Global(1)->type, VT_TRUE);
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    // Runs p again because q overwrote globals 0 to 2; every check below reads this run.
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Number(Global(0)), 1);
    EXPECT_EQ(Text(Global(1)), "apple");
    EXPECT_EQ(Number(Global(2)), 3);
    EXPECT_EQ(Text(Global(3)), "apricot");
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(5)), "");
    EXPECT_EQ(Number(Global(6)), 1);
    EXPECT_EQ(Global(7)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(8)), 1);
    EXPECT_EQ(Global(9)->type, VT_FALSE);
    // Unlike the refused GetFirst in the next test, this disagreement ends the program, so
    // kErrGlobal holds -1 instead of false and ExpectNoError is not called.
    EXPECT_EQ(Number(Global(kErrGlobal)), -1) << "the two searches disagree: ended with code -1";
}

TEST_F(MasterTest, KeyIndexWithSearchFlagIsRefusedBeforeSearching) {
    Items("A1,apple\r\n");
    FileProgram p = Opened();
    // A key index together with the search flag is checked before any search. GetFirst returns
    // false without ending the program, errorInf1 is 3 and errorInf2 names the context.
    p.Set("Master.keyNum", Num(1))
        .Call("Master.SetKey", {Num(1), Str("A1")})
        .Call("Master.GetFirst", {Num(2), True()}, 0)
        .Get("System.errorInf1", 1)
        .Get("System.errorInf2", 2);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(1)), 3);
    EXPECT_EQ(Text(Global(2)), "Master:GetFirst");
    // CallsOf lists the platform calls zivov recorded under that name; an empty list shows no
    // search was made.
    EXPECT_TRUE(zivov::CallsOf("qxMasterFind").empty());
}

TEST_F(MasterTest, CountFillsTheHitListThatGetAtRereads) {
    Items("K,one\r\nX,two\r\nK,three\r\nK,four\r\n");
    FileProgram p = Opened(",2");
    // GetCount fills the hit list with records 1, 3 and 4. GetAt takes a zero-based index into
    // that list and loads the record, so GetAt(0) is record 1, GetAt(2) is record 4, and
    // GetData(2) then gives "four". Indexes 3 and -1 lie past either end and fail. A key with no
    // match gives a count of 0.
    p.Set("Master.keyNum", Num(1))
        .Call("Master.SetKey", {Num(1), Str("K")})
        .Call("Master.GetCount", {False()}, 0)
        .Call("Master.GetAt", {Num(0)}, 1)
        .Call("Master.GetAt", {Num(2)}, 2)
        .Call("Master.GetData", {Num(2)}, 3)
        .Call("Master.GetAt", {Num(3)}, 4)
        .Call("Master.GetAt", {Num(-1)}, 5)
        .Call("Master.SetKey", {Num(1), Str("none")})
        .Call("Master.GetCount", {False()}, 6);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Number(Global(0)), 3);
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_EQ(Number(Global(2)), 4);
    EXPECT_EQ(Text(Global(3)), "four");
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(6)), 0);
}

TEST_F(MasterTest, HitListStopsAtTenThousand) {
    std::string text;
    // Ten thousand and five matching records, each ending in a bare newline. Record i+1 holds i in
    // field 2, so record 10000 holds "9999".
    for (int i = 0; i < 10005; ++i)
        text += "K," + std::to_string(i) + "\n";
    Items(text);
    FileProgram p = Opened(",2");
    p.Set("Master.keyNum", Num(1))
        .Call("Master.SetKey", {Num(1), Str("K")})
        .Call("Master.GetCount", {False()}, 0)
        .Call("Master.GetAt", {Num(9999)}, 1)
        .Call("Master.GetData", {Num(2)}, 2)
        .Call("Master.GetAt", {Num(10000)}, 3);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    // The count stops at 10000. Index 9999, the last slot, is record 10000, and index 10000 lies
    // past the list.
    EXPECT_EQ(Number(Global(0)), 10000);
    EXPECT_EQ(Number(Global(1)), 10000);
    EXPECT_EQ(Text(Global(2)), "9999");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
}

TEST_F(MasterTest, ReadingADeletedRecordWithoutTheFlagEndsWithItsNumber) {
    Items("A,1\r\nB,2\r\n");
    FileProgram p = Opened(",2");
    // Read with the flag true returns deleted record 2, whose field 1 is "B". Without the flag the
    // read fails and the program ends with the record number, 2, as its code, so ExpectNoError is
    // not called.
    p.Call("Master.Delete", {Num(2), True()}, 0)
        .Call("Master.Read", {Num(2), True()}, 1)
        .Call("Master.GetData", {Num(1)}, 2)
        .Call("Master.Read", {Num(2), False()}, 3);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(1)), 2);
    EXPECT_EQ(Text(Global(2)), "B");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(kErrGlobal)), 2);
}

TEST_F(MasterTest, ChangesLiveInTheCompanionsUntilRestore) {
    Items("A,1\r\nB,2\r\nC,3\r\nB,4\r\n");
    FileProgram p = Opened(",2");
    // Record 2 becomes B,22, record 3 is deleted, and D,5 is appended as record 5.
    // GetTotalCount(true) counts all five records, while GetTotalCount(false) leaves the deleted
    // one out.
    p.Call("Master.Read", {Num(2), False()})
        .Call("Master.SetData", {Num(2), Str("22")})
        .Call("Master.Modify", {Num(2)}, 0)
        .Call("Master.Delete", {Num(3), True()})
        .Call("Master.Read", {Num(3), True()}, 1)
        .Call("Master.SetData", {Num(1), Str("D")})
        .Call("Master.SetData", {Num(2), Str("5")})
        .Call("Master.Append", {}, 2)
        .Call("Master.GetTotalCount", {True()}, 3)
        .Call("Master.GetTotalCount", {False()}, 4)
        .Call("Master.GetRecordStatus", {Num(5)}, 5)
        .Set("Master.keyNum", Num(1))
        .Call("Master.SetKey", {Num(1), Str("B")})
        .Call("Master.SetDeleteFlag", {True(), True()}, 6)
        .Call("Master.SetDeleteFlag", {False(), False()}, 7)
        .Call("Master.GetRecordStatus", {Num(2)}, 8)
        .Call("Master.GetRecordStatus", {Num(4)}, 9)
        .Call("Master.Restore", {Str("1:COPY.DAT")}, 10);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(1)), 3);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(3)), 5);
    EXPECT_EQ(Number(Global(4)), 4);
    EXPECT_EQ(Text(Global(5)), "MODIFIED") << "an added record";
    // With key B the matches are records 2 and 4. After the two SetDeleteFlag calls, record 2 is
    // live with its change and record 4 is deleted, as the next two checks show.
    EXPECT_EQ(Global(6)->type, VT_TRUE);
    EXPECT_EQ(Global(7)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(8)), "MODIFIED") << "the first B is back, with its change";
    EXPECT_EQ(Text(Global(9)), "DELETED") << "only the first deleted match is restored";
    EXPECT_EQ(Global(10)->type, VT_TRUE);
    EXPECT_EQ(ReadText(Host(2, "ITEM.DAT").string()), "A,1\r\nB,2\r\nC,3\r\nB,4\r\n") << "never rewritten";
    // Restore to another name writes the merged records there: original 1, changed 2 and the
    // addition, with deleted records 3 and 4 left out.
    EXPECT_EQ(ReadText(Host(1, "COPY.DAT").string()), "A,1\r\nB,22\r\nD,5\r\n");
    EXPECT_TRUE(fs::exists(Host(2, "ITEM.MTP")));
    EXPECT_TRUE(fs::exists(Host(2, "ITEM.ADD")));

    // Reopened, the changes are all still there; merged in place they become the master itself.
    FileProgram q = Opened(",2");
    // Reopened, the companions still hold the deletion of record 4 and the change to record 2.
    // Restore("") merges into ITEM.DAT itself, leaving three records. Record 3 (D,5, once an
    // addition) then reports ORIGINAL, and both companions are removed.
    q.Call("Master.GetRecordStatus", {Num(4)}, 0)
        .Call("Master.Read", {Num(2), False()})
        .Call("Master.GetData", {Num(2)}, 1)
        .Call("Master.Restore", {Str("")}, 2)
        .Call("Master.GetTotalCount", {True()}, 3)
        .Call("Master.GetRecordStatus", {Num(3)}, 4)
        .Call("Master.Close", {});
    ASSERT_EQ(RunFiles(q), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Text(Global(0)), "DELETED");
    EXPECT_EQ(Text(Global(1)), "22");
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(3)), 3);
    EXPECT_EQ(Text(Global(4)), "ORIGINAL");
    EXPECT_EQ(ReadText(Host(2, "ITEM.DAT").string()), "A,1\r\nB,22\r\nD,5\r\n");
    EXPECT_FALSE(fs::exists(Host(2, "ITEM.MTP")));
    EXPECT_FALSE(fs::exists(Host(2, "ITEM.ADD")));
}

TEST_F(MasterTest, FixedWidthFieldsArePaddedAndKeysMatchWithoutPadding) {
    Items("A1   apple     010\r\nB2   banana    020\r\n");
    FileProgram p = Opened("5|10|3");
    // The widths 5, 10 and 3 define three fields before any record is read, so SetData(2) works at
    // once. Values come back padded to the field's width: "AB" returns with eight trailing spaces.
    // Key B2 matches the field "B2   " with its padding ignored, finding record 2.
    p.Call("Master.SetData", {Num(2), Str("AB")}, 0) // read nothing yet: the fields exist by format
        .Call("Master.GetData", {Num(2)}, 1)
        .Set("Master.keyNum", Num(1))
        .Call("Master.SetKey", {Num(1), Str("B2")})
        .Raw(Short(kGetFirst, {}, 2))
        .Call("Master.GetData", {Num(2)}, 3)
        .Call("Master.ModifyItem", {Str("a very long name")}, 4)
        .Call("Master.Read", {Num(2), False()})
        .Call("Master.GetData", {Num(2)}, 5)
        .Call("Master.SetData", {Num(4), Str("x")}, 6);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(1)), "AB        ");
    EXPECT_EQ(Number(Global(2)), 2);
    EXPECT_EQ(Text(Global(3)), "banana    ");
    EXPECT_EQ(Global(4)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(5)), "a very lon") << "ModifyItem cuts to the field's width";
    EXPECT_EQ(Global(6)->type, VT_FALSE) << "beyond the field count";
}

// A key in a slot past the fixed-width layout has no field to compare with: it matches an empty field
// only, and the search never reads past the layout (the sanitizer build catches that).
TEST_F(MasterTest, KeysPastAFixedWidthLayoutMatchOnlyEmptyFields) {
    Items("A1   apple\r\nB2   pear \r\n");
    FileProgram p = Opened("5|5");
    // With keyNum 1 and the key in slot 4, past the two-field layout, no record has that field, so
    // GetFirst fails. After slot 4 is cleared with False, keyNum 2 counts slots 1 and 10. The key
    // " " in slot 10 is taken as empty and matches, so B2 alone decides the search.
    p.Set("Master.keyNum", Num(1))
        .Call("Master.SetKey", {Num(4), Str("B2")})
        .Call("Master.GetFirst", {Num(-1), False()}, 0)
        .Call("Master.SetKey", {Num(4), False()})
        .Set("Master.keyNum", Num(2))
        .Call("Master.SetKey", {Num(1), Str("B2")})
        .Call("Master.SetKey", {Num(10), Str(" ")})
        .Call("Master.GetFirst", {Num(-1), False()}, 1);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE) << "no record has a fourth field";
    EXPECT_EQ(Number(Global(1)), 2) << "an empty key past the layout matches";
}

TEST_F(MasterTest, MethodsNeedAnOpenFile) {
    struct Case {
        int method;
        const char* context;
    };
    const Case methods[] = {
        {2, "Master:GetFirst"},         {3, "Master:GetNext"},  {4, "Master:GetAt"},
        {5, "Master:SetDeleteFlag"},    {6, "Master:GetCount"}, {11, "Master:ModifyItem"},
        {12, "Master:Append"},          {13, "Master:Read"},    {14, "Master:Delete"},
        {15, "Master:Modify"},          {17, "Master:Modify"},  {18, "Master:GetTotalCount"},
        {19, "Master:GetRecordStatus"},
    };
    for (const Case& m : methods) {
        SCOPED_TRACE(m.method);
        FileProgram p;
        // Each listed method number is called with two numeric arguments by a program that opened
        // nothing. Every one returns false without ending the program, with errorInf1 -1,
        // errorInf2 its context and Master.error ERR_FILE_NOT_OPEN. Numbers 15 and 17 both report
        // Master:Modify.
        p.Raw(Short(m.method, {Num(1), Num(1)}, 0))
            .Get("System.errorInf1", 1)
            .Get("System.errorInf2", 2)
            .Get("Master.error", 3);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        ExpectNoError();
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        EXPECT_EQ(Number(Global(1)), -1);
        EXPECT_EQ(Text(Global(2)), m.context);
        EXPECT_EQ(Text(Global(3)), "ERR_FILE_NOT_OPEN");
    }
}

TEST_F(MasterTest, SlotIndexesAndKeyNumAreChecked) {
    struct Case {
        const char* name;
        FileProgram program;
        int error;
    };
    // Each case runs as its own program. keyNum 11 or -1 ends it with 5600, and a key or data slot
    // index of 0 or 11 ends it with -1.
    const Case cases[] = {
        {"keyNum 11", FileProgram().Set("Master.keyNum", Num(11)), 5600},
        {"keyNum -1", FileProgram().Set("Master.keyNum", Num(-1)), 5600},
        {"GetKey 0", FileProgram().Call("Master.GetKey", {Num(0)}), -1},
        {"SetKey 11", FileProgram().Call("Master.SetKey", {Num(11), Str("x")}), -1},
        {"GetData 11", FileProgram().Call("Master.GetData", {Num(11)}), -1},
        {"SetData 0", FileProgram().Call("Master.SetData", {Num(0), Str("x")}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunFiles(c.program), kResultEnded);
        EXPECT_EQ(Number(Global(kErrGlobal)), c.error);
    }
    FileProgram p;
    // Slot 10 is the last one accepted: a key set there reads back, setting it to False clears it
    // so GetKey gives false, and keyNum 10 is kept. Dmy1 takes six arguments and returns false.
    p.Call("Master.SetKey", {Num(10), Str("k")}, 0)
        .Call("Master.GetKey", {Num(10)}, 1)
        .Call("Master.SetKey", {Num(10), False()})
        .Call("Master.GetKey", {Num(10)}, 2)
        .Set("Master.keyNum", Num(10))
        .Get("Master.keyNum", 3)
        .Call("Master.Dmy1", {Num(1), Num(2), Num(3), Num(4), Num(5), Num(6)}, 4);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Text(Global(1)), "k");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(3)), 10);
    EXPECT_EQ(Global(4)->type, VT_FALSE);
}

TEST_F(MasterTest, PlatformFailuresBecomeTheErrorText) {
    Items("A,1\r\n");
    struct Case {
        const char* function;
        int code;
        const char* member;
        std::initializer_list<std::string> args;
        const char* error;
    };
    // Each case makes one platform function fail with the given code. The Master member then
    // returns false, and Master.error names the code; for example, -16 from qxMasterModify becomes
    // ERR_FILE_NOSPACE.
    const Case cases[] = {
        {"qxMasterOpen", -17, "Master.Open", {Str("ITEM.DAT"), Str(","), Num(1)}, "ERR_FILE_MAXOPEN"},
        {"qxMasterModify", -16, "Master.Modify", {Num(1)}, "ERR_FILE_NOSPACE"},
        {"qxMasterAppend", -16, "Master.Append", {}, "ERR_FILE_NOSPACE"},
        {"qxMasterSetDelete", -13, "Master.Delete", {Num(1), True()}, "ERR_FILE_NOT_OPEN"},
        {"qxMasterRestore", -16, "Master.Restore", {Str("")}, "ERR_FILE_NOSPACE"},
        {"qxMasterCount", -13, "Master.GetTotalCount", {True()}, "ERR_FILE_NOT_OPEN"},
        {"qxMasterGetStatus", -101, "Master.GetRecordStatus", {Num(1)}, "ERR_ARG_RANGE"},
        {"qxMasterFind", -10, "Master.GetCount", {False()}, "ERR_FILE_NOT_EXIST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        // The fault is armed before the program runs. ClearFaults at the end of each pass keeps it
        // from reaching the next case's Open.
        zivov::InjectFault(c.function, c.code);
        // Open's own failure is tested on a program that opens nothing first; every other case
        // needs the master open.
        FileProgram p = std::string(c.function) == "qxMasterOpen" ? FileProgram() : Opened(",2");
        p.Call(c.member, c.args, 0).Get("Master.error", 1).Call("Master.Close", {});
        ASSERT_EQ(RunFiles(p), kResultEnded);
        ExpectNoError();
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        EXPECT_EQ(Text(Global(1)), c.error);
        zivov::ClearFaults();
    }
    // None of the failed writes changed the master or left a temporary companion behind.
    EXPECT_EQ(ReadText(Host(2, "ITEM.DAT").string()), "A,1\r\n");
    EXPECT_FALSE(fs::exists(Host(2, "ITEM.MTP")));
}

// ---- the platform's calls directly ----

QxMasterFormat Separated(char separator) {
    // This is the separated format the direct platform calls below open with: the given separator,
    // with the field count and every width set to -1 rather than left at zero.
    QxMasterFormat f{};
    f.separated = 1;
    f.separator = separator;
    f.fieldCount = -1;
    for (int16_t& w : f.widths)
        w = -1;
    return f;
}

TEST_F(MasterTest, TheMasterIsHeldAndBadRecordsAreRefused) {
    Items("A,1\nB,2\n");
    QxMasterFormat format = Separated(',');
    int h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
    ASSERT_GT(h, 0);
    // While the master is held, a plain file open of the same name in other letter case is
    // refused, and so is a second master on it.
    EXPECT_EQ(qxFileOpen("item.dat", "r"), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxMasterOpen("ITEM.DAT", "X.MTP", "X.ADD", &format), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxMasterModify(h, 1, "C,3\r\nD,4"), QX_ERR_FILE_FORMAT) << "a record stays one line";
    // A record of QX_MASTER_RECORD_MAX characters is refused. The read buffers here are that many
    // bytes, terminator included.
    EXPECT_EQ(qxMasterAppend(h, std::string(QX_MASTER_RECORD_MAX, 'x').c_str()), QX_ERR_FILE_FORMAT);
    // Record 3 does not exist yet, so Modify refuses it with ERR_ARG_RANGE. Append returns the new
    // record's number, 3.
    EXPECT_EQ(qxMasterModify(h, 3, "C,3"), QX_ERR_ARG_RANGE);
    EXPECT_EQ(qxMasterAppend(h, "C,3"), 3);
    char buffer[QX_MASTER_RECORD_MAX];
    EXPECT_EQ(qxMasterRead(h, 3, 0, buffer), 3);
    EXPECT_STREQ(buffer, "C,3");
    EXPECT_EQ(qxMasterRestore(h, "ITEM.ADD"), QX_ERR_FILE_ALREADY_OPEN) << "not over a companion";
    EXPECT_EQ(qxMasterClose(h), 0);
    // A second Close of the same handle reports the handle as not open.
    EXPECT_EQ(qxMasterClose(h), QX_ERR_FILE_NOT_OPEN);
    int f = qxFileOpen("item.dat", "r");
    EXPECT_GT(f, 0) << "released at close";
    qxFileClose(f);
}

TEST_F(MasterTest, ACardTakenOutDoesNotLeaveTheMasterClosingAnotherFile) {
    WriteText(Host(5, "ITEM.DAT").string(), "A,1\n");
    QxMasterFormat format = Separated(',');
    int h = qxMasterOpen("5:ITEM.DAT", "5:ITEM.MTP", "5:ITEM.ADD", &format);
    ASSERT_GT(h, 0);
    zivov::SetCardInserted(false); // closes what is open on the card
    int f = qxFileOpen("2:other.txt", "w");
    ASSERT_GT(f, 0);
    // Taking the card out closed the master, and its entry went to f. Close of h must still
    // succeed without closing f, which Puts then shows by writing all 10 characters of "still
    // mine".
    EXPECT_EQ(qxMasterClose(h), 0);
    EXPECT_EQ(qxFilePuts(f, "still mine"), 10) << "the master's old entry was reused by this file";
    EXPECT_EQ(qxFileClose(f), 0);
    zivov::SetCardInserted(true);
}

TEST_F(MasterTest, ACompanionOfOtherMasterContentIsIgnored) {
    Items("A,1\nB,2\n");
    QxMasterFormat format = Separated(',');
    int h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
    ASSERT_GT(h, 0);
    // The companion header names the master's content by size and hash (see the end of the next
    // test). After the master is replaced with three different records, opening ignores the old
    // changes: the count is 3, not 4 with the addition, and record 1 is ORIGINAL.
    ASSERT_EQ(qxMasterModify(h, 1, "A,9"), 0);
    ASSERT_EQ(qxMasterAppend(h, "C,3"), 3);
    qxMasterClose(h);
    Items("A,1\nB,2\nX,0\n"); // replaced from elsewhere: the changes were made to other content
    h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
    ASSERT_GT(h, 0);
    EXPECT_EQ(qxMasterCount(h, 1), 3);
    EXPECT_EQ(qxMasterGetStatus(h, 1), QX_MASTER_ORIGINAL);
    // A new change starts the companion over, so after reopening only the deletion of record 2
    // remains.
    ASSERT_EQ(qxMasterSetDelete(h, 2, 1), 0);
    qxMasterClose(h);
    h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
    EXPECT_EQ(qxMasterGetStatus(h, 2), QX_MASTER_DELETED) << "the companion was started again";
    EXPECT_EQ(qxMasterGetStatus(h, 1), QX_MASTER_ORIGINAL);
    qxMasterClose(h);
}

// 1:ITEM.DAT and 2:ITEM.DAT derive the same companion 2:ITEM.MTP: a change acknowledged to one of them
// must survive whatever is done with the other.
TEST_F(MasterTest, TwoMastersNeverTakeEachOthersCompanion) {
    WriteText(Host(1, "ITEM.DAT").string(), "A,1\n");
    Items("A,2\n");
    QxMasterFormat format = Separated(',');
    char buffer[QX_MASTER_RECORD_MAX];
    // Both lambdas pass 2:ITEM.MTP as the temporary companion, so the two masters share one file
    // name.
    auto openFirst = [&] { return qxMasterOpen("1:ITEM.DAT", "2:ITEM.MTP", "1:ITEM.ADD", &format); };
    auto openSecond = [&] { return qxMasterOpen("2:ITEM.DAT", "2:ITEM.MTP", "2:ITEM.ADD", &format); };

    // One after the other: the second is refused while the first has changes pending.
    int first = openFirst();
    ASSERT_GT(first, 0);
    ASSERT_EQ(qxMasterModify(first, 1, "A,first"), 0);
    ASSERT_EQ(qxMasterClose(first), 0);
    std::string companion = ReadText(Host(2, "ITEM.MTP").string());
    // The companion holds a change for 1:ITEM.DAT, so opening 2:ITEM.DAT with it is refused and
    // the file stays byte for byte as it was.
    EXPECT_EQ(openSecond(), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(ReadText(Host(2, "ITEM.MTP").string()), companion);
    first = openFirst();
    ASSERT_GT(first, 0);
    ASSERT_EQ(qxMasterRead(first, 1, 0, buffer), 1);
    EXPECT_STREQ(buffer, "A,first");
    // Another spelling of the same master is the same owner.
    ASSERT_EQ(qxMasterClose(first), 0);
    first = qxMasterOpen("1:item.dat", "2:ITEM.MTP", "1:ITEM.ADD", &format);
    ASSERT_GT(first, 0);
    ASSERT_EQ(qxMasterRead(first, 1, 0, buffer), 1);
    EXPECT_STREQ(buffer, "A,first");

    // Both open before either changed anything: the second's first change is refused, not written over.
    ASSERT_EQ(qxMasterRestore(first, ""), 0);
    // After the merge just above, the first master has nothing pending, so the second opens with
    // the shared companion. The first master's Modify then claims the companion: the second
    // master's Modify and SetDelete are refused, while its Append goes to 2:ITEM.ADD and becomes
    // record 2.
    int second = openSecond();
    ASSERT_GT(second, 0);
    ASSERT_EQ(qxMasterModify(first, 1, "A,again"), 0);
    EXPECT_EQ(qxMasterModify(second, 1, "A,second"), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxMasterSetDelete(second, 1, 1), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxMasterAppend(second, "B,3"), 2) << "its additions companion is its own";
    ASSERT_EQ(qxMasterRestore(second, ""), 0) << "the merge leaves the other master's companion alone";
    ASSERT_EQ(qxMasterClose(second), 0);
    ASSERT_EQ(qxMasterClose(first), 0);
    first = openFirst();
    ASSERT_GT(first, 0);
    ASSERT_EQ(qxMasterRead(first, 1, 0, buffer), 1);
    EXPECT_STREQ(buffer, "A,again");
    qxMasterClose(first);
    // The second master's merge wrote its addition into 2:ITEM.DAT, and the first master's change
    // still read back above.
    EXPECT_EQ(ReadText(Host(2, "ITEM.DAT").string()), "A,2\nB,3\n");

    // A companion written before headers named their owner still applies to the content it names.
    const std::string content = "A,2\nB,3\n";
    // This is 64-bit FNV-1a over the content, used as the header's hash. The header holds the
    // content size (8) and this hash but no owner name, and the line "M 2 B,old" changes record 2.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : content)
        hash = (hash ^ c) * 1099511628211ull;
    WriteText(Host(2, "OLD.MTP").string(),
              "#MASTER " + std::to_string(content.size()) + " " + std::to_string(hash) + "\nM 2 B,old\n");
    int old = qxMasterOpen("2:ITEM.DAT", "2:OLD.MTP", "2:OLD.ADD", &format);
    ASSERT_GT(old, 0);
    ASSERT_EQ(qxMasterRead(old, 2, 0, buffer), 2);
    EXPECT_STREQ(buffer, "B,old");
    qxMasterClose(old);
}

TEST_F(MasterTest, AFullDriveRefusesChangesAndKeepsEverythingAsItWas) {
    const std::string items = "A,1\nB,2\n";
    zivov::Config config = TerminalConfig();
    config.terminalDir = terminal.dir();
    // The drive gets 8 bytes of items plus 75, which is 83 bytes in all.
    config.driveSizes[2] = items.size() + 75; // room for a header and a short line, not for much more
    zivov::Configure(config);
    Items(items);
    QxMasterFormat format = Separated(',');
    int h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
    ASSERT_GT(h, 0);
    // The 100-character addition does not fit. It is refused before ITEM.ADD is created, and the
    // count stays 2.
    EXPECT_EQ(qxMasterAppend(h, std::string(100, 'x').c_str()), QX_ERR_FILE_NOSPACE);
    EXPECT_EQ(qxMasterCount(h, 1), 2);
    EXPECT_FALSE(fs::exists(Host(2, "ITEM.ADD")));
    const std::string changed = "A," + std::string(20, '9');
    // A 22-character change to record 1 still fits in the temporary companion.
    ASSERT_EQ(qxMasterModify(h, 1, changed.c_str()), 0);
    EXPECT_EQ(qxMasterRestore(h, ""), QX_ERR_FILE_NOSPACE) << "old and new master side by side do not fit";
    qxMasterClose(h);
    // The failed merge left ITEM.DAT as it was. The change is still pending in the companion and
    // is read back on reopening.
    EXPECT_EQ(ReadText(Host(2, "ITEM.DAT").string()), items);
    h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
    char buffer[QX_MASTER_RECORD_MAX];
    EXPECT_EQ(qxMasterRead(h, 1, 0, buffer), 1);
    EXPECT_EQ(buffer, changed);
    qxMasterClose(h);
}

// ---- power cuts ----

constexpr int kPoweredOff = 42;

// Everything a reopened master says about itself.
std::string Snapshot() {
    // Opens with the three names the tests use and records the count. For each record it lists the
    // status code and text, read with flag 1 so deleted records show too, or "?" when the read
    // fails. It ends with qxMasterFind's result for B in the first key with the search flag set. A
    // failed open gives its code instead. Equal master states give equal strings.
    QxMasterFormat format = Separated(',');
    int h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
    if (h <= 0) return "open failed " + std::to_string(h);
    std::string out = "count " + std::to_string(qxMasterCount(h, 1)) + "\n";
    char buffer[QX_MASTER_RECORD_MAX];
    for (int r = 1; r <= qxMasterCount(h, 1); ++r) {
        int got = qxMasterRead(h, r, 1, buffer);
        out += std::to_string(r) + " " + std::to_string(qxMasterGetStatus(h, r)) + " " +
               (got > 0 ? buffer : "?") + "\n";
    }
    QxMasterKeys keys{};
    keys.one = 1;
    keys.keys[0] = "B";
    keys.searchFlag = 1;
    out += "B at " + std::to_string(qxMasterFind(h, &keys)) + "\n";
    qxMasterClose(h);
    return out;
}

class MasterPowerCutTest : public MasterTest {
  protected:
    // Configures zivov for the test's terminal directory; Prepare and each cut case call it before
    // looking at the files again.
    void PowerOn() {
        zivov::Config config = TerminalConfig();
        config.terminalDir = terminal.dir();
        zivov::Configure(config);
    }
    // The master with one change of each kind already made, so every write lands on companions
    // that exist and have content.
    void Prepare() {
        // Files left by the previous case are removed first, so every case starts the same way:
        // A,1 changed to A,10, D,4 appended as record 4, and record 3 deleted.
        for (const char* name : {"ITEM.DAT", "ITEM.MTP", "ITEM.ADD"})
            fs::remove(Host(2, name));
        PowerOn();
        Items("A,1\r\nB,2\r\nC,3\r\n");
        QxMasterFormat format = Separated(',');
        int h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
        ASSERT_GT(h, 0);
        ASSERT_EQ(qxMasterModify(h, 1, "A,10"), 0);
        ASSERT_EQ(qxMasterAppend(h, "D,4"), 4);
        ASSERT_EQ(qxMasterSetDelete(h, 3, 1), 0);
        qxMasterClose(h);
    }
};

TEST_F(MasterPowerCutTest, EveryWriteIsWholeOrAbsentAfterACut) {
    struct Case {
        const char* name;
        const char* function;
        int points; // cut points the call passes, its return included
        std::function<int(int)> write;
    };
    const Case cases[] = {
        {"modify", "qxMasterModify", 2, [](int h) { return qxMasterModify(h, 2, "B,20"); }},
        {"append", "qxMasterAppend", 2, [](int h) { return qxMasterAppend(h, "E,5"); }},
        {"delete", "qxMasterSetDelete", 2, [](int h) { return qxMasterSetDelete(h, 2, 1); }},
        {"undelete", "qxMasterSetDelete", 2, [](int h) { return qxMasterSetDelete(h, 3, 0); }},
        {"restore", "qxMasterRestore", 4, [](int h) { return qxMasterRestore(h, ""); }},
        {"restore to a copy", "qxMasterRestore", 2, [](int h) { return qxMasterRestore(h, "COPY.DAT"); }},
    };
    // For each write, the uncut run gives `after`. A restore to a copy leaves the master's own
    // snapshot unchanged, so before and after must differ only for the other writes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare();
        const std::string before = Snapshot();
        QxMasterFormat format = Separated(',');
        int h = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &format);
        // Every write here returns zero or more on success; append returns the new record's
        // number, 5.
        ASSERT_GE(c.write(h), 0);
        qxMasterClose(h);
        const std::string after = Snapshot();
        if (std::string(c.name) != "restore to a copy") {
            ASSERT_NE(before, after);
        }
        for (int point = 0; point < c.points; ++point) {
            SCOPED_TRACE("cut at point " + std::to_string(point));
            Prepare();
            // EXPECT_EXIT runs the block in a child process. The power-off handler exits with
            // kPoweredOff when the cut injected at `point` in c.function is reached. A run that is
            // never cut exits 0 and fails the check. The child's writes land in the terminal
            // directory the parent then inspects.
            EXPECT_EXIT(
                {
                    zivov::SetPowerOffHandler([](int) { _exit(kPoweredOff); });
                    QxMasterFormat f = Separated(',');
                    int handle = qxMasterOpen("ITEM.DAT", "ITEM.MTP", "ITEM.ADD", &f);
                    zivov::InjectPowerOff(c.function, 0, point);
                    c.write(handle);
                    _exit(0); // the cut never came
                },
                ::testing::ExitedWithCode(kPoweredOff), "");
            PowerOn();
            std::string found = Snapshot();
            // After power returns, the master reads as wholly before or wholly after the write,
            // never a mix of the two.
            EXPECT_TRUE(found == before || found == after) << found << "\nbefore:\n"
                                                           << before << "after:\n"
                                                           << after;
            // The last point is the call's return: everything was done by then.
            if (point == c.points - 1) {
                EXPECT_EQ(found, after);
            }
            if (point == 0) {
                EXPECT_EQ(found, before) << "cut in the middle of the first write";
            }
            // A copy that exists after a cut is complete: record 1 changed, record 2 as it was,
            // the addition D,4, and deleted record 3 left out.
            if (std::string(c.name) == "restore to a copy" && fs::exists(Host(2, "COPY.DAT"))) {
                EXPECT_EQ(ReadText(Host(2, "COPY.DAT").string()), "A,10\r\nB,2\r\nD,4\r\n");
            }
            // No temporary file whose name holds ".~zivov-" is left anywhere under the terminal
            // directory after a cut.
            for (const auto& entry : fs::recursive_directory_iterator(terminal.dir()))
                EXPECT_EQ(entry.path().filename().string().find(".~zivov-"), std::string::npos);
        }
    }
}

} // namespace
