; Log records and a search: each code the reader takes becomes a log record (code and quantity 1);
; the second record's quantity is then changed to 5 and the first record deleted, and a search on the
; log file finds the changed record again by its code. Anything unexpected is a fatal error.
;
; Run it with its scripted session:
;   vozur run --script examples/logrecord.script --log - --terminal DIR build/examples/logrecord.sb3
; DIR/2/scans.log then holds the two records left.

.title "Log records"
.version 1.0

.module Main
.global reads = 0

start:
    PUSHSTR "scans.log"
    SETS LogRecord.name
    PUSHTRUE
    SETS BCR.trigger              ; a full push of the trigger sends the settings to the reader
    PUSHFALSE
    SETS BCR.trigger
read:
    CALLS0 BCR.Input              ; 0 once a code is read
    PUSHRES
    PUSHNUM 0
    OP2 8                         ; equal
    JMPF read
    GETS BCR.data
    PUSHNUM 1
    CALLS2 LogRecord.SetData      ; field 1: the code
    PUSHSTR "1"
    PUSHNUM 2
    CALLS2 LogRecord.SetData      ; field 2: the quantity
    PUSHNUM 2
    SETS LogRecord.fieldNum
    CALLS0 LogRecord.Append
    PUSHRES
    JMPF failed
    LDGLB reads
    PUSHNUM 1
    OP2 3                         ; add
    STGLB reads
    LDGLB reads
    PUSHNUM 3
    OP2 8                         ; equal
    JMPF read

    ; The second record gets quantity 5: read it, change its field, write it back in place.
    PUSHNUM 2
    CALLS1 LogRecord.Read
    PUSHRES
    JMPF failed
    PUSHSTR "5"
    PUSHNUM 2
    CALLS2 LogRecord.SetData
    PUSHNUM 2
    CALLS1 LogRecord.Modify
    PUSHRES
    JMPF failed
    ; The first record goes; the others move up.
    PUSHNUM 1
    CALLS1 LogRecord.Delete
    PUSHRES
    JMPF failed
    GETS LogRecord.recordCount
    PUSHNUM 2
    OP2 8                         ; equal
    JMPF failed

    ; Field 5 of a log line is the first data field: the code.
    PUSHSTR "scans.log"
    SETS Search.name
    PUSHSTR ","
    SETS Search.separator
    PUSHSTR "VOZUR-42"
    PUSHNUM 5
    CALLS2 Search.GetFirst
    PUSHRES
    JMPF failed
    PUSHNUM 6
    CALLS1 Search.GetData
    PUSHRES
    PUSHSTR "5"
    OP2 24                        ; texts equal
    JMPF failed
    CALLS0 Search.Initialize      ; the search lets the file go
    RET 0
failed:
    POPN 100                      ; fatal: the exception message shows where
