// vozur-docgen: writes the references that are generated from the tables (the assembler's language,
// docs/assembler.md, and the class reference, docs/classes/), or checks that the committed ones still
// match them (the test suite runs the check).
#include "DocGen.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: vozur-docgen [--check] [--assembler FILE.md] [--classes DIR]\n"
    "       vozur-docgen [--check] FILE.md\n"
    "Writes the references generated from the tables: the assembler's language (--assembler, or a lone\n"
    "FILE.md) and the class reference, one page per class or family and an index README.md (--classes).\n"
    "  --check     write nothing: exit 1 when a file differs from what would be written, or DIR holds a\n"
    "              page no class gives\n"
    "  --figures   print the number of pages and members, and members without a description\n"
    "  -h, --help  print this text\n"
    "Exit status: 0 done (or up to date), 1 out of date or not written, 2 bad usage.\n";

// A missing or unreadable file gives an empty string, so a check against an absent page reports it
// as out of date rather than failing differently.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream state is tested only after close, so an error while flushing the last buffered bytes
// also counts as a failed write.
bool WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (out) return true;
    std::fprintf(stderr, "vozur-docgen: cannot write %s\n", path.c_str());
    return false;
}

const char* kRegenerate = "run 'cmake --build build --target docs' and commit the result";

bool Assembler(const fs::path& path, bool check) {
    std::string text;
    // When the generator finds a table entry it has no words for, nothing is written or compared.
    if (!docgen::AssemblerReference(text)) return false;
    if (!check) return WriteFile(path, text);
    if (ReadFile(path) == text) return true;
    std::fprintf(stderr, "%s does not match the opcode, built-in and error tables: %s\n", path.c_str(),
                 kRegenerate);
    return false;
}

bool Classes(const fs::path& dir, bool check, bool figuresWanted) {
    std::vector<docgen::Page> pages;
    docgen::ClassReferenceFigures figures;
    bool generated = docgen::ClassReference(pages, figures);
    // The figures are printed before the generator's result is looked at, so `--figures` still
    // counts the undescribed members when those faults make generation fail.
    if (figuresWanted)
        std::printf("%d pages, %d members, %d built members without a description, %d members not built yet "
                    "without one\n",
                    figures.pages, figures.members, figures.undescribed, figures.undescribedUnbuilt);
    if (!generated) return false;
    std::set<std::string> names;
    for (const docgen::Page& p : pages)
        names.insert(p.file);
    // Pages of classes that are gone: the check reports them, writing removes them.
    std::vector<fs::path> stale;
    std::error_code ec;
    // The error_code form means a missing folder yields no entries instead of throwing; in check
    // mode each page then reads as empty and is reported.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".md" && !names.count(e.path().filename().string()))
            stale.push_back(e.path());
    bool ok = true;
    if (check) {
        for (const docgen::Page& p : pages) {
            fs::path path = dir / p.file;
            // Every page and every stale file is reported before returning, not just the first
            // difference.
            if (ReadFile(path) != p.text) {
                std::fprintf(stderr, "%s does not match the class bindings: %s\n", path.c_str(), kRegenerate);
                ok = false;
            }
        }
        for (const fs::path& path : stale) {
            std::fprintf(stderr, "%s is a page no class gives: %s\n", path.c_str(), kRegenerate);
            ok = false;
        }
        return ok;
    }
    // A failure here lands in ec and is not reported itself; the writes that follow then fail and
    // report each page.
    fs::create_directories(dir, ec);
    for (const docgen::Page& p : pages)
        ok = WriteFile(dir / p.file, p.text) && ok;
    for (const fs::path& path : stale)
        fs::remove(path, ec);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    bool check = false, figures = false;
    std::string assembler, classes;
    // With `--classes` as the last argument there is no value to take, so it falls through to the
    // unknown-option branch and exits with 2.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--check") {
            check = true;
        } else if (arg == "--figures") {
            figures = true;
        } else if ((arg == "--assembler" || arg == "--classes") && i + 1 < argc) {
            (arg == "--assembler" ? assembler : classes) = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vozur-docgen: unknown option '%s'\n%s", arg.c_str(), kUsage);
            return 2;
        } else if (assembler.empty()) {
            assembler = arg;
        } else {
            std::fprintf(stderr, "vozur-docgen: one assembler reference at a time ('%s')\n%s", arg.c_str(),
                         kUsage);
            return 2;
        }
    }
    if (assembler.empty() && classes.empty()) {
        std::fprintf(stderr, "vozur-docgen: nothing to write: give --assembler FILE.md or --classes DIR\n%s",
                     kUsage);
        return 2;
    }
    bool ok = true;
    // Each call comes before `&& ok`, so the class reference is still produced or checked when the
    // assembler reference failed.
    if (!assembler.empty()) ok = Assembler(assembler, check) && ok;
    if (!classes.empty()) ok = Classes(classes, check, figures) && ok;
    // Status 1 covers both an out-of-date check and a failed generation or write; bad usage
    // returned 2 earlier.
    return ok ? 0 : 1;
}
