// The terminal's key names: single keys by code (key functions, key waits), cancel-key names by mask
// (every cancelKey property), and the splitting of menu texts, which must respect the terminal's
// multibyte character sets.
#pragma once
#include <cstdint>
#include <string_view>

// The name of a key code ("F1", "ENT" ...), or "" for a code that names no key.
const char* KeyNameOfCode(int code);
// The code of a key name, or 0 for a name that is no key.
int KeyCodeOfName(std::string_view name);

// The key mask of a cancel-key name ("C", "ENT", "F1" to "F4", "SFT", "ANY"); -1 for any other name.
int32_t KeyNameToMask(std::string_view name);

// Menu items: the text split at each "|" that stands as a character of its own in the character set
// of terminal parameter 11 (0 and 1 Shift_JIS, 2 GB18030, 3 Big5; other values: every byte single),
// so that a "|" that is the second byte of a two-byte character does not split. Fills at most
// `maxItems` items (pointer and length into `text`); answers the count, or -1 when there are more
// items than that or an item is longer than `maxLength` bytes.
struct MenuItem {
    const char* text;
    int length;
};
int SplitMenuItems(std::string_view text, int charset, MenuItem* items, int maxItems, int maxLength);
