// The emulated terminal's whole-file, drive and archive calls: their answers, drive sizes, the memory
// card, and ZIP archives that other tools read and write. Archives are outside input: damaged and
// hostile ones must leave the drive as it was.
#include "TestFiles.h"
#include "storage/FileOps.h"
#include "platform/emulator.h"
#include "zivov.h"

#include <array>
#include <cstdlib>
#include <sys/resource.h>
#include <chrono>
#include <functional>
#include <tuple>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::WriteText;

std::pair<int, std::string> Tool(const fs::path& folder, std::vector<std::string> args) {
    auto run = testing_support::RunTool(args, folder);
    return {run.status, run.out};
}

// Every entry under a folder with its content ("dir" for folders).
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string key = entry.path().lexically_relative(root).string();
        entries[key] = entry.is_directory() ? "dir" : ReadText(entry.path().string());
    }
    return entries;
}

// A ZIP archive written byte by byte, so that a test can say anything in it: stored members, names as
// given, sizes as given.
class ZipWriter {
  public:
    void Add(const std::string& name, const std::string& data) { AddRaw(name, data, data.size()); }
    // `declared` is the size the headers claim.
    void AddRaw(const std::string& name, const std::string& data, uint32_t declared) {
        uint32_t crc = Crc(data);
        uint32_t offset = static_cast<uint32_t>(bytes_.size());
        Put32(bytes_, 0x04034b50), Put16(bytes_, 20), Put16(bytes_, 0), Put16(bytes_, 0), Put32(bytes_, 0);
        Put32(bytes_, crc), Put32(bytes_, declared), Put32(bytes_, declared);
        Put16(bytes_, static_cast<uint16_t>(name.size())), Put16(bytes_, 0);
        bytes_ += name + data;
        Put32(central_, 0x02014b50), Put16(central_, 20), Put16(central_, 20), Put16(central_, 0);
        Put16(central_, 0), Put32(central_, 0), Put32(central_, crc), Put32(central_, declared);
        Put32(central_, declared), Put16(central_, static_cast<uint16_t>(name.size())), Put16(central_, 0);
        Put16(central_, 0), Put16(central_, 0), Put16(central_, 0), Put32(central_, 0),
            Put32(central_, offset);
        central_ += name;
        ++count_;
    }
    std::string Bytes() const {
        std::string out = bytes_ + central_;
        Put32(out, 0x06054b50), Put16(out, 0), Put16(out, 0), Put16(out, count_), Put16(out, count_);
        Put32(out, static_cast<uint32_t>(central_.size())), Put32(out, static_cast<uint32_t>(bytes_.size()));
        Put16(out, 0);
        return out;
    }

  private:
    static void Put16(std::string& s, uint16_t v) { s += {static_cast<char>(v), static_cast<char>(v >> 8)}; }
    static void Put32(std::string& s, uint32_t v) {
        Put16(s, static_cast<uint16_t>(v)), Put16(s, static_cast<uint16_t>(v >> 16));
    }
    static uint32_t Crc(const std::string& data) {
        uint32_t crc = 0xFFFFFFFF;
        for (unsigned char c : data) {
            crc ^= c;
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
        return ~crc;
    }
    std::string bytes_, central_;
    uint16_t count_ = 0;
};

class FileSystemCallsTest : public ::testing::Test {
  protected:
    static zivov::Config WithCard() {
        zivov::Config config;
        config.cardDrive = 3;
        config.driveSizes[3] = 64 * 1024;
        return config;
    }
    void TearDown() override { zivov::Reset(); }
    fs::path Host(int drive, const std::string& name) const { return terminal.drive(drive) / name; }
    zivov::TempTerminal terminal{WithCard()};
};

TEST_F(FileSystemCallsTest, WholeFileCalls) {
    WriteText(Host(2, "a.txt").string(), "A");
    WriteText(Host(2, "b.txt").string(), "B");
    fs::create_directories(Host(2, "dir/inner"));
    int held = qxFileOpen("2:held.txt", "w");
    ASSERT_GT(held, 0);
    struct Case {
        const char* call;
        int result;
    };
    const std::vector<std::pair<std::string, std::function<int()>>> calls = {
        {"copy onto an existing file without overwrite", [] { return qxCopy("a.txt", "B.TXT", 0); }},
        {"copy with overwrite", [] { return qxCopy("a.txt", "1:c.txt", 1); }},
        {"copy a missing file", [] { return qxCopy("none", "1:x", 1); }},
        {"copy out of the drive", [] { return qxCopy("a.txt", "1:../x", 1); }},
        {"copy onto an open file", [] { return qxCopy("a.txt", "held.txt", 1); }},
        {"copy a folder", [] { return qxCopy("dir", "1:dir", 1); }},
        {"rename onto another file", [] { return qxRename("a.txt", "b.txt"); }},
        {"rename, case only", [] { return qxRename("a.txt", "A.TXT"); }},
        {"rename an open file", [] { return qxRename("held.txt", "h2.txt"); }},
        {"rename across drives", [] { return qxRename("1:c.txt", "2:c.txt"); }},
        {"remove an open file", [] { return qxRemove("held.txt"); }},
        {"remove a folder with something in it", [] { return qxRemove("dir"); }},
        {"remove an empty folder", [] { return qxRemove("dir/inner"); }},
        {"make a folder", [] { return qxCreateDirectory("1:new"); }},
        {"make it again", [] { return qxCreateDirectory("1:NEW"); }},
        {"make one in a missing folder", [] { return qxCreateDirectory("1:no/new"); }},
    };
    const int expected[] = {-11, 0, -10, -7, -12, -62, -11, 0, -12, 0, -12, -62, 0, 0, -11, -10};
    ASSERT_EQ(calls.size(), std::size(expected));
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].second(), expected[i]) << calls[i].first;
    qxFileClose(held);
    EXPECT_EQ(ReadText(Host(2, "A.TXT").string()), "A") << "renamed to the case it was given";
    EXPECT_EQ(ReadText(Host(2, "b.txt").string()), "B");
    EXPECT_EQ(ReadText(Host(2, "c.txt").string()), "A");
    EXPECT_FALSE(fs::exists(Host(1, "c.txt")));
    EXPECT_TRUE(fs::is_directory(Host(1, "new")));
}

TEST_F(FileSystemCallsTest, LineCounts) {
    const std::pair<std::string, int> cases[] = {{"", 0},     {"a", 1},    {"a\n", 1},
                                                 {"a\nb", 2}, {"\n\n", 2}, {"a\r\nb\r\n", 2}};
    for (const auto& [text, lines] : cases) {
        WriteText(Host(2, "l.txt").string(), text);
        EXPECT_EQ(qxCountLine("l.txt"), lines) << text;
    }
    EXPECT_EQ(qxCountLine("missing"), QX_ERR_FILE_NOT_EXIST);
}

TEST_F(FileSystemCallsTest, DrivesSizesAndTheCard) {
    WriteText(Host(3, "a").string(), std::string(4096, 'a'));
    QxDriveInfo info{};
    ASSERT_EQ(qxDriveInfo(3, &info), 0);
    EXPECT_EQ(info.totalSize, 64u * 1024);
    EXPECT_EQ(info.freeSize, 60u * 1024);
    EXPECT_EQ(info.fileCount, 1);
    ASSERT_EQ(qxDriveInfo(2, &info), 0);
    EXPECT_EQ(info.totalSize, zivov::kDefaultDriveSize);
    EXPECT_EQ(qxDriveInfo(4, &info), QX_ERR_FILE_DRIVENAME);

    // A write that does not fit is refused whole.
    int h = qxFileOpen("3:a", "a");
    ASSERT_GT(h, 0);
    std::string big(61 * 1024, 'b');
    EXPECT_EQ(qxFileWrite(h, big.data(), static_cast<int>(big.size())), QX_ERR_FILE_NOSPACE);
    EXPECT_EQ(qxFileWrite(h, big.data(), 1024), 1024);
    EXPECT_EQ(qxDriveFormat(3), QX_ERR_FILE_ALREADY_OPEN) << "a file is open on it";
    EXPECT_EQ(qxMount(3, 0), QX_ERR_FILE_ALREADY_OPEN);
    qxFileClose(h);
    EXPECT_EQ(fs::file_size(Host(3, "a")), 5120u);

    EXPECT_EQ(qxIsMount(1), 1);
    EXPECT_EQ(qxIsMount(3), 1);
    EXPECT_EQ(qxIsMount(7), QX_ERR_FILE_NOT_EXIST);
    EXPECT_EQ(qxMount(3, 0), 0);
    EXPECT_EQ(qxIsMount(3), 0);
    EXPECT_EQ(qxFileOpen("3:a", "r"), QX_ERR_FILE_DRIVENAME) << "unmounted";
    EXPECT_EQ(qxMount(3, 1), 0);
    zivov::SetCardInserted(false);
    EXPECT_EQ(qxIsMount(3), 0);
    EXPECT_EQ(qxMount(3, 1), QX_ERR_FILE_NOT_EXIST);
    zivov::SetCardInserted(true);
    EXPECT_EQ(qxIsMount(3), 1);
    EXPECT_EQ(qxDriveFormat(3), 0);
    EXPECT_TRUE(fs::is_empty(terminal.drive(3)));
    EXPECT_EQ(qxFlashROMDefrag(), 0);
}

// Taking the card out closes its files; the handles the application still holds must never reach the
// files that take their slots afterwards, whatever it does with them.
TEST_F(FileSystemCallsTest, HandlesOfARemovedCardStayDead) {
    WriteText(Host(2, "b.txt").string(), "bbbb");
    int stale = qxFileOpen("3:a.txt", "a");
    ASSERT_GT(stale, 0);
    zivov::SetCardInserted(false);
    int other = qxFileOpen("2:b.txt", "r+");
    ASSERT_GT(other, 0);
    EXPECT_NE(other, stale);
    char buffer[8] = {};
    EXPECT_EQ(qxFilePuts(stale, "XX"), QX_ERR_FILE_NOT_OPEN);
    EXPECT_EQ(qxFileWrite(stale, "XX", 2), QX_ERR_FILE_NOT_OPEN);
    EXPECT_EQ(qxFileRead(stale, buffer, 4), QX_ERR_FILE_NOT_OPEN);
    EXPECT_EQ(qxFileGets(stale, buffer, 4), QX_ERR_FILE_NOT_OPEN);
    EXPECT_EQ(qxFileSeek(stale, 0, 0), QX_ERR_FILE_NOT_OPEN);
    EXPECT_EQ(qxFileTell(stale), QX_ERR_FILE_NOT_OPEN);
    EXPECT_EQ(qxFileClose(stale), QX_ERR_FILE_NOT_OPEN);
    // The file that took the slot is untouched and still open under its own handle.
    EXPECT_EQ(qxFileRead(other, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "bbbb");
    EXPECT_EQ(qxFileClose(other), 0);
    EXPECT_EQ(ReadText(Host(2, "b.txt").string()), "bbbb");
    zivov::SetCardInserted(true);
    // A slot given up by its own close is reused as before; the handle still reads only its file.
    int again = qxFileOpen("2:b.txt", "r");
    ASSERT_GT(again, 0);
    EXPECT_EQ(qxFileClose(again), 0);
    EXPECT_EQ(qxFileClose(again), QX_ERR_FILE_NOT_OPEN);
}

// Names under the emulator's temporary prefix are its own: no listing shows them and the next start
// removes them, so an application may not make one (it would be told it succeeded, then lose it).
TEST_F(FileSystemCallsTest, TemporaryNamesAreNotTheApplications) {
    fs::create_directories(Host(2, "dir"));
    WriteText(Host(2, "b.txt").string(), "B");
    const std::vector<std::pair<std::string, std::function<int()>>> calls = {
        {"open", [] { return qxFileOpen("2:.~zivov-notes.txt", "w"); }},
        {"open in a folder", [] { return qxFileOpen("2:dir/.~zivov-notes.txt", "a"); }},
        {"through a folder", [] { return qxFileOpen("2:.~zivov-d/x.txt", "w"); }},
        {"make a folder", [] { return qxCreateDirectory("1:.~zivov-new"); }},
        {"copy to", [] { return qxCopy("2:b.txt", "1:.~zivov-x", 1); }},
        {"rename to", [] { return qxRename("2:b.txt", "2:.~zivov-b.txt"); }},
    };
    for (const auto& [what, call] : calls)
        EXPECT_EQ(call(), QX_ERR_FILE_FILENAME) << what;
    for (int drive : {1, 2})
        for (const auto& entry : fs::recursive_directory_iterator(terminal.drive(drive)))
            EXPECT_EQ(entry.path().filename().string().find(".~zivov-"), std::string::npos) << entry.path();
    // A work name handed out reaches its file, and only that one.
    char work[QX_WORK_NAME_SIZE];
    ASSERT_EQ(qxWorkFileName("2:dir/result.txt", work), 0);
    EXPECT_EQ(std::string(work).rfind("2:dir/.~zivov-", 0), 0u) << work;
    int h = qxFileOpen(work, "w");
    ASSERT_GT(h, 0);
    EXPECT_EQ(qxFilePuts(h, "made"), 4);
    EXPECT_EQ(qxFileClose(h), 0);
    EXPECT_EQ(qxCopy(work, "2:dir/result.txt", 1), 0);
    EXPECT_EQ(qxRemove(work), 0);
    EXPECT_EQ(ReadText(Host(2, "dir/result.txt").string()), "made");
    QxFileInfo info{};
    EXPECT_EQ(qxFileInfo("2:dir/*", &info), 0);
    EXPECT_STREQ(info.name, "result.txt");
    EXPECT_EQ(qxFileInfoNext(&info), QX_ERR_FILE_NOT_EXIST);
}

// Moving a folder to another drive brings its files along: they must fit there as a single file must.
TEST(DriveSpace, AFolderMovedToAnotherDriveMustFit) {
    zivov::Config config;
    config.driveSizes[1] = 512 * 1024;
    zivov::TempTerminal terminal{config};
    fs::create_directories(terminal.drive(2) / "big/inner");
    WriteText((terminal.drive(2) / "big/a.bin").string(), std::string(600 * 1024, 'a'));
    WriteText((terminal.drive(2) / "big/inner/b.bin").string(), std::string(400 * 1024, 'b'));
    EXPECT_EQ(qxRename("2:big/a.bin", "1:a.bin"), QX_ERR_FILE_NOSPACE);
    EXPECT_EQ(qxRename("2:big", "1:big"), QX_ERR_FILE_NOSPACE);
    EXPECT_TRUE(fs::exists(terminal.drive(2) / "big/inner/b.bin"));
    EXPECT_FALSE(fs::exists(terminal.drive(1) / "big"));
    EXPECT_EQ(qxRename("2:big/inner", "1:inner"), 0) << "what fits moves";
    EXPECT_EQ(fs::file_size(terminal.drive(1) / "inner/b.bin"), 400u * 1024);
    zivov::Reset();
}

// The services that write a whole file (a photo, a configuration) keep the rules of every other write:
// a file held open is not replaced under its holder, and what does not fit on the drive is refused.
TEST_F(FileSystemCallsTest, WholeFileWritesKeepTheFileRules) {
    WriteText(Host(2, "held.dat").string(), "A,1\n");
    int held = qxFileOpen("2:held.dat", "r");
    ASSERT_GT(held, 0);
    EXPECT_EQ(qxPhotoSave("2:held.dat", 1, 1, 1), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxSaveConfig("2:held.dat", 0), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxOcrSaveConfig("2:held.dat", 1), QX_ERR_FILE_ALREADY_OPEN);
    EXPECT_EQ(qxLoadConfig("2:held.dat"), QX_ERR_FILE_ALREADY_OPEN);
    qxFileClose(held);
    EXPECT_EQ(ReadText(Host(2, "held.dat").string()), "A,1\n");

    WriteText(Host(3, "fill").string(), std::string(64 * 1024 - 100, 'f')); // the card all but full
    WriteText(Host(3, "photo.bmp").string(), "old");
    EXPECT_EQ(qxPhotoSave("3:photo.bmp", 1, 1, 1), QX_ERR_FILE_NOSPACE);
    EXPECT_EQ(qxSaveConfig("3:settings.cfg", 0), QX_ERR_FILE_NOSPACE);
    EXPECT_EQ(ReadText(Host(3, "photo.bmp").string()), "old");
    EXPECT_FALSE(fs::exists(Host(3, "settings.cfg")));
    fs::remove(Host(3, "fill"));
    EXPECT_EQ(qxPhotoSave("3:photo.bmp", 1, 1, 1), 0);
    EXPECT_EQ(ReadText(Host(3, "photo.bmp").string()).substr(0, 2), "BM");
}

double SecondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A pattern of many '*' against a long name: the match takes time in proportion to the two lengths at
// worst (a search that tried every way to split the name took seconds, then minutes). The ceiling is
// far above what the match takes, for a loaded machine.
TEST_F(FileSystemCallsTest, WildcardSearchesTakeLittleTimeWhateverThePattern) {
    WriteText(Host(2, std::string(200, 'a')).string(), "x");
    WriteText(Host(2, std::string(199, 'a') + "b").string(), "x");
    QxFileInfo info{};
    int first = 0, second = 0;
    double seconds = SecondsOf([&] {
        first = qxFileInfo("2:*a*a*a*a*a*a*a*a*b", &info);
        second = qxFileInfoNext(&info);
    });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(std::string(info.name), std::string(199, 'a') + "b");
    EXPECT_EQ(second, QX_ERR_FILE_NOT_EXIST);
    EXPECT_LT(seconds, 2.0);
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"*.*", "any", true},       {"A?C", "abc", true},  {"*b", "ab", true},  {"*b", "ba", false},
        {"a*b*c", "aXbYc", true},   {"a*b*c", "acb", false}, {"?", "", false},   {"*", "", true},
        {"\x82\xa0?", "\x82\xa0\x82\xa2", true}, {"?", "\x82\xa0", true}, {"??", "\x82\xa0", false},
    };
    for (const auto& [pattern, name, matches] : cases)
        EXPECT_EQ(zivov::detail::PatternMatches(pattern, name), matches) << pattern << " " << name;
}

// Processor time of the process (user and system), which a loaded machine inflates far less than the
// wall clock.
double CpuSecondsOf(const std::function<void()>& work) {
    auto cpu = [] {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    };
    double start = cpu();
    work();
    return cpu() - start;
}

// Many files in one folder: finding a name costs the same however full the folder is, so making files
// one by one and unpacking an archive of many members take time in proportion to their number (8000
// took 25 s each when every name was looked up by listing the folder). Measured on a memory file
// system, as those figures were: what a disk's file system spends making a file is not the emulator's.
TEST(ManyFiles, CreatingAndUnpackingGrowInProportion) {
    std::error_code ec;
    if (!fs::is_directory("/dev/shm", ec) || access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
    const char* before = std::getenv("TMPDIR");
    std::string saved = before ? before : "";
    setenv("TMPDIR", "/dev/shm", 1);
    zivov::Config config;
    config.driveSizes[2] = 256u << 20;
    zivov::TempTerminal terminal{config};
    if (before)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    constexpr int kFiles = 8000;
    ASSERT_EQ(qxCreateDirectory("2:many"), 0);
    double creating = CpuSecondsOf([] {
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "2:many/F" + std::to_string(i) + ".TXT";
            int h = qxFileOpen(name.c_str(), "w");
            ASSERT_GT(h, 0) << name;
            ASSERT_EQ(qxFileClose(h), 0);
        }
    });
    EXPECT_LT(creating, 6.0);
    int h = qxFileOpen("2:MANY/f1234.txt", "r");
    EXPECT_GT(h, 0) << "found whatever the case";
    qxFileClose(h);

    ZipWriter archive;
    for (int i = 0; i < kFiles; ++i)
        archive.Add("m" + std::to_string(i) + ".txt", "x");
    fs::create_directories(terminal.drive(2) / "unpack");
    WriteText((terminal.drive(2) / "unpack" / "a.zip").string(), archive.Bytes());
    char folder[QX_ARCHIVE_RESULT_SIZE];
    int unpacked = -1;
    double unpacking = CpuSecondsOf([&] { unpacked = qxUncompress(1, "2:unpack/a.zip", folder, 0); });
    EXPECT_EQ(unpacked, 0);
    EXPECT_LT(unpacking, 6.0);
    EXPECT_EQ(std::distance(fs::directory_iterator(terminal.drive(2) / "unpack"), fs::directory_iterator()),
              kFiles + 1);
    zivov::Reset();
}

// The index of a folder's names learns of every change, also those a forked child makes (and looks up)
// while the parent goes on: a name in another case still finds the file the child made.
TEST_F(FileSystemCallsTest, NamesMadeByAForkedChildAreFoundInAnyCase) {
    ASSERT_EQ(qxFileOpen("2:nothing-yet", "r"), QX_ERR_FILE_NOT_EXIST); // the folder is indexed now
    pid_t child = fork();
    if (child == 0) {
        int h = qxFileOpen("2:Made.TXT", "w");
        int again = qxFileOpen("2:other.txt", "w"); // a lookup in the child after its change
        _exit(h > 0 && again > 0 ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int h = qxFileOpen("2:made.txt", "r");
    EXPECT_GT(h, 0) << "the child's file, in another case";
    qxFileClose(h);
    EXPECT_FALSE(fs::exists(Host(2, "made.txt")));
}

TEST(DriveSizeOption, Forms) {
    const std::pair<const char*, uint64_t> good[] = {
        {"2=64M", 64ull << 20}, {"3=512k", 512 * 1024}, {"1=1000", 1000}, {"5=1G", 1ull << 30}};
    for (const auto& [text, bytes] : good) {
        int drive = 0;
        uint64_t size = 0;
        EXPECT_TRUE(zivov::ParseDriveSize(text, &drive, &size)) << text;
        EXPECT_EQ(size, bytes) << text;
        EXPECT_EQ(drive, text[0] - '0');
    }
    for (const char* bad : {"2=", "=64M", "2=0", "2=4G", "2=-1", "2=1T", "22=1M", "2:64M", "2=1.5M"}) {
        int drive = 0;
        uint64_t size = 0;
        EXPECT_FALSE(zivov::ParseDriveSize(bad, &drive, &size)) << bad;
    }
}

TEST_F(FileSystemCallsTest, ArchivesOpenWithUnzipAndThePassword) {
    fs::create_directories(Host(2, "data/sub"));
    WriteText(Host(2, "data/a.txt").string(), "alpha\n");
    WriteText(Host(2, "data/sub/b.txt").string(), std::string(5000, 'b'));
    WriteText(Host(2, "c.csv").string(), "1,2\n");
    ASSERT_EQ(qxCompress(1, "data", "1:plain.zip", 0), 0);
    ASSERT_EQ(qxCompress(1, "2:*.CSV", "1:csv.zip", 0), 0);
    EXPECT_EQ(qxCompress(1, "data", "1:plain.zip", 0), QX_ERR_FILE_ALREADY_EXIST);
    EXPECT_EQ(qxCompress(1, "nothing*", "1:none.zip", 0), QX_ERR_FILE_NOT_EXIST);
    const char password[] = "pass word";
    ASSERT_EQ(qxHandySetParameter(QX_PARAM_ZIP_PASSWORD, password), 0);
    ASSERT_EQ(qxCompress(1, "data", "1:secret.zip", 0), 0);

    fs::path drive1 = terminal.drive(1);
    EXPECT_EQ(Tool(drive1, {"unzip", "-p", "plain.zip", "data/a.txt"}),
              std::make_pair(0, std::string("alpha\n")));
    EXPECT_EQ(Tool(drive1, {"unzip", "-p", "plain.zip", "data/sub/b.txt"}).second, std::string(5000, 'b'));
    EXPECT_EQ(Tool(drive1, {"unzip", "-p", "csv.zip", "c.csv"}).second, "1,2\n");
    EXPECT_EQ(Tool(drive1, {"unzip", "-t", "-P", password, "secret.zip"}).first, 0);
    EXPECT_EQ(Tool(drive1, {"unzip", "-p", "-P", password, "secret.zip", "data/a.txt"}).second, "alpha\n");
    EXPECT_NE(Tool(drive1, {"unzip", "-p", "-P", "wrong", "secret.zip", "data/a.txt"}).second, "alpha\n");
    EXPECT_NE(Tool(drive1, {"unzip", "-t", "-P", "", "secret.zip"}).first, 0) << "not without the password";
    for (const zivov::Call& call : zivov::CallLog())
        EXPECT_EQ(call.Text().find(password), std::string::npos) << call.Text();
}

TEST_F(FileSystemCallsTest, ArchivesMadeByZipExpand) {
    fs::path work = terminal.root() / "work";
    fs::create_directories(work / "docs");
    WriteText((work / "docs/one.txt").string(), "one\n");
    WriteText((work / "top.txt").string(), std::string(3000, 't'));
    ASSERT_EQ(Tool(work, {"zip", "-q", "-r", "made.zip", "docs", "top.txt"}).first, 0);
    ASSERT_EQ(Tool(work, {"zip", "-q", "-P", "pw", "locked.zip", "top.txt"}).first, 0);
    fs::create_directories(Host(2, "in"));
    fs::copy_file(work / "made.zip", Host(2, "in/made.zip"));
    fs::copy_file(work / "locked.zip", Host(2, "locked.zip"));
    char folder[QX_ARCHIVE_RESULT_SIZE];
    ASSERT_EQ(qxUncompress(1, "2:in/made.zip", folder, 0), 0);
    EXPECT_STREQ(folder, "2:in");
    EXPECT_EQ(ReadText(Host(2, "in/docs/one.txt").string()), "one\n");
    EXPECT_EQ(ReadText(Host(2, "in/top.txt").string()), std::string(3000, 't'));
    EXPECT_EQ(qxUncompress(1, "2:in/made.zip", folder, 0), QX_ERR_FILE_ALREADY_EXIST);
    WriteText(Host(2, "in/top.txt").string(), "changed");
    EXPECT_EQ(qxUncompress(1, "2:in/made.zip", folder, 1), 0) << "overwrite";
    EXPECT_EQ(ReadText(Host(2, "in/top.txt").string()), std::string(3000, 't'));

    EXPECT_EQ(qxUncompress(1, "locked.zip", folder, 0), QX_ERR_FILE_FORMAT) << "no password set";
    ASSERT_EQ(qxHandySetParameter(QX_PARAM_ZIP_PASSWORD, "wrong"), 0);
    EXPECT_EQ(qxUncompress(1, "locked.zip", folder, 0), QX_ERR_FILE_FORMAT);
    EXPECT_FALSE(fs::exists(Host(2, "top.txt")));
    ASSERT_EQ(qxHandySetParameter(QX_PARAM_ZIP_PASSWORD, "pw"), 0);
    EXPECT_EQ(qxUncompress(1, "locked.zip", folder, 0), 0);
    EXPECT_EQ(ReadText(Host(2, "top.txt").string()), std::string(3000, 't'));
}

// Each archive is put on drive 3 (64 KiB) as "3:in/x.zip" beside a file of its own; expanding it must
// fail with the given code and change nothing in the whole terminal.
TEST_F(FileSystemCallsTest, DamagedAndHostileArchivesExpandNothing) {
    auto archive = [](std::initializer_list<std::pair<std::string, std::string>> members) {
        ZipWriter zip;
        for (const auto& [name, data] : members)
            zip.Add(name, data);
        return zip.Bytes();
    };
    ZipWriter lying;
    lying.Add("fine.txt", "fine");
    lying.AddRaw("liar.txt", std::string(2000, 'x'), 10); // claims 10 bytes
    std::string good = archive({{"ok.txt", "ok"}});
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    const Case cases[] = {
        {"parent folder", archive({{"fine.txt", "fine"}, {"../x", "escape"}}), QX_ERR_FILE_FILENAME},
        {"deeper parent folder", archive({{"a/../../x", "escape"}}), QX_ERR_FILE_FILENAME},
        {"absolute name", archive({{"/tmp/x", "escape"}}), QX_ERR_FILE_FILENAME},
        {"backslash absolute", archive({{"\\x", "escape"}}), QX_ERR_FILE_FILENAME},
        {"drive letter", archive({{"1:x", "escape"}}), QX_ERR_FILE_FILENAME},
        {"through the link", archive({{"link/x", "escape"}}), QX_ERR_FILE_FILENAME},
        {"control character", archive({{"a\x01.txt", "x"}}), QX_ERR_FILE_FILENAME},
        {"the emulator's temporary name", archive({{".~zivov-notes.txt", "gone at the next start"}}),
         QX_ERR_FILE_FILENAME},
        {"a folder of that name", archive({{"d/.~zivov-x/a.txt", "x"}}), QX_ERR_FILE_FILENAME},
        {"one file twice", archive({{"a.txt", "1"}, {"A.TXT", "2"}}), QX_ERR_FILE_ALREADY_EXIST},
        {"a file where a folder goes", archive({{"d", "file"}, {"d/e", "x"}}), -62},
        {"larger than the drive", archive({{"fine.txt", "fine"}, {"big.bin", std::string(100 * 1024, 'z')}}),
         QX_ERR_FILE_NOSPACE},
        {"a size that lies", lying.Bytes(), QX_ERR_FILE_FORMAT},
        {"cut short", good.substr(0, good.size() - 10), QX_ERR_FILE_FORMAT},
        {"not an archive", "just some text", QX_ERR_FILE_FORMAT},
        {"damaged data",
         [&] {
             std::string bytes = archive({{"ok.txt", "okokok"}});
             bytes[30 + 6] = 'X'; // inside the member's data: the checksum no longer matches
             return bytes;
         }(),
         QX_ERR_FILE_FORMAT},
    };
    fs::create_directories(Host(3, "in"));
    fs::create_directories(terminal.root() / "outside");
    fs::create_directory_symlink(terminal.root() / "outside", Host(3, "in/link"));
    WriteText(Host(3, "in/keep.txt").string(), "keep");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(Host(3, "in/x.zip").string(), c.bytes);
        auto before = Snapshot(terminal.root());
        char folder[QX_ARCHIVE_RESULT_SIZE] = "unchanged";
        EXPECT_EQ(qxUncompress(1, "3:in/x.zip", folder, 1), c.code);
        EXPECT_EQ(Snapshot(terminal.root()), before);
    }
    WriteText(Host(3, "in/x.zip").string(), good);
    char folder[QX_ARCHIVE_RESULT_SIZE];
    EXPECT_EQ(qxUncompress(1, "3:in/x.zip", folder, 1), 0) << "the same place takes a sound archive";
    EXPECT_EQ(ReadText(Host(3, "in/ok.txt").string()), "ok");
}

} // namespace

namespace {

// Archives from Japanese systems name their members in code page 932, without the UTF-8 mark; a
// second byte 0x5C there is part of a character, not a separator.
TEST_F(FileSystemCallsTest, MemberNamesInTheTerminalsCodePage) {
    ZipWriter zip;
    zip.Add("\x83\x5c/", "");                       // the folder "ソ"
    zip.Add("\x83\x5c/\x83\x65\x83\x5c.txt", "jp"); // "ソ/テソ.txt"
    zip.Add("\x83\x5c", "file"); // a file named "ソ" beside... refused: the folder has that name
    WriteText(Host(2, "jp.zip").string(), zip.Bytes());
    char folder[QX_ARCHIVE_RESULT_SIZE];
    EXPECT_EQ(qxUncompress(1, "jp.zip", folder, 1), -62) << "a file and a folder of one name";
    EXPECT_FALSE(fs::exists(Host(2, "ソ")));

    ZipWriter good;
    good.Add("\x83\x5c/", "");
    good.Add("\x83\x5c/\x83\x65\x83\x5c.txt", "jp");
    good.Add("\x83\x65.txt", "te");
    WriteText(Host(2, "jp.zip").string(), good.Bytes());
    ASSERT_EQ(qxUncompress(1, "jp.zip", folder, 1), 0);
    EXPECT_EQ(ReadText(Host(2, "ソ/テソ.txt").string()), "jp");
    EXPECT_EQ(ReadText(Host(2, "テ.txt").string()), "te");
}

} // namespace
