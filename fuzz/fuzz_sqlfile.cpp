// Arbitrary bytes as a database file on an emulated drive, opened and read through the platform's SQL
// calls: a damaged or hostile file may be refused or give errors, but the terminal must not crash, and
// nothing may appear outside the drive.
#include "platform/emulator.h"
#include "zivov.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

zivov::TempTerminal* Terminal() {
    static zivov::TempTerminal* terminal = [] {
        zivov::Config config;
        config.driveSizes[2] = 4 << 20;
        auto* t = new zivov::TempTerminal(config);
        zivov::SetCallLog(false);
        return t;
    }();
    return terminal;
}

void CheckNothingEscaped(const zivov::TempTerminal& t) {
    for (const auto& entry : fs::directory_iterator(t.root()))
        if (entry.path().filename() != "terminal") std::abort();
    if (!fs::is_empty(t.drive(1))) std::abort();
}

// Steps through a statement's rows (at most `limit`), reading every column.
void ReadRows(int db, const std::string& sql, int limit, std::vector<std::string>* firstColumn = nullptr) {
    int statement = qxSqlPrepare(db, sql.c_str());
    if (statement <= 0) return;
    static char text[8192];
    int columns = qxSqlColumnCount(statement);
    for (int row = 0; row < limit && qxSqlStep(statement) == 1; ++row) {
        for (int c = 0; c < columns; ++c) {
            text[0] = '\0';
            qxSqlColumnText(statement, c, text, sizeof text);
            if (c == 0 && firstColumn) firstColumn->push_back(text);
        }
    }
    qxSqlFinalize(statement);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zivov::TempTerminal& t = *Terminal();
    std::error_code ec;
    fs::remove_all(t.drive(2), ec);
    fs::create_directories(t.drive(2));
    {
        std::ofstream out(t.drive(2) / "FUZZ.DB", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    int db = qxSqlOpen("2:FUZZ.DB");
    if (db > 0) {
        char message[256];
        ReadRows(db, "PRAGMA integrity_check", 20);
        std::vector<std::string> tables;
        ReadRows(db, "SELECT name FROM sqlite_schema WHERE type = 'table'", 8, &tables);
        for (const std::string& table : tables) {
            std::string quoted = "\"";
            for (char c : table)
                quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            quoted += "\"";
            ReadRows(db, "SELECT * FROM " + quoted + " LIMIT 50", 50);
            (void)qxSqlExec(db, ("DELETE FROM " + quoted + " WHERE rowid % 2 = 0").c_str(), nullptr, nullptr);
        }
        (void)qxSqlExec(db, "PRAGMA user_version = 7", nullptr, nullptr);
        (void)qxSqlGetError(db, message, sizeof message);
        qxSqlClose(db);
    }
    CheckNothingEscaped(t);
    return 0;
}
