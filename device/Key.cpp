// Key: key functions, the key mask of Key.onPress, the key backlight and the key-click volume. The
// key-function helpers here serve Handy's key properties too: both read and write the terminal's one
// key-function record.
#include "device/Keys.h"
#include "device/Terminal.h"
#include "vm/ClassBinding.h"
#include "zivov.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Key.onPress is delivered only for keys in this mask.
uint32_t gKeyMask;
// The single onPress handler slot, handed to the event machinery through kKeyEvents.handlers.
// Key.Initialize releases it; InitializeKey does not.
Value gOnPress[1];

// Codes 0 to 2 go to qxKeyBackLight as they are. Code 10 exists only in the runtime and is sent as
// 1.
constexpr int kKeyBacklightOff = 0, kKeyBacklightOn = 1, kKeyBacklightAlways = 2, kKeyBacklightAuto = 10;
// Changes only after the platform accepts a new setting, so a failed write leaves the previous
// word readable.
int16_t gKeyBacklight = kKeyBacklightOff;

// The minus key has no slot because it is a byte field handled by Get/SetMinusKey. Any slot not
// listed falls through to the right key.
uint8_t* SlotOf(QxKeyFunction& keys, KeySlot slot) {
    switch (slot) {
    case KeySlot::F1: return &keys.f1;
    case KeySlot::F2: return &keys.f2;
    case KeySlot::F3: return &keys.f3;
    case KeySlot::Left: return &keys.left;
    case KeySlot::Right:
    default: return &keys.right;
    }
}

// Key properties 0 to 5 in order: left, right, minus, F1, F2, F3.
KeySlot KeyPropertySlot(int index) {
    // Index 2 (minusKey) never reaches this function because property 2 has its own handlers.
    // Index 5 and anything else map to F3.
    switch (index) {
    case 0: return KeySlot::Left;
    case 1: return KeySlot::Right;
    case 3: return KeySlot::F1;
    case 4: return KeySlot::F2;
    default: return KeySlot::F3;
    }
}

// The record is read fresh from the terminal on every get, so changes made through Handy's key
// properties show here at once.
int GetKeyProperty(MemberCall& call) {
    return GetKeyFunctionName(call, KeyPropertySlot(call.Index()));
}
int SetKeyProperty(MemberCall& call) {
    return SetKeyFunctionName(call, KeyPropertySlot(call.Index()));
}

// Widened to double because script numbers are doubles. The full 32-bit range survives the
// conversion.
int GetMaskKey(MemberCall& call) {
    return ValueSetDouble(call.Result(), static_cast<double>(EventKeyMask()));
}

// A negative mask is ignored: the mask is a set of key bits.
int SetMaskKey(MemberCall& call) {
    auto mask = call.Double(0);
    if (!mask) return mask.Failure();
    // A negative mask returns success and leaves the mask as it was.
    if (*mask < 0) return 0;
    // Values from 2^32-1 up clamp to all bits. Smaller values truncate toward zero, so 24.9
    // becomes 24.
    SetEventKeyMask(*mask >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(*mask));
    return 0;
}

int GetKeyBacklight(MemberCall& call) {
    // Codes 1 and any other unlisted code read as True.
    switch (gKeyBacklight) {
    case kKeyBacklightOff: return 0; // False
    case kKeyBacklightAlways: return ValueSetString(call.Result(), "ALWAYS");
    case kKeyBacklightAuto: return ValueSetString(call.Result(), "AUTO");
    default: ValueSetTrue(call.Result()); return 0;
    }
}

int SetKeyBacklight(MemberCall& call) {
    int code = kKeyBacklightOn;
    // Any falsy value, not just False, switches the backlight off.
    if (!ValueTruthy(call.Assigned())) {
        code = kKeyBacklightOff;
    } else {
        ArgReader args(call);
        std::string_view word;
        // A truthy value that is not text, such as True or a number, leaves the code at on. Text
        // other than the two words fails with code 3 before the platform is called.
        if (args.Text(0, &word) == 0) {
            if (word == "ALWAYS")
                code = kKeyBacklightAlways;
            else if (word == "AUTO")
                code = kKeyBacklightAuto;
            else
                return call.Fail(3, "Key:keybacklight");
        }
    }
    // The platform knows on, off and always: automatic is on, with the runtime remembering the word.
    int result = qxKeyBackLight(code == kKeyBacklightAuto ? kKeyBacklightOn : code);
    // Returns before gKeyBacklight is stored, so the runtime never records a setting the platform
    // refused.
    if (result < 0) return call.Fail(result, "qxKeyBackLight");
    gKeyBacklight = static_cast<int16_t>(code);
    return 0;
}

// Reads the record first so that its other fields keep their values. Only the five codes and the
// minus bytes are overwritten. The codes are F1 to F3, L and R in kKeyNames.
int WriteDefaultKeys() {
    QxKeyFunction keys{};
    if (int result = qxGetKeyFunction(&keys); result < 0) return result;
    keys.f1 = 17;
    keys.f2 = 18;
    keys.f3 = 19;
    keys.left = 14;
    keys.right = 15;
    // Fills every minus byte with a space and leaves no terminator. GetMinusKey limits its read to
    // the field size, so the terminator is not needed.
    std::memset(keys.minus, ' ', sizeof keys.minus);
    return qxSetKeyFunction(&keys);
}

int KeyInitialize(MemberCall&) {
    // Releasing the handler here is required because InitializeKey leaves onPress alone.
    // InitializeKey then clears the mask and the backlight word and rewrites the key defaults,
    // ignoring any write failure.
    ValueRelease(&gOnPress[0]);
    InitializeKey(true);
    return 0;
}

int KeySetVolume(MemberCall& call) {
    auto volume = call.Int(0);
    if (!volume) return volume.Failure();
    // The volume goes to the platform unchecked, and only a negative result is reported.
    int result = qxKeyVolume(*volume);
    return result < 0 ? call.Fail(result, "qxKeyVolume") : 0;
}

// Indices 0 to 5 must stay in the order KeyPropertySlot decodes. Index 7 must equal
// kKeyEvents.firstProperty.
constexpr Member kKeyProperties[] = {
    Property(0, "leftKey", GetKeyProperty, SetKeyProperty)
        .Doc("key name", "The function of the left side key as a key name (see the table below); writing a "
                         "name that is no key gives it code 0."),
    Property(1, "rightKey", GetKeyProperty, SetKeyProperty)
        .Doc("key name", "The function of the right side key as a key name."),
    Property(2, "minusKey", GetMinusKey, SetMinusKey)
        .Doc("text of 3 bytes", "What the minus key produces: up to three bytes; the empty text clears it."),
    Property(3, "f1Key", GetKeyProperty, SetKeyProperty)
        .Doc("key name", "The function of the F1 key as a key name (\"F1\" after Initialize)."),
    Property(4, "f2Key", GetKeyProperty, SetKeyProperty)
        .Doc("key name", "The function of the F2 key as a key name (\"F2\" after Initialize)."),
    Property(5, "f3Key", GetKeyProperty, SetKeyProperty)
        .Doc("key name", "The function of the F3 key as a key name (\"F3\" after Initialize)."),
    Property(6, "maskKey", GetMaskKey, SetMaskKey)
        .Doc("number (bit mask)",
             "Which keys reach onPress: a key event is delivered when maskKey AND the key's code (below) is "
             "not 0. 0 after Initialize (no key events); a negative number is ignored."),
    Property(7, "onPress", GetEventHandler, SetEventHandler)
        .Doc("handler", "Function called with the key's code (a number: 24 for C, 13 for ENT) when a key in "
                        "maskKey is pressed, while the program waits in Event.Wait or a blocking call."),
    Property(8, "keyBacklight", GetKeyBacklight, SetKeyBacklight)
        .Doc("False, True, \"ALWAYS\" or \"AUTO\"",
             "The key backlight: off, on, always on, or on with the display backlight."),
};
constexpr Member kKeyMethods[] = {
    Method(0, "Initialize", 0, KeyInitialize)
        .Doc("", "False",
             "Clears maskKey and onPress and puts the key functions back: F1 to F3, \"L\" and \"R\" for the "
             "side keys, three spaces for the minus key."),
    Method(1, "SetVolume", 1, KeySetVolume).Doc("volume", "False", "Sets the key-click volume."),
};

} // namespace

// A code with no name in kKeyNames reads as "". If the read fails, *code is not written.
int GetKeyFunctionName(MemberCall& call, KeySlot slot, uint8_t* code) {
    QxKeyFunction keys{};
    if (int result = qxGetKeyFunction(&keys); result < 0) return call.Fail(result, "qxGetKeyFunction");
    uint8_t key = *SlotOf(keys, slot);
    if (code != nullptr) *code = key;
    return ValueSetString(call.Result(), KeyNameOfCode(key));
}

// Performs a read-modify-write of the whole record, so the other slots keep their codes.
int SetKeyFunctionName(MemberCall& call, KeySlot slot, uint8_t* code) {
    ArgReader args(call);
    std::string_view name;
    // A value that is not text, or an unknown name such as "F9", writes code 0.
    int key = args.Text(0, &name) == 0 ? KeyCodeOfName(name) : 0;
    QxKeyFunction keys{};
    if (int result = qxGetKeyFunction(&keys); result < 0) return call.Fail(result, "qxGetKeyFunction");
    *SlotOf(keys, slot) = static_cast<uint8_t>(key);
    if (int result = qxSetKeyFunction(&keys); result < 0) return call.Fail(result, "qxSetKeyFunction");
    // *code is set only after the terminal has accepted the record.
    if (code != nullptr) *code = static_cast<uint8_t>(key);
    return 0;
}

int GetMinusKey(MemberCall& call) {
    QxKeyFunction keys{};
    if (int result = qxGetKeyFunction(&keys); result < 0) return call.Fail(result, "qxGetKeyFunction");
    const char* bytes = reinterpret_cast<const char*>(keys.minus);
    // strnlen stops at the first NUL byte or at the field's end. A field filled to the end with no
    // NUL therefore yields all of its bytes.
    return ValueSetStringN(call.Result(), bytes, static_cast<int16_t>(strnlen(bytes, sizeof keys.minus)));
}

int SetMinusKey(MemberCall& call) {
    auto text = call.TryText(0);
    // A value that is not text fails under the context "qxSetKeyFunction" without reading the
    // record.
    if (!text) return call.Fail(text.Failure(), "qxSetKeyFunction");
    QxKeyFunction keys{};
    if (int result = qxGetKeyFunction(&keys); result < 0) return call.Fail(result, "qxGetKeyFunction");
    // Zeroing first gives shorter text a terminator and makes empty text clear the field. Longer
    // text keeps only as many bytes as the field holds.
    std::memset(keys.minus, 0, sizeof keys.minus);
    std::memcpy(keys.minus, text->data(), std::min(text->size(), sizeof keys.minus));
    if (int result = qxSetKeyFunction(&keys); result < 0) return call.Fail(result, "qxSetKeyFunction");
    return 0;
}

void RefreshKeyWaitMask() {
    int32_t setting = 0;
    // If the wait setting cannot be read, the wait mask is left as it was. The result of setting
    // the mask is ignored.
    if (qxGetKeyWaitSetting(&setting) < 0) return;
    (void)qxSetKeyWaitMask(qxKeyMaskOf(setting));
}

// The handler is not touched here: at a start it went with the old heap (the event state's reset
// drops it), and Key.Initialize releases it itself.
void InitializeKey(bool apply) {
    // A mask of 0 delivers no onPress events until the script sets maskKey.
    SetEventKeyMask(0);
    gKeyBacklight = kKeyBacklightOff;
    if (apply) (void)WriteDefaultKeys();
}

uint32_t EventKeyMask() {
    return gKeyMask;
}

void SetEventKeyMask(uint32_t mask) {
    gKeyMask = mask;
}

namespace {

// A key event reaches onPress when its key is in the mask, and never while an interrupted call drains
// the queue.
bool KeyInMask(int, int key, bool drain) {
    // The test is bitwise, so codes share bits. With a mask of 0x10, C (24, 0x18) and F1 (17,
    // 0x11) both pass, while L (14, 0x0E) does not.
    return (gKeyMask & static_cast<uint32_t>(key)) != 0 && !drain;
}

constexpr ClassEvents kKeyEvents = {
    .tableName = "Key", .firstProperty = 7, .handlers = gOnPress, .beforeDelivery = KeyInMask};

} // namespace

// Runs at each start. The mask and backlight word go back to off and the key defaults are written;
// the handler slot is left alone.
extern const ClassBinding kKeyClass =
    BindClass(ClassOf::Key, kKeyProperties, kKeyMethods,
              {.lifecycle = {.start = [] { InitializeKey(true); }}, .events = &kKeyEvents});
