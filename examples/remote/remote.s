; Price check against the host server. A scanned code is looked up in the host's database
; (RemoteDB "select" on the items table), the sale is recorded there ("insert" into sales) and in a
; host file (RemoteFile "append" to scans.log), and the host's own handler is told about it
; (RemoteUD; its answer is how many it has been told). Any request that fails shows its error.
;
; The host side is `vozur host serve` with a SQLite database and the handler beside this file:
;   vozur host serve --root HOSTDIR --db HOSTDIR/shop.db --ud-handler examples/remote/handler.sh \
;       --port-file port.txt &
;   vozur run --host-pc 127.0.0.1:$(cat port.txt) --script examples/remote/remote.script \
;       build/examples/remote.sb3

.title "Price check"
.version 1.0

.module Main
.global code = ""
.global name = ""
.global price = ""
.global message = ""

start:
    PUSHFALSE
    SETS RemoteAccess.syncTime
    PUSHTRUE
    SETS RemoteAccess.enable      ; the request channel to the host
    GETS RemoteAccess.enable
    JMPF noChannel

    PUSHFUNC onScan, 1
    SETS BCR.onScanComplete
    PUSHTRUE
    SETS BCR.trigger
    CALLS0 Event.Wait             ; until onScan has the code

    ; The item: key field 1 (the code column) equal to the code read.
    PUSHSTR "items"
    SETS RemoteDB.tableName
    PUSHNUM 1
    SETS RemoteDB.keyFieldNum
    PUSHNUM 1
    SETS RemoteDB.index
    PUSHNUM 0                     ; "="
    SETS RemoteDB.operator
    LDGLB code
    SETS RemoteDB.data
    PUSHNUM 1
    PUSHSTR "keydata"
    CALLS2 RemoteDB.SetData
    PUSHSTR "select"
    CALLS1 RemoteDB.Exec
    PUSHRES
    JMPF dbFailed
    GETS RemoteDB.result
    PUSHNUM 0
    OP2 8                         ; no row matched?
    JMPF found
    PUSHSTR "Unknown item "
    LDGLB code
    OP2 15
    STGLB message
    JMP show
found:
    PUSHNUM 2
    PUSHSTR "result"
    CALLS2 RemoteDB.GetData       ; the name column
    GETS RemoteDB.data
    STGLB name
    PUSHNUM 3
    PUSHSTR "result"
    CALLS2 RemoteDB.GetData       ; the price column
    GETS RemoteDB.data
    STGLB price

    ; The sale, in the host's sales table: new fields 1 (code) and 2 (price).
    PUSHSTR "sales"
    SETS RemoteDB.tableName
    PUSHNUM 0
    SETS RemoteDB.keyFieldNum
    PUSHNUM 2
    SETS RemoteDB.newFieldNum
    PUSHNUM 1
    SETS RemoteDB.index
    LDGLB code
    SETS RemoteDB.data
    PUSHNUM 1
    PUSHSTR "newdata"
    CALLS2 RemoteDB.SetData
    PUSHNUM 2
    SETS RemoteDB.index
    LDGLB price
    SETS RemoteDB.data
    PUSHNUM 2
    PUSHSTR "newdata"
    CALLS2 RemoteDB.SetData
    PUSHSTR "insert"
    CALLS1 RemoteDB.Exec
    PUSHRES
    JMPF dbFailed

    ; A line in the host's scans.log.
    CALLS0 RemoteFile.Initialize
    PUSHSTR "scans.log"
    SETS RemoteFile.name
    PUSHSTR "append"
    LDGLB code
    PUSHSTR ","
    OP2 15
    LDGLB price
    OP2 15
    PUSHSTR "\r\n"
    OP2 15
    CALLS2 RemoteFile.Puts
    PUSHRES
    JMPF fileFailed

    ; The host's handler, told the code as option 1.
    PUSHNUM 1
    SETS RemoteUD.type
    PUSHNUM 1
    LDGLB code
    CALLS2 RemoteUD.SetOption
    CALLS0 RemoteUD.Exec
    PUSHRES
    JMPF udFailed

    LDGLB name
    PUSHSTR " "
    OP2 15
    LDGLB price
    OP2 15
    PUSHSTR " yen, sale "
    OP2 15
    GETS RemoteUD.result
    OP2 15
    STGLB message
    JMP show

noChannel:
    PUSHSTR "No host: "
    GETS RemoteAccess.error
    OP2 15
    STGLB message
    JMP show
dbFailed:
    PUSHSTR "Database request failed: "
    GETS RemoteDB.error
    OP2 15
    STGLB message
    JMP show
fileFailed:
    PUSHSTR "File request failed: "
    GETS RemoteFile.error
    OP2 15
    STGLB message
    JMP show
udFailed:
    PUSHSTR "Host handler failed: "
    GETS RemoteUD.error
    OP2 15
    STGLB message
show:
    PUSHFALSE
    SETS RemoteAccess.enable
    PUSHSTR "ok"
    LDGLB message
    CALLS2 Handy.ShowMessageBox
    RET 0

; onScan(unused): the code read ends the wait.
onScan:
    ENTER 0
    GETS BCR.data
    STGLB code
    PUSHFALSE
    SETS BCR.trigger
    CALLS0 Event.Exit
    LEAVE
    RET 1
