; A small program to try the debugger on: the average of the numbers 1 to count, worked out by a
; function, shown in a message box.
; Assemble with: vozur asm examples/debug/average.s -o average.sb3 --listing average.map
; Debug it with: vozur debug average.sb3 (or --script examples/debug/average.debug)

.title "Average"
.version 1.0

.module Main
.global count = 4
.global total = 0
.global answer = 0
.global label = "average"

start:
    LDGLB count
    CALL sum                      ; total = 1 + 2 + ... + count
    PUSHRES
    STGLB total
    LDGLB total
    LDGLB count
    OP2 DIV
    STGLB answer                  ; answer = total / count
    LDGLB label
    PUSHSTR ": "
    OP2 CONCAT
    LDGLB answer
    OP2 CONCAT
    POPRES
    PUSHSTR "ok"
    PUSHRES
    CALLS2 Handy.ShowMessageBox   ; shows the label and the answer
    RET 0

; sum(n): 1 + 2 + ... + n, in the result register
sum:
    ENTER 2                       ; local 1 = the sum so far, local 2 = the next number
    PUSHNUM 0
    STLOC 1
    PUSHNUM 1
    STLOC 2
next:
    LDLOC 2
    LDARG 1
    OP2 LE
    JMPF done                     ; while number <= n
    LDLOC 1
    LDLOC 2
    OP2 ADD
    STLOC 1
    INCLOC 2
    JMP next
done:
    LDLOC 1
    POPRES
    LEAVE
    RET 1
