; Looking items up in a master file. 2:ITEMS.DAT holds "code,name,price" records. Each scanned code
; is looked up: a known item's price is set to 0 (it is on offer), an unknown one is added as "NEW".
; After two scans the discontinued soy sauce is marked deleted, the statuses are checked, and the
; changes are merged back into ITEMS.DAT. Anything unexpected is a fatal error.
;
; Run it with the scripted session, on a terminal whose drive 2 holds examples/master-items.dat as
; ITEMS.DAT:
;   vozur run --terminal DIR --script examples/master.script build/examples/master.sb3

.title "Master"
.version 1.0

.module Main
.global scans = 0

start:
    ONERROR failed
    PUSHNUM 3                     ; ModifyItem changes field 3, the price
    PUSHSTR ",3"                  ; separated by ',', three fields
    PUSHSTR "2:ITEMS.DAT"
    CALLS3 Master.Open
    PUSHRES
    JMPF failed
    PUSHNUM 1
    SETS Master.keyNum            ; one key: the code in field 1
    PUSHTRUE
    SETS BCR.trigger
    PUSHFALSE
    SETS BCR.trigger
next:
    CALLS0 BCR.Input              ; 0 when a code was read
    PUSHRES
    PUSHNUM 0
    OP2 8                         ; equal
    JMPF next
    GETS BCR.data
    PUSHNUM 1
    CALLS2 Master.SetKey
    PUSHFALSE
    PUSHNUM -1
    CALLS2 Master.GetFirst        ; all keys, records marked deleted left out
    PUSHRES
    JMPF unknown
    PUSHSTR "0"
    CALLS1 Master.ModifyItem
    PUSHRES
    JMPF failed
    JMP counted
unknown:
    GETS BCR.data
    PUSHNUM 1
    CALLS2 Master.SetData
    PUSHSTR "NEW"
    PUSHNUM 2
    CALLS2 Master.SetData
    PUSHSTR "0"
    PUSHNUM 3
    CALLS2 Master.SetData
    CALLS0 Master.Append
    PUSHRES
    JMPF failed
counted:
    LDGLB scans
    PUSHNUM 1
    OP2 3                         ; add
    STGLB scans
    LDGLB scans
    PUSHNUM 2
    OP2 8                         ; equal
    JMPF next
    ; The soy sauce is no longer sold.
    PUSHSTR "4987654321098"
    PUSHNUM 1
    CALLS2 Master.SetKey
    PUSHFALSE                     ; the first match only
    PUSHTRUE                      ; mark deleted
    CALLS2 Master.SetDeleteFlag
    PUSHRES
    JMPF failed
    PUSHNUM 1
    CALLS1 Master.GetRecordStatus
    PUSHRES
    PUSHSTR "MODIFIED"
    OP2 24                        ; texts equal
    JMPF failed
    PUSHNUM 3
    CALLS1 Master.GetRecordStatus
    PUSHRES
    PUSHSTR "DELETED"
    OP2 24                        ; texts equal
    JMPF failed
    PUSHNUM 4
    CALLS1 Master.GetRecordStatus ; the added item
    PUSHRES
    PUSHSTR "MODIFIED"
    OP2 24                        ; texts equal
    JMPF failed
    PUSHSTR ""
    CALLS1 Master.Restore         ; merged into ITEMS.DAT, the companions go
    PUSHRES
    JMPF failed
    CALLS0 Master.Close
    RET 0
failed:
    POPN 100                      ; fatal: the exception message shows where
