// The handle tables that SQLite and SQLiteCommand share: the script names databases 1 to 7 and
// commands 1 to 28, each entry holding the platform's handles (0: free).
#pragma once
#include <cstdint>

constexpr int kSqlDatabases = 7;
constexpr int kSqlCommands = 28;

struct SqlCommandEntry {
    int statement; // 0: no statement prepared
    int database;  // the platform's database handle; 0: the entry is free
};

// The platform handle of an open database number, or 0 (out of range, or free).
int SqlDatabaseHandle(int32_t number);
// The entry of a command number in use, or null (out of range, or free).
SqlCommandEntry* SqlCommand(int32_t number);
// Finalises and frees every command created on a database handle.
void SqlDropCommandsOf(int database);
// Closes every database (and so every command): the tables start empty at each application start.
void ResetSqlObjects();
