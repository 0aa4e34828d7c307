/* The host-request library: the calls and the records through which the runtime asks a host server
 * for database work, host files and user-defined requests (docs/request-protocol.md says what goes
 * over the wire). The runtime fills the exported request records, registers variable-length data by
 * id with hcSetVariableData2, sends with hcSendRequest2 and reads the exported response records.
 *
 * Pointer fields: the records keep the 32-bit "pointer" fields of their layout, but a 32-bit field
 * cannot hold an address of this machine. They hold handles instead: a request field's handle names
 * the variable-data entry it refers to (kHcRequestHandle + id), a response field's handle a slot of
 * the library's response data (kHcResponseHandle + slot); 0 is "no data". hcVariableData turns a
 * handle into the bytes and their length, valid until the entry is replaced or the next response. */
#ifndef VOZUR_REQUEST_CLIENT_H
#define VOZUR_REQUEST_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <string>
namespace zivov {
/* Whether a reload of the application keeps the request channel open (the link-keep flag). */
void SetHostLinkKeep(bool keep);
}
extern "C" {
#endif

enum {
    HC_FIELDS = 36,
    HC_OPTIONS = 3,
    HC_TAT_ENTRIES = 22,
    HC_DATA_MAX = 8192,      /* one field's data, one option, one file read or write */
    HC_TEXT_MAX = 32767,     /* the SQL text of request 11 */
    HC_VARIABLE_IDS = 86,    /* ids 0 to 85 */
};

/* Variable-data ids. */
enum {
    HC_ID_SQL = 0,
    HC_ID_KEY = 0,           /* + field 1..36 */
    HC_ID_NEW = 36,          /* + field 1..36 */
    HC_ID_DB_OPTION = 72,    /* + option 1..3 */
    HC_ID_FILE_DATA = 76,
    HC_ID_FILE_OPTION = 76,  /* + option 1..3 */
    HC_ID_TRANSFER_OPTION = 79, /* + option 1..3 */
    HC_ID_USER_OPTION = 82,  /* + option 1..3 */
};

/* Request codes of hcSendRequest2. */
enum {
    HC_REQ_SELECT = 1,
    HC_REQ_COUNT = 2,
    HC_REQ_SELECT_INTO_FILE = 3,
    HC_REQ_UPDATE = 4,
    HC_REQ_INSERT = 5,
    HC_REQ_DELETE = 6,
    HC_REQ_INIT = 7,
    HC_REQ_FIN = 8,
    HC_REQ_FETCH_FORWARD = 9,
    HC_REQ_FETCH_BACKWARD = 10,
    HC_REQ_SQL = 11,
    HC_REQ_FILE_READ = 20,
    HC_REQ_FILE_WRITE = 21,
    HC_REQ_FILE_SEND = 30,
    HC_REQ_FILE_RECEIVE = 31,
    HC_REQ_USER = 40,
};

/* The library's results: 0 or one of these. */
enum {
    HC_ERR_OPEN = -2013,         /* the channel is not open, or could not be opened */
    HC_ERR_ALREADY_OPEN = -2014,
    HC_ERR_COM = -2016,          /* the connection went away */
    HC_ERR_REQUEST = -2017,      /* the host refused the request, or it is malformed */
    HC_ERR_RESPONSE = -2018,     /* the host's answer is not a valid response */
    HC_ERR_TIMEOUT = -2019,
    HC_ERR_FILE_PUT = -2020,
    HC_ERR_FILE_GET = -2021,
    HC_ERR_FILENAME = -2022,
    HC_ERR_UPDATE = -2023,
    HC_ERR_FILE_NOT_EXIST = -2035,
    HC_ERR_FILE_BIG = -2036,
    HC_ERR_OTHER = -2255,
};

/* Pointer-field handles (see above). */
#define HC_REQUEST_HANDLE 0x10000u
#define HC_RESPONSE_HANDLE 0x20000u
enum { HC_SLOT_RESULT = 0 /* + field 1..36 */, HC_SLOT_OPTION = 100 /* + option 1..3 */, HC_SLOT_FILE_DATA = 200 };

#pragma pack(push, 1)
/* A key, new or result field. */
typedef struct {
    uint16_t index;
    uint8_t op;
    uint8_t reserved1;
    uint16_t length;
    uint16_t reserved2;
    uint32_t data; /* handle */
} HcField;

typedef struct {
    int16_t length;
    uint16_t reserved;
    uint32_t data; /* handle */
} HcOption;

typedef struct {
    char databaseName[128];
    char tableName[128];
    uint8_t reserved1[8];
    uint8_t keyFieldNum;
    uint8_t reserved2[3];
    HcField keyFields[HC_FIELDS];
    uint8_t newFieldNum;
    uint8_t reserved3[3];
    HcField newFields[HC_FIELDS];
    char htFileName[36];
    HcOption options[HC_OPTIONS];
} HcReqDB2;

typedef struct {
    uint32_t result;
    uint8_t resultFieldNum;
    uint8_t reserved[3];
    HcField resultFields[HC_FIELDS];
    HcOption options[HC_OPTIONS];
} HcResDB2;

typedef struct {
    char path[128];
    char name[128];
    uint32_t position;
    uint8_t mode; /* 1 read, 2 write, 3 append, 4 create */
    uint8_t reserved;
    uint16_t count;
    uint8_t library[36]; /* not written by the runtime */
} HcReqFAccess2;

typedef struct {
    int32_t result;
    uint32_t position;
    uint32_t reserved;
    uint32_t count;
    uint32_t data; /* handle */
    HcOption options[HC_OPTIONS];
} HcResFAccess2;

typedef struct {
    char path[128];
    char hostName[128];
    char terminalName[60];
} HcReqFTrance2;

typedef struct {
    int32_t result;
    uint8_t reserved[24];
    HcOption options[HC_OPTIONS];
} HcResFTrance2;

typedef struct {
    int32_t type;
    uint8_t hostFileFlag;
    uint8_t reserved[3];
    char pcPath[128];
    char pcFileName[128];
    char htFileName[36];
    HcOption options[HC_OPTIONS];
} HcReqUSER2;

typedef struct {
    uint32_t result;
    int32_t type;
    uint8_t hostFileFlag;
    uint8_t reserved[3];
    char pcPath[128]; /* request bytes 8 to 299 as the host returns them */
    char pcFileName[128];
    char htFileName[36];
    HcOption options[HC_OPTIONS];
} HcResUSER2;

/* One turn-around time: the request's name, the time in tenths of a second, and when it was taken. */
typedef struct {
    char name[12];
    int32_t time;
    char text[48];
} HcTatEntry;

/* What hcGetNewSCBinfo tells of the program file the host offers. */
typedef struct {
    uint16_t version; /* major * 256 + minor */
    uint8_t reserved[38];
    char title[56];
} HcProgramInfo;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(HcField) == 12 && sizeof(HcOption) == 8, "descriptor layouts");
static_assert(sizeof(HcReqDB2) == 1196 && offsetof(HcReqDB2, keyFieldNum) == 264 &&
                  offsetof(HcReqDB2, keyFields) == 268 && offsetof(HcReqDB2, newFieldNum) == 700 &&
                  offsetof(HcReqDB2, newFields) == 704 && offsetof(HcReqDB2, htFileName) == 1136 &&
                  offsetof(HcReqDB2, options) == 1172,
              "database request layout");
static_assert(sizeof(HcResDB2) == 464 && offsetof(HcResDB2, resultFields) == 8 && offsetof(HcResDB2, options) == 440,
              "database response layout");
static_assert(sizeof(HcReqFAccess2) == 300 && offsetof(HcReqFAccess2, position) == 256 &&
                  offsetof(HcReqFAccess2, mode) == 260 && offsetof(HcReqFAccess2, count) == 262,
              "file access request layout");
static_assert(sizeof(HcResFAccess2) == 44 && offsetof(HcResFAccess2, count) == 12 &&
                  offsetof(HcResFAccess2, data) == 16 && offsetof(HcResFAccess2, options) == 20,
              "file access response layout");
static_assert(sizeof(HcReqFTrance2) == 316 && offsetof(HcReqFTrance2, terminalName) == 256, "transfer request layout");
static_assert(sizeof(HcResFTrance2) == 52 && offsetof(HcResFTrance2, options) == 28, "transfer response layout");
static_assert(sizeof(HcReqUSER2) == 324 && offsetof(HcReqUSER2, pcPath) == 8 && offsetof(HcReqUSER2, pcFileName) == 136 &&
                  offsetof(HcReqUSER2, htFileName) == 264 && offsetof(HcReqUSER2, options) == 300,
              "user request layout");
static_assert(sizeof(HcResUSER2) == 328 && offsetof(HcResUSER2, pcPath) == 12 && offsetof(HcResUSER2, options) == 304,
              "user response layout");
static_assert(sizeof(HcTatEntry) == 64 && offsetof(HcTatEntry, time) == 12 && offsetof(HcTatEntry, text) == 16,
              "turn-around entry layout");
static_assert(offsetof(HcProgramInfo, title) == 40, "program information layout");
#endif

extern HcReqDB2 gReqDB2;
extern HcResDB2 gResDB2;
extern HcReqFAccess2 gReqFAccess2;
extern HcResFAccess2 gResFAccess2;
extern HcReqFTrance2 gReqFTrance2;
extern HcResFTrance2 gResFTrance2;
extern HcReqUSER2 gReqUSER2;
extern HcResUSER2 gResUSER2;
extern HcTatEntry gTAT[HC_TAT_ENTRIES];

/* Opens the channel to the host (port 8; without a binding there, the host PC of the network
 * settings). syncTime 1: the terminal's clock is set from the host's. */
int hcPortOpen(int unused1, int unused2, int syncTime, int unused3, int unused4);
/* Closes the channel (BYE). */
int hcPortClose(void);
/* Tells the library which application runs: the 62-byte information block and the version word. */
int hcNotifyWappSCBinfo(const void* infoBlock, int versionWord);
/* Seconds each request (first) and each file transfer (second) may wait for the host. */
int hcTimeOutGet(int* request, int* file);
int hcTimeOutSet(int request, int file);
/* The version and title of the program file the host offers. */
int hcGetNewSCBinfo(HcProgramInfo* info);
/* Sends the failed exchanges noted since the last report to the host: their count, or a code. */
int hcFindTrouble(void);
/* Fetches a newer program file from the host and puts it in place of 1:W_Apl.sb3 once the
 * installed checker accepted it: 0, or a code (HC_ERR_UPDATE: nothing newer, or not a valid file). */
int hcUpdateApplication(void);
/* The checker hcUpdateApplication asks about a received program file (a terminal name): 0 valid. */
void hcSetProgramChecker(int (*check)(const char* terminalName));
/* Waits until the host has finished the file transfers of this terminal up to number n. */
int hcWaitFT(int16_t n);
/* Sends the request of the code with the current records and variable data; 0, or a code. */
int hcSendRequest2(int code);
/* Sends the last request again under its sequence number: a host that already applied it answers
 * what it answered then, without applying it twice. */
int hcRetransmit(void);
/* Registers (or with data null and length 0 clears) the variable data of an id. */
int hcSetVariableData2(int id, const void* data, int length);
/* The bytes a pointer-field handle names, and their length; null for 0 or an unknown handle. */
const void* hcVariableData(uint32_t handle, int32_t* length);
/* The link-keep flag: 1 when an application reload keeps the channel open. */
int hcLinkKeep(void);

#ifdef __cplusplus
}
#endif

#endif
