// Texts the host and the loader show on the terminal, as code page 932 bytes.
#pragma once

// "sb3ファイルが壊れています。"
inline constexpr char kMsgCorrupt[] = "sb3\x83t\x83@\x83"
                                      "C\x83\x8b\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81"
                                      "B";
// "がsb3ファイル内に存在しません。" (after the module name)
inline constexpr char kMsgModuleMissingSuffix[] =
    "\x82\xaasb3\x83t\x83@\x83"
    "C\x83\x8b\x93\xe0\x82\xc9\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81"
    "B";
// "ファイル長不正：" (before the module name)
inline constexpr char kMsgBadLengthPrefix[] = "\x83t\x83@\x83"
                                              "C\x83\x8b\x92\xb7\x95s\x90\xb3\x81"
                                              "F";
// "sb3ファイルが不正です。\n(%d)"
inline constexpr char kMsgInvalidFormat[] = "sb3\x83t\x83@\x83"
                                            "C\x83\x8b\x82\xaa\x95s\x90\xb3\x82\xc5\x82\xb7\x81"
                                            "B\n(%d)";
// "sb3ファイルがありません。リセットします。"
inline constexpr char kMsgNoProgramReset[] = "sb3\x83t\x83@\x83"
                                             "C\x83\x8b\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81"
                                             "B\x83\x8a\x83Z\x83"
                                             "b\x83g\x82\xb5\x82\xdc\x82\xb7\x81"
                                             "B";
// "sb3ファイルがありません。"
inline constexpr char kMsgNoProgram[] = "sb3\x83t\x83@\x83"
                                        "C\x83\x8b\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81"
                                        "B";
// "例外発生:\n%d,%d,%d,%d\n": a script error left pending when the program ended
inline constexpr char kMsgExceptionHeading[] = "\x97\xe1\x8aO\x94\xad\x90\xb6:\n%d,%d,%d,%d\n";
// A fatal script error.
inline constexpr char kMsgFatalHeading[] = "RR_SYSTEMEX:\n%d,%d,%d,%d\n";
// "sb3ファイルを削除しますか？"
inline constexpr char kMsgDeletePrompt[] =
    "sb3\x83t\x83@\x83"
    "C\x83\x8b\x82\xf0\x8d\xed\x8f\x9c\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81H";
