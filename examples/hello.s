; A small application: builds a greeting with a factorial and shows it in a message box.
; Assemble with: vozur asm examples/hello.s -o hello.sb3
; Run it with: scripts/run-example (or vozur run build/examples/hello.sb3)

.title "Hello"
.version 1.0

.module Main
.global greeting = "Hello, terminal"
.global total = 0
.global table

start:
    DIM global, table, 6          ; table = six elements
    PUSHNUM 0
    STGLB total
    PUSHNUM 5
    CALL factorial
    PUSHRES
    STGLB total                   ; total = 5!
    LDGLB greeting
    PUSHSTR ": 5! = "
    OP2 15                        ; concatenate
    LDGLB total
    OP2 15
    STGLB greeting
    PUSHSTR "ok"                  ; a box with one button: OK
    LDGLB greeting
    CALLS2 Handy.ShowMessageBox   ; shows "Hello, terminal: 5! = 120"
    RET 0

; factorial(n): iterative, result in the result register
factorial:
    ENTER 1                       ; local 1 = accumulator
    PUSHNUM 1
    STLOC 1
loop:
    LDARG 1
    PUSHNUM 1
    OP2 10                        ; n > 1 ?
    JMPF done
    LDLOC 1
    LDARG 1
    OP2 5                         ; acc * n
    STLOC 1
    LDARG 1
    PUSHNUM 1
    OP2 4
    STARG 1                       ; n = n - 1
    JMP loop
done:
    LDLOC 1
    POPRES
    LEAVE
    RET 1                         ; drops the argument
