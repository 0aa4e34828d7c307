// ListTable through programs: list ids, look-up by typed keys, positional access and its edges, lists
// nested through AddList and deleted with their children (cycles included), the limits, and calling a
// script function.
#include "FileProgram.h"
#include "files/ListTable.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;

// Each test starts from an emptied list table and empties it again on the way out, so list ids
// begin at 1 in every test and no lists outlive it; the helpers read the globals that the
// generated program writes.
class ListTableTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        // This must come after the machine's own set-up, so that the first CreateList of the test
        // returns id 1.
        ReleaseListTable(); // a fresh run
    }
    void TearDown() override { ReleaseListTable(); }
    int32_t RunList(const FileProgram& program) { return Run(program.Source()); }
    // kErrGlobal stays False while no call has failed; after a failure it holds a number, which is
    // printed to show which code was raised.
    void ExpectNoError() { EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Number(Global(kErrGlobal)); }
    static bool IsFalse(int g) { return Global(g)->type == VT_FALSE; }
    static bool IsTrue(int g) { return Global(g)->type == VT_TRUE; }
};

// Ids run 1, 2, 3 even though list 1 was deleted before the third CreateList, so a freed id is not
// handed out again.
TEST_F(ListTableTest, IdsCountUpAndAreNotReusedUntilTheNextRun) {
    FileProgram p;
    p.Call("ListTable.CreateList", {}, 0)
        .Call("ListTable.CreateList", {}, 1)
        .Call("ListTable.DeleteList", {Num(1)}, 2)
        .Call("ListTable.CreateList", {}, 3)
        .Call("ListTable.DeleteList", {Num(1)}, 4) // gone already
        .Call("ListTable.Count", {Num(1)}, 5);
    ASSERT_EQ(RunList(p), kResultEnded);
    ExpectNoError();
    EXPECT_EQ(Number(Global(0)), 1);
    EXPECT_EQ(Number(Global(1)), 2);
    EXPECT_TRUE(IsTrue(2));
    EXPECT_EQ(Number(Global(3)), 3);
    // A second DeleteList of the same id answers False instead of raising, and Count of a missing
    // list gives 0.
    EXPECT_TRUE(IsFalse(4));
    EXPECT_EQ(Number(Global(5)), 0);

    // Releasing the table restarts the id counter, so the new list is 1 again and list 2 from the
    // earlier run no longer exists.
    ReleaseListTable(); // what every module start does
    ASSERT_EQ(RunList(FileProgram().Call("ListTable.CreateList", {}, 0).Call("ListTable.Count", {Num(2)}, 1)),
              kResultEnded);
    EXPECT_EQ(Number(Global(0)), 1);
    EXPECT_EQ(Number(Global(1)), 0) << "the old lists are gone";
}

// Keys and values compare by type: the text "10" is not the number 10.
TEST_F(ListTableTest, FindComparesFieldsByType) {
    // Results that no assertion reads are sent to global 15.
    FileProgram p;
    p.Call("ListTable.CreateList", {}, 15)
        .Call("ListTable.Add", {Num(1), Num(10), Str("number")})
        .Call("ListTable.Add", {Num(1), Str("10"), Str("text")})
        .Call("ListTable.Set", {Num(1), Num(1), Str("val2"), Str("7")})
        .Call("ListTable.Find", {Num(1), Str("key"), Str("10")}, 0)
        .Call("ListTable.Find", {Num(1), Str("F"), Num(10)}, 1)
        .Call("ListTable.Find", {Num(1), Str("val"), Str("text")}, 2)
        .Call("ListTable.Find", {Num(1), Str("B"), Str("number")}, 3)
        .Call("ListTable.Find", {Num(1), Str("val2"), Num(7)}, 4)
        .Call("ListTable.Find", {Num(1), Str("anything"), Str("10")}, 5) // other words mean the key
        .Call("ListTable.Find", {Num(1), Str("key"), Str("11")}, 6)
        .Call("ListTable.Find", {Num(1), Str("key"), Num(100)}, 7)
        .Call("ListTable.Find", {Num(9), Str("key"), Str("10")}, 8)
        .Call("ListTable.GetValue", {Num(1), Str("10")}, 9)
        .Call("ListTable.GetValue", {Num(1), Num(10)}, 10)
        .Call("ListTable.SetValue", {Num(1), Num(10), Str("changed")}, 11)
        .Call("ListTable.Get", {Num(1), Num(0), Str("val")}, 12)
        .Call("ListTable.SetValue", {Num(1), Str("none"), Str("x")}, 13)
        .Call("ListTable.GetValue", {Num(1), Str("none")}, 14);
    ASSERT_EQ(RunList(p), kResultEnded);
    ExpectNoError();
    // Find returns the item's index: the text "10" matches only item 1, whose key is text, and the
    // number 10 matches only item 0.
    EXPECT_EQ(Number(Global(0)), 1);
    // The type is checked so that a match at index 0 is not mistaken for the False that means no
    // match.
    EXPECT_EQ(Global(1)->type, VT_NUMBER);
    EXPECT_EQ(Number(Global(1)), 0);
    EXPECT_EQ(Number(Global(2)), 1);
    EXPECT_EQ(Number(Global(3)), 0);
    // Set was given the text "7" for val2, yet the number 7 finds it; the next test reads back a
    // Set val2 of "42" as the number 42.
    EXPECT_EQ(Number(Global(4)), 1);
    EXPECT_EQ(Number(Global(5)), 1);
    for (int g : {6, 7, 8})
        EXPECT_TRUE(IsFalse(g)) << "global " << g;
    EXPECT_EQ(Text(Global(9)), "text");
    EXPECT_EQ(Text(Global(10)), "number");
    EXPECT_TRUE(IsTrue(11));
    EXPECT_EQ(Text(Global(12)), "changed");
    // SetValue with a key that is absent answers False and adds nothing, as the GetValue after it
    // shows.
    EXPECT_TRUE(IsFalse(13));
    EXPECT_TRUE(IsFalse(14));
}

// List 1 holds two items, "a" at index 0 and "b" at index 1; a valid index is 0 or 1, and -1 is
// accepted only by Remove, where it means every item.
TEST_F(ListTableTest, PositionalAccessAndItsEdges) {
    FileProgram p;
    p.Call("ListTable.CreateList", {}, 15)
        .Call("ListTable.Add", {Num(1), Str("a"), Str("one")}, 0)
        .Call("ListTable.Add", {Num(1), Str("b"), Num(2)})
        .Call("ListTable.Remove", {Num(1), Num(5)}, 1) // past the end: True, nothing changes
        .Call("ListTable.Count", {Num(1)}, 2)
        .Call("ListTable.Set", {Num(1), Num(1), Str("val2"), Str("42")}, 3)
        .Call("ListTable.Get", {Num(1), Num(1), Str("val2")}, 4)
        .Call("ListTable.Set", {Num(1), Num(0), Str("key"), Str("A")}, 5)
        .Call("ListTable.Get", {Num(1), Num(0), Str("F")}, 6)
        .Call("ListTable.Get", {Num(1), Num(2), Str("key")}, 7)   // no such index
        .Call("ListTable.Get", {Num(1), Num(-1), Str("key")}, 8)  // nor this
        .Call("ListTable.Set", {Num(1), Num(2), Str("val"), Str("x")}, 9)
        .Call("ListTable.Remove", {Num(1), Num(0)}, 10)
        .Call("ListTable.Get", {Num(1), Num(0), Str("key")}, 11) // "b" moved up
        .Call("ListTable.Remove", {Num(1), Num(-1)}, 12)          // every item
        .Call("ListTable.Count", {Num(1)}, 13)
        .Call("ListTable.Remove", {Num(2), Num(0)}, 14);          // no such list
    ASSERT_EQ(RunList(p), kResultEnded);
    ExpectNoError();
    EXPECT_TRUE(IsTrue(0));
    // Remove past the end answers True, but the count stays 2.
    EXPECT_TRUE(IsTrue(1));
    EXPECT_EQ(Number(Global(2)), 2);
    EXPECT_TRUE(IsTrue(3));
    EXPECT_EQ(Number(Global(4)), 42);
    EXPECT_TRUE(IsTrue(5));
    EXPECT_EQ(Text(Global(6)), "A");
    // Index 2 equals the count, so Get and Set refuse it, as does Get at -1; Remove on list 2
    // fails because that list was never created.
    for (int g : {7, 8, 9, 14})
        EXPECT_TRUE(IsFalse(g)) << "global " << g;
    EXPECT_TRUE(IsTrue(10));
    EXPECT_EQ(Text(Global(11)), "b");
    EXPECT_TRUE(IsTrue(12));
    EXPECT_EQ(Number(Global(13)), 0);
}

// The node counter counts lists and items; deleting a list deletes the lists below it, and lists that
// hold each other end the walk instead of looping.
TEST_F(ListTableTest, DeletingNestedAndCircularLists) {
    // GetValue with the id -999 and False returns the node counter: one list and two items make 3.
    FileProgram counted;
    counted.Call("ListTable.CreateList", {}, 15)
        .Call("ListTable.Add", {Num(1), Str("a"), Num(1)})
        .Call("ListTable.Add", {Num(1), Str("b"), Num(2)})
        .Call("ListTable.GetValue", {Num(-999), False()}, 0);
    ASSERT_EQ(RunList(counted), kResultEnded);
    EXPECT_EQ(Number(Global(0)), 3);

    ReleaseListTable();
    FileProgram p;
    // After the four creates, DeleteList(1) walks 1, then 2, then 1 again through the cycle and 3
    // through the tail, and the walk stops instead of looping.
    p.Call("ListTable.CreateList", {}, 15) // 1 holds 2, 2 holds 1 and 3: a cycle with a tail
        .Call("ListTable.CreateList", {}, 15)
        .Call("ListTable.CreateList", {}, 15)
        .Call("ListTable.CreateList", {}, 15) // 4 stands apart
        .Call("ListTable.AddList", {Num(1), Str("two"), Num(2)}, 0)
        .Call("ListTable.AddList", {Num(2), Str("one"), Num(1)})
        .Call("ListTable.AddList", {Num(2), Str("three"), Num(3)})
        .Call("ListTable.Add", {Num(3), Str("leaf"), Str("x")})
        .Call("ListTable.Add", {Num(4), Str("kept"), Str("y")})
        .Call("ListTable.GetValue", {Num(1), Str("two")}, 1)
        .Call("ListTable.DeleteList", {Num(1)}, 2)
        .Call("ListTable.GetValue", {Num(-999), False()}, 3)
        .Call("ListTable.Count", {Num(3)}, 4)
        .Call("ListTable.GetValue", {Num(4), Str("kept")}, 5)
        .Call("ListTable.CreateList", {}, 6)
        .Call("ListTable.AddList", {Num(5), Str("self"), Num(5)})
        .Call("ListTable.DeleteList", {Num(-999)}, 7)
        .Call("ListTable.GetValue", {Num(-999), False()}, 8)
        .Call("ListTable.CreateList", {}, 9);
    ASSERT_EQ(RunList(p), kResultEnded);
    ExpectNoError();
    EXPECT_TRUE(IsTrue(0));
    EXPECT_EQ(Number(Global(1)), 2) << "the child's id is the item's value";
    EXPECT_TRUE(IsTrue(2));
    // Only list 4 and its one item remain, so the counter falls from 10 (four lists and six items)
    // to 2.
    EXPECT_EQ(Number(Global(3)), 2) << "list 4 and its item are all that is left";
    EXPECT_EQ(Number(Global(4)), 0);
    EXPECT_EQ(Text(Global(5)), "y");
    EXPECT_EQ(Number(Global(6)), 5);
    // DeleteList with -999 removes every list, including list 5, which holds itself; the counter
    // then reads 0.
    EXPECT_TRUE(IsTrue(7));
    EXPECT_EQ(Number(Global(8)), 0);
    EXPECT_EQ(Number(Global(9)), 6) << "ids keep counting after deleting everything";
}

// Removing an item that holds a child list leaves the child list alone.
TEST_F(ListTableTest, RemoveKeepsTheChildList) {
    // Remove(1, -1) clears list 1, including the item that points to list 2, and list 2 keeps its
    // one item through that and through deleting list 1.
    FileProgram p;
    p.Call("ListTable.CreateList", {}, 15)
        .Call("ListTable.CreateList", {}, 15)
        .Call("ListTable.Add", {Num(2), Str("k"), Str("v")})
        .Call("ListTable.AddList", {Num(1), Str("child"), Num(2)})
        .Call("ListTable.Remove", {Num(1), Num(-1)}, 0)
        .Call("ListTable.DeleteList", {Num(1)}, 1)
        .Call("ListTable.Count", {Num(2)}, 2);
    ASSERT_EQ(RunList(p), kResultEnded);
    ExpectNoError();
    EXPECT_TRUE(IsTrue(0));
    EXPECT_TRUE(IsTrue(1));
    EXPECT_EQ(Number(Global(2)), 1);
}

// The first 1024 creates fill the table, so the one stored in global 0 answers False; list 1 then
// takes 1024 items whose keys are the numbers 0 to 1023, and a further Add is refused.
TEST_F(ListTableTest, AtMost1024ListsOf1024Items) {
    FileProgram p;
    for (int i = 0; i < 1024; ++i)
        p.Call("ListTable.CreateList", {}, 15);
    p.Call("ListTable.CreateList", {}, 0);
    for (int i = 0; i < 1024; ++i)
        p.Call("ListTable.Add", {Num(1), Num(i), Num(i)}, 15);
    p.Call("ListTable.Add", {Num(1), Str("one more"), Num(0)}, 1)
        .Call("ListTable.Count", {Num(1)}, 2)
        .Call("ListTable.DeleteList", {Num(1024)}, 3)
        .Call("ListTable.CreateList", {}, 4)
        .Call("ListTable.Find", {Num(1), Str("key"), Num(1023)}, 5);
    ASSERT_EQ(RunList(p), kResultEnded);
    ExpectNoError();
    EXPECT_TRUE(IsFalse(0));
    EXPECT_TRUE(IsFalse(1));
    EXPECT_EQ(Number(Global(2)), 1024);
    // Deleting list 1024 frees a slot, but the new list is given id 1025, because ids are not
    // reused within a run.
    EXPECT_TRUE(IsTrue(3));
    EXPECT_EQ(Number(Global(4)), 1025);
    EXPECT_EQ(Number(Global(5)), 1023);
}

// The function "shout" adds "!" to its argument with OP2 15, so the call returns "hi!"; the
// function "two" makes ExecMethod raise code 20.
TEST_F(ListTableTest, ExecMethodCallsAFunctionOfOneParameter) {
    FileProgram p;
    p.Call("ListTable.ExecMethod", {"    PUSHFUNC shout, 1\n", Str("hi")}, 0)
        .Call("ListTable.ExecMethod", {"    PUSHFUNC two, 2\n", Str("hi")}, 1)
        .Raw("    RET 0\n"
             "shout:\n    ENTER 0\n    LDARG 1\n    PUSHSTR \"!\"\n    OP2 15\n    POPRES\n    LEAVE\n    RET 1\n"
             "two:\n    ENTER 0\n    LEAVE\n    RET 2\n");
    ASSERT_EQ(RunList(p), kResultEnded);
    EXPECT_EQ(Text(Global(0)), "hi!");
    EXPECT_EQ(Number(Global(kErrGlobal)), 20) << "a function of two parameters";

    FileProgram notFunction;
    // A number in place of a function raises the same code 20.
    notFunction.Call("ListTable.ExecMethod", {Num(3), Str("hi")}, 0);
    ASSERT_EQ(RunList(notFunction), kResultEnded);
    EXPECT_EQ(Number(Global(kErrGlobal)), 20);
}

// An argument that does not convert raises its own code, with nothing reported under the member.
TEST_F(ListTableTest, AFailedConversionRaisesItsCode) {
    // A true value given as the list id cannot be converted, so the call raises code 3 and leaves
    // kInf2Global as empty text.
    ASSERT_EQ(RunList(FileProgram().Call("ListTable.Count", {True()}, 0)), kResultEnded);
    EXPECT_EQ(Number(Global(kErrGlobal)), 3);
    EXPECT_EQ(Text(Global(kInf2Global)), "");
}

} // namespace
