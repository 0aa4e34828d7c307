// Writes docs/classes/, the class reference: one page per class or family of classes and an index,
// from the member lists of the class bindings (numbers, names, access, argument counts, handlers) and
// the words written beside each member's row (Member::Doc). A member that is built but has no words,
// or whose arguments disagree with its argument count, stops the generator, so the reference cannot
// fall behind the bindings.
#include "DocGen.h"

#include "classes/MemberCatalogue.h"
#include "device/Keys.h"

#include <cstdio>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace docgen {

namespace {

// Classes that share a unit share a page. Every other class gets a page of its own.
struct Family {
    const char* file;
    const char* title;
    const char* intro;
    std::vector<std::string> classes;
};

const std::vector<Family>& Families() {
    static const std::vector<Family> families = {
        {"symbologies.md",
         "Symbology options",
         "Each symbology the reader decodes has a static class of options. They reach the reader when it\n"
         "next starts reading (`BCR.trigger` set to True, `BCR.Input`, an input field's `Exec`); a changed\n"
         "number is passed at once. The emulated reader acts on `enable`, the lengths and the kinds of\n"
         "code it takes, and the check-digit options; it keeps the others and passes them on unchanged.\n"
         "Classes with the same options share a table below.",
         {"JAN", "CODE39", "EAN128", "CODE128", "ITF", "NW7", "CODE93", "TOF", "COOP", "QR", "DataMatrix",
          "PDF417", "Maxi", "RSS", "Composite"}},
        {"signals.md",
         "Signals: Led, Vibration, Buzzer",
         "The three signal classes share the pattern properties (on time, off time, loop count,\n"
         "synchronisation) and the methods that run and stop it.",
         {"Led", "Vibration", "Buzzer"}},
        {"input-objects.md",
         "Input objects: InputString, InputDecimal, InputDate, InputByList",
         "Field editors drawn on the screen: set the properties, then `Exec` edits until a key ends the\n"
         "input.",
         {"InputString", "InputDecimal", "InputDate", "InputByList"}},
        {"widgets.md",
         "Widgets",
         "The widget classes are instance classes: an object is a value whose tag names the widget (the\n"
         "tag is the object's text), created with `Create` and placed in a window. They share one list of\n"
         "properties; `GridBox` has methods of its own. Every widget event handler receives the widget's\n"
         "name.",
         {"Window", "Canvas", "GroupBox", "TextField", "TextBox", "Label", "ListBox", "ComboBox", "Button",
          "RadioButton", "CheckBox", "GridBox"}},
        {"File.md",
         "File and File2",
         "Two identical classes that read and write a file by lines or bytes, each with its own file and\n"
         "position, so that a program can work on two files at once.",
         {"File", "File2"}},
        {"Search.md",
         "Search and Search2",
         "Two identical classes that search a text file for records whose field equals a key, one search\n"
         "each.",
         {"Search", "Search2"}},
        {"serial-ports.md",
         "Serial ports: Comm1, Comm2, Serial",
         "`Comm1` and `Comm2` are the terminal's two serial ports as static classes; `Serial` is the\n"
         "instance class whose object names its port.",
         {"Comm1", "Comm2", "Serial"}},
    };
    return families;
}

// Classes the reference leaves out: numbers that name no class on the terminal.
bool Skipped(const ClassBinding& cls) {
    return !cls.registered && std::string(cls.name) != "System";
}

std::string Escape(const char* text) {
    std::string out;
    for (const char* p = text; p && *p; ++p)
        out += *p == '|' ? std::string("\\|") : std::string(1, *p);
    return out;
}

bool Has(const char* text) {
    return text != nullptr && *text != '\0';
}

bool Built(const ClassBinding& cls, const Member& m) {
    return !cls.registered || CatalogueMemberBuilt(m); // System's members are served by the machine
}

// A class that lists nothing and accepts every member does what the terminal's does: nothing.
bool AcceptsEverything(const ClassBinding& cls) {
    return cls.properties.empty() && cls.methods.empty() && cls.unlistedProperties == Unlisted::Accepted &&
           cls.unlistedMethods == Unlisted::Accepted;
}

bool ClassBuilt(const ClassBinding& cls) {
    if (!cls.registered || AcceptsEverything(cls)) return true;
    for (const Member& m : cls.properties)
        if (CatalogueMemberBuilt(m)) return true;
    for (const Member& m : cls.methods)
        if (CatalogueMemberBuilt(m)) return true;
    return false;
}

// The arguments a description names: "text, [title]" is two.
int ArgumentsNamed(const char* args) {
    if (!Has(args)) return 0;
    int count = 1, depth = 0;
    for (const char* p = args; *p; ++p) {
        if (*p == '[' || *p == '(') ++depth;
        if (*p == ']' || *p == ')') --depth;
        if (*p == ',' && depth == 0) ++count;
    }
    return count;
}

std::string Place(const ClassBinding& cls) {
    return std::string(cls.kind == ClassKind::Static ? "static" : "instance") + " class " +
           std::to_string(cls.index);
}

std::string ErrorText(int number) {
    return number == -1 ? "-" : std::to_string(number);
}

struct Writer {
    ClassReferenceFigures& figures;
    bool ok = true;

    void Fault(const ClassBinding& cls, const Member& m, const char* what) {
        std::fprintf(stderr, "vozur-docgen: %s.%s (%s %d): %s\n", cls.name, m.name ? m.name : "?",
                     m.kind == MemberKind::Method ? "method" : "property", m.index, what);
        ok = false;
    }

    // Checks a member's words and counts it.
    void Check(const ClassBinding& cls, const Member& m) {
        ++figures.members;
        bool built = Built(cls, m);
        if (!Has(m.meaning)) {
            if (built) {
                ++figures.undescribed;
                Fault(cls, m, "no description beside its row (Member::Doc)");
            } else {
                ++figures.undescribedUnbuilt;
            }
        }
        if (m.kind == MemberKind::Method) {
            if (built && m.argCount > 0 && !Has(m.args)) Fault(cls, m, "its arguments are not named");
            if (Has(m.args) && ArgumentsNamed(m.args) != m.argCount)
                Fault(cls, m, "the arguments named do not match its argument count");
        }
    }

    std::string Meaning(const ClassBinding& cls, const Member& m) {
        std::string text = Escape(m.meaning);
        if (Built(cls, m)) return text;
        return "**Not built yet**: using it raises error -1." + (text.empty() ? "" : " " + text);
    }

    // The classes of one group share their member lists; the error column then gives the number for
    // the first class and the table of classes gives each one's base.
    void Group(std::ostringstream& md, const std::vector<const ClassBinding*>& group, bool headed) {
        const ClassBinding& first = *group.front();
        bool shared = group.size() > 1;
        if (headed) {
            md << "\n## ";
            for (size_t i = 0; i < group.size(); ++i)
                md << (i ? ", " : "") << group[i]->name;
            md << "\n";
        }
        md << "\n| class | place | class identifier | error base | first property error | first method error "
              "|\n"
              "|---|---|---|---|---|---|\n";
        for (const ClassBinding* c : group) {
            md << "| `" << c->name << "` | " << Place(*c) << " | "
               << (c->classId ? std::to_string(c->classId) : "-") << " | "
               << (c->errBase == kNoErrorBase ? "-" : std::to_string(c->errBase)) << " | "
               << ErrorText(MemberErrorNumber(*c, MemberKind::Property, 0)) << " | "
               << ErrorText(MemberErrorNumber(*c, MemberKind::Method, 0)) << " |\n";
        }
        if (AcceptsEverything(first)) {
            md << "\nEvery member number is accepted and does nothing, as on the terminal: the result is "
                  "False "
                  "and no error is raised.\n";
        } else if (!ClassBuilt(first)) {
            md << "\n**Not built yet** in this version: the assembler knows the members, and every use "
                  "raises "
                  "error -1.\n";
        }
        if (shared)
            md << "\nThe error column gives the numbers of `" << first.name
               << "`; the other classes raise their own base plus the same offset (the table above gives "
                  "the first of each).\n";
        bool instance = first.kind == ClassKind::Instance;
        md << "\n### Properties\n\n";
        if (first.properties.empty()) {
            md << "None listed.";
        } else {
            md << "Read with `" << (instance ? "GETI" : "GETS") << "`, write with `"
               << (instance ? "SETI" : "SETS")
               << "`.\n\n| no. | name | access | value | error | meaning |\n|---|---|---|---|---|---|\n";
            for (const Member& m : first.properties) {
                Check(first, m);
                std::string access = m.readOnly                    ? "read-only"
                                     : (m.set || m.inert || !Built(first, m)) ? "read, write"
                                                                   : "read";
                md << "| " << m.index << " | " << (m.name ? "`" + std::string(m.name) + "`" : "(no name)")
                   << " | " << access << " | " << Escape(m.value) << " | "
                   << ErrorText(MemberErrorNumber(first, MemberKind::Property, m.index)) << " | "
                   << Meaning(first, m) << " |\n";
            }
        }
        md << "\n" << UnlistedRule(first, false);
        md << "\n### Methods\n\n";
        if (first.methods.empty()) {
            md << "None listed.";
        } else {
            md << "| no. | name | call | arguments | returns | error | meaning "
                  "|\n|---|---|---|---|---|---|---|\n";
            for (const Member& m : first.methods) {
                Check(first, m);
                md << "| " << m.index << " | " << (m.name ? "`" + std::string(m.name) + "`" : "(no name)")
                   << " | `" << (instance ? "CALLI" : "CALLS") << int(m.argCount) << "` | " << Escape(m.args)
                   << " | " << Escape(m.value) << " | "
                   << ErrorText(MemberErrorNumber(first, MemberKind::Method, m.index)) << " | "
                   << Meaning(first, m) << " |\n";
            }
        }
        md << "\n" << UnlistedRule(first, true);
    }

    static std::string UnlistedRule(const ClassBinding& cls, bool methods) {
        const char* what = methods ? "method" : "property";
        int count = methods ? cls.methodCount : cls.propertyCount;
        Unlisted rule = methods ? cls.unlistedMethods : cls.unlistedProperties;
        std::string text = std::string("A ") + what + " number the list does not hold ";
        text += rule == Unlisted::Accepted ? "is accepted and does nothing (the result is False, no error)."
                                           : "raises error -1.";
        int listed = 0;
        for (const Member& m : methods ? cls.methods : cls.properties)
            if (m.index + 1 > listed) listed = m.index + 1;
        if (count > listed)
            text += " The terminal numbers " + std::string(methods ? "methods" : "properties") + " up to " +
                    std::to_string(count - 1) + ".";
        return text + "\n";
    }
};

// The key codes that key events give and the names that key waits and key properties take.
std::string KeyCodes() {
    std::ostringstream md;
    md << "\n## Key codes and key names\n\n"
          "A key event gives the key's code, a number: `Key.onPress` receives 24 for the C key. Key waits\n"
          "and the key properties give and take its name, a text: `Handy.KeyWait` answers \"C\", and\n"
          "`Key.f1Key` or `Handy.leftKey` take names. `Key.maskKey` is a mask of codes: a key event reaches\n"
          "`onPress` when `maskKey` AND the key's code is not 0.\n\n| code | name |\n|---|---|\n";
    for (int code = 0; code < 256; ++code)
        if (const char* name = KeyNameOfCode(code); name && *name)
            md << "| " << code << " | \"" << name << "\" |\n";
    md << "\nCode 26 is the second F3 key: its name reads \"F3\", and the name \"F3\" gives 19.\n";
    return md.str();
}

const char* kGeneratedNote =
    "<!-- Written by `cmake --build build --target docs` (tools/docgen) from the class bindings and the\n"
    "     words beside each member's row. Do not edit: the test suite checks that this page matches them. "
    "-->\n";

} // namespace

bool ClassReference(std::vector<Page>& pages, ClassReferenceFigures& figures) {
    Writer w{figures};
    std::vector<const ClassBinding*> all;
    for (int i = 0; i < kCatalogueStaticClasses; ++i)
        if (const ClassBinding* c = CatalogueStaticClass(i); c && !Skipped(*c)) all.push_back(c);
    for (int i = 0; i < kCatalogueInstanceClasses; ++i)
        if (const ClassBinding* c = CatalogueInstanceClass(i); c && !Skipped(*c)) all.push_back(c);
    auto find = [&](const std::string& name) -> const ClassBinding* {
        for (const ClassBinding* c : all)
            if (name == c->name) return c;
        return nullptr;
    };

    struct Planned {
        std::string file, title, intro;
        std::vector<const ClassBinding*> classes;
    };
    std::vector<Planned> plan;
    std::set<const ClassBinding*> placed;
    for (const Family& f : Families()) {
        Planned p{f.file, f.title, f.intro, {}};
        for (const std::string& name : f.classes) {
            const ClassBinding* c = find(name);
            if (c == nullptr) {
                std::fprintf(stderr, "vozur-docgen: the family page %s names %s, which is no class\n", f.file,
                             name.c_str());
                return false;
            }
            p.classes.push_back(c);
            placed.insert(c);
        }
        plan.push_back(p);
    }
    for (const ClassBinding* c : all)
        if (!placed.count(c)) plan.push_back({std::string(c->name) + ".md", c->name, "", {c}});

    std::ostringstream index;
    index
        << "# Class reference\n\n"
        << kGeneratedNote
        << "\nEvery class a program can use, with every member the assembler names: its number, whether it\n"
           "is a property or a method, what it takes and gives, and the run-time error number it raises\n"
           "when it fails. Write a member as `Class.member` where an instruction takes a class and member\n"
           "(docs/assembler.md, \"Class members\"): properties of a static class with `GETS` and `SETS`,\n"
           "its methods with `CALLS0` to `CALLS6` by argument count; an instance class (an object, named\n"
           "by its tag) with `GETI`, `SETI` and `CALLI0` to `CALLI6`.\n\n"
           "A failing member raises the class's error base plus the property number, or plus 50 and the\n"
           "method number, cut to a signed 16-bit number (so the classes with a base from 33000 up raise\n"
           "negative numbers): `Handy.date` (property 2) raises 6202, `Timer.Set` (method 0) 22050.\n"
           "`System.errorInf1` then holds the code the member reported and `System.errorInf2` where it\n"
           "failed; `vozur explain NUMBER` names the member of any number.\n\n"
           "Arguments are written in script order (the first one is pushed last); `[name]` is one a\n"
           "script may leave out. Times are in the units each member gives.\n\n"
           "| page | classes | members built |\n|---|---|---|\n";
    std::vector<std::string> unbuilt;
    for (const Planned& p : plan) {
        std::ostringstream md;
        md << "# " << p.title << "\n\n" << kGeneratedNote << "\n[All classes](README.md)\n";
        if (!p.intro.empty()) md << "\n" << p.intro << "\n";
        if (p.classes.front()->name == std::string("System"))
            md << "\n`System` is served by the machine itself: its properties are read-only, and its members "
                  "raise no member error numbers.\n";
        // Classes with the same member lists are described once.
        std::vector<std::vector<const ClassBinding*>> groups;
        for (const ClassBinding* c : p.classes) {
            bool joined = false;
            for (auto& g : groups) {
                const ClassBinding& f = *g.front();
                if (f.properties.data() == c->properties.data() &&
                    f.properties.size() == c->properties.size() && f.methods.data() == c->methods.data() &&
                    f.methods.size() == c->methods.size() && f.unlistedProperties == c->unlistedProperties &&
                    f.unlistedMethods == c->unlistedMethods) {
                    g.push_back(c);
                    joined = true;
                    break;
                }
            }
            if (!joined) groups.push_back({c});
        }
        for (const auto& g : groups)
            w.Group(md, g, p.classes.size() > 1);
        if (p.file == "Key.md") md << KeyCodes();
        pages.push_back({p.file, md.str()});

        int builtMembers = 0, members = 0;
        index << "| [" << p.title << "](" << p.file << ") | ";
        for (size_t i = 0; i < p.classes.size(); ++i) {
            const ClassBinding& c = *p.classes[i];
            index << (i ? ", " : "") << "`" << c.name << "`";
            if (!ClassBuilt(c)) unbuilt.push_back(c.name);
            // A family's classes share their lists: count each list once.
            if (i > 0 && c.properties.data() == p.classes[0]->properties.data() &&
                c.methods.data() == p.classes[0]->methods.data())
                continue;
            for (std::span<const Member> list : {c.properties, c.methods})
                for (const Member& m : list) {
                    ++members;
                    builtMembers += Built(c, m) ? 1 : 0;
                }
        }
        index << " | "
              << (AcceptsEverything(*p.classes[0]) ? std::string("every member accepted, none does anything")
                  : builtMembers == 0              ? std::string("not yet")
                  : builtMembers == members        ? std::string("all")
                                            : std::to_string(builtMembers) + " of " + std::to_string(members))
              << " |\n";
    }
    index << "\n## Not built yet\n\nThese classes are known to the assembler and listed with their members, "
             "but "
             "every use raises\nerror -1 in this version:";
    for (size_t i = 0; i < unbuilt.size(); ++i)
        index << (i ? ", " : " ") << "`" << unbuilt[i] << "`";
    index << (unbuilt.empty() ? " none." : ".")
          << "\nA built class may still have members that are not built: their rows say so.\n";
    pages.insert(pages.begin(), Page{"README.md", index.str()});
    figures.pages = static_cast<int>(pages.size());
    return w.ok;
}

} // namespace docgen
