// SQLite: the script's SQL databases. A database number (1 to 7) stands for a database the platform
// opened; the engine and its files are the platform's. Nothing here reports an error: platform
// failures are a False result, and a number that names no open database raises -1.
#include "files/SqlHandles.h"

#include "vm/ClassBinding.h"
#include "zivov.h"

namespace {

constexpr int kMessageBytes = 8192;

int gDatabases[kSqlDatabases];

// The database number of argument i: its table slot, or -1 (raised) when it names no open database.
int OpenDatabaseSlot(ArgReader& args, int i, int* slot) {
    int32_t number = 0;
    if (int code = args.Int(i, &number); code != 0) return code;
    if (SqlDatabaseHandle(number) == 0) return -1;
    *slot = number - 1;
    return 0;
}

int Open(MemberCall& call) {
    auto path = call.TryText(0);
    if (!path) return path.Failure();
    int slot = 0;
    while (slot < kSqlDatabases && gDatabases[slot] != 0)
        ++slot;
    if (slot == kSqlDatabases) return -1;
    int handle = qxSqlOpen(path->data());
    if (handle <= 0) return 0;
    gDatabases[slot] = handle;
    return ValueSetInt(call.Result(), slot + 1);
}

int Close(MemberCall& call) {
    ArgReader args(call);
    int slot = 0;
    if (int code = OpenDatabaseSlot(args, 0, &slot); code != 0) return code;
    int handle = gDatabases[slot];
    SqlDropCommandsOf(handle);
    gDatabases[slot] = 0;
    if (qxSqlClose(handle) == 0) ValueSetTrue(call.Result());
    return 0;
}

int Execute(MemberCall& call) {
    ArgReader args(call);
    int slot = 0;
    if (int code = OpenDatabaseSlot(args, 0, &slot); code != 0) return code;
    auto sql = call.TryText(1);
    if (!sql) return sql.Failure();
    if (qxSqlExec(gDatabases[slot], sql->data(), nullptr, nullptr) == 0) ValueSetTrue(call.Result());
    return 0;
}

// The text comes back only when the platform's error call answers 0, that is while the database's
// last call succeeded; while an error is recorded the call answers its code and this gives False.
// GetErrorCode tells which error it was.
int GetErrorStr(MemberCall& call) {
    ArgReader args(call);
    int slot = 0;
    if (int code = OpenDatabaseSlot(args, 0, &slot); code != 0) return code;
    static char message[kMessageBytes];
    message[0] = '\0';
    if (qxSqlGetError(gDatabases[slot], message, kMessageBytes) != 0) return 0;
    return ValueSetString(call.Result(), message);
}

int GetErrorCode(MemberCall& call) {
    ArgReader args(call);
    int slot = 0;
    if (int code = OpenDatabaseSlot(args, 0, &slot); code != 0) return code;
    static char message[kMessageBytes];
    message[0] = '\0';
    int result = qxSqlGetError(gDatabases[slot], message, kMessageBytes);
    if (result >= 0) ValueSetInt(call.Result(), result);
    return 0;
}

constexpr Member kSqliteMethods[] = {
    Method(0, "Open", 1, Open)
        .Doc("file", "the database number 1-7, or False", "Opens (or creates) a database file on a drive."),
    Method(1, "Close", 1, Close).Doc("database", "True, or False when it failed", "Closes the database."),
    Method(2, "Execute", 2, Execute)
        .Doc("database, sql", "True, or False when it failed", "Runs SQL statements that give no rows."),
    Method(3, "GetErrorStr", 1, GetErrorStr)
        .Doc("database", "text, or False", "The database's message for its last failure."),
    Method(4, "GetErrorCode", 1, GetErrorCode)
        .Doc("database", "number, or False", "The database's code for its last failure."),
};

} // namespace

int SqlDatabaseHandle(int32_t number) {
    return number >= 1 && number <= kSqlDatabases ? gDatabases[number - 1] : 0;
}

void ResetSqlObjects() {
    for (int& handle : gDatabases) {
        if (handle == 0) continue;
        SqlDropCommandsOf(handle);
        (void)qxSqlClose(handle);
        handle = 0;
    }
}

// The tables start empty at every application start; a database left open by the previous run is
// closed first, so its file is not held for nothing.
extern const ClassBinding kSQLiteClass =
    BindClass(ClassOf::SQLite, {}, kSqliteMethods,
              {.unlistedProperties = Unlisted::Accepted, .lifecycle = {.start = ResetSqlObjects}});
