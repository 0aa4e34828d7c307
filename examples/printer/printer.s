; Prints the same shelf label (text and a Code 39 barcode) on one printer of each family:
;   a Tec-type printer (printerType 3) on serial port set 1 (the terminal's port 2),
;   a Ricoh-type printer (printerType 6) on serial port set 2 (the terminal's port 1),
;   a Lapin-type printer (printerType 2) on the network (port 9 when bound, else ipAddress:port).
; The last box says which printers took their label.
;
; With `vozur printer` as the printers (docs/printer-protocol.md):
;   vozur printer --family A --port tcp-listen:127.0.0.1:9101 --out jobs/A &
;   vozur printer --family B --port tcp-listen:127.0.0.1:9102 --out jobs/B &
;   vozur printer --family C --port tcp-listen:127.0.0.1:9103 --out jobs/C &
;   vozur run --port 2=tcp:127.0.0.1:9101 --port 1=tcp:127.0.0.1:9102 --port 9=tcp:127.0.0.1:9103 \
;       build/examples/printer.sb3

.title "Labels"
.version 1.0

.module Main
.global result = ""

start:
    ONERROR stopped
    ; The label, in the printers' command language: a size, two texts and a barcode.
    PUSHSTR "2:LABEL.PRN"
    SETS File.name
    PUSHSTR "create"
    PUSHSTR "\x1bD0300,0480,0280\n\x1bT20,16,2;VOZUR FARM\n\x1bB40,64,2,80;A-1234\n\x1bT20,160;APPLES  120 YEN\n\x1bXS\n"
    CALLS2 File.Puts
    PUSHRES
    JMPF stopped

    CALLS0 Printer.Initialize
    PUSHNUM 3
    SETS Printer.printerType
    PUSHNUM 1
    SETS Printer.portType
    PUSHSTR "A"
    CALL print

    PUSHNUM 6
    SETS Printer.printerType
    PUSHNUM 2
    SETS Printer.portType
    PUSHSTR "B"
    CALL print

    PUSHNUM 2
    SETS Printer.printerType
    PUSHNUM 3
    SETS Printer.portType
    PUSHSTR "127.0.0.1"
    SETS Printer.ipAddress
    PUSHNUM 9100
    SETS Printer.port
    PUSHSTR "C"
    CALL print

    PUSHSTR "ok"
    PUSHSTR "Printed:"
    LDGLB result
    OP2 15
    CALLS2 Handy.ShowMessageBox
    RET 0

; print(name): sends the label and notes the name, or "-" when the printer did not take it.
print:
    ENTER 0
    PUSHSTR "2:LABEL.PRN"
    CALLS1 Printer.SendCommand
    PUSHRES
    JMPF refused
    LDGLB result
    PUSHSTR " "
    OP2 15
    LDARG 1
    OP2 15
    STGLB result
    LEAVE
    RET 1
refused:
    LDGLB result
    PUSHSTR " -"
    OP2 15
    STGLB result
    LEAVE
    RET 1

stopped:
    RET 0
