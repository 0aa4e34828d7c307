/* The terminal's platform library as the runtime sees it. Every device, file, display and
 * communication operation of the runtime ends in one of these calls. Results: zero or a positive
 * count is success, a negative number is a platform error code. */
#ifndef ZIVOV_H
#define ZIVOV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Platform result codes the runtime relies on (the file family). */
enum {
    QX_ERR_FILE_DRIVENAME = -6,
    QX_ERR_FILE_FILENAME = -7,
    QX_ERR_FILE_NONAME = -8,
    QX_ERR_FILE_MODE = -9,
    QX_ERR_FILE_NOT_EXIST = -10,
    QX_ERR_FILE_ALREADY_EXIST = -11,
    QX_ERR_FILE_ALREADY_OPEN = -12,
    QX_ERR_FILE_NOT_OPEN = -13,
    QX_ERR_FILE_FORMAT = -14,  /* a damaged or unsupported archive */
    QX_ERR_FILE_NOSPACE = -16, /* the drive is full */
    QX_ERR_FILE_MAXOPEN = -17,
    QX_ERR_ARG_RANGE = -101, /* a count, size or origin out of range, a missing buffer */
};

/* Message box styles: the low bits choose the buttons, a default-button bit may be added (the bits of
 * the answers), e.g. 264 = QX_MB_YESNO | QX_MB_ANSWER_NO, a yes/no question defaulting to "no". Higher
 * bits choose the frame (0x200 thin, 0x400 raised, 0x800 recessed) and the icon (0x1000 information,
 * 0x2000 exclamation, 0x4000 question, 0x8000 stop). A style without button bits is an asynchronous
 * box (QX_MB_ASYNC, QX_MB_NO_BUTTONS: an exclamation or question icon and no buttons): it is shown and
 * the call returns 0 at once. The answer is the bit of the chosen button. */
enum {
    QX_MB_OK = 0x1,
    QX_MB_CONFIRM = 0x2,
    QX_MB_OKCANCEL = 0x4,
    QX_MB_YESNO = 0x8,
    QX_MB_ASYNC = 0x2000,
    QX_MB_NO_BUTTONS = 0x4000,
    QX_MB_ANSWER_OK = 0x10,
    QX_MB_ANSWER_CONFIRM = 0x20,
    QX_MB_ANSWER_CANCEL = 0x40,
    QX_MB_ANSWER_YES = 0x80,
    QX_MB_ANSWER_NO = 0x100,
};

/* Character classes of qxCharType. */
enum {
    QX_CHAR_SINGLE = 1,
    QX_CHAR_LEAD = 2,
    QX_CHAR_TRAIL = 3,
};

/* File information record of qxFileInfo / qxFileInfoNext. */
#pragma pack(push, 1)
typedef struct QxFileInfo {
    char name[256];
    uint32_t attribute; /* non-zero: a directory */
    uint32_t size;
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t reserved[2];
} QxFileInfo;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(QxFileInfo) == 272, "file information record is 272 bytes");
#else
_Static_assert(sizeof(QxFileInfo) == 272, "file information record is 272 bytes");
#endif

/* Text and characters. Classes 1 single byte, 2 first and 3 second byte of a two-byte character; 0 for the
 * terminator, an index beyond it or a bad argument. */
int qxCharType(const char* text, int index);

/* Files. Names are "D:name" with D the drive number (no prefix: drive 2); folders are separated by '/'
 * or a backslash; letters match without regard to case. Modes "r", "w", "a", "r+", "w+", "a+"
 * (platform/storage/Files.cpp gives their meaning). qxFileInfo takes '*' and '?' in the last component and starts a
 * search that qxFileInfoNext continues (a plain name is looked up without ending a search in progress); a
 * matching file that is open answers -12 with its record filled. */
int qxFileOpen(const char* name, const char* mode);
int qxFileClose(int handle);
int qxFileRead(int handle, void* buffer, int bytes);
int qxFileWrite(int handle, const void* buffer, int bytes);
int qxFileGets(int handle, char* buffer, int size);
int qxFilePuts(int handle, const char* text);
int qxFileSeek(int handle, int32_t offset, int origin);
int qxFileTell(int handle);
int qxFileInfo(const char* name, QxFileInfo* info);
int qxFileInfoNext(QxFileInfo* info);
int qxFileDelete(const char* name);

/* Whole files, drives and archives (platform/storage/FileSystem.cpp, platform/storage/Zip.cpp). Replacing a file (rename,
 * copy) is atomic: the destination holds its old or its new content, never a mix. A file that is open
 * answers -12 to delete, rename, copy and format. */
int qxRemove(const char* name);
int qxRename(const char* oldName, const char* newName);                 /* -11 when the new name exists */
int qxCopy(const char* source, const char* destination, int overwrite); /* -11: exists, overwrite 0 */
int qxCreateDirectory(const char* name);                                /* -11 when it exists */
int qxCountLine(const char* name); /* lines, the last one counted without its newline too */
/* A name for a work file in the folder of `near` (a file name), which the runtime builds a file under
 * before copying it into place: no listing shows it, no other name reaches it, and switching the
 * terminal on removes it. `out` holds at least QX_WORK_NAME_SIZE bytes. 0 or a file error of `near`. */
enum { QX_WORK_NAME_SIZE = 280 };
int qxWorkFileName(const char* near, char* out);
/* Drive information record of qxDriveInfo: sizes in bytes. */
#pragma pack(push, 1)
typedef struct QxDriveInfo {
    uint32_t totalSize;
    uint32_t freeSize;
    uint32_t invalidSize;
    int32_t fileCount;
} QxDriveInfo;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(QxDriveInfo) == 16, "drive information record is 16 bytes");
#else
_Static_assert(sizeof(QxDriveInfo) == 16, "drive information record is 16 bytes");
#endif
int qxDriveInfo(int drive, QxDriveInfo* info);
int qxDriveFormat(int drive); /* removes everything on the drive */
int qxFlashROMDefrag(void);
/* The removable drive (the memory card): mount 1 mounts, 0 unmounts; qxIsMount answers 1 mounted, 0 not
 * mounted (or no card in the slot), -10 for a drive the terminal does not have. Fixed drives are always
 * mounted. */
int qxMount(int drive, int mount);
int qxIsMount(int drive);
/* ZIP archives. qxCompress packs `source` (a file, a folder with everything in it, or a pattern such as
 * "2:*.txt") into the archive `destination`; overwrite 0 refuses an existing archive with -11. With a
 * ZIP password set (terminal parameter 20) the members are encrypted. qxUncompress expands the archive
 * into the folder that holds it and leaves that folder's name ("2:" or "2:sub") in `result` (260
 * bytes); overwrite 0 refuses to replace existing files (-11). Nothing is expanded unless every member
 * can be: a member whose name would leave the drive (-7), a damaged archive or a wrong password (-14),
 * or members that do not fit on the drive (-16) leave the drive as it was. kind 1 is ZIP, the only kind. */
enum { QX_ARCHIVE_RESULT_SIZE = 260 };
int qxCompress(int kind, const char* source, const char* destination, int overwrite);
int qxUncompress(int kind, const char* source, char* result, int overwrite);

/* Log records and text searches (platform/storage/LogRecords.cpp, platform/storage/Searches.cpp; docs/record-files.md).
 * A log file holds one record a line: the header the terminal writes at append time (date, time,
 * seconds and the terminal id or address, each ended by the record's separator) and the data. Drive
 * code 0 is the default drive 2, any other code that drive; records are numbered from 1. Appends,
 * modifications and deletions are whole or absent after a power cut. qxLogAppend answers the new
 * record's number; qxLogRead (mode 1) fills at most QX_LOG_RECORD_SIZE bytes with the terminator and
 * the record's length (an address header is its four bytes there, so the text may hold NUL bytes);
 * qxLogUpdate deletes (QX_LOG_DELETE) or replaces (QX_LOG_MODIFY) a record. Header types: terminal id or
 * address; in the record text the runtime sees, the separator that ends the header sits at
 * QX_LOG_TERMID_HEADER_END or QX_LOG_ADDRESS_HEADER_END. */
enum { QX_LOG_RECORD_SIZE = 16384 };
enum { QX_LOG_DELETE = 1, QX_LOG_MODIFY = 2 };
enum { QX_LOG_HEADER_TERMID = 1, QX_LOG_HEADER_ADDRESS = 2 };
enum { QX_LOG_TERMID_HEADER_END = 22, QX_LOG_ADDRESS_HEADER_END = 21 };
int qxLogAppend(int drive, const char* fileName, const char* record, int separator);
int qxLogCount(int drive, const char* fileName);
int qxLogRead(int drive, const char* fileName, int mode, int number, int* length, char* buffer);
int qxLogUpdate(int drive, const char* fileName, int operation, int number, const char* record, int separator);
int qxLogSetHeaderType(int type);
int qxLogGetHeaderType(void);
/* A text search holds its file open as a file handle does (-12 to others meanwhile; -12 to the search
 * when the file is open elsewhere). A line's fields are separated by commas and tabs; field 1 is the
 * first, field 0 means any field; a line matches when that field equals the key byte for byte.
 * qxSearchFirst starts from the top, qxSearchNext goes on after the last match; both fill `record`
 * (QX_SEARCH_RECORD_SIZE bytes: the line without its end, cut to fit) and answer its length, or
 * QX_ERR_SRCH_NOT_FOUND when no further line matches. qxSearchCreate writes the lines of `source` that hold `key` in any field
 * to the new file `destination` (-11 when it exists) and answers how many it wrote. */
enum { QX_SEARCH_RECORD_SIZE = 8192, QX_ERR_SRCH_NOT_FOUND = -29 };
int qxSearchOpen(const char* name);
int qxSearchFirst(int handle, int16_t field, const char* key, char* record);
int qxSearchNext(int handle, char* record);
int qxSearchClose(int handle);
int qxSearchCreate(const char* source, const char* destination, const char* key);

/* The display: 320 x 240 pixels. Text coordinates count columns of half-width characters and lines
 * from 1 (column width: half the pixel size plus gap x; line height: the pixel size plus gap y); graphic
 * coordinates count pixels from 0. Text-mode output lines start at the display area's top. */
#pragma pack(push, 1)
typedef struct QxPoint {
    int16_t x;
    int16_t y;
} QxPoint;
typedef struct QxSize {
    int16_t width;
    int16_t height;
} QxSize;
/* Where and how text is written; qxPrint and qxPrintAt move x past what they wrote. reverse 2: reversed;
 * font: magnification id 1 to 7 (1 normal, 2 double width, 3 double height, 4 double, 5 triple,
 * 6 fourfold, 7 fivefold; any other value is normal); multiColumn: each character takes that many
 * times its width. */
typedef struct QxTextOut {
    int16_t x;
    int16_t y;
    int16_t reverse;
    int16_t font;
    int16_t multiColumn;
} QxTextOut;
/* One coordinate to convert: kind 0 an x (column), kind 1 a y (line). */
typedef struct QxCoordinate {
    int16_t kind;
    int16_t value;
} QxCoordinate;
#pragma pack(pop)
enum {
    QX_SCREEN_WIDTH = 320,
    QX_SCREEN_HEIGHT = 240,
    QX_SCREEN_IMAGE_BYTES = 320 * 240 * 3, /* rows top down, R G B per pixel */
    QX_ERR_BITMAP = -19, /* not a bitmap the terminal can show (damaged, truncated, too big) */
};
/* Colours of lines and boxes. */
enum { QX_COLOR_BLACK = 1, QX_COLOR_WHITE = 2, QX_COLOR_REVERSE = 3, QX_COLOR_FOREGROUND = 4 };
/* Font sizes: 16, 24, 32 pixels by their number; 1, 2, 3 the 12-, 16- and 24-dot fonts drawn twice as
 * large (24, 32 and 48 pixels). Gaps are 0 to cell - 1. */
int qxFont(int size, int gapX, int gapY);
/* Font settings: 1 gap x, 2 gap y, 13 the pixel size, 14 the size code; -101 for another item. */
int qxGetFontSetting(int item);
int qxClearScreen(void);
int qxPrint(const char* text, QxTextOut* out);
int qxPrintAt(const char* text, QxTextOut* out);
int qxLine(const QxPoint* from, const QxPoint* to, int color);
/* fill: 2 filled, 1 outline. */
int qxBox(const QxPoint* from, const QxPoint* to, int color, int fill);
/* An arc of the circle of `radius` around centre, from angle `start` counter-clockwise to `end`, in
 * degrees (0 is to the right); equal angles draw the whole circle; filled: a sector. */
int qxArc(const QxPoint* centre, int radius, int start, int end, int color, int fill);
/* A Windows bitmap (.bmp: 1, 4, 8, 24 or 32 bits, uncompressed) from a terminal file, scaled to `size`
 * when given; pixels of the packed colour `transparent` (when given) are not drawn. */
int qxBitmap(const QxPoint* at, const QxSize* size, const char* file, const uint32_t* transparent);
/* mode 0 hide, 6 show, 7 blink. */
int qxDrawCursor(int mode, const QxPoint* at, const QxSize* size);
int qxText2Graphic(const QxCoordinate* in, QxPoint* out);
int qxGraphic2Text(const QxCoordinate* in, QxPoint* out);
int qxSetDisplayArea(int left, int width, int top);
/* Packed colours (R * 65536 + G * 256 + B). */
int qxSetColors(uint32_t fore, uint32_t back, uint32_t selectFore, uint32_t selectBack);
/* 1 draws at once; 2 collects drawing until the mode is 1 again. */
int qxSetUpdateMode(int mode);
/* 0 off, 1 bottom, 2 top, 3 bottom with the clock, 4 top with the clock. */
int qxSetStatusLine(int mode);
/* on 1: the arrow of direction 1 up, 2 down, 3 left, 4 right is shown in the status line; 0 hides it. */
int qxShowScrollArrow(int on, int direction);
/* Bits 0 to 3: scrolling up, down, left, right is possible (marks in the status line); other bits are kept.
 */
int qxScrollGuide(int guide);
int qxAxisMode(int mode);
/* The screen image (QX_SCREEN_IMAGE_BYTES). */
int qxCaptureScreen(uint8_t* image);
int qxRestoreScreen(const uint8_t* image);
/* Shows text between graphic rows top and bottom and waits: UP and DOWN scroll, any other key ends it
 * and is stored in *key (answer 0); -64 when an event came first. */
int qxViewer(const char* text, int top, int bottom, int width, int32_t* key);

/* Dialogs. */

/* Results shared by the dialogs and key waits: the operator cancelled, or an event arrived while the
 * call waited (the event stays queued for the program to take). */
enum {
    QX_ERR_CANCELLED = -30,
    QX_ERR_EVENT = -64,
};

/* Dialogs. Every dialog that waits for the operator answers QX_ERR_EVENT when an event is queued
 * while it waits. */
int qxMessageBox(const char* text, int style);
/* A message box with a title line and a font size (the screen's size codes); answers as qxMessageBox. */
int qxLineMessageBox(const char* text, int style, const char* title, int fontSize);
/* Three lines of text and two answers: 1 the first (yes, ok), 2 the second (no, cancel). buttons 1: both
 * buttons shown, 2: the second only. variant: 1 the compatible small screen's layout, 2 the full screen's. */
int qxLineMessage(const char* line1, const char* line2, const char* line3, int buttons, int variant);

/* A menu: up to 16 items; start is the item chosen first (1 to 16). The answer is the number chosen
 * (1 to 9; the tenth item answers 0; 11 to 16), or QX_ERR_CANCELLED. */
#define QX_MENU_MAX_ITEMS 16
typedef struct QxMenu {
    int16_t kind; /* 2 */
    int16_t count;
    int16_t start;
    const char* items[QX_MENU_MAX_ITEMS];
} QxMenu;
int qxMenu(const QxMenu* menu);
int qxMenu2(const char* title, const QxMenu* menu);

/* The operator's settings dialogs: screen contrast, key-click volume, buzzer volume (answers the volume
 * chosen, 0 to 5), and the screen-lock password (answers 0 once the password was given). */
int qxScreenContrast(const char* title);
int qxScreenClick(const char* title);
int qxScreenVolume(const char* title);
int qxScreenPassword(const char* title, const char* password, int flags, int number);

/* Keys. A key wait ends on the keys of the key-wait mask. The key-wait setting is the terminal's choice of
 * keys that end waits; qxKeyMaskOf turns it into a mask. Masks have one bit per key (QX_KEY_MASK_*).
 * qxKeyWait answers the key's code; qxKeyWaitEx waits at most timeOut seconds (0: no limit) for a key of
 * `mask` and answers its code, or 0 when the time passed. */
enum {
    QX_KEY_MASK_F1 = 0x1,
    QX_KEY_MASK_F2 = 0x2,
    QX_KEY_MASK_F3 = 0x4,
    QX_KEY_MASK_C = 0x8000,
    QX_KEY_MASK_ENT = 0x800000,
    QX_KEY_MASK_F4 = 0x2000000,
    QX_KEY_MASK_SFT = 0x4000000,
    QX_KEY_MASK_ANY = 0xFFFFFFF,
};
int qxGetKeyWaitSetting(int32_t* setting);
int32_t qxKeyMaskOf(int32_t setting);
int qxSetKeyWaitMask(int32_t mask);
int qxKeyWait(void);
int qxKeyWaitEx(int32_t mask, int timeOut);
/* Key-function record: codes of F1, F2, F3, the left and right side keys, one byte not used, the three
 * bytes of the minus key. */
typedef struct QxKeyFunction {
    uint8_t f1, f2, f3, left, right, unused;
    uint8_t minus[3];
} QxKeyFunction;
int qxGetKeyFunction(QxKeyFunction* keys);
int qxSetKeyFunction(const QxKeyFunction* keys);
/* Key backlight 0 off, 1 on, 2 always; key-click volume. */
int qxKeyBackLight(int mode);
int qxKeyVolume(int volume);

/* Power, backlight and identity. qxBackLight: level (0, 2, 4 ... 9, or 100 automatic), timer in seconds,
 * mode/aux (1 now, 2 on events). qxAutoPowerOff: minutes, -1 never. qxGetPowerKey answers 1 when the
 * power key works. qxSetWakeup: 0 none, 1 infrared/cradle, 2 radio, 18 radio always. */
int qxBackLight(int level, int timer, int mode);
int qxSetStandbyLevel(int level);
int qxBlinkBackLight(int synchronization, int onTime, int offTime, int loopCount, int normal, int standby);
int qxTouchPanel(int enable, int volume);
int qxAutoPowerOff(int minutes);
int qxResume(int on);
int qxEnablePowerKey(int enable);
int qxGetPowerKey(void);
int qxSetWakeup(int code);
int qxGetBatteryLevel(void);
int qxGetTermid(void);
int qxSetTermid(int id);
int qxReset(void);
int qxPropertySave(void);
int qxLoadConfig(const char* name);
int qxSaveConfig(const char* name, int number);
/* The operating system's tick count, milliseconds, 64 bits. */
uint64_t qxGetTickCount64(void);

/* System information: qxSystemControl(QX_SYSTEM_INFO, pointer to a QxSystemInfo) fills the text of the
 * kind asked for. */
enum { QX_SYSTEM_INFO = 4864100 };
enum { QX_INFO_MODEL = 1, QX_INFO_SYSTEM_VERSION = 2, QX_INFO_SERIAL_ID = 6 };
typedef struct QxSystemInfo {
    int32_t kind;
    char text[64];
} QxSystemInfo;

/* Parameter QX_PARAM_BACKLIGHT: the backlight setting. */
typedef struct QxBacklightSetting {
    int16_t level;
    int16_t timer;
    int16_t mode;
    int16_t reserved;
} QxBacklightSetting;

/* Window parameters. The system window's focus movement and colour pattern are the ones the runtime
 * sets. */
enum { QX_SYSTEM_WINDOW = 10001, QX_WINDOW_FOCUS_MOVE = 25, QX_WINDOW_COLOR_PATTERN = 26 };
int qxGetWindowParameter(int window, int number, int32_t* value);
int qxSetWindowParameter(int window, int number, int32_t value);

/* The debug port: select it (1 the serial port, 2 closed), print, read up to `length` bytes within
 * timeOut seconds (0: no limit); qxDebugInput answers the byte count. The serial port is port 1: with
 * an endpoint plugged into it, prints go to its peer and reads come from it (QX_ERR_PORT_REOPEN when
 * the peer went away); with nothing plugged in, prints are only logged and reads get nothing. */
int qxDebugPort(int port);
int qxDebugPrint(const char* text);
int qxDebugInput(char* buffer, int length, int timeOut, int flags);

/* Application schedules and alarms, numbered 1 to 8. */
#pragma pack(push, 1)
typedef struct QxSchedule {
    uint16_t enabled;
    uint8_t hour;
    uint8_t minute;
    char program[260];
    uint8_t reserved[4];
} QxSchedule;
typedef struct QxAlarm {
    uint16_t enabled;
    uint8_t hour;
    uint8_t minute;
    int16_t buzzerOnTime;
    int16_t buzzerOffTime;
    int16_t buzzer;
    int16_t vibration;
    int16_t led;
    int16_t loop;
    char message[64];
    uint8_t reserved[4];
} QxAlarm;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(QxSchedule) == 268, "schedule record is 268 bytes");
static_assert(sizeof(QxAlarm) == 84, "alarm record is 84 bytes");
#endif
int qxSetApplicationSchedule(int number, const QxSchedule* schedule);
int qxGetApplicationSchedule(int number, QxSchedule* schedule);
int qxSetAlarm(int number, const QxAlarm* alarm);
int qxGetAlarm(int number, QxAlarm* alarm);

/* Camera: a photo saved as a file on a drive; live view 0 off, 1 on, 102 on with the light. */
int qxPhotoSave(const char* name, int kind, int quality, int light);
int qxLiveView(int mode);
int qxSetIllumination(int on);

/* Indicators. synchronization: 2 wait until the pattern has played, 1 return at once, 0 stop. Times are
 * in the platform's units; loopCount repetitions of on then off. */
int qxVibration(int synchronization, int onTime, int offTime, int loopCount);
/* LED colours 1 green, 2 red, 3 orange, 4 blue, 5 yellow, 6 cyan, 7 magenta, 8 white. */
int qxLed(int synchronization, int onTime, int offTime, int loopCount, int colour);
int qxBuzzer(int synchronization, int onTime, int offTime, int loopCount, int pitch);
/* Buzzer volume 0 to 5; mute 1 silences the buzzer whatever the volume. */
int qxVolume(int volume, int mute);

/* The display's update mode, status-line scroll arrows and guide, which the LCD object drives, are
 * declared with the display's calls above. */

/* Events. An event is three numbers: the group (msgId), the event in the group (evId) and the sender
 * (subParam: a timer number, a key code, a link kind ...). qxEventGet takes the oldest queued event:
 * with noWait 0 it waits until one comes (time passes, timers fire, scripted input is taken), with
 * noWait 1 it answers QX_ERR_NO_EVENT at once when the queue is empty; 0 when an event was taken.
 * `reserved` receives 0. An event whose mode is disabled (qxSetEventMode) is not queued; qxEventPost
 * still answers 0 for it. qxGetEventMode answers 1 when events of the group and kind are queued for
 * every sender, 0 when some sender's are disabled. */
enum {
    QX_ERR_NO_EVENT = -1,
    QX_ERR_QUEUE_FULL = -2,
};
int qxEventGet(int noWait, int32_t* reserved, int32_t* msgId, int32_t* evId, int32_t* subParam);
int qxEventCount(void);
int qxEventPost(int msgId, int evId, int subParam);
int qxSetEventMode(int enable, int msgId, int evId, int subParam);
int qxGetEventMode(int msgId, int evId);
/* The groups and the events in them. The terminal group carries the timers (sender: the timer number)
 * and the terminal's own events (cradle sender: 1 in, 0 out; battery sender: the level); the link group's
 * sender is the link kind; the widget group is QX_WIDGET_EVENT_GROUP with the QX_WEV_* codes; a user
 * event is any event a program throws in group QX_EVENT_USER. */
enum {
    QX_EVENT_TERMINAL = 1,
    QX_EVENT_KEY = 2,
    QX_EVENT_LINK = 4,
    QX_EVENT_READER = 5,
    QX_EVENT_SOCKET = 6,
    QX_EVENT_USER = 999,
};
enum { QX_EV_TIMER = 1, QX_EV_RESUME = 2, QX_EV_CRADLE = 3, QX_EV_BATTERY = 4 };
enum { QX_EV_KEY_PRESS = 1 };
enum { QX_EV_LINK_CONNECT = 1, QX_EV_LINK_OUTRANGE = 2, QX_EV_LINK_REFUSED = 3, QX_EV_LINK_DHCP_IP_CHANGED = 4 };
enum { QX_EV_SCAN_COMPLETE = 1, QX_EV_SCAN_TIMEOUT = 2, QX_EV_SCAN_ERROR = 3 };
enum { QX_EV_SOCKET_WRITE = 1, QX_EV_SOCKET_READ = 2 };

/* Timers 1 to 32. The interval is in milliseconds (1 to 2^31-1); periodic 1 fires again every
 * interval, 0 once. Each expiry queues the event (QX_EVENT_TERMINAL, QX_EV_TIMER, number), unless one of that timer is still
 * queued. Setting a running timer starts it anew. qxTimerKill of a stopped timer answers 0. */
int qxTimerSet(int number, int interval, int periodic);
int qxTimerKill(int number);

/* Time. The tick count is milliseconds since the terminal was switched on (it wraps after 49 days).
 * qxWait lets `time` tenths of a second pass; with a non-zero keyMask a key press ends it early and
 * its key code is the answer (0: the time passed), and a queued event ends it with QX_ERR_EVENT. */
uint32_t qxGetTickCount(void);
int qxWait(int time, int keyMask);

/* The terminal's calendar clock. */
#pragma pack(push, 1)
typedef struct QxDate {
    uint16_t year;   /* 1970 to 2099 */
    uint8_t month;   /* 1 to 12 */
    uint8_t day;     /* 1 to 31 */
    uint8_t weekday; /* 0 Sunday to 6 Saturday; ignored by qxSetDateTime */
    uint8_t reserved;
} QxDate;
typedef struct QxTime {
    uint8_t hour; /* 0 to 23 */
    uint8_t minute;
    uint8_t second;
    uint8_t reserved;
} QxTime;
#pragma pack(pop)
int qxGetDate(QxDate* date);
int qxGetTime(QxTime* time);
/* Sets date and time together; an impossible date or time answers QX_ERR_ARG_RANGE. */
int qxSetDateTime(const QxDate* date, const QxTime* time);
/* The calendar, opened on *date; on the enter key *date holds the date chosen. Answers the key that closed
 * it: 13 enter, 24 clear (cancelled), or QX_ERR_EVENT. */
int qxCalendar(QxDate* date);

/* Text to number: a decimal integer with an optional sign, nothing else around it, within 32 bits.
 * 0 and *value set when parsed, -1 otherwise. */
int qxStrToInt(const char* text, int32_t* value);

/* Terminal services. Parameter 18 is the file information mode (a number); 20 the ZIP password, a text
 * of at most QX_ZIP_PASSWORD_MAX bytes: qxHandyGetParameter copies it into a buffer of
 * QX_ZIP_PASSWORD_MAX + 1 bytes, qxHandySetParameter takes it NUL-terminated (-101 when longer). */
enum { QX_PARAM_FILE_INFO_MODE = 18, QX_PARAM_ZIP_PASSWORD = 20, QX_ZIP_PASSWORD_MAX = 64 };
/* The other numbered parameters the runtime reads or writes (a number in a 32-bit word, except
 * QX_PARAM_BACKLIGHT, a QxBacklightSetting). QX_PARAM_SCREEN_COMPATIBILITY reads QX_PARAM_COMPATIBLE_TYPE
 * as the loaded configuration holds it; the numbers from QX_PARAM_AUTO_POWER_OFF to QX_PARAM_WAKEUP and
 * from QX_PARAM_BACKLIGHT to QX_PARAM_SCREEN_SETTING read the terminal's settings. */
enum {
    QX_PARAM_AUTO_POWER_OFF = 1, /* minutes */
    QX_PARAM_RESUME = 2,
    QX_PARAM_WAKEUP = 3,
    QX_PARAM_SUB_BATTERY = 6,
    QX_PARAM_LANGUAGE = 11, /* the character set: 0 Japanese */
    QX_PARAM_TRANSFER_DIALOG = 15,
    QX_PARAM_CRADLE = 17, /* 1 while the terminal sits in its cradle */
    QX_PARAM_COMPATIBLE_TYPE = 19,
    QX_PARAM_INPUT_FIX_KEY = 21,
    QX_PARAM_DRIVE_INFO_MODE = 46,
    QX_PARAM_RESUME_QUEUE = 1001, /* keep the event queue over suspend and resume */
    QX_PARAM_DEBUG_MODE = 1100,
    QX_PARAM_SCREEN_COMPATIBILITY = 9000,
    QX_PARAM_BACKLIGHT = 9001,
    QX_PARAM_BACKLIGHT_SECOND = 9002,
    QX_PARAM_KEY_WAIT_SETTING = 9003,
    QX_PARAM_BUZZER_VOLUME = 9004,
    QX_PARAM_SCREEN_SETTING = 9005,
};
int qxHandyGetParameter(int number, void* value);
int qxHandySetParameter(int number, const void* value);
int qxGetModelType(void);
int qxSystemControl(int code, intptr_t argument);
int qxSystemReset(void);
int qxRunApplication(const char* path);

/* The barcode reader. Its settings are numbered properties, each a small fixed-layout record; the
 * reader knows each record's size (an id it does not know answers QX_ERR_ARG_RANGE). Two properties
 * are tables read and written one row at a time, the row chosen by the record's first field:
 * QX_BCR_REPLACE (replacement table: u8 index, u8 value) and QX_BCR_OCR_FORMAT (OCR format record:
 * u16 format index). */
enum {
    /* What the reader does and how long it tries (words). */
    QX_BCR_TRIGGER_MODE = 0x0100,
    QX_BCR_SCAN_TIMEOUT = 0x0200,
    QX_BCR_DECODE_TIMEOUT = 0x0300,
    QX_BCR_CONTINUOUS_TIME = 0x0400,
    QX_BCR_SUCCESS_TIMES = 0x0500,
    QX_BCR_SCAN_RANGE = 0x0600,
    QX_BCR_SCAN_TYPE = 0x0700,
    QX_BCR_FILTER_LEVEL = 0x0800,
    QX_BCR_INVERSE = 0x0900,
    QX_BCR_AGC = 0x0A00,
    QX_BCR_REINFORCEMENT = 0x0B00,
    QX_BCR_ENABLE_SYMBOLS = 0x0C00, /* the QX_SYMBOL_* bits */
    QX_BCR_FULL_DETECTION = 0x0D00,
    QX_BCR_CODE_LINK = 0x0F01,
    QX_BCR_SCAN_ILLUMINATION = 0x0F02,
    QX_BCR_KZV = 0x0F03,
    /* One record per symbology: its lengths and flags. */
    QX_BCR_JAN = 0x1000,
    QX_BCR_CODE39 = 0x1100,
    QX_BCR_CODE128 = 0x1200,
    QX_BCR_EAN128 = 0x1300,
    QX_BCR_NW7 = 0x1400,
    QX_BCR_ITF = 0x1500,
    QX_BCR_CODE93 = 0x1600,
    QX_BCR_TOF = 0x1700,
    QX_BCR_COOP = 0x1800,
    QX_BCR_QR = 0x2000,
    QX_BCR_PDF417 = 0x2100,
    QX_BCR_DATAMATRIX = 0x2200,
    QX_BCR_MAXI = 0x2300,
    QX_BCR_RSS = 0x2400,
    QX_BCR_COMPOSITE = 0x2500,
    /* What the buzzer, the LED and the vibrator do on a read, a time-out and an error: three records
     * each, from the base. */
    QX_BCR_BUZZER_ACTIONS = 0x4400,
    QX_BCR_LED_ACTIONS = 0x4500,
    QX_BCR_VIBRATION_ACTIONS = 0x4600,
    /* Header, terminator and character replacement of what is read: QX_BCR_AFFIX_SWITCHES holds
     * the QX_AFFIX_* bits that turn them on. */
    QX_BCR_AFFIX_SWITCHES = 0x4701,
    QX_BCR_HEADER = 0x4702,
    QX_BCR_TERMINATOR = 0x4703,
    QX_BCR_REPLACE = 0x4704,
    /* The imager's optics. */
    QX_BCR_FOCUS_MODE = 0x4A00,
    QX_BCR_FOCUS_POS_AF = 0x4A40,
    QX_BCR_FOCUS_POS_FIXED = 0x4A50,
    QX_BCR_EXT_ILLUMINATION_FLAGS = 0x4A90,
    QX_BCR_LIVE_VIEW_DECODING = 0x4AA0,
    QX_BCR_EXT_ATTACHMENT = 0x4AB0,
    QX_BCR_BRIGHTNESS = 0x4AC0,
    QX_BCR_DISTANCE_LED = 0x4AD0,
    QX_BCR_LIGHT_FLAGS = 0x4AE0,
    QX_BCR_THREE_D = 0x55B0,
    QX_BCR_LASER_MODE = 0x10000,
    /* The OCR reading's settings. */
    QX_BCR_OCR_ENABLE_TYPE = 0x5100,
    QX_BCR_OCR_PATTERN = 0x5120,
    QX_BCR_OCR_FORMAT = 0x5170,
    QX_BCR_OCR_AD_DIGIT = 0x5180,
    QX_BCR_OCR_DAY_EXIST = 0x5190,
    QX_BCR_OCR_ONE_DIGIT_MD = 0x51A0,
    QX_BCR_OCR_OUT_FORMAT = 0x51E0,
    QX_BCR_OCR_OUT_SEPARATOR = 0x51F0,
    QX_BCR_OCR_ALERT_FLAGS = 0x1018,
    QX_BCR_OCR_DISPLAY_ALERT = 0x101C,
    QX_BCR_OCR_BUZZER_ALERT = 0x101B,
};
/* Bits of QX_BCR_ENABLE_SYMBOLS, one per symbology, and of QX_BCR_AFFIX_SWITCHES. */
enum {
    QX_SYMBOL_JAN = 0x0001,
    QX_SYMBOL_CODE39 = 0x0002,
    QX_SYMBOL_EAN128 = 0x0004,
    QX_SYMBOL_CODE128 = 0x0008,
    QX_SYMBOL_ITF = 0x0010,
    QX_SYMBOL_NW7 = 0x0020,
    QX_SYMBOL_CODE93 = 0x0040,
    QX_SYMBOL_TOF = 0x0080,
    QX_SYMBOL_COOP = 0x0100,
    QX_SYMBOL_RSS = 0x0200,
    QX_SYMBOL_QR = 0x0400,
    QX_SYMBOL_PDF417 = 0x0800,
    QX_SYMBOL_DATAMATRIX = 0x1000,
    QX_SYMBOL_MAXI = 0x2000,
    QX_SYMBOL_COMPOSITE = 0x8000,
};
enum { QX_AFFIX_HEADER = 0x1, QX_AFFIX_TERMINATOR = 0x2, QX_AFFIX_REPLACE = 0x4 };
/* Flags of a symbology's record that decide what the reader reads: its check character is checked
 * (for NW7 only with check type 0, bits 4 to 6 of QX_NW7_CHECK_TYPE) and kept in the data; JAN's kinds. */
enum {
    QX_SYMBOL_USE_CD = 0x0001,
    QX_SYMBOL_INCLUDE_CD = 0x0002,
    QX_NW7_CHECK_TYPE = 0x0070,
    QX_JAN_UPCE = 0x0100,
    QX_JAN_JAN8 = 0x1000,
    QX_JAN_JAN13 = 0x4000,
};
/* The reader's parameter image (qxGetBcrParam) and the size of one OCR format record. */
enum { QX_BCR_PARAM_IMAGE = 3, QX_BCR_PARAM_IMAGE_SIZE = 544, QX_OCR_FORMAT_SIZE = 612 };
/* Longest result of one read, in bytes. */
enum { QX_BCR_DATA_MAX = 8192 };
enum {
    QX_BCR_TIMEOUT = -20,  /* qxBcrInput: nothing was read before the reader gave up */
    QX_BCR_ERROR = -21,    /* qxBcrInput: the reader failed to decode */
    QX_BCR_NO_RESULT = -22 /* no result in that slot; no such picture or record */
};
/* Result information of one buffered read (qxBcrGetDataInfo). */
#pragma pack(push, 1)
typedef struct QxScanResultInfo {
    uint16_t length;
    uint16_t codeType;
    uint16_t composite;
    uint16_t quality;
    uint8_t extraType;
    uint8_t codeLink;
} QxScanResultInfo;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(QxScanResultInfo) == 10, "scan result information is 10 bytes");
#endif
/* Size of a reader property's record in bytes; 0 for an id the reader does not have. */
int qxBcrPropertySize(int id);
int qxGetBcrProperty(int id, void* record);
int qxSetBcrProperty(int id, const void* record);
/* Modes 0 to 2 stop reading and empty the result slots; the settings stay as they are (the
 * runtime writes the ones it wants afterwards). */
int qxBcrInitialize(int mode);
/* 1 starts reading in the background (each read queues event (QX_EVENT_READER, QX_EV_SCAN_COMPLETE, 0),
 * a time-out QX_EV_SCAN_TIMEOUT, a failed decode QX_EV_SCAN_ERROR), 0 stops it. */
int qxBcrTrigger(int on);
/* One blocking read: 0 when a code was read (it is then result 0), QX_BCR_TIMEOUT or QX_BCR_ERROR. */
int qxBcrInput(int16_t* status);
/* The buffered results, newest first: index 0 to 15. */
int qxBcrGetDataInfo(int index, QxScanResultInfo* info);
/* Copies result `index` (at most QX_BCR_DATA_MAX bytes, no terminator) and answers its length. */
int qxBcrGetData(int index, char* buffer);
int qxBcrGetLastType(void);
/* The ENABLE_SYMBOLS word the reader works with. */
int qxGetBcrSymbolMask(void);
/* Check characters of `data` for a code type of the reader's result table: mode 0 computes them
 * for data without them, mode 1 checks data that ends with them (1 when they are wrong). The
 * characters go to `out` (at most 2 and a NUL). QX_ERR_ARG_RANGE for a code or mode without one. */
int qxBcrCheckDigit(const char* data, int codeType, int mode, char* out);
int qxBcrSetSwitch(int on);
int qxBcrGetPict(const char* name);
int qxBcrGetQRInfo(int index, uint16_t* info);
int qxBcrGetConvertedLength(void);
int qxBcrGetConvertedData(char* buffer, int size);
/* The reader's parameter image `number` (QX_BCR_PARAM_IMAGE, QX_BCR_PARAM_IMAGE_SIZE bytes) copied into
 * `buffer`. */
int qxGetBcrParam(int number, void* buffer, int size);
int qxOcrSaveConfig(const char* name, int flag);
int qxOcrLoadConfig(const char* name);
/* The terminal's status word `which` (0); QX_STATUS_READING is set while the reader reads, the low
 * byte (QX_STATUS_HELD_KEY) holds the code of a key held down (a key press not taken yet), 0 when none. */
enum { QX_STATUS_READING = 0x10000000, QX_STATUS_HELD_KEY = 0xFF };
uint32_t qxGetTerminalStatus(int which);

/* Date arithmetic on the terminal's calendar, which runs from 1980/01/01 to 2079/12/31 (the weekday of
 * a QxDate is not read; qxAddDate writes it). qxCheckDate answers 0 for a real date in that range,
 * QX_ERR_ARG_RANGE otherwise. qxAddDate moves the date by days (negative: back): 0 when the whole span
 * was added, QX_DATE_CLAMPED when the date stopped at an end of the calendar short of it, a negative
 * code for a date that is not valid. qxDiffDate writes a - b in days. */
enum { QX_DATE_CLAMPED = 1 };
int qxCheckDate(const QxDate* date);
int qxAddDate(QxDate* date, int days);
int qxDiffDate(const QxDate* a, const QxDate* b, int32_t* days);

/* Characters. qxHan2Zen writes the full-width form of text (half-width letters, digits, signs and
 * katakana, a voiced mark joined to its kana) into out, NUL-terminated; result its length, or
 * QX_ERR_ARG_RANGE when it does not fit in size bytes. qxSetGaiji registers the dot pattern of a
 * user-defined character (codes 0xF040 to 0xF9FC) for the display. */
int qxHan2Zen(const char* text, char* out, int size);
int qxSetGaiji(int code, const void* pattern, int length);

/* Applications. qxChangeApplication ends this application and starts the named program of the
 * terminal. qxSystemControl(QX_SYS_START_PROGRAM, (intptr_t)&request) starts a program; the name
 * QX_TERMINATE_SESSION ends the emulated terminal's session instead. */
enum { QX_SYS_START_PROGRAM = 4864070 };
#define QX_TERMINATE_SESSION "__Terminate_QXEmu__"
typedef struct QxStartRequest {
    const char* program;
    const char* arguments;
    int32_t mode;
} QxStartRequest;
int qxChangeApplication(const char* program);

/* The event trace: bytes for the trace port (1 or 2) that the delivery loop writes while
 * Utility.eventWatch selects one. */
int qxTraceWrite(int port, const void* data, int length);

/* The input method's user dictionary: pairs of a reading and its conversion, each at most 259 bytes.
 * qxImeFindFirst / qxImeFindNext write the next conversion of the reading into out (size bytes):
 * 0 found, negative when nothing more is found. qxImeGetEntry fills both buffers (size bytes each)
 * with entry number (0 first). */
int qxImeCount(void);
int qxImeFindFirst(const char* yomi, int mode, char* out, int size);
int qxImeFindNext(char* out, int size);
int qxImeClear(void);
int qxImeAdd(const char* yomi, const char* result);
int qxImeDelete(const char* yomi, const char* result);
int qxImeGetEntry(char* yomi, char* result, int size, int number);

/* Master files: keyed lookup and update of a plain-text file of records (one a line). The master file
 * itself is only read; modifications and delete marks go to the temporary companion (tmp name), added
 * records to the additions companion (add name), and qxMasterRestore merges both back (docs/
 * record-files.md). Record numbers start at 1; added records follow the master's own. Statuses:
 * QX_MASTER_DELETED, QX_MASTER_ORIGINAL, QX_MASTER_MODIFIED. Search flag 1 (search, count, read): records
 * marked deleted take part too; 0: they are passed over. Finds answer a record number, or 0 when
 * nothing (more) matches. */
enum { QX_MASTER_DELETED = 0, QX_MASTER_ORIGINAL = 1, QX_MASTER_MODIFIED = 2 };
enum { QX_MASTER_RECORD_MAX = 8192, QX_MASTER_KEYS = 10 };
#pragma pack(push, 1)
typedef struct QxMasterFormat {
    int16_t separated; /* 1: fields separated by `separator`; 0: fixed-width fields */
    char separator;
    int8_t fieldCount;  /* -1: not known yet */
    int16_t widths[10]; /* fixed-width fields; -1: unused */
    int16_t reserved;
} QxMasterFormat;
typedef struct QxMasterKeys {
    int32_t one;                      /* always 1 */
    const char* keys[QX_MASTER_KEYS]; /* key text of field i + 1; null: that field is not a key */
    uint8_t searchFlag;
    uint8_t reserved[3];
} QxMasterKeys;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(QxMasterFormat) == 26, "master format record is 26 bytes");
static_assert(sizeof(QxMasterKeys) == 8 + QX_MASTER_KEYS * sizeof(void*), "master key record layout");
#endif
int qxMasterOpen(const char* name, const char* tmpName, const char* addName, const QxMasterFormat* format);
int qxMasterClose(int handle);
int qxMasterFind(int handle, const QxMasterKeys* keys);
int qxMasterFindNext(int handle);
/* Copies the record's text, NUL-terminated and cut to QX_MASTER_RECORD_MAX - 1 bytes, into `buffer`
 * (QX_MASTER_RECORD_MAX bytes); answers the record number. */
int qxMasterRead(int handle, int record, int flag, char* buffer);
int qxMasterModify(int handle, int record, const char* text);
int qxMasterSetDelete(int handle, int record, int mark);
int qxMasterAppend(int handle, const char* text);
/* text empty: merges the companions into the master file and removes them; otherwise writes the merged
 * records to the file `text` names and leaves the master and its companions as they are. */
int qxMasterRestore(int handle, const char* text);
int qxMasterGetStatus(int handle, int record);
int qxMasterCount(int handle, int flag);

/* Input fields (platform/display/InputFields.cpp). Each call draws a field at the record's position (text
 * coordinates; the ...At forms pixels), lets the operator edit it, and answers the key that ended it
 * (13 enter, 24 clear on an empty field, 16 a code read by the scanner, a function key where the
 * field lets it leave), or a negative code: QX_ERR_EVENT when an event came first (it stays queued),
 * QX_ERR_RANGE_UPPER / QX_ERR_RANGE_LOWER when the value entered lies outside the limits,
 * QX_ERR_BCR_INPUT when a field that takes no keys got no code from the reader. */
enum {
    QX_INPUT_KEYS = 0x0001,         /* keys may be typed */
    QX_INPUT_SCANNER = 0x0002,      /* the reader may fill the field (key 16) */
    QX_INPUT_SHIFT_SET = 0x0004,    /* the shift state the keypad starts in is given (0x0008: on) */
    QX_INPUT_SHIFT_ON = 0x0008,
    QX_INPUT_NO_SHIFT = 0x0010,     /* the operator has no choice of shift state */
    QX_INPUT_CALCULATOR = 0x0200,   /* numbers: F4 opens the calculator on the field */
    QX_INPUT_ESCAPE = 0x0400,       /* UP, DOWN, LEFT, RIGHT, L, R and F1 to F4 end the input as they are */
    QX_INPUT_KEEP_TEXT = 0x0800,    /* the initial text is kept (typing adds to it) */
    QX_ERR_BCR_INPUT = -5,
    QX_ERR_RANGE_UPPER = -38,
    QX_ERR_RANGE_LOWER = -39,
};
#pragma pack(push, 1)
typedef struct QxInputStringSettings {
    uint16_t flags;
    int16_t inputAreaSize; /* columns shown, 1 to 40 */
    int16_t minLength;     /* bytes; fewer on enter answer QX_ERR_RANGE_LOWER */
    int16_t maxLength;     /* bytes the field takes, at most 8192 */
} QxInputStringSettings;
/* Numbers: integers as they are; decimals in thousandths with `decimals` digits after the point. */
typedef struct QxInputNumberSettings {
    uint16_t flags;
    int16_t inputAreaSize; /* 0: as wide as the limits need */
    int16_t decimals;      /* 0 for qxInputInteger; 1 to 3 (more count as 3) for qxInputDecimal */
    int16_t reserved;
    int32_t maxValue;
    int32_t minValue;
} QxInputNumberSettings;
typedef struct QxInputDateRecord {
    uint16_t year;
    uint16_t month;
    uint16_t day;
} QxInputDateRecord;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(QxInputStringSettings) == 8, "string input settings are 8 bytes");
static_assert(sizeof(QxInputNumberSettings) == 16, "number input settings are 16 bytes");
static_assert(sizeof(QxInputDateRecord) == 6, "input date record is 6 bytes");
#endif
enum { QX_INPUT_TEXT_MAX = 8192 }; /* data buffers hold this many bytes and a NUL */
int qxInputString(char* data, QxTextOut* position, const QxInputStringSettings* settings);
int qxInputStringAt(char* data, QxTextOut* position, const QxInputStringSettings* settings);
/* As qxInputString, with the initial text edited in place: LEFT and RIGHT move the cursor. */
int qxInputStringEdit(char* data, QxTextOut* position, const QxInputStringSettings* settings);
int qxInputStringEditAt(char* data, QxTextOut* position, const QxInputStringSettings* settings);
/* The full-screen text editor: at most size - 1 bytes; answers 1 on enter (data holds the text), 0 on
 * clear (data as it was), or QX_ERR_EVENT. title may be null. */
int qxEdit(const char* title, char* data, int size);
int qxInputInteger(int32_t* value, QxTextOut* position, const QxInputNumberSettings* settings);
int qxInputIntegerAt(int32_t* value, QxTextOut* position, const QxInputNumberSettings* settings);
int qxInputDecimal(int32_t* value, QxTextOut* position, const QxInputNumberSettings* settings);
int qxInputDecimalAt(int32_t* value, QxTextOut* position, const QxInputNumberSettings* settings);
/* The calculator, opened on *value (thousandths): F1 adds, F2 subtracts, F3 multiplies, F4 divides,
 * enter gives the result in *value (to the thousandth) and answers 13; clear on an empty entry
 * answers 24 and leaves *value as it was. */
int qxCalc(int32_t* value);
/* A date field: digits overtype the date, UP and DOWN move it by `step` days; enter takes a real date
 * (a date that does not exist is refused with a message and the field waits on). */
int qxInputDate(QxInputDateRecord* date, QxTextOut* position, int step);
int qxInputDateAt(QxInputDateRecord* date, QxTextOut* position, int step);
/* A choice from a list file: one item a line; the text up to the first `separator` is the item's
 * value, written to `data` (QX_INPUT_TEXT_MAX + 1 bytes) on enter; *row (from 1) is the row chosen
 * first and the row the operator left on. A file without items answers QX_ERR_FILE_FORMAT. */
int qxChoice(const char* fileName, QxTextOut* position, int separator, int16_t* row, char* data);
int qxChoiceAt(const char* fileName, QxTextOut* position, int separator, int16_t* row, char* data);

/* Drawing on a widget's area (platform/display/Display.cpp): points are pixels from the top left corner of
 * the widget, and nothing is drawn outside it. Colours are packed. The built-in windows (handles
 * QX_DRAW_ROOT_WINDOW and QX_DRAW_EMULATE_WINDOW) are the screen: what is drawn on them goes onto it.
 * Any other widget keeps what is drawn on it, shown over its background and under its children each
 * time it is drawn, until its background colour is written (qxWidgetSetAttr, even with the same
 * colour); writing a built-in window's background colour clears the screen to it. A handle whose area
 * the terminal does not know answers QX_ERR_DRAW_HANDLE. Text sizes: qxDrawText takes the screen's size codes
 * (16, 24, 32 pixels; 1, 2, 3 the 12-, 16- and 24-dot fonts drawn larger); qxDrawString 1 small,
 * 2 middle, 3 large. */
enum {
    QX_DRAW_ROOT_WINDOW = 10001,
    QX_DRAW_EMULATE_WINDOW = 10002,
    QX_ERR_DRAW_HANDLE = -80,
    QX_STRING_UNDERLINE = 0x01,
    QX_STRING_STRIKE_ONE = 0x02,
    QX_STRING_STRIKE_TWO = 0x04,
    QX_STRING_BOLD = 0x08,
    QX_STRING_TRANSPARENT = 0x10,
};
#pragma pack(push, 1)
typedef struct QxDrawTextStyle {
    uint16_t size;
    uint32_t fore;
    uint32_t back;
} QxDrawTextStyle;
typedef struct QxStringStyle {
    uint16_t size;
    uint32_t fore;
    uint32_t back;
    uint16_t gapX;
    uint16_t gapY;
    uint16_t style;         /* QX_STRING_* bits */
    uint16_t reverse;       /* 2 reversed, 1 normal */
    uint16_t magnification; /* font id 1 to 7, as QxTextOut's font */
    uint16_t multiColumn;
} QxStringStyle;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(QxDrawTextStyle) == 10, "text style record is 10 bytes");
static_assert(sizeof(QxStringStyle) == 22, "string style record is 22 bytes");
#endif
int qxDrawText(int handle, const char* text, const QxPoint* at, const QxDrawTextStyle* style);
int qxDrawString(int handle, const char* text, const QxPoint* at, const QxStringStyle* style);
int qxDrawLine(int handle, const QxPoint* from, const QxPoint* to, uint32_t color);
/* A box from corner to corner, filled with `fill` and framed with `line`. */
int qxDrawRect(int handle, const QxPoint* from, const QxPoint* to, uint32_t line, uint32_t fill);
/* The arc of the circle of `radius` around centre from angle start to end, as qxArc; the sector inside
 * is filled with `fill`, the arc drawn with `line`. */
int qxDrawArc(int handle, const QxPoint* centre, int radius, int start, int end, uint32_t line, uint32_t fill);
/* Widgets: windows and the controls in them, each known by a handle (1 to 9999). The two built-in
 * windows are QX_WIDGET_ROOT (the terminal's own window; deleting it deletes every widget) and
 * QX_WIDGET_EMULATE. Kinds: 0 canvas, 1 text field, 2 text box, 3 label, 4 group box, 5 list box,
 * 6 combo box, 7 check box, 8 radio button, 9 button, 10 window, 11 grid. Events are queued as
 * (QX_WIDGET_EVENT_GROUP, code, handle) with the codes QX_WEV_*. Attributes are 32-bit numbers (packed
 * colours, flags, sizes) read and written through a 4-byte buffer, except the texts QX_WATTR_TEXT,
 * QX_WATTR_IMAGE and QX_WATTR_FONT_NAME (NUL-terminated, at most QX_WIDGET_TEXT_MAX bytes) and
 * QX_WATTR_GROUP_ID (2 bytes). An attribute the kind does not use is kept all the same. */
enum {
    QX_WIDGET_ROOT = 10001,
    QX_WIDGET_EMULATE = 10002,
    QX_WIDGET_MAX = 1024,        /* widgets the platform keeps besides the two windows */
    QX_WIDGET_TEXT_MAX = 8192,
    QX_WIDGET_EVENT_GROUP = 8,
    QX_ERR_WIDGET_HANDLE = -80,  /* no widget has this handle */
    QX_ERR_WIDGET_FULL = -81,    /* no handle left */
    QX_ERR_WIDGET_KIND = -82,    /* the widget's kind does not do that */
    QX_ERR_WIDGET_INDEX = -83,   /* an item, row, column or cell that is not there */
    QX_ERR_WIDGET_IMAGE = -84,   /* the image file is missing or not a picture the terminal shows */
};
enum {
    QX_WEV_FOCUS_IN = 1, QX_WEV_FOCUS_OUT = 2, QX_WEV_EDIT_START = 3, QX_WEV_EDIT_END = 4,
    QX_WEV_EDIT_CANCEL = 5, QX_WEV_TOUCH_OUT = 6, QX_WEV_BUTTON = 7, QX_WEV_SELECT_CHANGE = 8,
    QX_WEV_CHECK_CHANGE = 9, QX_WEV_TOUCH_UP = 10, QX_WEV_SCAN_COMPLETE = 11, QX_WEV_OVERFLOW = 12,
};
enum {
    QX_WATTR_VISIBLE = 0, QX_WATTR_ENABLE = 1, QX_WATTR_FRAME = 2, QX_WATTR_BACK_COLOR = 3,
    QX_WATTR_FORE_COLOR = 4, QX_WATTR_SEL_BACK_COLOR = 5, QX_WATTR_SEL_TEXT_COLOR = 6, QX_WATTR_GROUP_ID = 7,
    QX_WATTR_TEXT = 8, QX_WATTR_IMAGE = 9, QX_WATTR_FONT_SIZE = 10, QX_WATTR_TEXT_ALIGN = 11,
    QX_WATTR_SCROLL_BAR_H = 12, QX_WATTR_SCROLL_BAR_V = 13, QX_WATTR_TEXT_LEN = 14, QX_WATTR_CHECKED = 15,
    QX_WATTR_MAX_LENGTH = 16,
    QX_WATTR_SCAN_MODE = 17,   /* 0: a scan does not go into the field; 1 to 6 it does */
    QX_WATTR_INPUT_CLASS = 18, /* characters a field takes: 0 any, 1 digits, 2 letters, 3 letters and digits, 4 signs */
    QX_WATTR_EDIT_DIRECT = 19,
    QX_WATTR_EDITING = 20,     /* 1 while the field is being edited */
    QX_WATTR_INPUT_FREE = 21,  /* 0: the field takes only what its class allows, unchanged */
    QX_WATTR_FOCUS_COLOR = 22,
    QX_WATTR_EDIT_MODE = 24,
    QX_WATTR_SIMPLE = 27,
    QX_WATTR_IN_FOCUS_TEXT_COLOR = 28, QX_WATTR_IN_FOCUS_BACK_COLOR = 29,
    QX_WATTR_OUT_FOCUS_TEXT_COLOR = 30, QX_WATTR_OUT_FOCUS_BACK_COLOR = 31,
    QX_WATTR_PUSH_TEXT_COLOR = 32, QX_WATTR_PUSH_BACK_COLOR = 33,
    QX_WATTR_ROW_HEADER = 34, QX_WATTR_COL_HEADER = 35,
    QX_WATTR_ROW_HEADER_TEXT = 36, QX_WATTR_COL_HEADER_TEXT = 37,
    QX_WATTR_ODD_TEXT = 38, QX_WATTR_EVEN_TEXT = 39,
    QX_WATTR_ROW_HEADER_BACK = 40, QX_WATTR_COL_HEADER_BACK = 41,
    QX_WATTR_ODD_BACK = 42, QX_WATTR_EVEN_BACK = 43,
    QX_WATTR_GRID_COLOR = 44, QX_WATTR_CELL_FRAME = 45, QX_WATTR_CELL_COLOR_MODE = 46,
    QX_WATTR_ROW_HEADER_ALIGN = 47, QX_WATTR_COL_HEADER_ALIGN = 48,
    QX_WATTR_TEXT_VALIGN = 49, QX_WATTR_FONT_BOLD = 50, QX_WATTR_FONT_NAME = 51,
    QX_WATTR_FOCUS_BACK_COLOR = 120, QX_WATTR_ENABLE_FOCUS_BACK = 121,
};
/* Frames, alignments and colour modes as attribute values. */
enum {
    QX_WFRAME_NONE = 1, QX_WFRAME_THIN = 2, QX_WFRAME_RAISED = 4, QX_WFRAME_RECESSED = 8,
    QX_WALIGN_LEFT = 64, QX_WALIGN_CENTER = 128, QX_WALIGN_RIGHT = 32,
    QX_WVALIGN_TOP = 2, QX_WVALIGN_BOTTOM = 4, QX_WVALIGN_CENTER = 8,
    QX_WCOLOR_ALT_ROW = 1, QX_WCOLOR_ALT_COL = 2, QX_WCOLOR_MANUAL = 3,
};
#pragma pack(push, 1)
typedef struct QxRect {
    int16_t x;
    int16_t y;
    int16_t width;
    int16_t height;
} QxRect;
#pragma pack(pop)
/* qxWidgetCreate answers the new handle; qxWidgetCopy copies a widget (flag 0: with what it holds and
 * its children) under another parent. qxWidgetGetParent answers the parent's handle (0 for the two
 * windows). qxWidgetUpdate(0) stops drawing widgets until a widget is next updated; qxWidgetUpdate of a
 * handle draws again. */
int qxWidgetCreate(int parent, int kind);
int qxWidgetCopy(int source, int parent, int flag);
int qxWidgetDelete(int handle);
int qxWidgetGetParent(int handle);
int qxWidgetGetAttr(int handle, int attribute, void* buffer, int size);
int qxWidgetSetAttr(int handle, int attribute, const void* value, int size);
int qxWidgetGetRect(int handle, QxRect* rect);
int qxWidgetSetRect(int handle, const QxRect* rect);
int qxWidgetGetScroll(int handle, int32_t* x, int32_t* y);
int qxWidgetSetScroll(int handle, int x, int y);
int qxWidgetUpdate(int handle);
int qxWidgetSetFocus(int handle);
int qxWidgetGetFocus(void); /* the focused widget's handle, 0 when none */
/* Items of list and combo boxes, numbered from 0; qxWidgetGetSelected answers -1 when none is selected. */
int qxWidgetItemCount(int handle);
int qxWidgetAddItem(int handle, const char* text);
int qxWidgetInsertItem(int handle, int index, const char* text);
int qxWidgetSelectItem(int handle, int index);
int qxWidgetRemoveItem(int handle, int index);
int qxWidgetClearItems(int handle);
int qxWidgetGetItem(int handle, int index, char* buffer, int size); /* answers the length */
int qxWidgetGetSelected(int handle);

/* Grids: rows and columns numbered from 0. Row -1 is the column header (its texts), column -1 the row
 * header (default: the row's number from 1, the column's letter). Selector 1 rows, 2 columns; cell
 * parameters 0 alignment, 1 back colour, 2 text colour (a packed colour, or an alignment code). */
enum { QX_GRID_ROW = 1, QX_GRID_COL = 2 };
enum { QX_GRID_PARAM_ALIGN = 0, QX_GRID_PARAM_BACK = 1, QX_GRID_PARAM_FORE = 2 };
int qxGridCreate(int parent, int rows, int columns);
int qxGridGetText(int handle, int row, int column, char* buffer, int size); /* answers the length */
int qxGridSetText(int handle, int row, int column, const char* text);
int qxGridGetTextLen(int handle, int row, int column);
int qxGridGetCount(int handle, int32_t* rows, int32_t* columns);
int qxGridAdd(int handle, int selector);
int qxGridInsert(int handle, int selector, int index);
int qxGridRemove(int handle, int selector, int index);
int qxGridSelect(int handle, int row, int column);
int qxGridGetSelected(int handle, int32_t* row, int32_t* column); /* -1, -1 when nothing is selected */
int qxGridGetWidth(int handle, int column);
int qxGridSetWidth(int handle, int column, int width);
int qxGridGetCellParam(int handle, int row, int column, int parameter, uint32_t* value);
int qxGridSetCellParam(int handle, int row, int column, int parameter, uint32_t value);
int qxGridSetParam(int handle, int selector, int index, int parameter, uint32_t value);

/* Ports. A numbered port (1: the serial port, which the remote debugger uses) is what the emulator's
 * user plugged into it: a pseudo-terminal, a listening socket or a connection (emulator.h, BindPort).
 * Counts are bytes; `wait` is in tenths of a second (0: take what is there). A port with nothing
 * attached answers QX_ERR_PORT_NONE; QX_ERR_PORT_REOPEN says the peer went away and the port must be
 * opened again (which waits for, or dials, the next peer). qxPortPending answers the bytes waiting. */
enum {
    QX_ERR_PORT_NONE = -2,     /* nothing is attached to the port */
    QX_ERR_PORT_NOT_OPEN = -4, /* the port was not opened */
    QX_ERR_PORT_REOPEN = -10,  /* the connection was lost: open the port again */
};
int qxPortOpen(int port);
int qxPortClose(int port, int flags);
int qxPortSend(int port, const void* bytes, int count, int flags);
int qxPortRecv(int port, void* buffer, int count, int wait, int flags);
int qxPortPending(int port);

/* Communication devices (1 infrared, 2 radio, 3 RS-232C on port 1, 6 cradle, 11 and 12 Bluetooth ...):
 * the one in force for file transfers. qxCommListen waits up to timeOut seconds for a host to send
 * files (the cancel key mask ends it early); QX_ERR_COMM_FAILED when nothing was received. */
enum {
    QX_COMM_DEVICE_MAX = 15,
    QX_ERR_COMM_FAILED = -1,
};
int qxCommGetDevice(void);
int qxCommSelectDevice(int device);
int qxCommListen(int timeOut, int32_t cancelKeyMask, const char* resultFileName);

/* A message without buttons that stays on the screen while the program goes on: code
 * QX_SHOW_MESSAGE_OPEN shows `text`, QX_SHOW_MESSAGE_CLOSE takes it away. */
enum {
    QX_SHOW_MESSAGE_OPEN = 30000,
    QX_SHOW_MESSAGE_CLOSE = 30002,
};
int qxShowMessage(const char* text, int kind, const char* title, int code);
/* The SQL database (SQLite). A database is a file of the drives, named like any other ("2:STOCK.DB");
 * qxSqlOpen creates it when missing and answers a database handle > 0, or a file-name code, or
 * QX_ERR_SQL_BASE minus the engine's result code (a file that is not a database, a full drive ...).
 * qxSqlPrepare answers a statement handle > 0 for the first statement of the text; a statement lives
 * until qxSqlFinalize or until its database closes. qxSqlStep: 1 a row is there, 0 done, else a
 * failure. qxSqlBindText counts parameters from 1; qxSqlReset rewinds a statement and unbinds its
 * parameters. qxSqlGetError writes the database's last message into the buffer and answers the
 * engine's last result code (0: the last call succeeded). qxSqlColumnText writes the column of the
 * current row (nothing for NULL) and answers its length. Texts are code page 932 on this side.
 * qxSqlExec runs every statement of the text; no row callback is taken (both must be null). */
enum { QX_ERR_SQL_BASE = -1000 };
typedef int (*QxSqlRowCallback)(void* context, int columns, char** values, char** names);
int qxSqlOpen(const char* path);
int qxSqlClose(int db);
int qxSqlExec(int db, const char* sql, QxSqlRowCallback callback, void* context);
int qxSqlGetError(int db, char* buffer, int size);
int qxSqlPrepare(int db, const char* sql);
int qxSqlFinalize(int statement);
int qxSqlBindText(int statement, int index, const char* text);
int qxSqlReset(int statement);
int qxSqlStep(int statement);
int qxSqlColumnText(int statement, int column, char* buffer, int size);
int qxSqlColumnCount(int statement);

/* The emulated terminal's session: the runtime reports the end of every run of the application.
 * outcome: 0 ended normally, 1 a script error or fatal error was shown, 2 the program file was
 * missing, damaged or invalid. restarting: 1 when the application starts again next. When no restart
 * is left the terminal powers off inside this call. */
int qxAppEnded(int outcome, int restarting);

#ifdef __cplusplus
}
#endif

#endif
