; Files on the terminal: the day's scans are collected in a stream, counted, backed up, summed up in a
; report written with File, and packed into a ZIP archive, on the memory card (drive 3) when one is in.
; Assemble with: vozur asm examples/files.s -o files.sb3
; Run with:      vozur run --terminal DIR files.sb3   (add --no-card to run without a card)

.title "Files"
.version 1.0

.module Main
.global item = 0
.global lines = 0
.global target = "3:scans.zip"

start:
    ONERROR stopped               ; an error ends the run; the terminal shows it
    ; A fresh scans file. A failure anywhere jumps to `failed`.
    PUSHSTR "w"
    PUSHSTR "2:scans.txt"
    CALLI1 FileStream.Open, 0
    PUSHRES
    JMPF failed
    PUSHNUM 1
    STGLB item
collect:
    PUSHSTR "ITEM-"
    LDGLB item
    OP2 15                        ; "ITEM-" & item
    PUSHSTR "\r\n"
    OP2 15                        ; & CR LF
    PUSHSTR "2:scans.txt"
    CALLI1 FileStream.Puts, 0
    PUSHRES
    JMPF failed
    LDGLB item
    PUSHNUM 1
    OP2 3
    STGLB item                    ; item = item + 1
    LDGLB item
    PUSHNUM 5
    OP2 13                        ; item <= 5 ?
    JMPF collected
    JMP collect
collected:
    PUSHSTR "2:scans.txt"
    CALLI0 FileStream.Close, 0

    ; Count the lines and keep a copy on drive 1.
    PUSHSTR "2:scans.txt"
    CALLS1 FileSystem.CountLine
    PUSHRES
    STGLB lines
    PUSHTRUE                      ; overwrite yesterday's copy
    PUSHSTR "1:backup.txt"
    PUSHSTR "2:scans.txt"
    CALLS3 FileSystem.Copy
    PUSHRES
    JMPF failed

    ; The report, written with File.
    PUSHSTR "2:report.txt"
    SETS File.name
    PUSHSTR "create"
    PUSHSTR "lines: "
    LDGLB lines
    OP2 15
    PUSHSTR "\n"
    OP2 15                        ; "lines: " & lines & "\n"
    CALLS2 File.Puts
    PUSHRES
    JMPF failed
    CALLS0 File.Close

    ; The archive goes on the card when it is mounted, else on drive 2.
    PUSHNUM 3
    CALLS1 FileSystem.IsMount
    PUSHRES
    PUSHSTR "ON"
    OP2 24                        ; = "ON" ?
    JMPF nocard
    JMP pack
nocard:
    PUSHSTR "2:scans.zip"
    STGLB target
pack:
    PUSHNUM 1                     ; replace an older archive
    PUSHSTR "ZIP"
    LDGLB target
    PUSHSTR "2:scans.txt"
    CALLS4 FileSystem.Compress
    PUSHRES
    JMPF failed
    RET 0

; A failure ends the run with an error the terminal shows: drive 4 is refused by DriveInfo.
failed:
    PUSHNUM 4
    CALLS1 FileSystem.DriveInfo
stopped:
    RET 0
