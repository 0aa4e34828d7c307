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
    QX_ERR_FILE_MAXOPEN = -17,
    QX_ERR_ARG_RANGE = -101, /* a count, size or origin out of range, a missing buffer */
};

/* Message box styles: the low bits choose the buttons, a default-button bit may be added (the bits of
 * the answers), e.g. 264 = QX_MB_YESNO | QX_MB_ANSWER_NO, a yes/no question defaulting to "no". The two
 * asynchronous styles show the box and return 0 at once. The answer is the bit of the chosen button. */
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
 * (platform/Files.cpp gives their meaning). qxFileInfo takes '*' and '?' in the last component and starts a
 * search that qxFileInfoNext continues; a matching file that is open answers -12 with its record filled. */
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

/* Dialogs. */
int qxMessageBox(const char* text, int style);

/* Indicators. synchronization: 2 wait until the pattern has played, 1 return at once, 0 stop. Times are
 * in the platform's units; loopCount repetitions of on then off. */
int qxVibration(int synchronization, int onTime, int offTime, int loopCount);

/* Terminal services. */
int qxHandyGetParameter(int number, void* value);
int qxHandySetParameter(int number, const void* value);
int qxGetModelType(void);
int qxSystemControl(int code, intptr_t argument);
int qxSystemReset(void);
int qxRunApplication(const char* path);

/* The emulated terminal's session: the runtime reports the end of every run of the application.
 * outcome: 0 ended normally, 1 a script error or fatal error was shown, 2 the program file was
 * missing, damaged or invalid. restarting: 1 when the application starts again next. When no restart
 * is left the terminal powers off inside this call. */
int qxAppEnded(int outcome, int restarting);

#ifdef __cplusplus
}
#endif

#endif
