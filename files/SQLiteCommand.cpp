// SQLiteCommand: statements on the script's SQL databases. A command number (1 to 28) is created on
// an open database, then takes one statement at a time (SetCommandText), its parameters (SetParam,
// from 0), and runs it (ExecuteNonQuery) or reads its rows (Read, Value, ValueCount). Nothing here
// reports an error: platform failures are a False result; a number that names no command, a command
// without a statement where one is needed, and a negative index raise -1.
#include "files/SqlHandles.h"

#include "vm/ClassBinding.h"
#include "zivov.h"

namespace {

constexpr int kColumnBytes = 8192;

SqlCommandEntry gCommands[kSqlCommands];

enum class Needs { Command, Statement };

// The command of argument i; -1 (raised) when it is out of range or free, or, where a statement is
// needed, when none is prepared.
int CommandOf(ArgReader& args, int i, Needs needs, SqlCommandEntry** out) {
    int32_t number = 0;
    if (int code = args.Int(i, &number); code != 0) return code;
    SqlCommandEntry* command = SqlCommand(number);
    if (!command || (needs == Needs::Statement && command->statement == 0)) return -1;
    *out = command;
    return 0;
}

// A parameter or column index: negative ones raise -1.
int IndexOf(ArgReader& args, int i, int32_t* out) {
    if (int code = args.Int(i, out); code != 0) return code;
    return *out < 0 ? -1 : 0;
}

void SetBool(MemberCall& call, bool ok) {
    if (ok) ValueSetTrue(call.Result());
}

int Create(MemberCall& call) {
    auto number = call.TryInt(0);
    if (!number) return number.Failure();
    int database = SqlDatabaseHandle(*number);
    if (database == 0) return -1;
    for (int i = 0; i < kSqlCommands; ++i) {
        if (gCommands[i].database != 0) continue;
        gCommands[i] = SqlCommandEntry{0, database};
        return ValueSetInt(call.Result(), i + 1);
    }
    return -1;
}

int Delete(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    if (int code = CommandOf(args, 0, Needs::Command, &command); code != 0) return code;
    int result = command->statement != 0 ? qxSqlFinalize(command->statement) : 0;
    *command = SqlCommandEntry{};
    SetBool(call, result == 0);
    return 0;
}

int SetCommandText(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    if (int code = CommandOf(args, 0, Needs::Command, &command); code != 0) return code;
    auto sql = call.TryText(1);
    if (!sql) return sql.Failure();
    if (command->statement != 0) {
        (void)qxSqlFinalize(command->statement);
        command->statement = 0;
    }
    int statement = qxSqlPrepare(command->database, sql->data());
    if (statement > 0) command->statement = statement;
    SetBool(call, statement > 0);
    return 0;
}

int ExecuteNonQuery(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    if (int code = CommandOf(args, 0, Needs::Statement, &command); code != 0) return code;
    int step = qxSqlStep(command->statement);
    SetBool(call, step == 0 || step == 1);
    return 0;
}

// Only checks: the rows are read by Read.
int ExecuteReader(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    if (int code = CommandOf(args, 0, Needs::Statement, &command); code != 0) return code;
    ValueSetTrue(call.Result());
    return 0;
}

// The value is bound as its text, so the number 12.5 binds "12.5". The platform counts from 1.
int SetParam(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    int32_t index = 0;
    if (int code = CommandOf(args, 0, Needs::Statement, &command); code != 0) return code;
    if (int code = IndexOf(args, 1, &index); code != 0) return code;
    auto text = call.TryText(2);
    if (!text) return text.Failure();
    SetBool(call, qxSqlBindText(command->statement, index + 1, text->data()) == 0);
    return 0;
}

int ResetParam(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    if (int code = CommandOf(args, 0, Needs::Statement, &command); code != 0) return code;
    SetBool(call, qxSqlReset(command->statement) == 0);
    return 0;
}

// 1 while there is a row, 0 once there are no more (a number, not False), False on a failure.
int Read(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    if (int code = CommandOf(args, 0, Needs::Statement, &command); code != 0) return code;
    int step = qxSqlStep(command->statement);
    if (step == 0 || step == 1) ValueSetInt(call.Result(), step);
    return 0;
}

int ValueMethod(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    int32_t column = 0;
    if (int code = CommandOf(args, 0, Needs::Statement, &command); code != 0) return code;
    if (int code = IndexOf(args, 1, &column); code != 0) return code;
    static char text[kColumnBytes];
    text[0] = '\0';
    (void)qxSqlColumnText(command->statement, column, text, kColumnBytes);
    text[kColumnBytes - 1] = '\0';
    return ValueSetString(call.Result(), text);
}

int ValueCount(MemberCall& call) {
    ArgReader args(call);
    SqlCommandEntry* command = nullptr;
    if (int code = CommandOf(args, 0, Needs::Statement, &command); code != 0) return code;
    int count = qxSqlColumnCount(command->statement);
    if (count >= 0) ValueSetInt(call.Result(), count);
    return 0;
}

constexpr Member kSqliteCommandMethods[] = {
    Method(0, "Create", 1, Create)
        .Doc("database", "the command number 1-28", "Creates a command on the open database."),
    Method(1, "Delete", 1, Delete).Doc("command", "True, or False when it failed", "Deletes the command."),
    Method(2, "SetCommandText", 2, SetCommandText)
        .Doc("command, sql", "True, or False when it failed",
             "Prepares one SQL statement; \"?\" marks its parameters."),
    Method(3, "ExecuteNonQuery", 1, ExecuteNonQuery)
        .Doc("command", "True, or False when it failed",
             "Runs the statement once, for statements that give no rows."),
    Method(4, "ExecuteReader", 1, ExecuteReader).Doc("command", "True", "Readies the statement for Read."),
    Method(5, "SetParam", 3, SetParam)
        .Doc("command, index, value", "True, or False when it failed",
             "Binds parameter index (from 0) to the value."),
    Method(6, "ResetParam", 1, ResetParam)
        .Doc("command", "True, or False when it failed",
             "Clears the bound parameters and starts the statement over."),
    Method(7, "Read", 1, Read)
        .Doc("command", "1 when a row is there, 0 when no more, else False",
             "Steps to the next row of the result."),
    Method(8, "Value", 2, ValueMethod)
        .Doc("command, column", "text", "Column number column (from 0) of the current row."),
    Method(9, "ValueCount", 1, ValueCount)
        .Doc("command", "number, or False", "How many columns the current row has."),
};

} // namespace

SqlCommandEntry* SqlCommand(int32_t number) {
    if (number < 1 || number > kSqlCommands || gCommands[number - 1].database == 0) return nullptr;
    return &gCommands[number - 1];
}

void SqlDropCommandsOf(int database) {
    for (SqlCommandEntry& command : gCommands) {
        if (command.database != database) continue;
        if (command.statement != 0) (void)qxSqlFinalize(command.statement);
        command = SqlCommandEntry{};
    }
}

extern const ClassBinding kSQLiteCommandClass =
    BindClass(ClassOf::SQLiteCommand, {}, kSqliteCommandMethods, {.unlistedProperties = Unlisted::Accepted});
