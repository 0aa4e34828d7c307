// The SQL database of the terminal: SQLite behind the qxSql* calls.
//
// A database is named like any other file ("2:STOCK.DB") and lives in a drive folder as an ordinary
// SQLite file, so a database written here opens in any SQLite tool and one prepared on a PC can be put
// on a drive. Every file the engine touches goes through the terminal's own file rules: the engine
// runs on a file system of ours (a VFS layered over SQLite's usual one) that
//   - maps the names the engine is given (the database, ATTACH, VACUUM INTO) as terminal names, so no
//     name reaches outside the drives, and refuses any other path the engine would open or delete;
//   - counts what the files grow by against the drive's capacity (a full drive is an SQL error, and
//     the transaction is rolled back from its journal, never left half written);
//   - gives the power cut of the emulator a point at every write, sync, truncation and removal, so a
//     cut can strike at each step of a commit, and lets tests fail the database's reads, writes and
//     syncs (the fault points qxSqlFileRead, qxSqlFileWrite and qxSqlFileSync);
//   - answers the engine's clock with the terminal's.
// Beyond the files, a script's SQL may not reach the host at all: extensions cannot be loaded, URI
// file names are off (they could name another file system), the connection runs in defensive mode
// with an untrusted schema, and an authorizer refuses ATTACH of anything but a terminal name and the
// pragmas that name host folders.
//
// Texts: the runtime speaks code page 932, SQLite speaks UTF-8. SQL, bound texts and column texts are
// converted at this edge, so Japanese text reads correctly in a PC's tools; bytes that do not convert
// pass unchanged, so nothing the script stores is lost on the way back.
#include "session/EmulatorState.h"
#include "storage/FileNames.h"
#include "storage/FileOps.h"
#include "text/TextConvert.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zivov::detail {

namespace {

namespace fs = std::filesystem;

// The runtime keeps 7 databases and 28 commands; the platform allows some more for other callers,
// but not without bound.
constexpr int kMaxDatabases = 16;
constexpr int kMaxStatements = 256;
constexpr const char kVfsName[] = "zivov-drives";

// Engine failures are answered as QX_ERR_SQL_BASE minus SQLite's primary result code.
int SqlFailure(int sqliteCode) {
    return QX_ERR_SQL_BASE - (sqliteCode & 0xFF);
}

// ---- the file system under the engine ----

sqlite3_vfs* gBase = nullptr; // SQLite's own file system, which does the actual I/O

// The drive whose folder holds a host path, or 0 when the path is outside every drive. Drive folders
// are real folders right inside the terminal directory (the terminal refuses links there), so a
// comparison of the text suffices; it runs for every transaction, where walking the folders would
// cost a file-system call per drive each time.
int DriveOfPath(const char* path) {
    if (!path) return 0;
    std::string_view text(path);
    const std::string& root = GetState().terminalReal.native();
    if (root.empty() || text.size() < root.size() + 4 || text.compare(0, root.size(), root) != 0) return 0;
    char digit = text[root.size() + 1];
    if (text[root.size()] != '/' || digit < '0' || digit > '9' || text[root.size() + 2] != '/') return 0;
    if (text.find("/../") != std::string_view::npos || text.find("/./") != std::string_view::npos) return 0;
    int drive = digit - '0';
    return DriveAvailable(drive) ? drive : 0;
}

struct DriveFile {
    sqlite3_file base; // must stay first: the engine sees this
    int drive;
    sqlite3_file* real; // the base file system's file, in the same allocation after this one
    FileId id;          // of a named file, which the engine holds while it is open
    bool held;
};

// The files the engine holds open. The file calls treat them as held elsewhere (-12), so a script
// cannot write into, delete or replace a database while it is open; the engine itself may open one
// file several times (two connections to one database).
std::vector<FileId>& HeldFiles() {
    static std::vector<FileId> held;
    return held;
}

// A file the file calls hold open (not the engine) is not the engine's to change.
bool HeldByFileCalls(const FileId& id) {
    return IsOpen(id) && !SqlHoldsFile(id);
}

sqlite3_file* Real(sqlite3_file* file) {
    return reinterpret_cast<DriveFile*>(file)->real;
}

int FaultAt(const char* point, int ioError) {
    std::optional<int> code = TakeInjectedFault(point);
    if (!code) return SQLITE_OK;
    return *code == QX_ERR_FILE_NOSPACE ? SQLITE_FULL : ioError;
}

int FileClose(sqlite3_file* file) {
    auto* drive = reinterpret_cast<DriveFile*>(file);
    sqlite3_file* real = drive->real;
    int rc = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    if (drive->held) {
        auto& held = HeldFiles();
        auto it = std::find(held.begin(), held.end(), drive->id);
        if (it != held.end()) held.erase(it);
        drive->held = false;
    }
    file->pMethods = nullptr;
    return rc;
}

int FileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    if (int rc = FaultAt("qxSqlFileRead", SQLITE_IOERR_READ)) return rc;
    sqlite3_file* real = Real(file);
    return real->pMethods->xRead(real, buffer, amount, offset);
}

// A write that grows the file must fit on the drive. A cut strikes with half of it written, as a page
// torn by a real power failure.
int FileWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    if (int rc = FaultAt("qxSqlFileWrite", SQLITE_IOERR_WRITE)) return rc;
    auto* drive = reinterpret_cast<DriveFile*>(file);
    sqlite3_file* real = drive->real;
    sqlite3_int64 size = 0;
    if (int rc = real->pMethods->xFileSize(real, &size)) return rc;
    sqlite3_int64 growth = offset + amount - size;
    if (growth > 0 && !RoomOnDrive(drive->drive, static_cast<uint64_t>(growth))) return SQLITE_FULL;
    if (GetState().powerCut.armed && amount > 1) {
        int half = amount / 2;
        if (int rc = real->pMethods->xWrite(real, data, half, offset)) return rc;
        PowerOffPoint();
        return real->pMethods->xWrite(real, static_cast<const char*>(data) + half, amount - half, offset + half);
    }
    return real->pMethods->xWrite(real, data, amount, offset);
}

int FileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    PowerOffPoint();
    sqlite3_file* real = Real(file);
    return real->pMethods->xTruncate(real, size);
}

int FileSync(sqlite3_file* file, int flags) {
    if (int rc = FaultAt("qxSqlFileSync", SQLITE_IOERR_FSYNC)) return rc;
    PowerOffPoint();
    sqlite3_file* real = Real(file);
    return real->pMethods->xSync(real, flags);
}

int FileSize(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xFileSize(real, size);
}

int FileLock(sqlite3_file* file, int level) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xLock(real, level);
}

int FileUnlock(sqlite3_file* file, int level) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xUnlock(real, level);
}

int FileCheckReservedLock(sqlite3_file* file, int* out) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xCheckReservedLock(real, out);
}

int FileControl(sqlite3_file* file, int op, void* arg) {
    sqlite3_file* real = Real(file);
    // Memory-mapped I/O would let pages change without passing the writes above.
    if (op == SQLITE_FCNTL_MMAP_SIZE) {
        if (arg) *static_cast<sqlite3_int64*>(arg) = 0;
        return SQLITE_OK;
    }
    return real->pMethods->xFileControl(real, op, arg);
}

int FileSectorSize(sqlite3_file* file) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xSectorSize(real);
}

int FileDeviceCharacteristics(sqlite3_file* file) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

int FileShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xShmMap(real, region, size, extend, out);
}

int FileShmLock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void FileShmBarrier(sqlite3_file* file) {
    sqlite3_file* real = Real(file);
    real->pMethods->xShmBarrier(real);
}

int FileShmUnmap(sqlite3_file* file, int deleteFlag) {
    sqlite3_file* real = Real(file);
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

// Version 2: shared memory for WAL, no memory-mapped fetches.
const sqlite3_io_methods kDriveFileMethods = {
    2,          FileClose,         FileRead,   FileWrite,        FileTruncate,
    FileSync,   FileSize,          FileLock,   FileUnlock,       FileCheckReservedLock,
    FileControl, FileSectorSize,   FileDeviceCharacteristics,    FileShmMap,
    FileShmLock, FileShmBarrier,   FileShmUnmap, nullptr,        nullptr,
};

// Files the engine makes without a name (sorting, temporary tables) are its scratch space, deleted on
// close, and live where the base file system puts them. Every named file must lie on a drive: the
// database itself comes from VfsFullPathname, its journal and WAL files sit beside it.
int VfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* drive = reinterpret_cast<DriveFile*>(file);
    drive->base.pMethods = nullptr;
    drive->real = reinterpret_cast<sqlite3_file*>(drive + 1);
    drive->drive = 0;
    drive->held = false;
    struct stat st {};
    if (name) {
        drive->drive = DriveOfPath(name);
        if (drive->drive == 0) return SQLITE_CANTOPEN;
        // A link put in place of a journal or WAL file would lead the engine's writes anywhere; the
        // database's own name was resolved inside its drive already.
        if (lstat(name, &st) == 0 && S_ISLNK(st.st_mode) && !(flags & SQLITE_OPEN_MAIN_DB)) return SQLITE_CANTOPEN;
        if (stat(name, &st) == 0 && HeldByFileCalls(IdOf(st))) return SQLITE_CANTOPEN;
    }
    int rc = gBase->xOpen(gBase, name, drive->real, flags, outFlags);
    if (rc != SQLITE_OK || !drive->real->pMethods) return rc;
    drive->base.pMethods = &kDriveFileMethods;
    if (name && stat(name, &st) == 0) {
        drive->id = IdOf(st);
        drive->held = true;
        HeldFiles().push_back(drive->id);
        if (flags & SQLITE_OPEN_CREATE) SyncFolder(fs::path(name).parent_path()); // a new name survives a cut
    }
    return rc;
}

int VfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    if (DriveOfPath(name) == 0) return SQLITE_IOERR_DELETE;
    PowerOffPoint();
    return gBase->xDelete(gBase, name, syncDir);
}

int VfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    if (DriveOfPath(name) == 0) {
        *out = 0;
        return SQLITE_OK;
    }
    return gBase->xAccess(gBase, name, flags, out);
}

// The names the engine is given are terminal names: the database being opened, ATTACH and VACUUM
// INTO targets. Each is resolved inside its drive like every other file name.
int VfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    std::optional<std::string> terminalName = Utf8ToCp932(name ? name : "");
    ParsedName parsed;
    ResolvedName resolved;
    if (!terminalName || LocateFile(terminalName->c_str(), parsed, resolved) != 0) return SQLITE_CANTOPEN;
    std::string path = resolved.Path().native();
    if (static_cast<int>(path.size()) >= size) return SQLITE_CANTOPEN;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return SQLITE_OK;
}

void* VfsDlOpen(sqlite3_vfs*, const char*) {
    return nullptr;
}

void VfsDlError(sqlite3_vfs*, int size, char* out) {
    if (size > 0) std::snprintf(out, static_cast<size_t>(size), "extensions are not loaded on the terminal");
}

void (*VfsDlSym(sqlite3_vfs*, void*, const char*))(void) {
    return nullptr;
}

void VfsDlClose(sqlite3_vfs*, void*) {}

int VfsRandomness(sqlite3_vfs*, int size, char* out) {
    return gBase->xRandomness(gBase, size, out);
}

int VfsSleep(sqlite3_vfs*, int microseconds) {
    return gBase->xSleep(gBase, microseconds);
}

// The engine's "now" is the terminal's clock, so dates in SQL agree with what the terminal shows and
// a session on the virtual clock gives the same rows every time.
int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    DateTime t = TerminalDate();
    // Days from the civil date (proleptic Gregorian), then the Julian day number at midnight.
    int y = t.year - (t.month <= 2 ? 1 : 0);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int doy = (153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t daysSinceEpoch = static_cast<int64_t>(era) * 146097 + doe - 719468;
    constexpr int64_t kUnixEpochJulianMs = 210866760000000LL;
    *out = kUnixEpochJulianMs + (daysSinceEpoch * 86400 + t.hour * 3600 + t.minute * 60 + t.second) * 1000;
    return SQLITE_OK;
}

int VfsCurrentTime(sqlite3_vfs* vfs, double* out) {
    sqlite3_int64 ms = 0;
    VfsCurrentTimeInt64(vfs, &ms);
    *out = static_cast<double>(ms) / 86400000.0;
    return SQLITE_OK;
}

int VfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return gBase->xGetLastError ? gBase->xGetLastError(gBase, size, out) : 0;
}

sqlite3_vfs gDriveVfs = {
    2,       0,       1024, nullptr, kVfsName, nullptr, VfsOpen,       VfsDelete,     VfsAccess,
    VfsFullPathname, VfsDlOpen, VfsDlError, VfsDlSym, VfsDlClose, VfsRandomness, VfsSleep, VfsCurrentTime,
    VfsGetLastError, VfsCurrentTimeInt64, nullptr, nullptr, nullptr,
};

// Once per process: URIs off before the library starts (they are read once, at initialisation), then
// our file system registered beside the usual one.
bool EngineReady() {
    static const bool ready = [] {
        sqlite3_config(SQLITE_CONFIG_URI, 0);
        if (sqlite3_initialize() != SQLITE_OK) return false;
        gBase = sqlite3_vfs_find(nullptr);
        if (!gBase) return false;
        gDriveVfs.szOsFile = static_cast<int>(sizeof(DriveFile)) + gBase->szOsFile;
        gDriveVfs.mxPathname = std::max(gBase->mxPathname, 1024);
        return sqlite3_vfs_register(&gDriveVfs, 0) == SQLITE_OK;
    }();
    return ready;
}

// ---- what a script's SQL may do ----

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// ATTACH names a terminal file ("" and ":memory:" make a private database in memory); the names are
// the UTF-8 the engine was given, so they are turned back into terminal names to be checked.
bool AttachableName(const char* name) {
    if (!name || *name == '\0' || std::strcmp(name, ":memory:") == 0) return true;
    if (StartsWithNoCase(name, "file:")) return false;
    std::optional<std::string> terminalName = Utf8ToCp932(name);
    ParsedName parsed;
    ResolvedName resolved;
    return terminalName && LocateFile(terminalName->c_str(), parsed, resolved) == 0;
}

int Authorize(void*, int action, const char* first, const char* second, const char*, const char*) {
    switch (action) {
    case SQLITE_ATTACH: return AttachableName(first) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
        // These two name host folders for the engine's files.
        if (first && (sqlite3_stricmp(first, "temp_store_directory") == 0 ||
                      sqlite3_stricmp(first, "data_store_directory") == 0))
            return SQLITE_DENY;
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        return second && sqlite3_stricmp(second, "load_extension") == 0 ? SQLITE_DENY : SQLITE_OK;
    default: return SQLITE_OK;
    }
}

// ---- handles ----

struct Database {
    sqlite3* db = nullptr;
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    int database = 0;
};

struct SqlState {
    std::map<int, Database> databases;
    std::map<int, Statement> statements;
    // Handles are never reused within a run, so a stale number never reaches a newer object.
    int lastDatabase = 0;
    int lastStatement = 0;
};

SqlState& Sql() {
    static SqlState state;
    return state;
}

sqlite3* DatabaseOf(int handle) {
    auto it = Sql().databases.find(handle);
    return it == Sql().databases.end() ? nullptr : it->second.db;
}

Statement* StatementOf(int handle) {
    auto it = Sql().statements.find(handle);
    return it == Sql().statements.end() ? nullptr : &it->second;
}

std::string ToEngineText(const char* text) {
    return Cp932ToUtf8(text).value_or(text);
}

// Copies an engine text into a caller's buffer as code page 932, cut to fit on a character boundary.
int CopyOut(const char* utf8, int length, char* buffer, int size) {
    std::string_view engine(utf8 ? utf8 : "", utf8 ? static_cast<size_t>(length) : 0);
    engine = engine.substr(0, std::min(engine.find('\0'), engine.size()));
    std::string text = Utf8ToCp932(engine).value_or(std::string(engine));
    size_t fit = std::min(text.size(), static_cast<size_t>(size - 1));
    size_t cut = 0;
    while (cut < fit) {
        size_t next = cut + (IsCp932LeadByte(static_cast<unsigned char>(text[cut])) ? 2 : 1);
        if (next > fit) break;
        cut = next;
    }
    std::memcpy(buffer, text.data(), cut);
    buffer[cut] = '\0';
    return static_cast<int>(cut);
}

void Harden(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // The two-argument fts3_tokenizer() would take a pointer from SQL.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 2);
    sqlite3_set_authorizer(db, Authorize, nullptr);
    // Scratch tables and sorts in memory, not in files outside the drives.
    sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
}

int Open(const char* name) {
    if (!EngineReady()) return kErrOther;
    ParsedName parsed;
    ResolvedName resolved;
    if (int code = LocateFile(name, parsed, resolved)) return code;
    if (static_cast<int>(Sql().databases.size()) >= kMaxDatabases) return QX_ERR_FILE_MAXOPEN;
    struct stat st {};
    fs::path path = resolved.Path();
    if (!resolved.match.empty() && stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return kErrDirectoryName;
        if (!S_ISREG(st.st_mode)) return QX_ERR_FILE_FILENAME;
        if (HeldByFileCalls(IdOf(st))) return QX_ERR_FILE_ALREADY_OPEN;
    }
    // The engine hands names to the file system as UTF-8, like every name in the SQL it runs.
    std::optional<std::string> engineName = Cp932ToUtf8(name);
    if (!engineName) return QX_ERR_FILE_FILENAME;
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(engineName->c_str(), &db, flags, kVfsName);
    if (rc == SQLITE_OK) {
        Harden(db);
        // Opening is lazy; reading the schema now refuses a damaged or foreign file at the open.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return SqlFailure(rc);
    }
    int handle = ++Sql().lastDatabase;
    Sql().databases[handle] = Database{db};
    return handle;
}

int FinalizeStatement(int handle) {
    Statement* statement = StatementOf(handle);
    if (!statement) return kErrArgRange;
    int rc = sqlite3_finalize(statement->stmt);
    Sql().statements.erase(handle);
    // Finalising answers the last step's failure again; the statement is gone either way.
    (void)rc;
    return 0;
}

// A database closes with its statements: a handle left to them would reach a freed connection.
int Close(int handle) {
    sqlite3* db = DatabaseOf(handle);
    if (!db) return kErrArgRange;
    auto& statements = Sql().statements;
    for (auto it = statements.begin(); it != statements.end();) {
        if (it->second.database == handle) {
            sqlite3_finalize(it->second.stmt);
            it = statements.erase(it);
        } else {
            ++it;
        }
    }
    int rc = sqlite3_close(db);
    if (rc != SQLITE_OK) sqlite3_close_v2(db);
    Sql().databases.erase(handle);
    return rc == SQLITE_OK ? 0 : SqlFailure(rc);
}

int Exec(int handle, const char* sql) {
    sqlite3* db = DatabaseOf(handle);
    if (!db) return kErrArgRange;
    if (!sql) return kErrArgRange;
    int rc = sqlite3_exec(db, ToEngineText(sql).c_str(), nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? 0 : SqlFailure(rc);
}

int GetError(int handle, char* buffer, int size) {
    sqlite3* db = DatabaseOf(handle);
    if (!db) return kErrArgRange;
    if (!buffer || size <= 0) return kErrArgRange;
    const char* message = sqlite3_errmsg(db);
    CopyOut(message, static_cast<int>(std::strlen(message)), buffer, size);
    return sqlite3_errcode(db);
}

int Prepare(int handle, const char* sql) {
    sqlite3* db = DatabaseOf(handle);
    if (!db || !sql) return kErrArgRange;
    if (static_cast<int>(Sql().statements.size()) >= kMaxStatements) return kErrArgRange;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, ToEngineText(sql).c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return SqlFailure(rc);
    if (!stmt) return SqlFailure(SQLITE_MISUSE); // the text held no statement
    int statement = ++Sql().lastStatement;
    Sql().statements[statement] = Statement{stmt, handle};
    return statement;
}

int BindText(int handle, int index, const char* text) {
    Statement* statement = StatementOf(handle);
    if (!statement || !text) return kErrArgRange;
    std::string engine = ToEngineText(text);
    int rc = sqlite3_bind_text(statement->stmt, index, engine.data(), static_cast<int>(engine.size()),
                               SQLITE_TRANSIENT);
    return rc == SQLITE_OK ? 0 : SqlFailure(rc);
}

// Back to the first row, with every parameter unbound again (NULL).
int ResetStatement(int handle) {
    Statement* statement = StatementOf(handle);
    if (!statement) return kErrArgRange;
    sqlite3_reset(statement->stmt); // answers the last step's failure, which is not the reset's
    sqlite3_clear_bindings(statement->stmt);
    return 0;
}

int Step(int handle) {
    Statement* statement = StatementOf(handle);
    if (!statement) return kErrArgRange;
    int rc = sqlite3_step(statement->stmt);
    if (rc == SQLITE_ROW) return 1;
    if (rc == SQLITE_DONE) return 0;
    return SqlFailure(rc);
}

int ColumnText(int handle, int column, char* buffer, int size) {
    Statement* statement = StatementOf(handle);
    if (!statement || !buffer || size <= 0) return kErrArgRange;
    if (column < 0 || column >= sqlite3_column_count(statement->stmt)) return kErrArgRange;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement->stmt, column));
    if (!text) return 0; // NULL, or no row: nothing written
    return CopyOut(text, sqlite3_column_bytes(statement->stmt, column), buffer, size);
}

int ColumnCount(int handle) {
    Statement* statement = StatementOf(handle);
    if (!statement) return kErrArgRange;
    return sqlite3_column_count(statement->stmt);
}

} // namespace

bool SqlHoldsFile(const FileId& id) {
    const auto& held = HeldFiles();
    return std::find(held.begin(), held.end(), id) != held.end();
}

void CloseAllDatabases() {
    std::vector<int> handles;
    for (const auto& [handle, database] : Sql().databases)
        handles.push_back(handle);
    for (int handle : handles)
        Close(handle);
}

} // namespace zivov::detail

extern "C" {

int qxSqlOpen(const char* path) {
    QX_ENTER(path);
    return qxCall.Return(zivov::detail::Open(path));
}

int qxSqlClose(int db) {
    QX_ENTER(db);
    return qxCall.Return(zivov::detail::Close(db));
}

int qxSqlExec(int db, const char* sql, QxSqlRowCallback callback, void* context) {
    QX_ENTER(db, sql);
    // Rows of a statement run here are not handed out (the runtime passes no callback): a caller's
    // callback would get the engine's UTF-8 and run inside the engine's own call.
    if (callback || context) return qxCall.Return(zivov::detail::kErrArgRange);
    return qxCall.Return(zivov::detail::Exec(db, sql));
}

int qxSqlGetError(int db, char* buffer, int size) {
    QX_ENTER(db, size);
    return qxCall.Return(zivov::detail::GetError(db, buffer, size));
}

int qxSqlPrepare(int db, const char* sql) {
    QX_ENTER(db, sql);
    return qxCall.Return(zivov::detail::Prepare(db, sql));
}

int qxSqlFinalize(int statement) {
    QX_ENTER(statement);
    return qxCall.Return(zivov::detail::FinalizeStatement(statement));
}

int qxSqlBindText(int statement, int index, const char* text) {
    QX_ENTER(statement, index, text);
    return qxCall.Return(zivov::detail::BindText(statement, index, text));
}

int qxSqlReset(int statement) {
    QX_ENTER(statement);
    return qxCall.Return(zivov::detail::ResetStatement(statement));
}

int qxSqlStep(int statement) {
    QX_ENTER(statement);
    return qxCall.Return(zivov::detail::Step(statement));
}

int qxSqlColumnText(int statement, int column, char* buffer, int size) {
    QX_ENTER(statement, column, size);
    if (buffer && size > 0) buffer[0] = '\0';
    return qxCall.Return(zivov::detail::ColumnText(statement, column, buffer, size));
}

int qxSqlColumnCount(int statement) {
    QX_ENTER(statement);
    return qxCall.Return(zivov::detail::ColumnCount(statement));
}

} // extern "C"
