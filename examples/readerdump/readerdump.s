; Writing the reader's settings out for a support person. The program first dumps the settings the
; reader starts with to drive 1, then changes a few of them, starts and stops reading (which sends
; everything, the enabled symbologies included, to the reader) and dumps them again under the default
; names on drive 2. A dump that cannot be written shows its reason and the program stops.
;
; Run it with its session:
;   vozur run --script examples/readerdump/readerdump.script build/examples/readerdump.sb3

.title "Reader dump"
.version 1.0

.module Main

start:
    PUSHSTR "1:START.BIN"
    PUSHSTR "1:START.TXT"
    CALLS2 Utility.Dmy4           ; the settings as the terminal started
    CALL checkWritten

    PUSHNUM 30
    SETS BCR.timeOut              ; sent to the reader at once (it changed)
    PUSHNUM 3
    SETS BCR.compareCount
    PUSHSTR "both"
    SETS BCR.reverse              ; with inverse: one field of the reader, INVERSE
    PUSHSTR "mirror"
    SETS BCR.inverse
    PUSHSTR "distance"
    SETS BCR.scanMode2D           ; FILTER_LEVEL 9
    PUSHNUM 7
    SETS BCR.KZV                  ; written to the reader at once
    PUSHNUM 4
    SETS CODE39.min
    PUSHFALSE
    SETS CODE39.enable            ; the enabled symbologies reach the reader with the next full push:
    PUSHTRUE
    SETS BCR.trigger              ; this one
    PUSHFALSE
    SETS BCR.trigger
    PUSHNUM 2
    SETS BCR.rinforcement         ; held until the next push: the dump still shows the reader's 0

    PUSHFALSE
    PUSHFALSE
    CALLS2 Utility.Dmy4           ; 2:__bcr_setting.txt and 2:__bcrparam_setting.txt
    CALL checkWritten

    PUSHSTR "ok"
    PUSHSTR "Reader settings written"
    CALLS2 Handy.ShowMessageBox
    RET 0

; checkWritten(): a dump that failed left its code and the failing call in the error detail.
checkWritten:
    ENTER 0
    GETS System.errorInf2
    PUSHSTR ""
    OP2 STREQ
    JMPF failed
    LEAVE
    RET 0
failed:
    PUSHSTR "ok"
    PUSHSTR "Not written: "
    GETS System.errorInf2
    OP2 CONCAT
    PUSHSTR " "
    OP2 CONCAT
    GETS System.errorInf1
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
    POPN 100                      ; fatal: the program stops here
