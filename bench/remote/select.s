; Keyed selects against a host server, one after another: 5000 round trips of RemoteDB.Exec
; "select" on the items table by its code. A wrong or failed answer is a fatal error (POPN 100), so
; `vozur run` fails rather than report a figure for requests that did not work.
.title "Select bench"
.version 1.0

.module Main
.global i = 0

start:
    PUSHFALSE
    SETS RemoteAccess.syncTime
    PUSHTRUE
    SETS RemoteAccess.enable
    GETS RemoteAccess.enable
    JMPF failed
    PUSHSTR "items"
    SETS RemoteDB.tableName
    PUSHNUM 1
    SETS RemoteDB.keyFieldNum
    PUSHNUM 1
    SETS RemoteDB.index
    PUSHSTR "4901234567894"
    SETS RemoteDB.data
    PUSHNUM 1
    PUSHSTR "keydata"
    CALLS2 RemoteDB.SetData
loop:
    PUSHSTR "select"
    CALLS1 RemoteDB.Exec
    PUSHRES
    JMPF failed
    GETS RemoteDB.result
    PUSHNUM 1
    OP2 8                         ; the row was found
    JMPF failed
    LDGLB i
    PUSHNUM 1
    OP2 3                         ; add
    STGLB i
    LDGLB i
    PUSHNUM 5000
    OP2 8
    JMPF loop
    PUSHFALSE
    SETS RemoteAccess.enable
    RET 0
failed:
    POPN 100
