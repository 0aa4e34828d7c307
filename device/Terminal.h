// What the terminal object (Handy), the keys (Key) and the display's backlight (LCD) share: the
// backlight setting, the key-function record, the key-wait mask refresh, and their lifecycle.
#pragma once
#include "vm/ClassBinding.h"

#include <cstdint>

// The backlight as Handy and LCD both set it: Handy.backLight's `mode` is the LCD's normal level,
// its `aux` the LCD's backlight mode (1 now, 2 on events), and both share the timer.
struct BacklightSetting {
    int16_t level = 4;
    int16_t mode = 2;
    int16_t timer = 10;
    int16_t standby = 2;
};
BacklightSetting& Backlight();

// Key functions: the keys whose function a script reads and sets by name.
enum class KeySlot { F1, F2, F3, Left, Right };
// Reads the key's name into the result (a code that names no key gives ""); reports a platform
// failure with "qxGetKeyFunction". *code (when given) receives the key's code.
int GetKeyFunctionName(MemberCall& call, KeySlot slot, uint8_t* code = nullptr);
// Writes the code of the assigned name (a name that is no key gives 0); a platform failure reports
// (code, "qxSetKeyFunction").
int SetKeyFunctionName(MemberCall& call, KeySlot slot, uint8_t* code = nullptr);
// The minus key's three bytes, as text and from a text (its first three bytes; empty: zeros).
int GetMinusKey(MemberCall& call);
int SetMinusKey(MemberCall& call);

// Before every wait for the operator: the key-wait mask follows the terminal's key-wait setting.
void RefreshKeyWaitMask();

// The objects' state at a (re)start of the application. With `apply`, each also sets the terminal
// as its Initialize does (start-up); without, only the runtime's state is reset (a loaded
// configuration, whose settings must stay).
void InitializeHandy(bool apply);
void InitializeKey(bool apply);
// Key.onPress is delivered only for keys in this mask (Key.maskKey).
uint32_t EventKeyMask();
void SetEventKeyMask(uint32_t mask);
void InitializeLcd(bool apply);
