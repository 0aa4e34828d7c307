// Writes docs/assembler.md, the reference of the assembler's language, from the tables the machine
// and the tools run on: the opcode table, the built-in table, the member catalogue and the run-time
// error table. The words that explain each instruction are kept here, one row per opcode, checked
// against the opcode table when this is compiled, so a new opcode cannot go undocumented.
#include "DocGen.h"
#include "RunErrors.h"
#include "classes/MemberCatalogue.h"
#include "vm/Builtins.h"
#include "vm/Opcodes.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace docgen {

namespace {

// How an error handler finds the stack and ends cleanly: prose, not a table, so it is kept here whole.
constexpr const char* kErrorHandlers =
    "\n## Error handlers\n\n"
    "When a run-time error is raised the machine records it (`System.error`, `System.errorInf1`,\n"
    "`System.errorInf2`) and continues at the address the last `ONERROR` set, with the stack as the\n"
    "failing routine left it: its frame, its locals, the values it had pushed and every call in\n"
    "progress are still there. A handler that ends with `RET` must therefore know what is on top: a\n"
    "`RET` that finds a value where it expects its return address is fatal error 63.\n\n"
    "While the error is pending (until `CLEARERR`), `RET` unwinds: it returns to the caller, restores\n"
    "the caller's handler (each `CALL` keeps it on the stack) and continues at that handler instead of\n"
    "after the call. So a handler inside a routine that drops the routine's values with `LEAVE` and\n"
    "then returns passes the error one call outwards, and a chain of them reaches the top level with\n"
    "nothing of the failing routine left on the stack.\n\n"
    "Read the error before anything else: every member call clears `System.errorInf1` and\n"
    "`System.errorInf2` as it starts, so once `CLEARERR` has run, the next member call that succeeds\n"
    "leaves them empty. Store them in globals first.\n\n"
    "The pattern, as `examples/stocktake/stocktake.s` uses it:\n\n"
    "    start:\n"
    "        ONERROR failed          ; the top level's handler\n"
    "        CALL main               ; the work runs inside main, so that an error can be unwound\n"
    "        RET 0\n"
    "    failed:                     ; the stack holds what it held before CALL main\n"
    "        GETS System.error       ; the detail first: a member call would clear it\n"
    "        STGLB errorNumber\n"
    "        GETS System.errorInf2   ; which member or platform call failed\n"
    "        STGLB errorWhere\n"
    "        CLEARERR\n"
    "        ...                     ; say what failed, put devices back\n"
    "        RET 0                   ; the program ends normally\n"
    "    main:\n"
    "        ENTER 0\n"
    "        ONERROR unwind          ; every call made from here inherits it\n"
    "        ...\n"
    "        LEAVE\n"
    "        RET 0\n"
    "    unwind:                     ; inside any call\n"
    "        LEAVE                   ; the routine's values go with its frame\n"
    "        RET 0                   ; the error is still pending: on at the caller's handler\n\n"
    "`RET 0` leaves a routine's arguments behind (the handler cannot know how many it had); the\n"
    "caller's `LEAVE` drops them next, so `main` must be entered with `ENTER`, and called with no\n"
    "arguments. A handler that sets `ONERROR` of its own is inherited by the routines it calls, so do\n"
    "not give a routine with arguments a handler that returns them (`RET 1`): an error in a routine it\n"
    "calls would return one cell too many. An event handler (`Key.onPress`, `BCR.onScanComplete`)\n"
    "inherits `unwind` too: the runtime called it from a blocking call such as `Event.Wait`, and its\n"
    "`RET` with the error pending hands the error back to that call, which raises it where the\n"
    "program called it.\n";

struct OpcodeDoc {
    Opcode op;
    const char* operands; // as the assembler takes them
    const char* stack;    // before -- after, top of the stack on the right
    const char* effect;
};

constexpr OpcodeDoc kOpcodeDocs[] = {
    {OP_PUSHNUM, "NUMBER", "-- n", "push a number"},
    {OP_PUSHSTR, "TEXT", "-- s", "push a constant text (a quoted text, or a `.const` name)"},
    {OP_PUSHFALSE, "", "-- False", "push False"},
    {OP_PUSHTRUE, "", "-- True", "push True"},
    {OP_CALL, "LABEL", "-- handler return",
     "call the function at LABEL; the caller's error handler and the return offset are kept on the stack"},
    {OP_RET, "ARGS", "args handler return --",
     "return to the caller, dropping ARGS arguments and restoring the caller's error handler; while an error "
     "is pending, go on at that handler instead"},
    {OP_ONERROR, "LABEL", "--",
     "from now on a run-time error continues at LABEL. Without it the handler is offset 0: the module starts "
     "over with the error pending"},
    {OP_CLEARERR, "", "--", "the pending error is dealt with: clear it and its trace"},
    {OP_ENTER, "LOCALS", "-- frame l1 .. lN", "open a frame with LOCALS local variables, each False"},
    {OP_LEAVE, "", "frame ... --", "close the current frame"},
    {OP_PUSHRES, "", "-- r", "push the result register (the value returned by a function or a method)"},
    {OP_POPRES, "", "x --", "move x into the result register"},
    {OP_LDLOC, "N", "-- x", "push a copy of local N (from 1)"},
    {OP_STLOC, "N", "x --", "store x in local N"},
    {OP_INCLOC, "N", "--", "local N = local N + 1"},
    {OP_DECLOC, "N", "--", "local N = local N - 1"},
    {OP_LDARG, "N", "-- x", "push a copy of argument N (1: the one pushed last)"},
    {OP_STARG, "N", "x --", "store x in argument N"},
    {OP_LDGLB, "GLOBAL", "-- x", "push a copy of a global (by name or number)"},
    {OP_STGLB, "GLOBAL", "x --", "store x in a global"},
    {OP_LDELEM, "KIND, VAR", "i -- x", "push element i of an array variable (error 8 outside the array)"},
    {OP_STELEM, "KIND, VAR", "x i --", "store x as element i of an array variable"},
    {OP_JMP, "LABEL", "--", "continue at LABEL"},
    {OP_JMPF, "LABEL", "c --", "continue at LABEL when c is False (only False: 0 and \"\" do not jump)"},
    {OP_CASENUM, "NUMBER", "sel flag -- sel flag'", "flag becomes True when sel, as a number, equals NUMBER"},
    {OP_CASESTR, "TEXT", "sel flag -- sel flag'", "flag becomes True when the text of sel equals TEXT"},
    {OP_CASEFALSE, "", "sel flag -- sel flag'", "flag becomes True when sel is False"},
    {OP_CASETRUE, "", "sel flag -- sel flag'", "flag becomes True when sel is not False"},
    {OP_POPN, "N", "x1 .. xN --", "drop N values"},
    {OP_OP1, "BUILTIN", "a -- r", "a one-operand built-in (table below), by name or number"},
    {OP_OP2, "BUILTIN", "a b -- r", "a two-operand built-in"},
    {OP_OP3, "BUILTIN", "a b c -- r", "a three-operand built-in"},
    {OP_GETS, "Class.property", "-- x", "read a property of a static class"},
    {OP_SETS, "Class.property", "x --", "set a property of a static class"},
    {OP_CALLS0, "Class.method", "--",
     "call a static method without arguments; its result goes to the result register"},
    {OP_CALLS1, "Class.method", "a1 --", "call a static method with one argument"},
    {OP_CALLS2, "Class.method", "a2 a1 --", "with two arguments (the first one on top)"},
    {OP_CALLS3, "Class.method", "a3 .. a1 --", "with three arguments"},
    {OP_CALLS4, "Class.method", "a4 .. a1 --", "with four arguments"},
    {OP_CALLS5, "Class.method", "a5 .. a1 --", "with five arguments"},
    {OP_CALLS6, "Class.method", "a6 .. a1 --", "with six arguments"},
    {OP_ARRCOPY, "", "src dst --",
     "copy the elements of array src into array dst (error 9 when src is larger)"},
    {OP_ARREQ, "", "a b -- bool", "arrays with equal elements (or the same array)"},
    {OP_SPLIT, "", "sep text arr --", "cut text at each sep into the elements of arr (errors 10, 11)"},
    {OP_JOIN, "", "sep arr -- s", "the texts of the elements joined with sep"},
    {OP_STR2BYTES, "", "text arr --",
     "the bytes of text and a closing 0 into the elements of arr (error 15)"},
    {OP_BYTES2STR, "", "arr -- s", "the text of the byte elements up to the first 0 (errors 16, 17)"},
    {OP_STR2BYTESN, "", "text arr --", "the bytes of text into the elements of arr, no closing 0"},
    {OP_BYTES2STRN, "", "arr -- s", "the text of all the byte elements, zeros included"},
    {OP_LDARR, "KIND, VAR", "-- arr", "push an array variable (the array is shared, not copied)"},
    {OP_ARRLEN, "KIND, VAR", "-- n", "the number of elements of an array variable, -1 when it is not one"},
    {OP_DIM, "KIND, VAR, COUNT", "--",
     "the variable (local or global) becomes a new array of COUNT elements"},
    {OP_REDIM, "", "count arr --", "resize an array (error 19 above 8192)"},
    {OP_GETIDX, "A, B", "i -- x", "element i (0 to 20) of the shared indexed-property array"},
    {OP_SETIDX, "A, B", "x i --", "store x as element i of the indexed-property array"},
    {OP_GETIDXALL, "A, B", "-- arr", "push the whole indexed-property array"},
    {OP_GETI, "Class.property, WITH", "obj -- x",
     "read a property of an object; WITH 1: of the innermost With object (then nothing is popped)"},
    {OP_SETI, "Class.property, WITH", "x obj --",
     "set a property of an object; WITH 1: of the With object (x --)"},
    {OP_CALLI0, "Class.method, WITH", "obj --",
     "call a method of an object without arguments; WITH 1: of the With object"},
    {OP_CALLI1, "Class.method, WITH", "a1 obj --", "with one argument"},
    {OP_CALLI2, "Class.method, WITH", "a2 a1 obj --", "with two arguments"},
    {OP_CALLI3, "Class.method, WITH", "a3 .. a1 obj --", "with three arguments"},
    {OP_CALLI4, "Class.method, WITH", "a4 .. a1 obj --", "with four arguments"},
    {OP_CALLI5, "Class.method, WITH", "a5 .. a1 obj --", "with five arguments"},
    {OP_CALLI6, "Class.method, WITH", "a6 .. a1 obj --", "with six arguments"},
    {OP_WITH, "", "obj -- obj", "the object on top becomes the innermost With object"},
    {OP_ENDWITH, "", "obj --", "end the innermost With block"},
    {OP_PUSHFUNC, "LABEL, ARGS", "-- f", "push a reference to the function at LABEL taking ARGS arguments"},
    {OP_CALLREF, "ARGS", "args f -- args handler return",
     "call the function f refers to (error 20 unless it takes ARGS arguments)"},
};

constexpr bool EveryOpcodeOnceInOrder() {
    if (std::size(kOpcodeDocs) != kOpcodeCount) return false;
    for (size_t i = 0; i < std::size(kOpcodeDocs); ++i)
        if (kOpcodeDocs[i].op != i + 1) return false;
    return true;
}
static_assert(EveryOpcodeOnceInOrder(), "kOpcodeDocs needs one row per opcode, in opcode order");

const char* LengthText(const OpcodeInfo& info) {
    switch (info.length) {
    case 4: return "4";
    case 8: return "8";
    default: return "12";
    }
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

} // namespace

bool AssemblerReference(std::string& out) {
    std::ostringstream md;
    md << "# The assembler's language: reference\n\n"
          "<!-- Written by `cmake --build build --target docs` (tools/docgen) from the opcode table\n"
          "     (vm/Opcodes.h), the built-in table (vm/Builtins.h), the member catalogue and the run-time\n"
          "     error table. Do not edit: the test suite checks that this file matches the tables. -->\n\n"
          "A source holds one instruction or directive per line; `;` starts a comment. Operands are\n"
          "separated by commas. Numbers are decimal, hexadecimal (`0x1F`), fractions, exponents, or a\n"
          "double's 64 bits (`%7ff8000000000000`); texts are written in UTF-8 in double quotes with the\n"
          "escapes `\\n`, `\\t`, `\\r`, `\\0`, `\\\\`, `\\\"` and `\\xHH`, and stored in code page 932.\n\n"
          "## Directives\n\n"
          "| directive | meaning |\n|---|---|\n"
          "| `.title \"TEXT\"` | the application title, at the start of the 62-byte information block |\n"
          "| `.info HEX...` | the whole information block as 62 hexadecimal bytes |\n"
          "| `.version MAJOR.MINOR` | the application version |\n"
          "| `.flag BYTE, WORD` | the header's flag byte and, for flag 1, the word after the module table |\n"
          "| `.module NAME` | starts a module; the first one is started |\n"
          "| `.global NAME = VALUE` | a global: `False` (the default), `True`, a number, a text, or `cell "
          "\"<24 hex digits>\"` |\n"
          "| `.const NAME \"TEXT\"` | a named constant text |\n"
          "| `LABEL:` | names the offset of the next instruction |\n"
          "| `.bytes HEX...` | raw bytes in the code area |\n"
          "| `.image HEX...` | a whole module image, byte for byte |\n"
          "| `.field8 N`, `.field16 N` | image header words the machine does not read |\n\n"
          "## Operands\n\n"
          "- `LABEL`: a label or a code offset. `TEXT`: a quoted text or a `.const` name.\n"
          "- `KIND, VAR`: the variable kind `local`, `global` or `arg` (or 0, 1, 2) and the variable: local "
          "N\n"
          "  counts from 1, argument 1 is the one pushed last, a global goes by name or number.\n"
          "- `BUILTIN`: a built-in's name or number (`OP2 DIV` or `OP2 6`; tables below).\n"
          "- `Class.member`: a class member by name (next section), or its class and member numbers.\n\n"
          "## Instructions\n\n"
          "Every instruction is an opcode byte, three unused bytes and its operands: 4, 8 or 12 bytes.\n"
          "Stack effects read `before -- after`, the top of the stack on the right.\n\n"
          "| op | mnemonic | operands | bytes | stack | effect |\n|---|---|---|---|---|---|\n";
    for (const OpcodeDoc& doc : kOpcodeDocs) {
        const OpcodeInfo& info = kOpcodeTable[doc.op];
        md << "| " << int(doc.op) << " | `" << info.name << "` | " << (*doc.operands ? doc.operands : "")
           << " | " << LengthText(info) << " | `" << doc.stack << "` | " << Escape(doc.effect) << " |\n";
    }
    for (int operands = 1; operands <= 3; ++operands) {
        md << "\n## Built-ins of OP" << operands << " (" << operands << " operand"
           << (operands > 1 ? "s" : "") << ")\n\n"
           << (operands == 1   ? "The operand is a."
               : operands == 2 ? "a is the deeper operand, b the top one."
                               : "a is the deepest operand, c the top one.")
           << " Texts are counted in bytes from 0.\n\n| no. | name | result |\n|---|---|---|\n";
        for (const BuiltinInfo& b : kBuiltinTable)
            if (b.operands == operands)
                md << "| " << b.number << " | `" << b.name << "` | " << Escape(b.meaning) << " |\n";
    }
    // The examples are looked up, so they stay true if the catalogue changes.
    int bcr = CatalogueFindStatic("BCR"), timer = CatalogueFindInstance("Timer");
    int timeOut = CatalogueFindProperty(*CatalogueStaticClass(bcr), "timeOut")->index;
    int set = CatalogueFindMethod(*CatalogueInstanceClass(timer), "Set")->index;
    md << "\n## Class members\n\n"
          "`GETS`, `SETS` and `CALLS0` .. `CALLS6` address a static class, `GETI`, `SETI` and `CALLI0` ..\n"
          "`CALLI6` an instance class. Write the member by name, `Class.member`, where the numbers would\n"
          "go: `GETS BCR.timeOut` is `GETS "
       << bcr << ", " << timeOut << "`, `CALLI1 Timer.Set, 0` is `CALLI1 " << timer << ", " << set
       << ", 0` with the\n"
          "With flag last. Properties are named for `GETS`, `SETS`, `GETI` and `SETI`, methods for the "
          "calls;\n"
          "a method's argument count must be the one the call passes (`CALLS2 Handy.ShowMessageBox`).\n"
          "Members without a name are written as numbers, which is also how `vozur dis` lists them.\n"
          "Every class and member, with what it takes, gives and means, is in the class reference,\n"
          "[classes/README.md](classes/README.md).\n\n"
          "| static class | index |\n|---|---|\n";
    for (int i = 0; i < kCatalogueStaticClasses; ++i)
        if (const ClassBinding* e = CatalogueStaticClass(i)) md << "| `" << e->name << "` | " << i << " |\n";
    md << "\n| instance class | index |\n|---|---|\n";
    for (int i = 0; i < kCatalogueInstanceClasses; ++i)
        if (const ClassBinding* e = CatalogueInstanceClass(i))
            md << "| `" << e->name << "` | " << i << " |\n";
    md << "\n## System\n\n"
          "`System` is static class 0; its properties are read-only (`GETS System.error`).\n\n"
          "| property | index | value |\n|---|---|---|\n";
    const ClassBinding& system = *CatalogueStaticClass(0);
    for (const Member& p : system.properties) {
        if (!p.name) continue;
        if (p.meaning == nullptr) {
            std::fprintf(stderr, "vozur-docgen: System.%s has no description beside its row\n", p.name);
            return false;
        }
        md << "| `" << p.name << "` | " << p.index << " | " << Escape(p.meaning) << " |\n";
    }
    md << "\nMethods: ";
    bool first = true;
    for (const Member& method : system.methods) {
        if (!method.name) continue;
        md << (first ? "" : ", ") << "`CALLS" << int(method.argCount) << " System." << method.name << "`";
        first = false;
    }
    md << " (start another module, program file or application).\n"
          "\n## Run-time errors\n\n"
          "A run-time error continues at the handler `ONERROR` set; a fatal one stops the program and the\n"
          "terminal shows its exception box. `vozur run` explains either on standard error, and\n"
          "`vozur explain NUMBER` names any number. Errors of class members have numbers from 100 up: the\n"
          "class's base plus the property index, or plus 50 and the method index (6202 is `Handy.date`).\n\n"
          "| no. | kind | meaning |\n|---|---|---|\n";
    for (const vozur::RunErrorInfo& e : vozur::RunErrorTable())
        md << "| " << e.number << " | " << (e.fatal ? "fatal" : "run-time") << " | " << Escape(e.meaning)
           << " |\n";
    md << kErrorHandlers;
    out = md.str();
    return true;
}

} // namespace docgen
