; Files to and from the host PC. At start the day's item file comes from the host (Comm.GetFile);
; the program counts its items, writes a count log and a summary, and at the end sends both back:
; the log as it is, the summary compressed (Comm.PutFileCompress) into a folder of the host's.
; A transfer that fails shows Comm.error and the program stops; nothing is lost on either side.
;
; The host side is `vozur host serve`, which serves one folder:
;   vozur host serve --root HOSTDIR --port-file port.txt &
;   vozur run --host-pc 127.0.0.1:$(cat port.txt) --script examples/transfer/transfer.script \
;       build/examples/transfer.sb3

.title "Transfer"
.version 1.2

.module Main
.global items = 0
.global message = ""

start:
    ONERROR stopped
    PUSHSTR "SOCK_COMPATIBLE"     ; the network: the host PC of the terminal's network settings
    SETS Comm.deviceId
    PUSHNUM 10
    SETS Comm.timeOut

    ; The item file of the day, from the host, as 2:ITEMS.DAT.
    PUSHSTR "2:ITEMS.DAT"
    PUSHSTR "ITEMS.DAT"
    CALLS2 Comm.GetFile
    PUSHRES
    JMPF failed
    PUSHSTR "2:ITEMS.DAT"
    CALLS1 FileSystem.CountLine
    PUSHRES
    STGLB items

    ; The count log and the summary.
    PUSHSTR "w"
    PUSHSTR "2:COUNT.LOG"
    CALLI1 FileStream.Open, 0
    PUSHRES
    JMPF stopped
    PUSHSTR "START ITEMS.DAT\r\nITEMS "
    LDGLB items
    OP2 15
    PUSHSTR "\r\nEND\r\n"
    OP2 15
    PUSHSTR "2:COUNT.LOG"
    CALLI1 FileStream.Puts, 0
    PUSHRES
    JMPF stopped
    PUSHSTR "2:COUNT.LOG"
    CALLI0 FileStream.Close, 0
    PUSHSTR "2:SUMMARY.TXT"
    SETS File.name
    PUSHSTR "create"
    PUSHSTR "items counted: "
    LDGLB items
    OP2 15
    PUSHSTR "\n"
    OP2 15
    CALLS2 File.Puts
    PUSHRES
    JMPF stopped

    ; Both back to the host: the log under its own name (the drive left off), the summary compressed.
    PUSHFALSE
    PUSHSTR "2:COUNT.LOG"
    CALLS2 Comm.PutFile
    PUSHRES
    JMPF failed
    PUSHSTR "summary/SUMMARY.TXT"
    PUSHSTR "2:SUMMARY.TXT"
    CALLS2 Comm.PutFileCompress
    PUSHRES
    JMPF failed
    PUSHSTR "Sent to the host: "
    LDGLB items
    OP2 15
    PUSHSTR " items"
    OP2 15
    STGLB message
    JMP show

failed:
    PUSHSTR "Transfer failed: "
    GETS Comm.error
    OP2 15
    STGLB message
show:
    PUSHSTR "ok"
    LDGLB message
    CALLS2 Handy.ShowMessageBox
    RET 0

stopped:
    RET 0
