; Reading barcodes in the background. The program switches CODE39 off, starts the reader and waits
; in Event.Wait; each code read calls onScan, which notes "TYPE DATA|". After the third code it stops
; the reader and leaves the loop; anything but the three expected codes is a fatal error.
;
; Run it with the scripted session, which the build copies beside the barcode picture it draws:
;   vozur run --script build/examples/scan.script --log - build/examples/scan.sb3

.title "Scan"
.version 1.0

.module Main
.global seen = ""
.global reads = 0

start:
    PUSHFALSE
    SETS CODE39.enable            ; labels in CODE39 are not ours: the reader must not read them
    PUSHFUNC onScan, 1
    SETS BCR.onScanComplete
    PUSHTRUE
    SETS BCR.trigger              ; sends the settings to the reader, then reads in the background
    CALLS0 Event.Wait             ; until onScan has seen three codes
    LDGLB seen
    PUSHSTR "JAN 4901234567894|QR VOZUR-42|JAN 4912345678904|"
    OP2 24                        ; texts equal
    JMPF failed
    RET 0
failed:
    POPN 100                      ; fatal: the exception message shows where

; onScan(unused): the reader's data is in BCR.lastType and BCR.data.
onScan:
    ENTER 0
    LDGLB seen
    GETS BCR.lastType
    OP2 15                        ; concatenate
    PUSHSTR " "
    OP2 15                        ; concatenate
    GETS BCR.data
    OP2 15                        ; concatenate
    PUSHSTR "|"
    OP2 15                        ; concatenate
    STGLB seen
    LDGLB reads
    PUSHNUM 1
    OP2 3                         ; add
    STGLB reads
    LDGLB reads
    PUSHNUM 3
    OP2 8                         ; equal
    JMPF more
    PUSHFALSE
    SETS BCR.trigger
    CALLS0 Event.Exit
more:
    LEAVE
    RET 1
