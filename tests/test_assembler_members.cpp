/*
 * Checks that the assembler turns Class.member operands of GETS, SETS, GETI, SETI and the
 * CALLS/CALLI instructions into the same class and member numbers as their numeric forms. It also
 * checks that bad names and wrong argument counts are refused with file-and-line messages.
 * Finally, the disassembler must print names where it can and numbers elsewhere, so that its
 * listing assembles back to the same image. Code assembles a one-module source and cuts out its
 * code bytes, so two sources can be compared without the rest of the image.
 */
#include "Assembler.h"
#include "Disassembler.h"
#include "ProgramFile.h"

#include <gtest/gtest.h>

#include <string>

using namespace vozur;

namespace {

// The code bytes of a one-module program.
std::vector<uint8_t> Code(const std::string& body) {
    // Every body gets a .module M line in front of it, so the first module of the result holds it.
    ProgramFile program = Assemble({{"m.s", ".module M\n" + body}});
    const std::vector<uint8_t>& img = program.modules[0].image;
    // Bytes 12 to 15 are read as a little-endian 32-bit offset. For bytes 40 00 00 00 it is 64,
    // and the code returned is bytes 28 to 63 of the image.
    uint32_t constOffset = img[12] | img[13] << 8 | img[14] << 16 | img[15] << 24;
    return std::vector<uint8_t>(img.begin() + 28, img.begin() + constOffset);
}

// The numeric form is the class number and then the member number; instance forms keep their last
// operand as well. So BCR.timeOut must assemble exactly as 17, 2, and Timer.Set, 0 exactly as 2,
// 0, 0.
TEST(AssemblerMembers, NamesGiveTheSameBytesAsNumbers) {
    struct Case {
        const char* byName;
        const char* byNumber;
    };
    const Case cases[] = {
        {"GETS BCR.timeOut", "GETS 17, 2"},
        {"SETS BCR.reverse", "SETS 17, 4"},
        {"GETS System.min_heap_res", "GETS 0, 104"},
        {"CALLS5 System.Load", "CALLS5 0, 0"},
        {"CALLS1 System.LoadSB3", "CALLS1 0, 3"},
        {"CALLS2 Handy.ShowMessageBox", "CALLS2 35, 3"},
        {"CALLS0 Event.Wait", "CALLS0 53, 1"},
        {"CALLS6 Handy.ShowMenu", "CALLS6 35, 4"},
        {"GETS COOP.min", "GETS 9, 0"},
        {"CALLI1 Timer.Set, 0", "CALLI1 2, 0, 0"},
        {"CALLI0 Timer.Kill, 1", "CALLI0 2, 1, 1"},
        {"GETI Timer.timerCount, 0", "GETI 2, 0, 0"},
        {"SETI Label.text, 1", "SETI 9, 16, 1"},
        {"CALLI2 GridBox.Select, 0", "CALLI2 15, 10, 0"},
        {"CALLI1 ListBox.Select, 0", "CALLI1 10, 10, 0"},
        {"GETI GridBox.textVAlign, 0", "GETI 15, 66, 0"},
        {"CALLI2 UserObj.Set, 0", "CALLI2 16, 2, 0"},
    };
    // Each case is compared on its own, and the named text is streamed so a failure shows which
    // line differed.
    for (const Case& c : cases)
        EXPECT_EQ(Code(std::string("    ") + c.byName + "\n"), Code(std::string("    ") + c.byNumber + "\n"))
            << c.byName;
}

TEST(AssemblerMembers, BadNamesAndArgumentCountsAreSourceErrors) {
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"CALLS1 Handy.ShowMessageBox", "t.s:3: Handy.ShowMessageBox takes 2 arguments, but CALLS1 passes 1"},
        {"CALLI2 Timer.Set, 0", "t.s:3: Timer.Set takes 1 argument, but CALLI2 passes 2"},
        {"CALLS0 System.Load", "t.s:3: System.Load takes 5 arguments, but CALLS0 passes 0"},
        {"GETS Nowhere.x", "t.s:3: unknown static class 'Nowhere'"},
        {"GETS Timer.onTimer", "t.s:3: unknown static class 'Timer'"},
        {"GETI BCR.timeOut, 0", "t.s:3: unknown instance class 'BCR'"},
        {"GETS BCR.timeout", "t.s:3: BCR has no property 'timeout'"},
        {"GETS BCR.Input", "t.s:3: BCR has no property 'Input'"},
        {"CALLS0 BCR.trigger", "t.s:3: BCR has no method 'trigger'"},
        {"GETS BCR.", "t.s:3: BCR has no property ''"},
        {"GETS BCR.timeOut, 1", "t.s:3: GETS with Class.member takes 1 operand, not 2"},
        {"GETI Timer.onTimer", "t.s:3: GETI with Class.member takes 2 operands, not 1"},
    };
    for (const Case& c : cases) {
        try {
            Assemble({{"t.s", std::string(".module M\n    RET 0\n    ") + c.line + "\n"}});
            // Reached only when Assemble returned instead of throwing AsmError.
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const AsmError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(AssemblerMembers, ListingNamesMembersAndRoundTrips) {
    const std::string source = ".module M\n"
                               "    GETS BCR.timeOut\n"
                               "    CALLS2 Handy.ShowMessageBox\n"
                               "    CALLI1 Timer.Set, 0\n"
                               "    SETI Window.visible, 1\n"
                               "    CALLS1 35, 3\n" // ShowMessageBox with the wrong count: numbers
                               "    GETS 17, 43\n"  // past BCR's last property
                               "    GETS 38, 0\n"   // CommRF: no published names
                               "    CALLS0 -1, 0\n"
                               "    GETI 0, 0, 0\n"; // tagtest has no members
    ProgramFile program = Assemble({{"m.s", source}});
    std::string listing = Disassemble(program);
    // Each expected text ends in a space, so a shorter operand list cannot match inside a longer
    // one. Without the space, GETS 17, 4 would also be found in GETS 17, 43.
    for (const char* line : {"GETS BCR.timeOut ", "CALLS2 Handy.ShowMessageBox ", "CALLI1 Timer.Set, 0 ",
                             "SETI Window.visible, 1 ", "CALLS1 35, 3 ", "GETS 17, 43 ", "GETS 38, 0 ",
                             "CALLS0 -1, 0 ", "GETI 0, 0, 0 "})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    // The listing is fed back in as source. An identical image shows that both named and numeric
    // lines read back to the original operands.
    ProgramFile again = Assemble({{"listing.s", listing}});
    EXPECT_EQ(again.modules[0].image, program.modules[0].image);
}

} // namespace
