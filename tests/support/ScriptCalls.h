// Assembly snippets for program tests that call class members: the arguments are written in script
// order and pushed the other way round, as compiled code pushes them.
#pragma once
#include <string>
#include <vector>

namespace testing_support {

// Runs body with an error handler that stores System.error in global 0 ("error"; False when nothing
// failed). Further globals follow in the order the body declares them.
inline std::string WithErrorHandler(const std::string& body) {
    return ".global error\n    ONERROR failed\n" + body +
           "    RET 0\nfailed:\n    GETS System.error\n    STGLB error\n    RET 0\n";
}

inline std::string PushAll(const std::vector<std::string>& args) {
    std::string s;
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        s += "    " + *it + "\n";
    return s;
}

// Class.member(args...) of a static class; the result goes into global `into` (none: dropped).
inline std::string StaticCall(const std::string& member, const std::vector<std::string>& args,
                              const std::string& into = "") {
    std::string s = PushAll(args) + "    CALLS" + std::to_string(args.size()) + " " + member + "\n";
    if (!into.empty()) s += "    PUSHRES\n    STGLB " + into + "\n";
    return s;
}

// tag.member(args...) of an instance class.
inline std::string InstanceCall(const std::string& member, const std::string& tag,
                                const std::vector<std::string>& args, const std::string& into = "") {
    std::string s = PushAll(args) + "    PUSHSTR \"" + tag + "\"\n    CALLI" + std::to_string(args.size()) +
                    " " + member + ", 0\n";
    if (!into.empty()) s += "    PUSHRES\n    STGLB " + into + "\n";
    return s;
}

inline std::string Str(const std::string& text) {
    return "PUSHSTR \"" + text + "\"";
}
inline std::string Num(long long number) {
    return "PUSHNUM " + std::to_string(number);
}

} // namespace testing_support
