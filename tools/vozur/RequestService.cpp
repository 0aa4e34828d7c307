// The request service of `vozur host serve`. What the terminal sends never becomes SQL text: table
// and column names are looked up in the database's own schema and quoted, values are bound
// parameters, comparisons come from a fixed list. Raw SQL runs only when the user allowed it, on a
// read-only connection unless writes were allowed too. Every file name stays inside the served folder.
#include "RequestService.h"
#include "Commands.h"
#include "HostFiles.h"
#include "platform/devices/RequestProtocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The handler receives this process's environment through posix_spawn.
extern char** environ;

namespace vozur {

namespace {

namespace fs = std::filesystem;
namespace tp = zivov::transfer;
namespace rq = zivov::request;

// INIT keeps at most this many rowids; any rows beyond that are left out of the cursor and out of
// the count it reports.
constexpr size_t kCursorRowsMax = 1000000;
// A handler that writes more than this many bytes is treated the same way as one that runs out of
// time.
constexpr size_t kHandlerOutputMax = 65536;
// What one response frame can carry besides the record and the entries' own headers.
constexpr size_t kResponseRoom = tp::kMaxPayload - 1024;

// One log line on standard error, flushed at once so each request shows up as soon as it is
// handled.
void Note(const std::string& text) {
    std::fprintf(stderr, "vozur host: %s\n", text.c_str());
    std::fflush(stderr);
}

// Two upper-case hex digits for each byte: for example bytes 0x0A 0xFF give "0AFF". It passes the
// user option bytes to the handler as text.
std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0xF]);
    }
    return out;
}

// The reverse of Hex, accepting digits of either case. It gives nullopt for an odd length or a
// character that is not a hex digit, so "0a1" and "zz" fail, while "" gives an empty string.
std::optional<std::string> FromHex(std::string_view text) {
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (text.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int h = digit(text[i]), l = digit(text[i + 1]);
        if (h < 0 || l < 0) return std::nullopt;
        // The shift binds tighter than |, so the digits "4F" give the byte 0x4F.
        out.push_back(static_cast<char>(h << 4 | l));
    }
    return out;
}

// A fixed-size char field in a record need not end with a NUL. strnlen stops at the field's size,
// so a name that fills the whole field is read without running past it.
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// A record shorter than sizeof Record leaves the missing tail zero, and longer input is cut to the
// record's size, so a short or long wire record never overruns r.
template <class Record> Record RecordOf(const std::string& bytes) {
    Record r{};
    std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
    return r;
}

// The record's bytes exactly as they lie in memory, sizeof r of them, which become the response
// record.
template <class Record> std::string BytesOf(const Record& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

// A refusal: the status goes back, the record stays empty.
struct Refusal {
    int32_t status;
    std::string why;
};

// ---- the database ----

struct Statement {
    // The destructor finalizes the statement, and sqlite3_finalize on a null statement does
    // nothing. Every early return after a failed prepare therefore still cleans up.
    sqlite3_stmt* s = nullptr;
    ~Statement() { sqlite3_finalize(s); }
};

struct Database {
    sqlite3* db = nullptr;
    // Open connections stay in State::connections and are closed only when the service's State is
    // destroyed.
    ~Database() { sqlite3_close(db); }
};

// The comparisons a key field may ask for, by operator number.
constexpr const char* kOperators[] = {"=", "<>", "<", "<=", ">", ">=", "LIKE"};

// Quotes an SQL identifier: the name is wrapped in double quotes and each inner quote is doubled.
// For example my"tab becomes "my""tab", so a name can never end the identifier early.
std::string Quote(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The open cursor of a terminal (init to fin): the rows matched, by rowid, and where it stands.
struct CursorState {
    std::string database, table;
    std::vector<int64_t> rows;
    // These ordinals are the columns each fetch answers. They are empty when INIT had no new
    // fields, and TakeRow then answers the first columns.
    std::vector<int> columns; // the ordinals answered, 1-based
    // -1 stands before the first row, so the first forward fetch reads index 0. A fetch past
    // either end leaves the position at -1 or at rows.size().
    long position = -1;
};

// Remembers each terminal's last answer and open cursor, keyed by terminal id in State::terminals,
// so that a repeated request is answered again without being applied twice.
struct TerminalState {
    // false until the terminal's first answer, so a new terminal's first request, whatever its
    // sequence, is never taken for a repeat.
    bool answered = false;
    uint32_t sequence = 0;
    // The complete response payload exactly as it was sent, ready to be sent again unchanged.
    std::string response;
    std::string body; // file receive: the file's bytes after the response
    std::optional<CursorState> cursor;
};

} // namespace

struct RequestService::State {
    RequestServiceOptions options;
    std::map<uint64_t, TerminalState> terminals;
    // The key is the file path plus "|ro" or "|rw", so one file may have a read-only and a
    // read-write connection open at the same time.
    std::map<std::string, std::unique_ptr<Database>> connections; // by file and mode
};

namespace {

using State = RequestService::State;

// The file a database name means: the empty name the --db file, another a file beside it (NAME, or
// NAME.db), never a path.
std::optional<fs::path> DatabaseFile(const State& st, const std::string& name, Refusal& refusal) {
    // Without --db every database request, including one that names a database, is refused.
    if (st.options.database.empty()) {
        refusal = {HC_ERR_REQUEST, "no database is served (start with --db FILE)"};
        return std::nullopt;
    }
    fs::path main(st.options.database);
    if (name.empty()) return main;
    // A plain name uses only letters, digits, '_', '-' and '.', and does not start with '.'. So
    // "../x", "a/b" and ".hidden" are refused, while "stock" and "stock.v2" pass.
    bool plain = name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") ==
                     std::string::npos &&
                 name.front() != '.';
    if (!plain) {
        refusal = {HC_ERR_REQUEST, "database name '" + name + "' is not a plain name"};
        return std::nullopt;
    }
    fs::path folder = main.parent_path();
    // The exact name is tried before NAME.db: for "sales", a file named sales is chosen over
    // sales.db.
    if (fs::is_regular_file(folder / name)) return folder / name;
    if (fs::is_regular_file(folder / (name + ".db"))) return folder / (name + ".db");
    refusal = {HC_ERR_FILE_NOT_EXIST, "no database '" + name + "'"};
    return std::nullopt;
}

// Returns a cached connection or opens and caches a new one. The Database stays owned by
// st.connections, so the raw pointer that is returned stays valid for the life of the service.
sqlite3* Connection(State& st, const fs::path& file, bool readOnly, Refusal& refusal) {
    std::string key = file.string() + (readOnly ? "|ro" : "|rw");
    auto found = st.connections.find(key);
    if (found != st.connections.end()) return found->second->db;
    auto db = std::make_unique<Database>();
    // No CREATE flag is given, so a missing database fails instead of being made. NOFOLLOW refuses
    // a path that is a symbolic link.
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(file.c_str(), &db->db, flags, nullptr) != SQLITE_OK) {
        refusal = {HC_ERR_FILE_NOT_EXIST, "cannot open database " + file.string()};
        return nullptr;
    }
    // A statement waits up to 2 s on a locked database before it fails with a busy error.
    sqlite3_busy_timeout(db->db, 2000);
    sqlite3* raw = db->db;
    st.connections.emplace(key, std::move(db));
    return raw;
}

// The columns of a table, in order; nullopt when the database has no such table.
std::optional<std::vector<std::string>> Columns(sqlite3* db, const std::string& table) {
    Statement s;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", -1, &s.s, nullptr) !=
        SQLITE_OK)
        return std::nullopt;
    sqlite3_bind_text(s.s, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s.s) != SQLITE_ROW) return std::nullopt;
    Statement info;
    std::string pragma = "PRAGMA table_info(" + Quote(table) + ")";
    if (sqlite3_prepare_v2(db, pragma.c_str(), -1, &info.s, nullptr) != SQLITE_OK) return std::nullopt;
    std::vector<std::string> columns;
    while (sqlite3_step(info.s) == SQLITE_ROW)
        columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.s, 1)));
    return columns;
}

struct FieldValue {
    int column = 0; // 1-based ordinal
    int op = 0;
    std::string data;
};

// A request's key or new fields, checked against the table's columns.
bool Fields(const HcField* fields, int count, const rq::Request& r, int firstId, size_t columns,
            std::vector<FieldValue>& out, Refusal& refusal) {
    // Counts above HC_FIELDS are refused before any field is looked at.
    if (count > HC_FIELDS) {
        refusal = {HC_ERR_REQUEST, "more than 36 fields"};
        return false;
    }
    for (int k = 0; k < count; ++k) {
        const HcField& f = fields[k];
        // index is 1-based and must name a column of the table: for a 5-column table, 1 to 5 pass
        // while 0 and 6 are refused. This keeps columns[k.column - 1] in Where, SET and INSERT
        // within range.
        if (f.index < 1 || f.index > columns) {
            refusal = {HC_ERR_REQUEST, "field index " + std::to_string(f.index) + " is not a column of the table"};
            return false;
        }
        // op selects from kOperators, 0 "=" through 6 "LIKE"; any higher number is refused, so no
        // comparison text comes from the terminal.
        if (f.op >= std::size(kOperators)) {
            refusal = {HC_ERR_REQUEST, "operator " + std::to_string(f.op) + " is not one the service knows"};
            return false;
        }
        FieldValue v{f.index, f.op, {}};
        // Field k takes the data entry whose id is firstId + k + 1; for example, the second key
        // field reads HC_ID_KEY + 2. If the id appears more than once, the last one wins. A
        // missing entry leaves the value empty, and it is bound as ''.
        for (const rq::Entry& e : r.data)
            if (e.first == firstId + k + 1) v.data = e.second;
        out.push_back(std::move(v));
    }
    return true;
}

// Builds, for example, ' WHERE "a" = ?1 AND "b" < ?2', numbering on from the shared counter so
// that the placeholders follow any already used. With no keys it gives an empty string, which
// matches every row.
std::string Where(const std::vector<FieldValue>& keys, const std::vector<std::string>& columns, int& parameter) {
    std::string where;
    for (const FieldValue& k : keys) {
        where += where.empty() ? " WHERE " : " AND ";
        where += Quote(columns[static_cast<size_t>(k.column - 1)]) + " " + kOperators[k.op] + " ?" +
                 std::to_string(++parameter);
    }
    return where;
}

// Binds each value under the next number, so it must be called in the same order in which the
// placeholders were numbered. Values always go in as text; SQLITE_TRANSIENT makes SQLite copy the
// bytes.
void Bind(sqlite3_stmt* s, int& parameter, const std::vector<FieldValue>& values) {
    for (const FieldValue& v : values) {
        ++parameter;
        sqlite3_bind_text(s, parameter, v.data.data(), static_cast<int>(v.data.size()), SQLITE_TRANSIENT);
    }
}

// The current row's columns (the ordinals asked for, or every column up to 36) as result fields.
bool TakeRow(sqlite3_stmt* s, const std::vector<int>& ordinals, HcResDB2& res, std::vector<rq::Entry>& data,
             Refusal& refusal) {
    // The ordinals are used as result column numbers. That fits because the table queries here are
    // SELECT *, where result column i is table column i. With no ordinals, the first columns of
    // the result are taken, up to HC_FIELDS.
    int n = sqlite3_column_count(s);
    std::vector<int> which = ordinals;
    if (which.empty())
        for (int i = 1; i <= std::min(n, int{HC_FIELDS}); ++i)
            which.push_back(i);
    size_t total = 0;
    res.resultFieldNum = static_cast<uint8_t>(which.size());
    for (size_t k = 0; k < which.size(); ++k) {
        int column = which[k] - 1;
        // sqlite3_column_blob gives the raw bytes of any value, and a number comes back as its
        // text. A NULL gives length 0 and no data entry.
        const auto* text = static_cast<const char*>(sqlite3_column_blob(s, column));
        int length = sqlite3_column_bytes(s, column);
        // Each field counts its length plus 5 against kResponseRoom. A single value above
        // HC_DATA_MAX, or a row whose total passes the room, refuses the whole request.
        total += static_cast<size_t>(length) + 5;
        if (length > HC_DATA_MAX || total > kResponseRoom) {
            refusal = {HC_ERR_FILE_BIG, "a row is too large for one response"};
            return false;
        }
        HcField& f = res.resultFields[k];
        f.index = static_cast<uint16_t>(which[k]);
        f.length = static_cast<uint16_t>(length);
        // Only non-empty values get an entry, numbered HC_SLOT_RESULT + 1 onward; the field's
        // length of 0 already tells the terminal about the rest.
        if (length > 0) data.emplace_back(static_cast<uint8_t>(HC_SLOT_RESULT + k + 1), std::string(text, static_cast<size_t>(length)));
    }
    return true;
}

// Quotes a CSV value only when it holds a comma, quote, CR or LF, and doubles inner quotes: say
// "hi" becomes "say ""hi""".
std::string CsvField(std::string_view v) {
    if (v.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(v);
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Session sends record, data and body only when status is 0; a refusal keeps just the status.
struct Answer {
    int32_t status = 0;
    std::string record;
    std::vector<rq::Entry> data;
    std::string body;
    std::string what; // for the log
};

// Turns a refusal into an answer with an empty record, and a log text that carries the reason.
Answer Refuse(const Refusal& r, const std::string& what) {
    Answer a;
    a.status = r.status;
    a.what = what + ": refused (" + r.why + ")";
    return a;
}

// Resolves the database first, then serves free SQL text, then the cursor's fin and fetch, and
// finally builds SELECT, COUNT, INIT, INSERT, UPDATE or DELETE from the schema. Terminal values
// only ever reach SQLite as bound parameters.
Answer DatabaseRequest(State& st, TerminalState& terminal, const rq::Request& r) {
    HcReqDB2 req = RecordOf<HcReqDB2>(r.record);
    HcResDB2 res{};
    Answer a;
    // The preset status lets helpers fill in only the reason, or replace both, when they fail.
    Refusal refusal{HC_ERR_REQUEST, ""};
    std::string dbName = FieldText(req.databaseName, sizeof req.databaseName);
    std::string table = FieldText(req.tableName, sizeof req.tableName);
    std::string what = "DB " + std::to_string(r.code) + " " + (dbName.empty() ? "" : dbName + ".") + table;
    std::optional<fs::path> file = DatabaseFile(st, dbName, refusal);
    if (!file) return Refuse(refusal, what);

    if (r.code == HC_REQ_SQL) {
        if (!st.options.allowSql) return Refuse({HC_ERR_REQUEST, "SQL text is not allowed (--allow-sql)"}, what);
        std::string sql;
        for (const rq::Entry& e : r.data)
            if (e.first == HC_ID_SQL) sql = e.second;
        // Read-only unless --allow-sql-write was given. The sqlite3_stmt_readonly check below
        // turns a writing statement away with a clear message before it would even be stepped.
        sqlite3* db = Connection(st, *file, !st.options.allowSqlWrite, refusal);
        if (!db) return Refuse(refusal, what);
        Statement s;
        const char* tail = nullptr;
        // Empty or comment-only text prepares successfully with a null statement; that case is
        // refused here.
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &s.s, &tail) != SQLITE_OK || !s.s)
            return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
        // tail points just past the first statement. Anything after it other than whitespace and
        // semicolons is refused: "SELECT 1; DELETE FROM t" fails while "SELECT 1;;" passes.
        if (tail && std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos)
            return Refuse({HC_ERR_REQUEST, "one statement at a time"}, what);
        if (!st.options.allowSqlWrite && !sqlite3_stmt_readonly(s.s))
            return Refuse({HC_ERR_REQUEST, "SQL that writes is not allowed (--allow-sql-write)"}, what);
        uint32_t rows = 0;
        int step;
        // Every row is stepped so that all of them are counted, but only the first is turned into
        // fields; the post-increment makes rows 1 after that first row.
        while ((step = sqlite3_step(s.s)) == SQLITE_ROW) {
            if (rows++ == 0 && !TakeRow(s.s, {}, res, a.data, refusal)) return Refuse(refusal, what);
        }
        if (step != SQLITE_DONE) return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
        // A statement with result columns reports the number of rows it produced; otherwise it
        // reports rows changed, so an UPDATE touching 3 rows gives 3.
        res.result = sqlite3_column_count(s.s) > 0 ? rows : static_cast<uint32_t>(sqlite3_changes(db));
        a.record = BytesOf(res);
        a.what = what + " SQL -> " + std::to_string(res.result);
        return a;
    }

    bool writes = r.code == HC_REQ_UPDATE || r.code == HC_REQ_INSERT || r.code == HC_REQ_DELETE;
    // Only update, insert and delete get a writable connection. Fin and fetch also open one, so
    // fin is refused when the named database cannot be opened.
    sqlite3* db = Connection(st, *file, !writes, refusal);
    if (!db) return Refuse(refusal, what);
    if (r.code == HC_REQ_FIN) {
        terminal.cursor.reset();
        a.record = BytesOf(res);
        a.what = what + " fin";
        return a;
    }
    if (r.code == HC_REQ_FETCH_FORWARD || r.code == HC_REQ_FETCH_BACKWARD) {
        if (!terminal.cursor) return Refuse({HC_ERR_REQUEST, "fetch without init"}, what);
        CursorState& c = *terminal.cursor;
        // With 3 rows at position -1, a forward fetch reads index 0. From index 2, forward finds
        // no row and parks the position at 3, so a backward fetch after that reads index 2 again.
        long next = c.position + (r.code == HC_REQ_FETCH_FORWARD ? 1 : -1);
        if (next < 0 || next >= static_cast<long>(c.rows.size())) {
            c.position = next < 0 ? -1 : static_cast<long>(c.rows.size());
            a.record = BytesOf(res); // result 0: no row that way
            a.what = what + " fetch: no more rows";
            return a;
        }
        // Only rowids were kept, so each fetch reads the row as it is now. A row deleted since
        // INIT yields result 0, but the position still moves onto it.
        std::optional<std::vector<std::string>> columns = Columns(db, c.table);
        if (!columns) return Refuse({HC_ERR_REQUEST, "the table is gone"}, what);
        Statement s;
        std::string sql = "SELECT * FROM " + Quote(c.table) + " WHERE rowid = ?1";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.s, nullptr) != SQLITE_OK)
            return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
        sqlite3_bind_int64(s.s, 1, c.rows[static_cast<size_t>(next)]);
        c.position = next;
        if (sqlite3_step(s.s) == SQLITE_ROW) {
            if (!TakeRow(s.s, c.columns, res, a.data, refusal)) return Refuse(refusal, what);
            res.result = 1;
        }
        a.record = BytesOf(res);
        a.what = what + " fetch row " + std::to_string(next + 1);
        return a;
    }

    std::optional<std::vector<std::string>> columns = Columns(db, table);
    if (!columns) return Refuse({HC_ERR_REQUEST, "no table '" + table + "'"}, what);
    std::vector<FieldValue> keys, news;
    if (!Fields(req.keyFields, req.keyFieldNum, r, HC_ID_KEY, columns->size(), keys, refusal) ||
        !Fields(req.newFields, req.newFieldNum, r, HC_ID_NEW, columns->size(), news, refusal))
        return Refuse(refusal, what);
    // The new fields' columns double as the columns that SELECT answers and that a cursor's
    // fetches answer.
    std::vector<int> ordinals;
    for (const FieldValue& n : news)
        ordinals.push_back(n.column);
    if (ordinals.size() > HC_FIELDS) ordinals.resize(HC_FIELDS);
    // One counter runs through SET, VALUES and WHERE, so no placeholder number is ever used twice.
    int parameter = 0;
    std::string sql;
    switch (r.code) {
    case HC_REQ_SELECT:
    // SELECT and select-into-file run the same query; they differ only in what is done with the
    // rows.
    case HC_REQ_SELECT_INTO_FILE: sql = "SELECT * FROM " + Quote(table) + Where(keys, *columns, parameter); break;
    case HC_REQ_COUNT: sql = "SELECT count(*) FROM " + Quote(table) + Where(keys, *columns, parameter); break;
    case HC_REQ_INIT:
        // INIT collects only rowids, in rowid order, so the fetch order stays the same for the
        // life of the cursor.
        sql = "SELECT rowid FROM " + Quote(table) + Where(keys, *columns, parameter) + " ORDER BY rowid";
        break;
    // With no key fields there is no WHERE clause, and every row of the table is deleted.
    case HC_REQ_DELETE: sql = "DELETE FROM " + Quote(table) + Where(keys, *columns, parameter); break;
    case HC_REQ_UPDATE: {
        if (news.empty()) return Refuse({HC_ERR_REQUEST, "update without new fields"}, what);
        std::string set;
        for (const FieldValue& n : news)
            set += (set.empty() ? " SET " : ", ") + Quote((*columns)[static_cast<size_t>(n.column - 1)]) + " = ?" +
                   std::to_string(++parameter);
        sql = "UPDATE " + Quote(table) + set + Where(keys, *columns, parameter);
        break;
    }
    case HC_REQ_INSERT: {
        if (news.empty()) return Refuse({HC_ERR_REQUEST, "insert without new fields"}, what);
        std::string names, values;
        for (const FieldValue& n : news) {
            names += (names.empty() ? "" : ", ") + Quote((*columns)[static_cast<size_t>(n.column - 1)]);
            values += (values.empty() ? "?" : ", ?") + std::to_string(++parameter);
        }
        sql = "INSERT INTO " + Quote(table) + " (" + names + ") VALUES (" + values + ")";
        break;
    }
    default: return Refuse({HC_ERR_REQUEST, "unknown request"}, what);
    }
    Statement s;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.s, nullptr) != SQLITE_OK)
        return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
    int bound = 0;
    // The new values are bound first because their placeholders were numbered before the WHERE
    // clause.
    if (r.code == HC_REQ_UPDATE || r.code == HC_REQ_INSERT) Bind(s.s, bound, news);
    Bind(s.s, bound, keys);

    // This first step is shared; each case below continues from its result.
    int step = sqlite3_step(s.s);
    switch (r.code) {
    case HC_REQ_SELECT:
        // SELECT answers only the first matching row: result 1 when a row was found, 0 when none
        // matched.
        if (step == SQLITE_ROW) {
            if (!TakeRow(s.s, ordinals, res, a.data, refusal)) return Refuse(refusal, what);
            res.result = 1;
        } else if (step != SQLITE_DONE) {
            return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
        }
        break;
    case HC_REQ_COUNT:
        if (step != SQLITE_ROW) return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
        res.result = static_cast<uint32_t>(sqlite3_column_int64(s.s, 0));
        break;
    case HC_REQ_SELECT_INTO_FILE: {
        // htFileName names a host file inside the served folder, and missing folders are made. An
        // empty name or one that leaves the folder is refused.
        std::string target = FieldText(req.htFileName, sizeof req.htFileName);
        HostName name = Inside(st.options.root, target, true);
        if (target.empty() || name.refused) return Refuse({HC_ERR_FILENAME, "host file '" + target + "'"}, what);
        std::string csv;
        uint32_t rows = 0;
        // Each row becomes one CSV line with CRLF at the end, and a NULL becomes an empty field.
        // The size is checked against kFileLimit after every row.
        for (; step == SQLITE_ROW; step = sqlite3_step(s.s), ++rows) {
            int n = sqlite3_column_count(s.s);
            for (int i = 0; i < n; ++i) {
                const auto* v = static_cast<const char*>(sqlite3_column_blob(s.s, i));
                csv += (i ? "," : "") + CsvField(std::string_view(v ? v : "", static_cast<size_t>(sqlite3_column_bytes(s.s, i))));
            }
            csv += "\r\n";
            if (csv.size() > kFileLimit) return Refuse({HC_ERR_FILE_BIG, "too many rows"}, what);
        }
        if (step != SQLITE_DONE) return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
        // WriteHostFile writes the CSV beside the target and renames it into place, so a failed
        // write leaves any earlier file as it was.
        if (WriteHostFile(name.path, csv) != 0) return Refuse({HC_ERR_FILE_PUT, "cannot write " + target}, what);
        res.result = rows;
        break;
    }
    case HC_REQ_INIT: {
        CursorState c{dbName, table, {}, ordinals, -1};
        // Collection stops at kCursorRowsMax with step still SQLITE_ROW, which the check below
        // accepts, so the result reports only the rows kept.
        for (; step == SQLITE_ROW && c.rows.size() < kCursorRowsMax; step = sqlite3_step(s.s))
            c.rows.push_back(sqlite3_column_int64(s.s, 0));
        if (step != SQLITE_DONE && step != SQLITE_ROW) return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
        res.result = static_cast<uint32_t>(c.rows.size());
        // A new INIT replaces whatever cursor this terminal had open.
        terminal.cursor = std::move(c);
        break;
    }
    default: // update, insert, delete
        if (step != SQLITE_DONE) return Refuse({HC_ERR_REQUEST, sqlite3_errmsg(db)}, what);
        res.result = static_cast<uint32_t>(sqlite3_changes(db));
        break;
    }
    a.record = BytesOf(res);
    a.what = what + " -> " + std::to_string(res.result);
    return a;
}

// ---- files ----

std::string JoinName(const char* path, size_t pathSize, const char* name, size_t nameSize) {
    std::string p = FieldText(path, pathSize), n = FieldText(name, nameSize);
    if (p.empty()) return n;
    if (n.empty()) return p;
    return p + "/" + n;
}

// A missing file or folder maps to HC_ERR_FILE_NOT_EXIST; every other refusal maps to
// HC_ERR_FILENAME.
int32_t FileCode(int32_t transferCode) {
    return transferCode == tp::kFileNotFound ? HC_ERR_FILE_NOT_EXIST : HC_ERR_FILENAME;
}

// Reads or writes part of a host file. Both directions load the whole file first, and a write
// stores the whole file again.
Answer Access(State& st, const rq::Request& r) {
    HcReqFAccess2 req = RecordOf<HcReqFAccess2>(r.record);
    HcResFAccess2 res{};
    Answer a;
    std::string name = JoinName(req.path, sizeof req.path, req.name, sizeof req.name);
    std::string what = (r.code == HC_REQ_FILE_READ ? "READ " : "WRITE ") + name;
    bool write = r.code == HC_REQ_FILE_WRITE;
    // Missing folders are made only for a write.
    HostName target = Inside(st.options.root, name, write);
    if (target.refused) return Refuse({FileCode(target.refused), "outside the folder or no such folder"}, what);
    std::string bytes;
    // For a write, the current content is the base it changes; a missing file starts out empty.
    int32_t read = ReadHostFile(target.path, bytes);
    if (!write) {
        if (read != 0) return Refuse({FileCode(read), "cannot read"}, what);
        if (req.count > HC_DATA_MAX) return Refuse({HC_ERR_FILE_BIG, "more than 8192 bytes"}, what);
        // A position past the end is clamped to the end. For example, for a 10-byte file, position
        // 8 with count 5 returns 2 bytes and position 10, while position 20 returns 0 bytes at 10.
        size_t from = std::min<size_t>(req.position, bytes.size());
        std::string part = bytes.substr(from, req.count);
        res.result = static_cast<int32_t>(part.size());
        res.position = static_cast<uint32_t>(from + part.size());
        res.count = static_cast<uint32_t>(part.size());
        if (!part.empty()) a.data.emplace_back(HC_SLOT_FILE_DATA, part);
        a.what = what + " " + std::to_string(part.size()) + " bytes at " + std::to_string(from);
    } else {
        if (read != 0 && read != tp::kFileNotFound) return Refuse({FileCode(read), "cannot read"}, what);
        std::string data;
        for (const rq::Entry& e : r.data)
            if (e.first == HC_ID_FILE_DATA) data = e.second;
        // The declared count must equal the length of the data actually sent.
        if (data.size() != req.count) return Refuse({HC_ERR_REQUEST, "the count is not the data's length"}, what);
        size_t end = 0;
        // Mode 4 replaces the file, 3 appends, and 2 writes at the position; other modes are
        // refused. For example, "abcdef" with position 2 and "XY" gives "abXYef" and end 4.
        // Position 8 on a 6-byte file first pads 2 NUL bytes.
        switch (req.mode) {
        case 4: bytes = data; end = data.size(); break;
        case 3: bytes += data; end = bytes.size(); break;
        case 2:
            if (req.position > bytes.size()) bytes.resize(req.position, '\0');
            // Only as many bytes as lie after the position are replaced, so data longer than the
            // rest of the file extends it.
            bytes.replace(req.position, std::min(data.size(), bytes.size() - req.position), data);
            end = req.position + data.size();
            break;
        default: return Refuse({HC_ERR_REQUEST, "mode " + std::to_string(req.mode)}, what);
        }
        if (bytes.size() > kFileLimit) return Refuse({HC_ERR_FILE_BIG, "the file would be too large"}, what);
        if (WriteHostFile(target.path, bytes) != 0) return Refuse({HC_ERR_FILE_PUT, "cannot write"}, what);
        // result is the number of bytes written, and position is where writing ended, which for
        // modes 3 and 4 is the file's end.
        res.result = static_cast<int32_t>(data.size());
        res.position = static_cast<uint32_t>(end);
        a.what = what + " " + std::to_string(data.size()) + " bytes, mode " + std::to_string(req.mode);
    }
    a.record = BytesOf(res);
    return a;
}

// Sends or receives a whole host file. For a send, Session has already received and checked the
// body. For a receive, the file becomes a.body, which Session sends after the response.
Answer Transfer(State& st, const rq::Request& r, const std::string& body) {
    HcReqFTrance2 req = RecordOf<HcReqFTrance2>(r.record);
    HcResFTrance2 res{};
    Answer a;
    std::string name = JoinName(req.path, sizeof req.path, req.hostName, sizeof req.hostName);
    bool put = r.code == HC_REQ_FILE_SEND;
    std::string what = (put ? "PUTFILE " : "GETFILE ") + name;
    HostName target = Inside(st.options.root, name, put);
    if (target.refused) return Refuse({FileCode(target.refused), "outside the folder or no such folder"}, what);
    if (put) {
        if (WriteHostFile(target.path, body) != 0) return Refuse({HC_ERR_FILE_PUT, "cannot write"}, what);
        a.what = what + " (" + std::to_string(body.size()) + " bytes)";
    } else {
        // A missing file maps to HC_ERR_FILE_NOT_EXIST; any other read failure maps to
        // HC_ERR_FILE_GET.
        if (int32_t code = ReadHostFile(target.path, a.body))
            return Refuse({code == tp::kFileNotFound ? HC_ERR_FILE_NOT_EXIST : HC_ERR_FILE_GET, "cannot read"}, what);
        a.what = what + " (" + std::to_string(a.body.size()) + " bytes)";
    }
    a.record = BytesOf(res);
    return a;
}

// ---- user-defined requests ----

// Runs the handler with the request on its standard input and reads its answer from its standard
// output, each line KEY=VALUE; no shell is involved, and a handler that overstays is killed.
Answer User(State& st, const rq::Request& r) {
    HcReqUSER2 req = RecordOf<HcReqUSER2>(r.record);
    std::string what = "USER type " + std::to_string(req.type);
    if (st.options.udHandler.empty()) return Refuse({HC_ERR_REQUEST, "no handler (--ud-handler PROGRAM)"}, what);
    // Each input line is KEY=VALUE, and the text fields go in as they stand. Each data entry
    // becomes an option line numbered from HC_ID_USER_OPTION: for example, the entry
    // HC_ID_USER_OPTION + 1 with bytes 01 FF gives "option1=01FF".
    std::string input = "type=" + std::to_string(req.type) + "\nhostFileFlag=" + std::to_string(req.hostFileFlag) +
                        "\npcPath=" + FieldText(req.pcPath, sizeof req.pcPath) +
                        "\npcFileName=" + FieldText(req.pcFileName, sizeof req.pcFileName) +
                        "\nhtFileName=" + FieldText(req.htFileName, sizeof req.htFileName) + "\n";
    for (const rq::Entry& e : r.data)
        input += "option" + std::to_string(e.first - HC_ID_USER_OPTION) + "=" + Hex(e.second) + "\n";
    // O_CLOEXEC keeps every pipe end out of the handler except the two that are duplicated onto
    // its standard input and output, since dup2 clears that flag on the copies.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return Refuse({HC_ERR_OTHER, "pipe"}, what);
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return Refuse({HC_ERR_OTHER, "pipe"}, what);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The handler runs with the served folder as its working directory; addchdir_np is a glibc
    // extension.
    posix_spawn_file_actions_addchdir_np(&actions, st.options.root.c_str());
    std::string program = st.options.udHandler;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn rather than posix_spawnp, so the program name is used as the path given and is
    // not searched in PATH.
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that reading out[0] sees end of file once the handler
    // exits or closes its output.
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        return Refuse({HC_ERR_OTHER, "cannot start the handler: " + std::string(std::strerror(spawned))}, what);
    }
    (void)!write(in[1], input.data(), input.size()); // a handler that reads nothing is its own affair
    close(in[1]);
    std::string output;
    // One deadline of waitSeconds covers the whole wait for output.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(st.options.waitSeconds);
    bool overstayed = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            overstayed = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // A poll timeout or interruption goes round again, and the time left is checked first.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // 0 means the handler closed its output; the exit status is collected next.
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
        if (output.size() > kHandlerOutputMax) {
            overstayed = true;
            break;
        }
    }
    close(out[0]);
    // The handler is killed only when it overstayed or said too much. waitpid always reaps it, so
    // no zombie is left either way.
    if (overstayed) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (overstayed) return Refuse({HC_ERR_OTHER, "the handler took too long or said too much"}, what);
    // Anything other than a normal exit with status 0 is refused, including death by a signal.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Refuse({HC_ERR_OTHER, "the handler failed (status " + std::to_string(status) + ")"}, what);

    // The response starts as a copy of the request's fields, so the handler changes only the
    // fields it names.
    HcResUSER2 res{};
    res.type = req.type;
    res.hostFileFlag = req.hostFileFlag;
    std::memcpy(res.pcPath, req.pcPath, sizeof res.pcPath);
    std::memcpy(res.pcFileName, req.pcFileName, sizeof res.pcFileName);
    std::memcpy(res.htFileName, req.htFileName, sizeof res.htFileName);
    Answer a;
    // The value must be shorter than the size given, leaving room for the terminating NUL, and the
    // field is cleared first. htFileName therefore takes at most 35 characters.
    auto text = [&](char* field, size_t size, const std::string& value) {
        if (value.size() >= size) return false;
        std::memset(field, 0, size);
        std::memcpy(field, value.data(), value.size());
        return true;
    };
    size_t at = 0;
    // Lines end with LF, a CR before it is dropped, and blank lines are skipped. A line without
    // '=', with an unknown key or with a bad value refuses the whole answer. When a key repeats,
    // the later line wins.
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t eq = line.find('=');
        std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
        bool ok = eq != std::string::npos;
        char* stop = nullptr;
        if (key == "result") {
            // result must be a decimal number up to UINT32_MAX with nothing after it; "12x" and ""
            // fail.
            unsigned long v = std::strtoul(value.c_str(), &stop, 10);
            ok = ok && !value.empty() && *stop == '\0' && v <= UINT32_MAX;
            res.result = static_cast<uint32_t>(v);
        } else if (key == "type") {
            long v = std::strtol(value.c_str(), &stop, 10);
            ok = ok && !value.empty() && *stop == '\0' && v >= 0 && v <= INT32_MAX;
            res.type = static_cast<int32_t>(v);
        } else if (key == "hostFileFlag") {
            ok = ok && (value == "0" || value == "1");
            res.hostFileFlag = value == "1";
        } else if (key == "pcPath") {
            ok = ok && text(res.pcPath, 127, value);
        } else if (key == "pcFileName") {
            ok = ok && text(res.pcFileName, 127, value);
        } else if (key == "htFileName") {
            ok = ok && text(res.htFileName, 36, value);
        } else if (key.size() == 7 && key.rfind("option", 0) == 0 && key[6] >= '1' && key[6] <= '3') {
            std::optional<std::string> bytes = FromHex(value);
            ok = ok && bytes && bytes->size() <= HC_DATA_MAX;
            if (ok) {
                int k = key[6] - '1';
                res.options[k].length = static_cast<int16_t>(bytes->size());
                if (!bytes->empty()) a.data.emplace_back(static_cast<uint8_t>(HC_SLOT_OPTION + k + 1), *bytes);
            }
        } else {
            ok = false;
        }
        if (!ok) return Refuse({HC_ERR_OTHER, "the handler's line '" + line.substr(0, 60) + "' is not understood"}, what);
    }
    a.record = BytesOf(res);
    a.what = what + " -> " + std::to_string(res.result);
    return a;
}

// A body of `size` bytes (DATA frames, then END), checked.
bool ReceiveBody(FrameLink& link, uint64_t size, std::string& body, std::string& error) {
    // DATA frames are appended while they still fit within size. The first frame that does not fit
    // must be END, with the CRC-32 of the body and the size exactly reached. For example, with
    // size 10, DATA frames of 6 and 6 bytes fail at the second one.
    for (;;) {
        tp::Frame frame;
        if (!link.receive(frame, error)) return false;
        if (frame.type == tp::Type::Data && body.size() + frame.payload.size() <= size) {
            body += frame.payload;
            continue;
        }
        uint32_t crc = 0;
        if (frame.type != tp::Type::End || !tp::ParseU32(frame.payload, crc) || body.size() != size ||
            crc != tp::Crc32(body)) {
            link.send(tp::Type::Fail, tp::MakeFail(tp::kInvalid, "size or CRC does not match"));
            error = "a file body does not match what was announced";
            return false;
        }
        return true;
    }
}

// Sends chunks of at most kMaxPayload bytes, then END with the CRC-32. An empty body sends only
// END.
bool SendBody(FrameLink& link, std::string_view bytes) {
    for (size_t at = 0; at < bytes.size(); at += tp::kMaxPayload)
        if (!link.send(tp::Type::Data, bytes.substr(at, tp::kMaxPayload))) return false;
    return link.send(tp::Type::End, tp::MakeU32(tp::Crc32(bytes)));
}

// Local date and time for each line of trouble.log.
std::string Stamp() {
    std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    return text;
}

} // namespace

RequestService::RequestService(RequestServiceOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
}
RequestService::~RequestService() = default;

// Serves one frame at a time, each answered before the next is read. It ends cleanly on BYE with
// the error cleared. It ends quietly when a frame cannot be sent or received. After a protocol
// fault it sends FAIL and sets the error.
void RequestService::Session(FrameLink& link, std::string& error) {
    State& st = *state_;
    // Returns void, so `return fail(...)` sends FAIL and ends the session in one step.
    auto fail = [&](int32_t code, const std::string& why) {
        link.send(tp::Type::Fail, tp::MakeFail(code, why));
        error = why;
    };
    for (;;) {
        tp::Frame frame;
        if (!link.receive(frame, error)) return;
        switch (frame.type) {
        case tp::Type::Bye: error.clear(); return;
        case tp::Type::Request: {
            rq::Request r;
            if (!rq::ParseRequest(frame.payload, r)) return fail(tp::kInvalid, "malformed request");
            std::string body;
            if (r.code == HC_REQ_FILE_SEND) {
                // The body is checked against the limit before any of it is read. It is received
                // before the repeat check, so the frames of a repeated send are still taken off
                // the link.
                if (r.bodySize > kFileLimit) return fail(tp::kBigData, "file too large");
                if (!ReceiveBody(link, r.bodySize, body, error)) return;
            } else if (r.bodySize != 0) {
                return fail(tp::kInvalid, "a body where none belongs");
            }
            // operator[] creates a fresh state on a terminal's first request.
            TerminalState& terminal = st.terminals[r.terminal];
            // Only the last answer of each terminal is kept. If sequence 7 is sent twice, the
            // second copy gets the stored response and body and nothing is applied again, while an
            // older sequence is treated as a new request.
            if (terminal.answered && terminal.sequence == r.sequence) {
                // The terminal did not get this answer: it goes again, the request is not applied again.
                Note("request " + std::to_string(r.sequence) + " repeated: answered as before, not applied again");
                if (!link.send(tp::Type::Response, terminal.response)) return;
                if (!terminal.body.empty() || r.code == HC_REQ_FILE_RECEIVE)
                    if (!SendBody(link, terminal.body)) return;
                continue;
            }
            auto start = std::chrono::steady_clock::now();
            Answer a;
            // Every code up to HC_REQ_SQL is a database request, and any code not matched below
            // goes to the user-defined handler.
            if (r.code <= HC_REQ_SQL) a = DatabaseRequest(st, terminal, r);
            else if (r.code == HC_REQ_FILE_READ || r.code == HC_REQ_FILE_WRITE) a = Access(st, r);
            else if (r.code == HC_REQ_FILE_SEND || r.code == HC_REQ_FILE_RECEIVE) a = Transfer(st, r, body);
            else a = User(st, r);
            auto micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
            rq::Response response;
            response.sequence = r.sequence;
            response.code = r.code;
            response.status = a.status;
            // Capped at UINT32_MAX microseconds, about 71.6 minutes.
            response.hostMicros = static_cast<uint32_t>(std::min<int64_t>(micros.count(), UINT32_MAX));
            response.record = a.status == 0 ? a.record : std::string();
            if (a.status == 0) response.data = std::move(a.data);
            response.bodySize = a.status == 0 ? a.body.size() : 0;
            std::string payload = rq::MakeResponse(response);
            // A response that is too large for one frame is replaced by a bare HC_ERR_FILE_BIG
            // status with no body, and that replacement is what gets stored for repeats.
            if (payload.size() > tp::kMaxPayload) {
                response = rq::Response{r.sequence, r.code, HC_ERR_FILE_BIG, response.hostMicros, {}, {}, 0};
                payload = rq::MakeResponse(response);
                a.body.clear();
                a.what += " (too large for one response)";
            }
            // The answer is stored before it is sent, so if the send fails, the terminal's retry
            // with the same sequence gets this answer without the request being applied again.
            terminal.answered = true;
            terminal.sequence = r.sequence;
            terminal.response = payload;
            terminal.body = response.status == 0 ? std::move(a.body) : std::string();
            char took[32];
            std::snprintf(took, sizeof took, " [%.3f ms]", static_cast<double>(micros.count()) / 1000.0);
            Note(a.what + took);
            if (!link.send(tp::Type::Response, payload)) return;
            // A body follows the response only for a successful file receive.
            if (r.code == HC_REQ_FILE_RECEIVE && response.status == 0)
                if (!SendBody(link, terminal.body)) return;
            break;
        }
        case tp::Type::Trouble: {
            tp::Reader reader(frame.payload);
            std::string report;
            // The payload must be exactly one text and nothing more.
            if (!reader.Text(report) || !reader.AtEnd()) return fail(tp::kInvalid, "malformed trouble report");
            uint32_t lines = 0;
            if (!report.empty()) {
                // trouble.log lies directly in the served folder. Its old content is read (a
                // missing file counts as empty), and the whole file is rewritten with the new
                // lines appended.
                HostName log = Inside(st.options.root, "trouble.log", false);
                std::string old;
                if (!log.refused) (void)ReadHostFile(log.path, old);
                std::string added;
                for (size_t at = 0; at < report.size();) {
                    // The report is split at LF and each piece gets a timestamp: "a\nb" logs two
                    // lines, while "a\n" logs one.
                    size_t end = std::min(report.find('\n', at), report.size());
                    added += Stamp() + " " + report.substr(at, end - at) + "\n";
                    ++lines;
                    at = end + 1;
                }
                // A failed write sends FAIL but keeps the session going.
                if (log.refused || WriteHostFile(log.path, old + added) != 0) {
                    link.send(tp::Type::Fail, tp::MakeFail(HC_ERR_FILE_PUT, "cannot write trouble.log"));
                    break;
                }
            }
            Note("TROUBLE " + std::to_string(lines) + " report(s)");
            // OK carries the number of lines that were logged.
            if (!link.send(tp::Type::Ok, tp::MakeOk(lines))) return;
            break;
        }
        case tp::Type::AppInfo:
        case tp::Type::Update: {
            tp::CheckRequest mine;
            if (frame.type == tp::Type::Update && !tp::ParseCheck(frame.payload, mine))
                return fail(tp::kInvalid, "malformed update request");
            // The program file named by the app option is offered. AppInfo is answered with its
            // information, and Update compares it with the terminal's version.
            HostName app = Inside(st.options.root, st.options.app, false);
            std::string bytes;
            std::optional<tp::FileInfo> info;
            if (!app.refused && ReadHostFile(app.path, bytes) == 0) info = tp::ProgramFileInfo(bytes);
            if (!info) {
                Note("no program file " + st.options.app + " to offer");
                if (!link.send(tp::Type::Fail, tp::MakeFail(HC_ERR_FILE_NOT_EXIST, "no program file"))) return;
                break;
            }
            if (frame.type == tp::Type::AppInfo) {
                info->name = st.options.app;
                if (!link.send(tp::Type::Info, tp::MakeInfo(*info))) return;
                break;
            }
            uint32_t verdict = tp::CompareVersions(mine, info);
            Note("UPDATE " + st.options.app + (verdict == 3 ? ": newer, sent" : ": not newer"));
            // Only verdict 3, the case logged as newer, sends the file; any other verdict goes
            // back in an OK.
            if (verdict != 3) {
                if (!link.send(tp::Type::Ok, tp::MakeOk(verdict))) return;
                break;
            }
            // A FILE frame with the size as a 64-bit value comes first, followed by the body.
            if (!link.send(tp::Type::File, tp::MakeU64(bytes.size())) || !SendBody(link, bytes)) return;
            break;
        }
        case tp::Type::Clock: {
            std::time_t now = std::time(nullptr);
            char text[16];
            // The 14 digits and the terminating NUL fit within the 16 bytes.
            std::strftime(text, sizeof text, "%Y%m%d%H%M%S", std::localtime(&now));
            Note(std::string("CLOCK ") + text);
            if (!link.send(tp::Type::Clock, tp::MakeName(text))) return;
            break;
        }
        case tp::Type::WaitTransfers:
            // Every transfer of this service ends before its answer goes out: there is never one to wait for.
            if (!link.send(tp::Type::Ok, tp::MakeOk())) return;
            break;
        // Any other frame type sends FAIL and ends the session.
        default: return fail(tp::kInvalid, "unexpected message on the request channel");
        }
    }
}

} // namespace vozur
