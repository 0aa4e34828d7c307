// The host-request classes through programs, against a real `vozur host serve` on loopback (seeded
// SQLite database, served folder, user handler), and against hosts that misbehave on purpose.
#include "FileProgram.h"
#include "TestFiles.h"
#include "platform/devices/RequestProtocol.h"
#include "platform/devices/TransferProtocol.h"
#include "platform/emulator.h"
#include "request_client.h"
#include "tools/lib/Assembler.h"
#include "tools/lib/ProgramFile.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "vm/ClassBinding.h"

// The remote-access class binding; its lifecycle start hook is called directly by the
// application-start test below.
extern const ClassBinding kRemoteAccessClass;

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
namespace tp = zivov::transfer;
namespace rq = zivov::request;

// Reads a whole file as bytes; a missing file gives an empty string, because the stream then
// yields nothing.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteBytes(const fs::path& path, const std::string& bytes) {
    // Creates any missing folders first, so tests can write to paths under the served root that
    // don't exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// SQL on a database file, for seeding and checking (no parameters: the tests' own texts).
std::vector<std::string> Sql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    // Each row becomes its columns joined by '|', with SQL NULL shown as the text NULL, so a
    // two-column row reads like B2|7.
    auto take = [](void* out, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i)
            row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
    };
    // sqlite3_exec runs every statement in the text, which lets a seed create and fill tables in
    // one call. A failure is reported with SQLite's message.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), take, &rows, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    return rows;
}

// `vozur host serve` with a seeded database, on loopback; killed when the test ends.
class Service {
  public:
    // Seeds shop.db with two items and an empty scans table before the host starts, then forks.
    // The child sends its standard error to work/errors and replaces itself with vozur host serve,
    // with any extra arguments appended to the fixed ones.
    explicit Service(std::vector<std::string> extra = {}) {
        db_ = work_.path / "shop.db";
        Sql(db_, "CREATE TABLE items (code TEXT PRIMARY KEY, name TEXT, price INTEGER);"
                 "INSERT INTO items VALUES ('4901234567894', 'Green tea', 120), ('4909876543210', 'Rice', 980);"
                 "CREATE TABLE scans (code TEXT, qty INTEGER);");
        fs::path portFile = work_.path / "port";
        std::vector<std::string> args{(fs::path(VOZUR_BIN_DIR) / "vozur").string(), "host", "serve", "--root",
                                      root_.path.string(), "--db", db_.string(), "--port-file", portFile.string(),
                                      "--wait", "5"};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            int err = open((work_.path / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails; _exit keeps the forked copy from running the parent's
            // destructors and test machinery.
            _exit(127);
        }
        // Polls the port file every 10 ms for up to 500 tries. If the host never writes it, port
        // stays 0, which every test checks with ASSERT_GT before going on.
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Service() {
        // Kills the host and reaps it before the member folders are destroyed, so the database and
        // root are no longer in use when they are removed.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    int port() const { return port_; }
    const fs::path& root() const { return root_.path; }
    const fs::path& db() const { return db_; }
    fs::path work() const { return work_.path; }
    std::string Errors() const { return ReadBytes(work_.path / "errors"); }

  private:
    // root_ is the folder the host serves to file requests; work_ holds the database, the port
    // file and the captured errors.
    TempDir root_, work_;
    fs::path db_;
    pid_t pid_ = -1;
    int port_ = 0;
};

class RemoteTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        zivov::ClearFaults();
    }
    void TearDown() override {
        // Port 8 is bound by Connected and by some tests directly; unbinding it here keeps a
        // binding from reaching the next test.
        zivov::UnbindPort(8);
        FileTest::TearDown();
    }
    // A program whose objects start fresh, with the channel on the host at `port`.
    static FileProgram Connected(int port, std::initializer_list<const char*> objects = {"RemoteDB"}) {
        // Binding port 8 to the host's loopback address is what points the program's channel at
        // that host.
        EXPECT_TRUE(zivov::BindPort(8, "tcp:127.0.0.1:" + std::to_string(port), nullptr));
        FileProgram p;
        p.Call("RemoteAccess.Initialize", {});
        for (const char* o : objects)
            p.Call(std::string(o) + ".Initialize", {});
        // syncTime is turned off before enable is turned on, because enabling opens the channel
        // and opening would otherwise set the terminal's clock from the host.
        p.Set("RemoteAccess.syncTime", False()).Set("RemoteAccess.enable", True());
        return p;
    }
    // One key field (field 1, "=") of the items table.
    static void KeyOnCode(FileProgram& p, const std::string& code) {
        // SetData copies the current data into key field 1, so tableName, index, operator and data
        // must all be set before it.
        p.Set("RemoteDB.tableName", Str("items"))
            .Set("RemoteDB.keyFieldNum", Num(1))
            .Set("RemoteDB.index", Num(1))
            .Set("RemoteDB.operator", Num(0))
            .Set("RemoteDB.data", Str(code))
            .Call("RemoteDB.SetData", {Str("keydata"), Num(1)});
    }
    // Counts request calls in the call log, so a test can prove that a refusal sent nothing.
    size_t Requests() { return zivov::CallsOf("hcSendRequest2").size(); }
};

// ---- settings ----

TEST_F(RemoteTest, TimeOutsAreKeptWithinThreeToThreeHundredSecondsEachOnItsOwn) {
    // Each value is clamped on its own: 1 and -5 rise to 3, 1000 falls to 300, and values in range
    // are kept. timeOutFile is set to 77 first to show that only timeOut is clamped.
    const std::pair<int, int> cases[] = {{1, 3}, {1000, 300}, {45, 45}, {3, 3}, {300, 300}, {-5, 3}};
    for (auto [set, kept] : cases) {
        FileProgram p;
        p.Call("RemoteAccess.Initialize", {})
            .Set("RemoteAccess.timeOutFile", Num(77))
            .Set("RemoteAccess.timeOut", Num(set))
            .Get("RemoteAccess.timeOut", 0)
            .Get("RemoteAccess.timeOutFile", 1);
        ASSERT_EQ(Run(p.Source()), kResultEnded);
        EXPECT_EQ(Number(Global(0)), kept) << set;
        EXPECT_EQ(Number(Global(1)), 77) << "timeOutFile is not affected";
    }
}

TEST_F(RemoteTest, RangeFaultsOfPropertiesAndMethodsEndWithCodeMinusOne) {
    // Each value is just past a limit: 37 key or new fields, index 65536, operator 256, a negative
    // field count, position or type, and a 36-character htFileName.
    const std::pair<const char*, std::string> cases[] = {
        {"RemoteDB.keyFieldNum", Num(37)}, {"RemoteDB.newFieldNum", Num(37)}, {"RemoteDB.index", Num(65536)},
        {"RemoteDB.operator", Num(256)},   {"RemoteDB.keyFieldNum", Num(-1)}, {"RemoteFile.currentPos", Num(-1)},
        {"RemoteUD.type", Num(-1)},        {"RemoteDB.htFileName", Str(std::string(36, 'A'))},
    };
    for (const auto& [member, value] : cases) {
        FileProgram p;
        // The Raw lines store a text in g0 after the set. The raise ends the program, so g0 must
        // never read "went on".
        p.Call("RemoteDB.Initialize", {}).Set(member, value).Raw("    PUSHSTR \"went on\"\n    STGLB g0\n");
        ASSERT_EQ(Run(p.Source()), kResultEnded);
        EXPECT_NE(Global(kErrGlobal)->type, VT_FALSE) << member << " raised";
        EXPECT_EQ(Number(Global(kInf1Global)), -1) << member;
        EXPECT_NE(Text(Global(0)), "went on") << member;
    }
    // The limits themselves, 36, 65535 and 255, are accepted.
    FileProgram ok;
    ok.Call("RemoteDB.Initialize", {})
        .Set("RemoteDB.keyFieldNum", Num(36))
        .Set("RemoteDB.index", Num(65535))
        .Set("RemoteDB.operator", Num(255))
        .Get("RemoteDB.keyFieldNum", 0)
        .Get("RemoteDB.newFieldNum", 1);
    ASSERT_EQ(Run(ok.Source()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE);
    EXPECT_EQ(Number(Global(0)), 36);
    EXPECT_EQ(Global(1)->type, VT_FALSE) << "an unset property reads False";
}

TEST_F(RemoteTest, ReadsBeyondTheirLimitsAnswerFalseWithoutARequest) {
    FileProgram p;
    // Gets above 8192 bytes and Read above 4096 answer False before anything is sent. Exec takes
    // its command words in lower case, so SELECT sends nothing and leaves -1 in errorInf1.
    p.Call("RemoteFile.Initialize", {})
        .Call("RemoteFile.Gets", {Num(8193)}, 0)
        .Call("RemoteFile.Read", {Num(4097)}, 1)
        .Call("RemoteDB.Exec", {Str("SELECT")}, 2);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Global(1)->type, VT_FALSE);
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(Number(Global(kInf1Global)), -1) << "SELECT in capitals is not a request";
}

// ---- database requests ----

TEST_F(RemoteTest, SelectFindsTheRowByItsKeyAndAnswersItsFields) {
    Service host;
    ASSERT_GT(host.port(), 0) << host.Errors();
    FileProgram p = Connected(host.port());
    KeyOnCode(p, "4901234567894");
    // The select answers result 1 with three result fields, one per column of items. GetData on
    // result field 2 yields the name and moves index to that field's column, 2.
    p.Call("RemoteDB.Exec", {Str("select")}, 0)
        .Get("RemoteDB.result", 1)
        .Get("RemoteDB.resultFieldNum", 2)
        .Call("RemoteDB.GetData", {Str("result"), Num(2)})
        .Get("RemoteDB.data", 3)
        .Get("RemoteDB.index", 4)
        .Call("RemoteDB.GetData", {Str("result"), Num(3)})
        .Get("RemoteDB.data", 5)
        .Call("RemoteDB.GetData", {Str("keydata"), Num(1)})
        .Get("RemoteDB.data", 6)
        .Get("RemoteDB.error", 7);
    // Only the named columns when new fields are given: price alone.
    p.Set("RemoteDB.newFieldNum", Num(1))
        .Set("RemoteDB.index", Num(3))
        .Call("RemoteDB.SetData", {Str("newdata"), Num(1)})
        .Call("RemoteDB.Exec", {Str("select")}, 8)
        .Get("RemoteDB.resultFieldNum", 9)
        .Call("RemoteDB.GetData", {Str("result"), Num(1)})
        .Get("RemoteDB.data", 10);
    // No such code: True with result 0 and no fields.
    p.Set("RemoteDB.newFieldNum", Num(0)).Set("RemoteDB.index", Num(1)).Set("RemoteDB.data", Str("0000"));
    // newFieldNum goes back to 0 so all columns return, and with data 0000 in key field 1 nothing
    // matches. The select still succeeds, with result 0 and no fields.
    p.Call("RemoteDB.SetData", {Str("keydata"), Num(1)})
        .Call("RemoteDB.Exec", {Str("select")}, 11)
        .Get("RemoteDB.result", 12)
        .Get("RemoteDB.resultFieldNum", 13);
    // The host's captured errors are added to failure messages, because most faults here would
    // happen in the served process.
    ASSERT_EQ(Run(p.Source()), kResultEnded) << host.Errors();
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE) << host.Errors();
    EXPECT_EQ(Number(Global(1)), 1);
    EXPECT_EQ(Number(Global(2)), 3);
    EXPECT_EQ(Text(Global(3)), "Green tea");
    EXPECT_EQ(Number(Global(4)), 2) << "a result field's index is its column";
    EXPECT_EQ(Text(Global(5)), "120");
    EXPECT_EQ(Text(Global(6)), "4901234567894") << "the key field's data, read back through its handle";
    EXPECT_EQ(Text(Global(7)), "");
    EXPECT_EQ(Global(8)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(9)), 1);
    EXPECT_EQ(Text(Global(10)), "120");
    EXPECT_EQ(Global(11)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(12)), 0);
    EXPECT_EQ(Number(Global(13)), 0);
}

TEST_F(RemoteTest, WritesCountsAndCursorsWorkOnTheHostDatabase) {
    Service host;
    ASSERT_GT(host.port(), 0);
    FileProgram p = Connected(host.port());
    // insert two scans, update one, count, walk them with a cursor, delete one
    p.Set("RemoteDB.tableName", Str("scans")).Set("RemoteDB.newFieldNum", Num(2));
    for (auto [code, qty] : {std::pair{"A1", 2}, std::pair{"B2", 5}}) {
        p.Set("RemoteDB.index", Num(1)).Set("RemoteDB.data", Str(code)).Call("RemoteDB.SetData", {Str("newdata"), Num(1)});
        p.Set("RemoteDB.index", Num(2)).Set("RemoteDB.data", Num(qty)).Call("RemoteDB.SetData", {Str("newdata"), Num(2)});
        p.Call("RemoteDB.Exec", {Str("insert")});
    }
    // B2's qty is updated to 7, keyed on code. With keyFieldNum and newFieldNum back at 0, count
    // and the cursor cover the whole table: init reports 2 rows, two forward fetches reach B2, a
    // third goes past the end with result 0, and one backward step returns to B2. After fin no
    // cursor remains, so a fetch fails with ERR_REQUEST. Last, A1 is deleted, leaving only B2|7.
    p.Set("RemoteDB.keyFieldNum", Num(1))
        .Set("RemoteDB.index", Num(1))
        .Set("RemoteDB.data", Str("B2"))
        .Call("RemoteDB.SetData", {Str("keydata"), Num(1)})
        .Set("RemoteDB.newFieldNum", Num(1))
        .Set("RemoteDB.index", Num(2))
        .Set("RemoteDB.data", Str("7"))
        .Call("RemoteDB.SetData", {Str("newdata"), Num(1)})
        .Call("RemoteDB.Exec", {Str("update")}, 0)
        .Get("RemoteDB.result", 1)
        .Set("RemoteDB.keyFieldNum", Num(0))
        .Set("RemoteDB.newFieldNum", Num(0))
        .Call("RemoteDB.Exec", {Str("count")})
        .Get("RemoteDB.result", 2)
        .Call("RemoteDB.Exec", {Str("init")})
        .Get("RemoteDB.result", 3)
        .Call("RemoteDB.Exec", {Str("fetch forward")})
        .Call("RemoteDB.Exec", {Str("fetch forward")})
        .Call("RemoteDB.GetData", {Str("result"), Num(1)})
        .Get("RemoteDB.data", 4)
        .Call("RemoteDB.Exec", {Str("fetch forward")})
        .Get("RemoteDB.result", 5)
        .Call("RemoteDB.Exec", {Str("fetch backward")})
        .Call("RemoteDB.GetData", {Str("result"), Num(1)})
        .Get("RemoteDB.data", 6)
        .Call("RemoteDB.Exec", {Str("fin")}, 7)
        .Call("RemoteDB.Exec", {Str("fetch forward")}, 8)
        .Get("RemoteDB.error", 9)
        .Set("RemoteDB.keyFieldNum", Num(1))
        .Set("RemoteDB.index", Num(1))
        .Set("RemoteDB.data", Str("A1"))
        .Call("RemoteDB.SetData", {Str("keydata"), Num(1)})
        .Call("RemoteDB.Exec", {Str("delete")})
        .Get("RemoteDB.result", 10);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Global(0)->type, VT_TRUE) << host.Errors();
    EXPECT_EQ(Number(Global(1)), 1) << "one row updated";
    EXPECT_EQ(Number(Global(2)), 2);
    EXPECT_EQ(Number(Global(3)), 2) << "the cursor holds both rows";
    EXPECT_EQ(Text(Global(4)), "B2");
    EXPECT_EQ(Number(Global(5)), 0) << "past the end";
    EXPECT_EQ(Text(Global(6)), "B2") << "one step back from past the end";
    EXPECT_EQ(Global(7)->type, VT_TRUE);
    EXPECT_EQ(Global(8)->type, VT_FALSE) << "no cursor after fin";
    EXPECT_EQ(Text(Global(9)), "ERR_REQUEST");
    EXPECT_EQ(Number(Global(10)), 1);
    EXPECT_EQ(Sql(host.db(), "SELECT code, qty FROM scans ORDER BY code"), (std::vector<std::string>{"B2|7"}));
}

TEST_F(RemoteTest, WhatTheTerminalSendsNeverBecomesSql) {
    Service host;
    ASSERT_GT(host.port(), 0);
    // A value that would end the statement stays a value; names not in the schema are refused; a field
    // index beyond the table's columns and an unknown operator are refused.
    struct Case {
        const char* table;
        int index, op;
        const char* data;
    };
    // Each case sends a delete keyed on one field. The quote case matches nothing and succeeds
    // with result 0. The other four fail: a table name carrying a statement, a schema table, field
    // index 4 of a three-column table, and operator 7.
    const Case cases[] = {
        {"items", 1, 0, "x'; DROP TABLE items; --"},
        {"items; DROP TABLE items", 1, 0, "x"},
        {"sqlite_master", 1, 0, "table"},
        {"items", 4, 0, "x"},
        {"items", 1, 7, "x"},
    };
    FileProgram p = Connected(host.port());
    // Each case takes two globals, the Exec answer and the result. Case k uses 2k and 2k+1, which
    // puts ExecSQL at 10 and 11.
    int g = 0;
    for (const Case& c : cases) {
        p.Set("RemoteDB.tableName", Str(c.table))
            .Set("RemoteDB.keyFieldNum", Num(1))
            .Set("RemoteDB.index", Num(c.index))
            .Set("RemoteDB.operator", Num(c.op))
            .Set("RemoteDB.data", Str(c.data))
            .Call("RemoteDB.SetData", {Str("keydata"), Num(1)})
            .Call("RemoteDB.Exec", {Str("delete")}, g)
            .Get("RemoteDB.result", g + 1);
        g += 2;
    }
    p.Call("RemoteDB.ExecSQL", {Str("DELETE FROM items")}, g).Get("RemoteDB.error", g + 1);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE);
    EXPECT_EQ(Number(Global(1)), 0) << "the quote is data: nothing matched";
    for (int i = 2; i < 10; i += 2)
        EXPECT_EQ(Global(i)->type, VT_FALSE) << "case " << i / 2;
    EXPECT_EQ(Global(10)->type, VT_FALSE) << "SQL text is refused by default";
    EXPECT_EQ(Text(Global(11)), "ERR_REQUEST");
    // Both items survive every case.
    EXPECT_EQ(Sql(host.db(), "SELECT count(*) FROM items"), (std::vector<std::string>{"2"}));
}

TEST_F(RemoteTest, AllowedSqlIsReadOnlyUnlessWritesAreAllowedToo) {
    // --allow-sql lets single reading statements through, and --allow-sql-write also lets writes
    // through. Sorting by price puts Rice (980) first. The delete removes it only when writes are
    // allowed, and a text with two statements is refused either way.
    for (bool writes : {false, true}) {
        Service host({writes ? "--allow-sql-write" : "--allow-sql"});
        ASSERT_GT(host.port(), 0);
        FileProgram p = Connected(host.port());
        p.Call("RemoteDB.ExecSQL", {Str("SELECT name, price FROM items ORDER BY price DESC")}, 0)
            .Get("RemoteDB.result", 1)
            .Call("RemoteDB.GetData", {Str("result"), Num(1)})
            .Get("RemoteDB.data", 2)
            .Call("RemoteDB.ExecSQL", {Str("DELETE FROM items WHERE price > 500")}, 3)
            .Call("RemoteDB.ExecSQL", {Str("SELECT 1; DELETE FROM items")}, 4);
        ASSERT_EQ(Run(p.Source()), kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_TRUE) << host.Errors();
        EXPECT_EQ(Number(Global(1)), 2);
        EXPECT_EQ(Text(Global(2)), "Rice");
        EXPECT_EQ(Global(3)->type, writes ? VT_TRUE : VT_FALSE);
        EXPECT_EQ(Global(4)->type, VT_FALSE) << "one statement at a time";
        EXPECT_EQ(Sql(host.db(), "SELECT count(*) FROM items"), (std::vector<std::string>{writes ? "1" : "2"}));
    }
}

// ---- Retry ----

// Forwards one terminal connection at a time to the host, but swallows the first response and hangs
// up on the terminal instead: the request was applied, its answer lost.
class AnswerEater {
  public:
    // The zeroed address binds to port 0 on loopback, so the system picks a free port, which
    // getsockname reads back. The thread starts only after port_ is known.
    explicit AnswerEater(int hostPort) : hostPort_(hostPort) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Loop(); });
    }
    ~AnswerEater() {
        // The loops poll with a 100 ms timeout, so they see stop_ soon after it is set. The
        // listener is shut and closed before join waits for the thread.
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    int eaten() const { return eaten_; }

  private:
    void Loop() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            int terminal = accept(listener_, nullptr, nullptr);
            if (terminal < 0) continue;
            int host = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(hostPort_));
            connect(host, reinterpret_cast<sockaddr*>(&a), sizeof a);
            Pump(terminal, host);
            close(terminal);
            close(host);
        }
    }
    // Bytes from the terminal go to the host unchanged. Bytes from the host are buffered until
    // whole frames decode, and each frame is re-encoded to the terminal. The first Response frame
    // in the eater's life is dropped and the function returns, so Loop closes both sockets: the
    // host applied the request, but the terminal sees its line cut.
    void Pump(int terminal, int host) {
        std::string fromHost;
        while (!stop_) {
            pollfd p[2] = {{terminal, POLLIN, 0}, {host, POLLIN, 0}};
            if (poll(p, 2, 100) <= 0) continue;
            char buffer[65536];
            if (p[0].revents) {
                ssize_t n = read(terminal, buffer, sizeof buffer);
                if (n <= 0) return;
                (void)!write(host, buffer, static_cast<size_t>(n));
            }
            if (p[1].revents) {
                ssize_t n = read(host, buffer, sizeof buffer);
                if (n <= 0) return;
                fromHost.append(buffer, static_cast<size_t>(n));
                tp::Frame frame;
                std::string copy = fromHost;
                while (tp::DecodeFrame(fromHost, frame) == tp::DecodeStatus::Frame) {
                    if (frame.type == tp::Type::Response && eaten_ == 0) {
                        ++eaten_;
                        return; // the answer goes nowhere, and the terminal loses its line
                    }
                    std::string bytes = tp::EncodeFrame(frame.type, frame.payload);
                    (void)!write(terminal, bytes.data(), bytes.size());
                }
            }
        }
    }
    int hostPort_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the test thread reads eaten_ and the destructor writes stop_ while Loop runs
    // on its own thread.
    std::atomic<bool> stop_{false};
    std::atomic<int> eaten_{0};
    std::thread thread_;
};

// The first insert reaches the host, but its answer is eaten, so Exec fails with ERR_COM. Retry
// sends the insert again; the host logs that it was not applied again and answers with the first
// insert's result, 1. A second Retry also answers True, and only one C3 row exists.
TEST_F(RemoteTest, RetryAfterALostAnswerInsertsOnce) {
    Service host;
    ASSERT_GT(host.port(), 0);
    AnswerEater eater(host.port());
    FileProgram p = Connected(eater.port());
    p.Set("RemoteDB.tableName", Str("scans"))
        .Set("RemoteDB.newFieldNum", Num(1))
        .Set("RemoteDB.index", Num(1))
        .Set("RemoteDB.data", Str("C3"))
        .Call("RemoteDB.SetData", {Str("newdata"), Num(1)})
        .Call("RemoteDB.Exec", {Str("insert")}, 0)
        .Get("RemoteDB.error", 1)
        .Call("RemoteDB.Retry", {}, 2)
        .Get("RemoteDB.result", 3)
        .Call("RemoteDB.Retry", {}, 4);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(eater.eaten(), 1);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "ERR_COM");
    EXPECT_EQ(Global(2)->type, VT_TRUE) << host.Errors();
    EXPECT_EQ(Number(Global(3)), 1) << "the answer of the insert that was applied";
    EXPECT_EQ(Global(4)->type, VT_TRUE);
    EXPECT_EQ(Sql(host.db(), "SELECT count(*) FROM scans WHERE code = 'C3'"), (std::vector<std::string>{"1"}));
    EXPECT_NE(host.Errors().find("not applied again"), std::string::npos);
}

// ---- files ----

TEST_F(RemoteTest, FileRequestsReadAndWriteInsideTheServedFolder) {
    Service host;
    ASSERT_GT(host.port(), 0);
    WriteBytes(host.root() / "data" / "BIN.DAT", std::string("\x01\xAB\xFF\x10", 4));
    WriteBytes(host.root() / "data" / "LINES.TXT", "first\r\nsecond\r\n");
    FileProgram p = Connected(host.port(), {"RemoteFile"});
    // Read 3 answers the first three bytes as hexadecimal text and moves currentPos to 3. Gets
    // returns one line with its CR LF, after which currentPos is 7, the length of "first\r\n". On
    // OUT.TXT, create writes abc, write at position 1 overwrites bc with XY, and append adds Z.
    // Write then appends the bytes given as 0D0a, so lower-case hexadecimal is accepted. With path
    // False, the name ../escape.txt is refused with ERR_FILENAME.
    p.Set("RemoteFile.path", Str("data"))
        .Set("RemoteFile.name", Str("BIN.DAT"))
        .Call("RemoteFile.Read", {Num(3)}, 0)
        .Get("RemoteFile.currentPos", 1)
        .Set("RemoteFile.name", Str("LINES.TXT"))
        .Set("RemoteFile.currentPos", Num(0))
        .Call("RemoteFile.Gets", {Num(100)}, 2)
        .Get("RemoteFile.currentPos", 3)
        .Call("RemoteFile.Gets", {Num(100)}, 4)
        // Puts in each mode, one after the other on one file.
        .Set("RemoteFile.name", Str("OUT.TXT"))
        .Call("RemoteFile.Puts", {Str("abc"), Str("create")}, 5)
        .Set("RemoteFile.currentPos", Num(1))
        .Call("RemoteFile.Puts", {Str("XY"), Str("write")}, 6)
        .Call("RemoteFile.Puts", {Str("Z"), Str("append")}, 7)
        .Get("RemoteFile.currentPos", 8)
        .Call("RemoteFile.Write", {Str("0D0a"), Str("append")}, 9)
        .Set("RemoteFile.path", False())
        .Set("RemoteFile.name", Str("../escape.txt"))
        .Call("RemoteFile.Puts", {Str("x"), Str("create")}, 10)
        .Get("RemoteFile.error", 11);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << Text(Global(kInf2Global));
    EXPECT_EQ(Text(Global(0)), "01ABFF") << host.Errors();
    EXPECT_EQ(Number(Global(1)), 3);
    EXPECT_EQ(Text(Global(2)), "first\r\n");
    EXPECT_EQ(Number(Global(3)), 7) << "currentPos stands after the line, not after what was read";
    EXPECT_EQ(Text(Global(4)), "second\r\n");
    for (int g : {5, 6, 7, 9})
        EXPECT_EQ(Global(g)->type, VT_TRUE) << g;
    EXPECT_EQ(Number(Global(8)), 4) << "after the appended byte";
    EXPECT_EQ(ReadBytes(host.root() / "data" / "OUT.TXT"), "aXYZ\r\n");
    EXPECT_EQ(Global(10)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(11)), "ERR_FILENAME");
    EXPECT_FALSE(fs::exists(host.root().parent_path() / "escape.txt"));
}

// The digit G fails the conversion, so the method raises with REMOTEFILE_WRITE before any request
// is made; no host is needed.
TEST_F(RemoteTest, AnInvalidHexadecimalTextRaisesBeforeAnythingIsSent) {
    FileProgram p;
    p.Call("RemoteFile.Initialize", {}).Call("RemoteFile.Write", {Str("0G"), Str("create")}, 0);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_NE(Global(kErrGlobal)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(kInf2Global)), "REMOTEFILE_WRITE");
    EXPECT_EQ(Requests(), 0u);
}

TEST_F(RemoteTest, WholeFilesGoBothWaysAndAnEmptyHostNameDropsTheDrive) {
    Service host;
    ASSERT_GT(host.port(), 0);
    WriteBytes(terminal.drive(2) / "A.DAT", "line 1\r\n");
    WriteBytes(host.root() / "PRICES.DAT", "A100,120\r\n");
    FileProgram p = Connected(host.port(), {"RemoteFile"});
    // An empty host name stores the file at the root under its own name, without the 2: drive,
    // while a False host name fails. GetFile copies a host file onto drive 2. A missing host file
    // fails with ERR_FILE_NOT_EXIST and creates no local file.
    p.Call("RemoteFile.PutFile", {Str("2:A.DAT"), Str("")}, 0)
        .Call("RemoteFile.PutFile", {Str("2:A.DAT"), False()}, 1)
        .Call("RemoteFile.GetFile", {Str("PRICES.DAT"), Str("2:P.DAT")}, 2)
        .Call("RemoteFile.GetFile", {Str("MISSING.DAT"), Str("2:M.DAT")}, 3)
        .Get("RemoteFile.error", 4);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE) << host.Errors();
    EXPECT_EQ(ReadBytes(host.root() / "A.DAT"), "line 1\r\n");
    EXPECT_EQ(Global(1)->type, VT_FALSE) << "a False second name";
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(ReadBytes(terminal.drive(2) / "P.DAT"), "A100,120\r\n");
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(4)), "ERR_FILE_NOT_EXIST");
    EXPECT_FALSE(fs::exists(terminal.drive(2) / "M.DAT"));
}

// ---- user-defined requests and the host's services ----

TEST_F(RemoteTest, AUserRequestGoesThroughTheHandlerAndItsAnswerComesBack) {
    TempDir scripts;
    fs::path handler = scripts.path / "handler.sh";
    // The handler reads the whole request from its input and exits 3 unless option1 is 4142, else
    // prints key=value answer lines. Option values travel as hexadecimal text in both directions,
    // which is why the 4F4B sent back reads as OK.
    WriteBytes(handler, "#!/bin/sh\nin=$(cat)\ncase \"$in\" in *option1=4142*) ;; *) exit 3;; esac\n"
                        "printf 'result=7\\ntype=9\\npcFileName=done.txt\\noption2=4F4B\\n'\n");
    // owner_all includes execute permission, which the host needs to run the script.
    fs::permissions(handler, fs::perms::owner_all);
    Service host({"--ud-handler", handler.string()});
    ASSERT_GT(host.port(), 0);
    FileProgram p = Connected(host.port(), {"RemoteUD"});
    // The answer's result, type and pcFileName replace the object's own values. Response option 2
    // reads OK, and option 1, which was not sent back, reads False. With option 1 changed, the
    // handler exits 3, so Exec fails with ERR_OTHER_ERR and result keeps the earlier 7.
    p.Set("RemoteUD.type", Num(3))
        .Set("RemoteUD.pcFileName", Str("today.txt"))
        .Call("RemoteUD.SetOption", {Str("AB"), Num(1)})
        .Call("RemoteUD.Exec", {}, 0)
        .Get("RemoteUD.result", 1)
        .Get("RemoteUD.type", 2)
        .Get("RemoteUD.pcFileName", 3)
        .Call("RemoteUD.GetOption", {Str("response"), Num(2)}, 4)
        .Call("RemoteUD.GetOption", {Str("response"), Num(1)}, 5)
        .Call("RemoteUD.SetOption", {Str("no"), Num(1)})
        .Call("RemoteUD.Exec", {}, 6)
        .Get("RemoteUD.error", 7)
        .Get("RemoteUD.result", 8);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE) << host.Errors();
    EXPECT_EQ(Number(Global(1)), 7);
    EXPECT_EQ(Number(Global(2)), 9);
    EXPECT_EQ(Text(Global(3)), "done.txt");
    EXPECT_EQ(Text(Global(4)), "OK");
    EXPECT_EQ(Global(5)->type, VT_FALSE);
    EXPECT_EQ(Global(6)->type, VT_FALSE) << "the handler refused";
    EXPECT_EQ(Text(Global(7)), "ERR_OTHER_ERR");
    EXPECT_EQ(Number(Global(8)), 7) << "a failure leaves result as it was";
}

// A program file's header: "SCB", flags, count, 2 bytes, the title block, then the version.
std::string ProgramHeader(const std::string& title, int major, int minor) {
    // Starts from 72 zero bytes and writes the signature at 0, the title from byte 8, and the
    // major and minor numbers in the last two bytes. A title must stay under 62 bytes to leave the
    // version intact.
    std::string bytes(72, '\0');
    bytes.replace(0, 3, "SCB");
    bytes.replace(8, title.size(), title);
    bytes[70] = static_cast<char>(major);
    bytes[71] = static_cast<char>(minor);
    return bytes;
}

TEST_F(RemoteTest, TheOfferedProgramIsDescribedAndTakenOnlyWhenItChecks) {
    Service host;
    ASSERT_GT(host.port(), 0);
    // This offer is a valid header followed by bytes the loader refuses. fileVersion reads 1.05,
    // with the minor number in two digits, and fileTitle reads the title, but UpdateApp fails and
    // drive 1 keeps the old program.
    WriteBytes(host.root() / "W_Apl.sb3", ProgramHeader("Price check", 1, 5) + "not a program");
    WriteBytes(terminal.drive(1) / "W_Apl.sb3", "the old program");
    FileProgram p = Connected(host.port());
    p.Get("RemoteAccess.fileVersion", 0).Get("RemoteAccess.fileTitle", 1).Call("RemoteAccess.UpdateApp", {}, 2);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Text(Global(0)), "1.05") << host.Errors();
    EXPECT_EQ(Text(Global(1)), "Price check");
    EXPECT_EQ(Global(2)->type, VT_FALSE) << "a file the loader refuses replaces nothing";
    EXPECT_EQ(ReadBytes(terminal.drive(1) / "W_Apl.sb3"), "the old program");

    // A program built by the assembler and program-file writer; UpdateApp takes it and writes it
    // to drive 1 byte for byte.
    std::vector<uint8_t> program = vozur::WriteProgramFile(
        vozur::Assemble({{"new.s", ".title \"Price check\"\n.version 2.0\n.module Main\n    RET 0\n"}}));
    WriteBytes(host.root() / "W_Apl.sb3", std::string(program.begin(), program.end()));
    FileProgram again;
    again.Call("RemoteAccess.UpdateApp", {}, 0).Get("RemoteAccess.error", 1);
    ASSERT_EQ(Run(again.Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_TRUE) << host.Errors();
    EXPECT_EQ(ReadBytes(terminal.drive(1) / "W_Apl.sb3"), std::string(program.begin(), program.end()));
}

TEST_F(RemoteTest, TurnAroundTimesReadAsNameThreeDigitsAndText) {
    Service host;
    ASSERT_GT(host.port(), 0);
    FileProgram closed;
    // Before any channel is open, GetTAT and UpdateApp answer False with ERROR_HRCL_NOTOPEN in
    // errorInf2 and raise nothing.
    closed.Call("RemoteAccess.Initialize", {})
        .Call("RemoteAccess.GetTAT", {Num(1)}, 0)
        .Get("System.errorInf2", 1)
        .Call("RemoteAccess.UpdateApp", {}, 2)
        .Get("System.errorInf2", 3);
    ASSERT_EQ(Run(closed.Source()), kResultEnded);
    EXPECT_EQ(Global(0)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(1)), "ERROR_HRCL_NOTOPEN");
    EXPECT_EQ(Global(2)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(3)), "ERROR_HRCL_NOTOPEN");
    EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << "not raised";

    FileProgram p = Connected(host.port());
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    // The channel stays open between the runs of this test; the entries are the library's own data.
    auto entry = [](int i, const char* name, int32_t time, const char* text) {
        std::memset(&gTAT[i], 0, sizeof gTAT[i]);
        std::snprintf(gTAT[i].name, sizeof gTAT[i].name, "%s", name);
        gTAT[i].time = time;
        std::snprintf(gTAT[i].text, sizeof gTAT[i].text, "%s", text);
    };
    entry(0, "SELECT", 7, "host 0.2 ms");
    entry(1, "COUNT", 1234, "x");
    FileProgram read;
    read.Call("RemoteAccess.GetTAT", {Num(1)}, 0)
        .Call("RemoteAccess.GetTAT", {Num(2)}, 1)
        .Call("RemoteAccess.GetTAT", {Num(3)}, 2)
        .Call("RemoteAccess.GetTAT", {Num(23)}, 3);
    ASSERT_EQ(Run(read.Source()), kResultEnded);
    EXPECT_EQ(Text(Global(0)), "SELECT.007,host 0.2 ms");
    EXPECT_EQ(Text(Global(1)), "COUNT.999,x");
    EXPECT_EQ(Global(2)->type, VT_FALSE) << "an empty entry";
    // Entries are numbered from 1, so GetTAT 1 reads gTAT[0]; 23 and 0 are out of range and leave
    // -1 in errorInf1.
    EXPECT_EQ(Number(Global(kInf1Global)), -1) << "entry 23";
    FileProgram zero;
    zero.Call("RemoteAccess.GetTAT", {Num(0)}, 0);
    ASSERT_EQ(Run(zero.Source()), kResultEnded);
    EXPECT_EQ(Number(Global(kInf1Global)), -1) << "entry 0";
}

TEST_F(RemoteTest, ATroubleReportReachesTheHostAndTheChannelStateIsShared) {
    Service host;
    ASSERT_GT(host.port(), 0);
    FileProgram p = Connected(host.port());
    // A count on a table that doesn't exist fails, which leaves trouble to report. The first
    // FindTrouble sends it and answers 1, the second finds none and answers 0, and the host's
    // trouble.log names the request. Turning enable off through RemoteAccess closes the channel
    // that RemoteDB uses, so its next Exec fails with ERR_OPEN.
    p.Set("RemoteDB.tableName", Str("nothing"))
        .Call("RemoteDB.Exec", {Str("count")})
        .Call("RemoteAccess.FindTrouble", {}, 0)
        .Call("RemoteAccess.FindTrouble", {}, 1)
        .Get("RemoteAccess.enable", 2)
        .Set("RemoteAccess.enable", False())
        .Get("RemoteAccess.enable", 3)
        .Call("RemoteDB.Exec", {Str("count")}, 4)
        .Get("RemoteDB.error", 5);
    ASSERT_EQ(Run(p.Source()), kResultEnded);
    EXPECT_EQ(Number(Global(0)), 1) << host.Errors();
    EXPECT_EQ(Number(Global(1)), 0);
    EXPECT_NE(ReadBytes(host.root() / "trouble.log").find("request 2 answered -2017"), std::string::npos);
    EXPECT_EQ(Global(2)->type, VT_TRUE);
    EXPECT_EQ(Global(3)->type, VT_FALSE);
    EXPECT_EQ(Global(4)->type, VT_FALSE);
    EXPECT_EQ(Text(Global(5)), "ERR_OPEN");
}

TEST_F(RemoteTest, OpeningSetsTheClockFromTheHostUnlessSyncTimeIsOff) {
    Service host;
    ASSERT_GT(host.port(), 0);
    for (bool sync : {false, true}) {
        zivov::ClearCallLog();
        // The call log is cleared and port 8 bound again in each round, so the count of
        // qxSetDateTime calls belongs to that round's run only.
        ASSERT_TRUE(zivov::BindPort(8, "tcp:127.0.0.1:" + std::to_string(host.port()), nullptr));
        FileProgram p;
        p.Call("RemoteAccess.Initialize", {})
            .Set("RemoteAccess.syncTime", sync ? True() : False())
            .Set("RemoteAccess.enable", True())
            .Get("RemoteAccess.enable", 0)
            .Set("RemoteAccess.enable", False());
        ASSERT_EQ(Run(p.Source()), kResultEnded);
        EXPECT_EQ(Global(0)->type, VT_TRUE) << host.Errors();
        std::vector<zivov::Call> set = zivov::CallsOf("qxSetDateTime");
        ASSERT_EQ(set.size(), sync ? 1u : 0u);
        if (sync) {
            // The arguments must contain this year in local time, which shows the host's clock
            // reached the call without depending on the exact second.
            char year[8];
            std::time_t now = std::time(nullptr);
            std::strftime(year, sizeof year, "%Y", std::localtime(&now));
            EXPECT_NE(set[0].arguments.find(year), std::string::npos) << set[0].arguments;
            EXPECT_EQ(set[0].result, 0);
        }
    }
}

TEST_F(RemoteTest, AnApplicationStartClosesTheChannelUnlessTheLinkIsKept) {
    Service host;
    ASSERT_GT(host.port(), 0);
    ASSERT_NE(kRemoteAccessClass.lifecycle.start, nullptr);
    // Each round opens the channel in one run and then calls the start hook between runs. With the
    // link kept, the channel survives, so enable reads True and a count succeeds. Otherwise the
    // hook closes the port once and both read False.
    for (bool keep : {true, false}) {
        FileProgram open = Connected(host.port());
        ASSERT_EQ(Run(open.Source()), kResultEnded);
        zivov::SetHostLinkKeep(keep);
        zivov::ClearCallLog();
        kRemoteAccessClass.lifecycle.start(); // what the host does when it (re)loads the application
        FileProgram after;
        after.Get("RemoteAccess.enable", 0).Set("RemoteDB.tableName", Str("items")).Call("RemoteDB.Exec", {Str("count")}, 1);
        ASSERT_EQ(Run(after.Source()), kResultEnded);
        EXPECT_EQ(Global(0)->type, keep ? VT_TRUE : VT_FALSE) << keep;
        EXPECT_EQ(Global(1)->type, keep ? VT_TRUE : VT_FALSE) << keep << ": the channel itself";
        EXPECT_EQ(zivov::CallsOf("hcPortClose").size(), keep ? 0u : 1u);
    }
}

// ---- a host that misbehaves ----

// A host that greets properly and then answers each request with what `answer` makes of it.
class HostileHost {
  public:
    using Answer = std::function<std::string(const rq::Request&)>;
    // Listens on a system-chosen loopback port, as AnswerEater does; Serve handles a single
    // connection only.
    explicit HostileHost(Answer answer) : answer_(std::move(answer)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HostileHost() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

  private:
    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        // Waits at most five seconds for the terminal; a timeout or a stopping destructor ends
        // Serve without a connection.
        if (poll(&p, 1, 5000) <= 0 || stop_) return;
        int fd = accept(listener_, nullptr, nullptr);
        std::string in;
        tp::Frame frame;
        // Returns true once a whole frame has decoded from in, reading more as needed. It returns
        // false after five seconds of silence, a read error or a closed socket.
        auto next = [&] {
            for (;;) {
                if (tp::DecodeFrame(in, frame) == tp::DecodeStatus::Frame) return true;
                pollfd q{fd, POLLIN, 0};
                if (poll(&q, 1, 5000) <= 0) return false;
                char buffer[65536];
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0) return false;
                in.append(buffer, static_cast<size_t>(n));
            }
        };
        // The first frame from the terminal is taken as its greeting, whatever it holds, and
        // answered with a host Hello in request mode.
        if (next()) {
            tp::Hello hello;
            hello.role = tp::kRoleHost;
            hello.mode = tp::kModeRequests;
            std::string bytes = tp::EncodeFrame(tp::Type::Hello, tp::MakeHello(hello));
            (void)!write(fd, bytes.data(), bytes.size());
            while (next() && frame.type == tp::Type::Request) {
                rq::Request r;
                // The request is parsed so that answer_ can reuse its sequence and code. The
                // answer goes out as raw bytes, so a case can send anything, even text that is no
                // frame.
                rq::ParseRequest(frame.payload, r);
                std::string answer = answer_(r);
                (void)!write(fd, answer.data(), answer.size());
                break; // one request a connection: a cut answer is then a cut connection
            }
        }
        close(fd);
    }
    Answer answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string ResponseFrame(const rq::Response& r) {
    return tp::EncodeFrame(tp::Type::Response, rq::MakeResponse(r));
}

// A well-formed answer of a select with one result field of `length` bytes and `data` sent for it.
rq::Response OneField(const rq::Request& request, uint16_t length, const std::string& data) {
    rq::Response r;
    // Copying sequence and code makes the unaltered response match its request, so each hostile
    // case breaks exactly one thing.
    r.sequence = request.sequence;
    r.code = request.code;
    // A zeroed record with one result field at index 1, whose declared length is set apart from
    // the bytes actually sent, so a case can make the two disagree.
    HcResDB2 res{};
    res.result = 1;
    res.resultFieldNum = 1;
    res.resultFields[0].index = 1;
    res.resultFields[0].length = length;
    r.record.assign(reinterpret_cast<const char*>(&res), sizeof res);
    // The slot after HC_SLOT_RESULT carries the field's bytes.
    r.data = {{static_cast<uint8_t>(HC_SLOT_RESULT + 1), data}};
    return r;
}

TEST_F(RemoteTest, AHostileHostGetsFalseAndAnErrorNeverACrash) {
    struct Case {
        const char* what;
        HostileHost::Answer answer;
        const char* error;
    };
    // Only a cut connection reads as ERR_COM. Every answer that arrives but breaks a rule of the
    // response, in lengths, counts, record size, sequence, code, data slots, status or framing,
    // reads as ERR_RESPONSE.
    const Case cases[] = {
        {"closes mid-response",
         [](const rq::Request& r) { return ResponseFrame(OneField(r, 3, "tea")).substr(0, 30); }, "ERR_COM"},
        {"a length beyond the data sent",
         [](const rq::Request& r) { return ResponseFrame(OneField(r, 4000, "tea")); }, "ERR_RESPONSE"},
        {"a length beyond the fields' limit",
         [](const rq::Request& r) { return ResponseFrame(OneField(r, 9000, std::string(9000, 'x'))); }, "ERR_RESPONSE"},
        {"more result fields than there are",
         [](const rq::Request& r) {
             rq::Response resp = OneField(r, 3, "tea");
             // Puts 37 in the first byte of resultFieldNum, while the record still describes one
             // field.
             resp.record[offsetof(HcResDB2, resultFieldNum)] = 37;
             return ResponseFrame(resp);
         },
         "ERR_RESPONSE"},
        {"a record shorter than its family's",
         [](const rq::Request& r) {
             rq::Response resp = OneField(r, 3, "tea");
             // Cuts the record to 100 bytes.
             resp.record.resize(100);
             return ResponseFrame(resp);
         },
         "ERR_RESPONSE"},
        {"the answer to another request",
         [](const rq::Request& r) {
             rq::Response resp = OneField(r, 3, "tea");
             resp.sequence += 5;
             return ResponseFrame(resp);
         },
         "ERR_RESPONSE"},
        {"another request code",
         [](const rq::Request& r) {
             rq::Response resp = OneField(r, 3, "tea");
             resp.code = HC_REQ_USER;
             return ResponseFrame(resp);
         },
         "ERR_RESPONSE"},
        {"data no field names",
         [](const rq::Request& r) {
             rq::Response resp = OneField(r, 3, "tea");
             resp.data.push_back({50, "stray"});
             return ResponseFrame(resp);
         },
         "ERR_RESPONSE"},
        {"a status that is no library code",
         [](const rq::Request& r) {
             rq::Response resp = OneField(r, 3, "tea");
             resp.status = -5;
             return ResponseFrame(resp);
         },
         "ERR_RESPONSE"},
        {"garbage", [](const rq::Request&) { return std::string("HTTP/1.1 400 Bad Request\r\n\r\n"); }, "ERR_RESPONSE"},
    };
    for (const Case& c : cases) {
        HostileHost host(c.answer);
        FileProgram p = Connected(host.port());
        KeyOnCode(p, "4901234567894");
        // timeOut 3, the smallest value kept, bounds the wait whenever the host sends nothing
        // usable.
        p.Set("RemoteAccess.timeOut", Num(3))
            .Call("RemoteDB.Exec", {Str("select")}, 0)
            .Get("RemoteDB.error", 1)
            .Get("RemoteDB.result", 2)
            .Get("RemoteDB.resultFieldNum", 3);
        ASSERT_EQ(Run(p.Source()), kResultEnded) << c.what;
        EXPECT_EQ(Global(kErrGlobal)->type, VT_FALSE) << c.what << ": not raised";
        EXPECT_EQ(Global(0)->type, VT_FALSE) << c.what;
        EXPECT_EQ(Text(Global(1)), c.error) << c.what;
        EXPECT_EQ(Global(2)->type, VT_FALSE) << c.what << ": result untouched";
        // gResDB2 is the library's response record; a count of 0 shows the bad answer was refused
        // before anything was copied into it.
        EXPECT_EQ(gResDB2.resultFieldNum, 0) << c.what << ": nothing reached the response record";
        // Each case binds port 8 to its own host through Connected, so the binding is dropped
        // before the next case.
        zivov::UnbindPort(8);
    }
}

} // namespace

namespace {

// The price-check example as CI runs it: `vozur host serve` on a database seeded from the example's
// own seed.sql, with the example's handler; `vozur run` with the example's session. Afterwards the
// sale is in the database, the line in the host file, and the request with the handler.
TEST(RemoteExample, APriceCheckRecordsItsSaleOnTheHost) {
    std::string examples = std::string(VOZUR_SOURCE_DIR) + "/examples/remote";
    Service host({"--ud-handler", examples + "/handler.sh"});
    ASSERT_GT(host.port(), 0) << host.Errors();
    // The example's seed.sql takes the place of the test seed, so the seeded tables are dropped
    // first.
    Sql(host.db(), "DROP TABLE items; DROP TABLE scans;" + ReadBytes(examples + "/seed.sql"));
    TempDir terminal;
    // The terminal runs the built example program against the host, driven by the example's
    // script.
    CommandResult result =
        RunVozur({"run", "--host-pc", "127.0.0.1:" + std::to_string(host.port()), "--terminal", terminal.path.string(),
                  "--script", examples + "/remote.script", std::string(VOZUR_BIN_DIR) + "/../examples/remote.sb3"});
    EXPECT_EQ(result.status, 0) << result.out << result.err << host.Errors();
    EXPECT_EQ(Sql(host.db(), "SELECT code, price FROM sales"), (std::vector<std::string>{"4901234567894|120"}));
    EXPECT_EQ(ReadBytes(host.root() / "scans.log"), "4901234567894,120\r\n");
    std::string told = ReadBytes(host.root() / "ud-requests.log");
    EXPECT_NE(told.find("type=1\n"), std::string::npos) << told;
    EXPECT_NE(told.find("option1=34393031323334353637383934\n"), std::string::npos) << "the code, in hexadecimal";
}

// Without a host the example says why and ends normally.
TEST(RemoteExample, NoHostIsReportedNotRaised) {
    TempDir terminal;
    // --timeout 20 bounds the run. With no --host-pc, the program is expected to print ERR_OPEN as
    // its reason and end normally.
    CommandResult result = RunVozur({"run", "--terminal", terminal.path.string(), "--timeout", "20",
                                     std::string(VOZUR_BIN_DIR) + "/../examples/remote.sb3"});
    EXPECT_NE(result.out.find("No host: ERR_OPEN"), std::string::npos) << result.out << result.err;
}

} // namespace
