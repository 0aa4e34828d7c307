; Stock-taking: the shape of a real terminal application, small enough to copy and change.
;
; The operator picks a task from the main menu:
;   1 Stock-take  scan items one after another. Each code is looked up in the item file; for a
;                 known item the operator types the count on the keypad, and the count goes into the
;                 log file as one record (code, count, item name). The screen keeps a running total.
;                 C goes back to the menu.
;   2 Show total  the lines and pieces counted so far.
;   3 Finish      after a yes, writes a summary file, shows the totals and ends.
;
; Files on the terminal:
;   1:ITEMS.DAT    the item file, one item a line: code,name,unit (put it there before the first run)
;   STOCK.LOG      the counts, one log record per count (a log named without a drive is kept on
;                  drive 2); it grows over sessions until it is sent to the office
;   2:SUMMARY.TXT  the totals of the last finished stock-take
;
; Run it with its scripted session (see README.md, "A complete example: stock-taking"):
;   rm -rf /tmp/stocktake && mkdir -p /tmp/stocktake/1 && cp build/examples/ITEMS.DAT /tmp/stocktake/1/
;   build/bin/vozur run --terminal /tmp/stocktake --script build/examples/stocktake.script \
;       --log - build/examples/stocktake.sb3

.title "Stocktake"
.version 1.0

.module Main
.const itemFile "1:ITEMS.DAT"
.const logFile "STOCK.LOG"
.const summaryFile "2:SUMMARY.TXT"
.global lines = 0                 ; records written in this session
.global pieces = 0                ; the sum of their counts
.global unknown = 0               ; codes that are not in the item file
.global code = ""                 ; the item being counted
.global name = ""
.global unit = ""
.global count = 0
.global choice
.global errorNumber               ; what the error handler found (read before anything can clear it)
.global errorWhere
.global errorText

start:
    ONERROR failed                ; where a run-time error ends up, once every call in progress is left
    CALL main                     ; all the work runs inside `main`, so that an error can be unwound
    RET 0

; failed: the error handler of the top level. `unwind` has left every call in progress, so the stack
; holds what it held here before `CALL main`: nothing of the routine that failed. The error is still
; pending: its number and detail are read first, because the next member call that succeeds after
; CLEARERR clears System.errorInf2.
failed:
    GETS System.error
    STGLB errorNumber
    GETS System.errorInf2         ; which member (or platform call) failed
    STGLB errorWhere
    CLEARERR                      ; handled here: the program ends normally
    PUSHFALSE
    SETS BCR.trigger
    PUSHSTR "Error "
    LDGLB errorNumber
    OP2 CONCAT
    STGLB errorText
    LDGLB errorWhere
    PUSHSTR ""
    OP2 STRNE
    JMPF showError                ; some failures carry no detail: the number says it all
    LDGLB errorText
    PUSHSTR " in "
    OP2 CONCAT
    LDGLB errorWhere
    OP2 CONCAT
    STGLB errorText
showError:
    PUSHSTR "ok"
    LDGLB errorText
    CALLS2 Handy.ShowMessageBox
    RET 0

; unwind: the error handler inside every call. When a member fails, the machine continues here with
; the failing routine's values still on the stack. LEAVE drops them with the routine's frame; RET,
; with the error still pending, returns and continues at the caller's handler: here again, one call
; further out, until `main` returns and the error reaches `failed`. RET 0 leaves a routine's
; arguments behind (the handler cannot know how many it had): the caller's LEAVE drops them next.
unwind:
    LEAVE
    RET 0

; main(): opens the files, then serves the menu until the operator finishes.
main:
    ENTER 0
    ONERROR unwind                ; every call made from here inherits it

    ; The item file stays open for the whole session: opening it builds its index once, after that
    ; every lookup is quick. Its fields are separated by commas (","); field 1, the code, is the key.
    ; The third argument names the field Master.ModifyItem would change; this program changes none.
    ; Arguments are pushed last first: item number, format, file name.
    PUSHNUM 2
    PUSHSTR ","
    PUSHSTR itemFile
    CALLS3 Master.Open
    PUSHRES
    JMPF noItemFile
    PUSHNUM 1
    SETS Master.keyNum            ; one key: the code

    ; The counts go into a log file: each record is written whole or not at all, and the terminal
    ; stamps it with the date, time and terminal id. Three data fields: code, count, name.
    PUSHSTR logFile
    SETS LogRecord.name
    PUSHNUM 3
    SETS LogRecord.fieldNum

    ; Items carry JAN codes. The shelf labels are CODE39: the reader must not take them for items.
    PUSHFALSE
    SETS CODE39.enable

    PUSHSTR "small"
    SETS Screen.fontSize          ; 16-pixel rows with a 1-pixel gap: 14 rows of 40 characters, of
                                  ; which the status line at the bottom covers the last: 13 to use

menu:
    CALLS0 Screen.Clear
    PUSHNUM 1                     ; the item chosen first
    PUSHFALSE
    PUSHFALSE
    PUSHFALSE
    PUSHSTR "Stock-take|Show total|Finish"
    PUSHSTR "Stock-taking"
    CALLS6 Handy.ShowMenu2
    PUSHRES
    PUSHSTR ""
    OP2 CONCAT                    ; as text: a number, or "C" when the menu was cancelled
    STGLB choice
    LDGLB choice
    PUSHSTR "1"
    OP2 STREQ
    JMPF notStockTake
    CALL stockTake
    JMP menu
notStockTake:
    LDGLB choice
    PUSHSTR "2"
    OP2 STREQ
    JMPF finish                   ; 3, or C: the operator wants to stop
    PUSHSTR "ok"
    PUSHSTR "Lines: "
    LDGLB lines
    OP2 CONCAT
    PUSHSTR "\nPieces: "
    OP2 CONCAT
    LDGLB pieces
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
    JMP menu

finish:
    ; Ending is final for this session, so ask first; the safe answer is no.
    PUSHSTR "yesno|no"
    PUSHSTR "Finish the stock-take?"
    CALLS2 Handy.ShowMessageBox
    PUSHRES
    JMPF menu
    CALL writeSummary
    PUSHRES
    JMPF summaryFailed
    CALLS0 Master.Close
    CALL showDone
    LEAVE
    RET 0
summaryFailed:
    ; The counts are safe in the log file; only the summary is missing. Say so and let the
    ; operator try again (a full drive can be cleared meanwhile).
    PUSHSTR "ok"
    PUSHSTR "Could not write "
    PUSHSTR summaryFile
    OP2 CONCAT
    PUSHSTR ": "
    OP2 CONCAT
    GETS File.error
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
    JMP menu

noItemFile:
    PUSHSTR "ok"
    PUSHSTR "Cannot open the item file "
    PUSHSTR itemFile
    OP2 CONCAT
    PUSHSTR "\n"
    OP2 CONCAT
    GETS Master.error
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
    LEAVE
    RET 0

; stockTake(): reads in the background until the operator presses C. Every code read arrives as a
; scan-complete event, which Event.Wait hands to onScan; keys arrive as key events for onKey.
stockTake:
    ENTER 0
    CALL showTotals
    PUSHFUNC onScan, 1
    SETS BCR.onScanComplete
    PUSHFUNC onKey, 1
    SETS Key.onPress
    PUSHNUM 0xFFFFFFF
    SETS Key.maskKey              ; hand every key to onKey; it picks the one it wants
    PUSHTRUE
    SETS BCR.trigger              ; sends the settings to the reader, then reads in the background
    CALLS0 Event.Wait             ; until onKey calls Event.Exit
    PUSHFALSE
    SETS BCR.trigger
    ; The menu reads keys itself: leave no handler behind that would take them as events.
    PUSHFALSE
    SETS Key.onPress
    PUSHFALSE
    SETS BCR.onScanComplete
    LEAVE
    RET 0

; onKey(key code): C (code 24) ends the stock-take; other keys mean nothing here.
onKey:
    ENTER 0
    LDARG 1
    PUSHNUM 24
    OP2 EQ
    JMPF keyDone
    CALLS0 Event.Exit
keyDone:
    LEAVE
    RET 1

; onScan(unused): the code read is in BCR.data.
onScan:
    ENTER 0
    GETS BCR.data
    STGLB code
    ; No reading while the operator types the count: a code read now would be a second item
    ; while the first is not finished.
    PUSHFALSE
    SETS BCR.trigger
    CALL lookUp
    PUSHRES
    JMPF unknownItem
    CALL showItem
    CALL askCount
    PUSHRES
    STGLB count
    LDGLB count
    JMPF skipped                  ; C: this item is not counted (a count of 0 is a count)
    CALL writeRecord
    PUSHRES
    JMPF notSaved
    LDGLB lines
    PUSHNUM 1
    OP2 ADD
    STGLB lines
    LDGLB pieces
    LDGLB count
    OP2 ADD
    STGLB pieces
    JMP scanned
unknownItem:
    ; Say which code it was: the operator puts the item aside for the office.
    LDGLB unknown
    PUSHNUM 1
    OP2 ADD
    STGLB unknown
    PUSHSTR "ok"
    PUSHSTR "Unknown item\n"
    LDGLB code
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
    JMP scanned
notSaved:
    ; The count is not in the log: the operator must count this item again.
    PUSHSTR "ok"
    PUSHSTR "Not saved: scan "
    LDGLB code
    OP2 CONCAT
    PUSHSTR " again"
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
skipped:
scanned:
    CALL showTotals
    PUSHTRUE
    SETS BCR.trigger
    LEAVE
    RET 1

; lookUp(): finds `code` in the item file; True with `name` and `unit` set, or False.
lookUp:
    ENTER 0
    LDGLB code
    PUSHNUM 1
    CALLS2 Master.SetKey          ; key 1 = field 1 = the code
    PUSHFALSE                     ; records marked deleted are not searched
    PUSHNUM -1                    ; search by all the keys set (here the one)
    CALLS2 Master.GetFirst        ; the record number, or False when no item has the code
    PUSHRES
    JMPF notFound
    PUSHNUM 2
    CALLS1 Master.GetData
    PUSHRES
    STGLB name
    PUSHNUM 3
    CALLS1 Master.GetData
    PUSHRES
    STGLB unit
    PUSHTRUE
    POPRES
    LEAVE
    RET 0
notFound:
    PUSHFALSE
    POPRES
    LEAVE
    RET 0

; askCount(): the operator types the count into a number field: ENT takes it (a count of 0 is a
; count), C on the empty field gives up on this item. A count beyond what one shelf can hold is
; refused and asked again. The count, or False for C.
askCount:
    ENTER 1                       ; local 1: the key that ended the input
    PUSHNUM 6
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "Count:"
    CALLS1 Screen.OutputText
    PUSHNUM 8
    SETS InputDecimal.posx        ; the field follows the label on the same line
    PUSHNUM 6
    SETS InputDecimal.posy
    PUSHNUM 6
    SETS InputDecimal.inputAreaSize
    PUSHNUM 0
    SETS InputDecimal.minValue
    PUSHNUM 99999
    SETS InputDecimal.maxValue    ; five digits are plenty for one shelf
askAgain:
    PUSHNUM 0
    SETS InputDecimal.data        ; shown as 0; the first digit typed replaces it
    CALLS0 InputDecimal.Exec      ; "ENT", "C", or "ERR_RANGE_UPPER" for a count too large
    PUSHRES
    STLOC 1
    LDLOC 1
    PUSHSTR "ENT"
    OP2 STREQ
    JMPF notEnter
    GETS InputDecimal.data
    POPRES
    LEAVE
    RET 0
notEnter:
    LDLOC 1
    PUSHSTR "C"
    OP2 STREQ
    JMPF askAgain
    PUSHFALSE
    POPRES
    LEAVE
    RET 0

; writeRecord(): appends code, count and name as one log record; True when it is on the disk.
writeRecord:
    ENTER 0
    LDGLB code
    PUSHNUM 1
    CALLS2 LogRecord.SetData
    LDGLB count
    PUSHSTR ""
    OP2 CONCAT
    PUSHNUM 2
    CALLS2 LogRecord.SetData
    LDGLB name
    PUSHNUM 3
    CALLS2 LogRecord.SetData
    CALLS0 LogRecord.Append       ; False when the record could not be written
    PUSHRES
    POPRES                        ; Append's answer is ours
    LEAVE
    RET 0

; writeSummary(): the totals in a small text file another program can read; True when written.
writeSummary:
    ENTER 1                       ; local 1: whether the text was written
    PUSHSTR summaryFile
    SETS File.name
    PUSHSTR "create"              ; a new file each time: the totals of this stock-take only
    ; CR LF line ends, as the office's tools expect of terminal files.
    PUSHSTR "STOCK-TAKE\r\nDATE,"
    GETS Handy.date
    OP2 CONCAT
    PUSHSTR " "
    OP2 CONCAT
    GETS Handy.time
    OP2 CONCAT
    PUSHSTR "\r\nLINES,"
    OP2 CONCAT
    LDGLB lines
    OP2 CONCAT
    PUSHSTR "\r\nPIECES,"
    OP2 CONCAT
    LDGLB pieces
    OP2 CONCAT
    PUSHSTR "\r\nUNKNOWN,"
    OP2 CONCAT
    LDGLB unknown
    OP2 CONCAT
    PUSHSTR "\r\nLOG,"
    OP2 CONCAT
    PUSHSTR logFile
    OP2 CONCAT
    PUSHSTR "\r\n"
    OP2 CONCAT
    CALLS2 File.Puts
    PUSHRES
    STLOC 1
    CALLS0 File.Close
    LDLOC 1
    POPRES
    LEAVE
    RET 0

; The screen while counting. Rows are text rows of the terminal's default font.
showTotals:
    ENTER 0
    CALLS0 Screen.Clear
    CALL showTitle
    PUSHNUM 3
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "Scan an item"
    CALLS1 Screen.OutputText
    CALL showCounts
    PUSHNUM 13                    ; the last row the status line leaves free
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "C: menu"
    CALLS1 Screen.OutputText
    LEAVE
    RET 0

; showItem(): the item found, above the count being typed.
showItem:
    ENTER 0
    PUSHNUM 3
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    LDGLB code
    PUSHSTR "   "
    OP2 CONCAT
    CALLS1 Screen.OutputText
    PUSHNUM 4
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    LDGLB name
    PUSHSTR " ("
    OP2 CONCAT
    LDGLB unit
    OP2 CONCAT
    PUSHSTR ")"
    OP2 CONCAT
    CALLS1 Screen.OutputText
    PUSHNUM 13
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "ENT: ok  BS: back  C: skip"
    CALLS1 Screen.OutputText
    LEAVE
    RET 0

showTitle:
    ENTER 0
    PUSHNUM 1
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHTRUE
    SETS Screen.reverse
    PUSHSTR " STOCK-TAKE "
    CALLS1 Screen.OutputText
    PUSHFALSE
    SETS Screen.reverse
    LEAVE
    RET 0

showCounts:
    ENTER 0
    PUSHNUM 8
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "Lines   "
    LDGLB lines
    OP2 CONCAT
    CALLS1 Screen.OutputText
    PUSHNUM 9
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "Pieces  "
    LDGLB pieces
    OP2 CONCAT
    CALLS1 Screen.OutputText
    PUSHNUM 10
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "Unknown "
    LDGLB unknown
    OP2 CONCAT
    CALLS1 Screen.OutputText
    LEAVE
    RET 0

; showDone(): the last screen: the totals, and where they were written.
showDone:
    ENTER 0
    CALLS0 Screen.Clear
    CALL showTitle
    PUSHNUM 3
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "Finished"
    CALLS1 Screen.OutputText
    CALL showCounts
    PUSHNUM 12
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "Summary "
    PUSHSTR summaryFile
    OP2 CONCAT
    CALLS1 Screen.OutputText
    PUSHNUM 13
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    PUSHSTR "Log     "
    PUSHSTR logFile
    OP2 CONCAT
    CALLS1 Screen.OutputText
    LEAVE
    RET 0
