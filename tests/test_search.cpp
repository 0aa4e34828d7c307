// Search and Search2 through programs: first and next matches, fields and pieces of the line found,
// the files they hold and give up, the terminal's failures, and FileSystem.SearchCreate.
#include "FileProgram.h"
#include "TestFiles.h"
#include "vm/ErrorDetail.h"
#include "zivov.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

class SearchTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        WriteText(Host(2, "items.txt").string(),
                  "A1,apple,100\r\nB2,pear,200\r\nA1,apricot,300\nC3\tA1\tplum\nABCDEF\n");
    }
};

TEST_F(SearchTest, FirstNextFieldsAndPieces) {
    FileProgram p;
    p.Set("Search.name", Str("items.txt"))
        .Set("Search.separator", Str(",;"))
        .Call("Search.GetFirst", {Num(1), Str("A1")}, 0)
        .Call("Search.GetData", {Num(2)}, 1)
        .Call("Search.GetNext", {}, 2)
        .Call("Search.GetData", {Num(3)}, 3)
        .Call("Search.GetData", {Num(4)}, 4) // there is no fourth field
        .Call("Search.GetNext", {}, 5)       // the tab-separated line has A1 in field 2 only
        .Get("System.errorInf2", 15)
        .Get("Search.error", 6)
        .Call("Search.GetFirst", {Num(0), Str("A1")}, 7) // any field
        .Call("Search.GetNext", {}, 8)
        .Call("Search.GetNext", {}, 9)
        .Call("Search.GetFirst", {Num(1), Str("ABCDEF")}, 10)
        .Call("Search.Mid", {Num(5), Num(3)}, 11)
        .Call("Search.Mid", {Num(6), Num(1)}, 12)
        .Call("Search.Mid", {Num(1), Num(2)}, 13)
        .Get("Search.separator", 14);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Text(Global(0)), "A1,apple,100") << "without its line end";
    EXPECT_EQ(Text(Global(1)), "apple");
    EXPECT_EQ(Text(Global(2)), "A1,apricot,300");
    EXPECT_EQ(Text(Global(3)), "300");
    EXPECT_EQ(Text(Global(4)), "");
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(15)), "Search:GetNext");
    EXPECT_EQ(Text(Global(6)), "ERR_SRCH_NOT_FOUND");
    EXPECT_EQ(Text(Global(7)), "A1,apple,100");
    EXPECT_EQ(Text(Global(8)), "A1,apricot,300");
    EXPECT_EQ(Text(Global(9)), "C3\tA1\tplum");
    EXPECT_EQ(Text(Global(11)), "F");
    EXPECT_EQ(Text(Global(12)), "");
    EXPECT_EQ(Text(Global(13)), "BC");
    EXPECT_EQ(Text(Global(14)), ",");
}

// Records are handed back cut to 2049 bytes, while GetData and Mid see the whole line the terminal
// gave (8191 bytes at most).
TEST_F(SearchTest, LongLines) {
    std::string line = "K," + std::string(9000, 'x');
    WriteText(Host(2, "long.txt").string(), line + "\n");
    FileProgram p;
    p.Set("Search.name", Str("long.txt"))
        .Set("Search.separator", Str(","))
        .Call("Search.GetFirst", {Num(1), Str("K")}, 0)
        .Call("Search.Mid", {Num(0), Num(9000)}, 1)
        .Call("Search.Mid", {Num(8189), Num(5)}, 2)
        .Call("Search.GetData", {Num(2)}, 3);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Text(Global(0)), line.substr(0, 2049));
    EXPECT_EQ(Text(Global(1)), line.substr(0, 8191));
    EXPECT_EQ(Text(Global(2)), "xx");
    EXPECT_EQ(Text(Global(3)).size(), 8189u);
}

// Calls that fail before or at the terminal: what they answer and which detail they leave.
TEST_F(SearchTest, Failures) {
    struct Case {
        const char* name;
        FileProgram program;
        double raised;       // System.error (0: not raised)
        const char* context; // errorInf2
        double inf1;
    };
    const Case cases[] = {
        {"GetFirst without a name", FileProgram().Call("Search.GetFirst", {Num(1), Str("A1")}, 0), 0, "GetFirst",
         0},
        {"GetNext right after the name",
         FileProgram()
             .Set("Search.name", Str("items.txt"))
             .Call("Search.GetFirst", {Num(1), Str("A1")})
             .Set("Search.name", Str("items.txt"))
             .Call("Search.GetNext", {}, 0),
         0, "qxSearchFirst", -1},
        {"a missing file",
         FileProgram().Set("Search.name", Str("none.txt")).Call("Search.GetFirst", {Num(1), Str("A1")}, 0), 0,
         "qxSearchOpen", QX_ERR_FILE_NOT_EXIST},
        {"no match", FileProgram().Set("Search.name", Str("items.txt")).Call("Search.GetFirst", {Num(2), Str("Z9")}, 0),
         0, "qxSearchFirst", QX_ERR_SRCH_NOT_FOUND},
        {"GetData (11)", FileProgram().Set("Search.separator", Str(",")).Call("Search.GetData", {Num(11)}, 0), -1,
         "", 0},
        {"GetData without a separator", FileProgram().Call("Search.GetData", {Num(1)}, 0), 5453, "Seach:GetData",
         -1},
        {"Mid from -1", FileProgram().Call("Search.Mid", {Num(-1), Num(2)}, 0), 5454, "Seach:Mid", -1},
        {"Mid of -1 bytes", FileProgram().Call("Search2.Mid", {Num(0), Num(-1)}, 0), 5554, "Seach:Mid", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFileObjects();
        ASSERT_EQ(RunFiles(c.program), kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_FALSE);
        if (c.raised == 0) {
            EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
            EXPECT_EQ(Text(ErrorInf2()), c.context);
            EXPECT_EQ(Number(ErrorInf1()), c.inf1);
        } else {
            EXPECT_EQ(Number(Global(kErrGlobal)), c.raised);
            if (c.raised != -1) {
                EXPECT_EQ(Text(Global(kInf2Global)), c.context);
                EXPECT_EQ(Number(Global(kInf1Global)), c.inf1);
            }
        }
    }
}

TEST_F(SearchTest, InjectedFailures) {
    struct Case {
        const char* function;
        bool firstFound;
        const char* firstContext; // errorInf2 after GetFirst
    };
    const Case cases[] = {
        {"qxSearchOpen", false, "qxSearchOpen"},
        {"qxSearchFirst", false, "qxSearchFirst"},
        {"qxSearchNext", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ResetFileObjects();
        zivov::ClearCallLog();
        zivov::InjectFault(c.function, -1);
        FileProgram p;
        p.Set("Search.name", Str("items.txt"))
            .Call("Search.GetFirst", {Num(1), Str("A1")}, 0)
            .Get("System.errorInf2", 1)
            .Get("Search.error", 2)
            .Call("Search.GetNext", {}, 3)
            .Get("System.errorInf2", 4);
        ASSERT_EQ(RunFiles(p), kResultEnded);
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
        if (c.firstFound) {
            EXPECT_EQ(Text(Global(0)), "A1,apple,100");
        } else {
            EXPECT_EQ(Global(0)->type, VT_FALSE);
            EXPECT_EQ(Text(Global(1)), c.firstContext);
            EXPECT_EQ(Text(Global(2)), "ERR_FILE_OTHER(-1)");
        }
        EXPECT_EQ(Global(3)->type, VT_FALSE);
        EXPECT_EQ(Text(Global(4)), "Search:GetNext");
        zivov::ClearFaults();
    }
}

// A search holds its file: another object that needs it gets it released, and a search on a file that
// another object holds releases that one. A search never keeps more than one handle.
TEST_F(SearchTest, HeldFilesAreReleased) {
    FileProgram p;
    p.Set("File.name", Str("items.txt"))
        .Call("File.Gets", {Num(100)}, 0)                // File holds items.txt
        .Set("Search.name", Str("ITEMS.TXT"))            // the same file, written differently
        .Call("Search.GetFirst", {Num(1), Str("B2")}, 1) // File lets it go
        .Set("Search2.name", Str("items.txt"))
        .Call("Search2.GetFirst", {Num(1), Str("A1")}, 2) // Search lets it go
        .Call("Search.GetNext", {}, 3)                    // its handle is gone
        .Call("File.Puts", {Str("D4\\n"), Str("append")}, 4) // Search2 lets it go
        .Call("Search2.GetNext", {}, 5);
    for (int i = 0; i < 20; ++i) // more than the terminal's open files
        p.Call("Search.GetFirst", {Num(1), Str("D4")}, 6);
    p.Call("Search.Initialize", {}).Call("FileSystem.Delete", {Str("items.txt")}, 7);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Text(Global(0)), "A1,apple,100\r\n");
    EXPECT_EQ(Text(Global(1)), "B2,pear,200");
    EXPECT_EQ(Text(Global(2)), "A1,apple,100");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Global(4)->type, VT_TRUE);
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(6)), "D4");
    EXPECT_EQ(Global(7)->type, VT_TRUE) << "Initialize closed the search, so the file can go";
    auto opens = zivov::CallsOf("qxSearchOpen");
    ASSERT_GE(opens.size(), 2u);
    EXPECT_EQ(opens[0].result, QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_GT(opens[1].result, 0);
}

TEST_F(SearchTest, SearchCreateWritesTheMatchingLines) {
    WriteText(Host(2, "exists.txt").string(), "keep");
    FileProgram p;
    p.Call("FileSystem.SearchCreate", {Str("items.txt"), Str("1:a1.txt"), Str("A1")}, 0)
        .Call("FileSystem.SearchCreate", {Str("items.txt"), Str("exists.txt"), Str("A1")}, 1)
        .Call("FileSystem.SearchCreate", {Str("none.txt"), Str("1:b.txt"), Str("A1")}, 2)
        .Call("FileSystem.SearchCreate", {Str("items.txt"), Str("1:none.txt"), Str("Z9")}, 3)
        .Get("FileSystem.error", 4);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(ReadText(Host(1, "a1.txt").string()), "A1,apple,100\r\nA1,apricot,300\r\nC3\tA1\tplum\r\n");
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(ReadText(Host(2, "exists.txt").string()), "keep");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    EXPECT_FALSE(fs::exists(Host(1, "b.txt")));
    EXPECT_EQ(Global(3)->type, VT_TRUE) << "no match makes an empty search file";
    EXPECT_EQ(ReadText(Host(1, "none.txt").string()), "");
    EXPECT_EQ(Text(Global(4)), "");
}

// A matching line longer than the search holds cannot be copied whole: nothing is written, and the
// answer says so.
TEST_F(SearchTest, SearchCreateRefusesALineTooLongToCopyWhole) {
    WriteText(Host(2, "long.txt").string(), "A1," + std::string(100000, 'x') + "\r\nA1,short\r\n");
    FileProgram p;
    p.Call("FileSystem.SearchCreate", {Str("long.txt"), Str("1:out.txt"), Str("A1")}, 0);
    ASSERT_EQ(RunFiles(p), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_FALSE(fs::exists(Host(1, "out.txt")));
}

// A card taken out closes the files on it, searches included. The search is over then: its handle
// must not reach the file that takes its place in the terminal's table.
TEST_F(SearchTest, ACardTakenOutEndsTheSearch) {
    WriteText(Host(5, "card.txt").string(), "K,1\nK,2\n");
    char record[QX_SEARCH_RECORD_SIZE];
    int search = qxSearchOpen("5:card.txt");
    ASSERT_GT(search, 0);
    ASSERT_EQ(qxSearchFirst(search, 1, "K", record), 3);
    zivov::SetCardInserted(false);
    int file = qxFileOpen("2:items.txt", "r"); // the slot the search had
    ASSERT_GT(file, 0);
    EXPECT_EQ(qxSearchNext(search, record), QX_ERR_FILE_NOT_OPEN);
    EXPECT_EQ(qxSearchClose(search), QX_ERR_FILE_NOT_OPEN);
    char text[4] = {};
    EXPECT_EQ(qxFileRead(file, text, 3), 3) << "the other file stays open";
    EXPECT_STREQ(text, "A1,");
    EXPECT_EQ(qxFileClose(file), 0);
    zivov::SetCardInserted(true);
}

} // namespace
