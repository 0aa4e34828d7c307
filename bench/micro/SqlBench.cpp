// The SQL database through the platform's calls, as a script's SQLite and SQLiteCommand reach it:
// 100 000 rows inserted in one transaction with a prepared statement and bound parameters, and
// lookups through an index (bind a random key, step to its row, read a column, reset), each a
// transaction of its own or all in one.
#include "platform/emulator.h"
#include "zivov.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kRows = 100'000;

std::string Key(int64_t i) {
    char key[32];
    std::snprintf(key, sizeof key, "IT%08lld", static_cast<long long>(i));
    return key;
}

zivov::Config BigDrive() {
    zivov::Config config;
    config.driveSizes[2] = 1ull << 30;
    return config;
}

zivov::TempTerminal& Terminal() {
    static zivov::TempTerminal t{BigDrive()};
    zivov::SetCallLog(false);
    return t;
}

// Inserts the rows (keys in a shuffled order) in one transaction; false when anything failed.
bool Fill(int db) {
    if (qxSqlExec(db, "CREATE TABLE items(code TEXT, name TEXT, qty INTEGER)", nullptr, nullptr) != 0 ||
        qxSqlExec(db, "BEGIN", nullptr, nullptr) != 0)
        return false;
    int insert = qxSqlPrepare(db, "INSERT INTO items VALUES(?, ?, ?)");
    if (insert <= 0) return false;
    for (int64_t i = 0; i < kRows; ++i) {
        int64_t k = (i * 7919) % kRows;
        std::string name = "Item number " + std::to_string(k);
        std::string qty = std::to_string(k % 37);
        if (qxSqlBindText(insert, 1, Key(k).c_str()) != 0 || qxSqlBindText(insert, 2, name.c_str()) != 0 ||
            qxSqlBindText(insert, 3, qty.c_str()) != 0 || qxSqlStep(insert) != 0 || qxSqlReset(insert) != 0)
            return false;
    }
    qxSqlFinalize(insert);
    return qxSqlExec(db, "COMMIT", nullptr, nullptr) == 0;
}

void BM_SqlInsert100k(benchmark::State& state) {
    Terminal();
    int round = 0;
    for (auto _ : state) {
        std::string name = "2:INSERT" + std::to_string(round++) + ".DB";
        int db = qxSqlOpen(name.c_str());
        if (db <= 0 || !Fill(db)) state.SkipWithError("insert failed");
        qxSqlClose(db);
        state.PauseTiming();
        qxFileDelete(name.c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqlInsert100k)->Unit(benchmark::kMillisecond);

int LookupDatabase() {
    static int db = [] {
        int handle = qxSqlOpen("2:LOOKUP.DB");
        if (handle > 0 && (!Fill(handle) || qxSqlExec(handle, "CREATE INDEX items_code ON items(code)",
                                                       nullptr, nullptr) != 0))
            return 0;
        return handle;
    }();
    return db;
}

// state.range(0): 1 when the lookups run inside one read transaction, 0 when each statement is a
// transaction of its own (what a script gets unless it says BEGIN), which locks the file and checks
// that no one changed it every time.
void BM_SqlIndexedLookup(benchmark::State& state) {
    Terminal();
    int db = LookupDatabase();
    if (db <= 0) {
        state.SkipWithError("no database");
        return;
    }
    bool inTransaction = state.range(0) != 0;
    if (inTransaction) qxSqlExec(db, "BEGIN", nullptr, nullptr);
    int find = qxSqlPrepare(db, "SELECT name, qty FROM items WHERE code = ?");
    char text[64];
    uint64_t k = 12345;
    for (auto _ : state) {
        k = (k * 6364136223846793005ull + 1442695040888963407ull);
        std::string key = Key(static_cast<int64_t>((k >> 33) % kRows));
        qxSqlBindText(find, 1, key.c_str());
        if (qxSqlStep(find) != 1) state.SkipWithError("key not found");
        qxSqlColumnText(find, 0, text, sizeof text);
        benchmark::DoNotOptimize(text);
        qxSqlReset(find);
    }
    qxSqlFinalize(find);
    if (inTransaction) qxSqlExec(db, "COMMIT", nullptr, nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqlIndexedLookup)->Arg(0)->Arg(1);

} // namespace
