; Utility and UserObj at work: a CRC, date arithmetic, full-width text, a sort, and a user object whose
; slot holds the function that counts. Every answer is checked; a wrong one ends in a run-time error
; that the terminal shows. When all is well the program switches the emulated terminal off.
; Run with: vozur run --restarts 3 build/examples/utility.sb3   (one run, exit status 0)

.title "Utility"
.version 1.0

.module Main
.global list

start:
    ONERROR failed
    ; The standard 32-bit CRC of "123456789" (given as hexadecimal text): CBF43926.
    PUSHTRUE                      ; invert the final value
    PUSHNUM 2                     ; kind 2: CRC-32
    PUSHNUM 9                     ; bytes
    PUSHSTR "313233343536373839"
    PUSHSTR "FFFFFFFF"            ; initial value
    CALLS5 Utility.CalcCRC_HEX
    PUSHRES
    PUSHSTR "CBF43926"
    OP2 24                        ; texts equal?
    JMPF bad

    ; February 2024 has 29 days, and the day after the 28th is the 29th.
    PUSHSTR "2024/02/01"
    PUSHSTR "2024/03/01"
    CALLS2 Utility.DiffDate       ; 2024/03/01 - 2024/02/01
    PUSHRES
    PUSHNUM 29
    OP2 8                         ; numbers equal?
    JMPF bad
    PUSHNUM 1
    PUSHSTR "2024/02/28"
    CALLS2 Utility.AddDate
    PUSHRES
    PUSHSTR "2024/02/29"
    OP2 24
    JMPF bad

    ; Half-width katakana with voiced marks become full-width kana.
    PUSHSTR "ｶﾞｲﾄﾞ"
    CALLS1 Utility.Han2Zen
    PUSHRES
    PUSHSTR "ガイド"
    OP2 24
    JMPF bad

    ; Sort three numbers in place.
    DIM global, list, 3
    PUSHNUM 30
    PUSHNUM 0
    STELEM global, list
    PUSHNUM 10
    PUSHNUM 1
    STELEM global, list
    PUSHNUM 20
    PUSHNUM 2
    STELEM global, list
    PUSHSTR "ascending"
    PUSHSTR "num"
    LDARR global, list
    CALLS3 Utility.Sort
    PUSHNUM 0
    LDELEM global, list
    PUSHNUM 10
    OP2 8
    JMPF bad
    PUSHNUM 2
    LDELEM global, list
    PUSHNUM 30
    OP2 8
    JMPF bad

    ; A user object "counter": slot 0 the count, slot 1 the function that adds one to it.
    PUSHSTR "counter"
    CALLI0 UserObj.Open, 0
    PUSHNUM 0                     ; value
    PUSHNUM 0                     ; slot
    PUSHSTR "counter"
    CALLI2 UserObj.Set, 0
    PUSHFUNC bump, 1
    PUSHNUM 1
    PUSHSTR "counter"
    CALLI2 UserObj.Set, 0
    PUSHNUM 1
    PUSHSTR "counter"
    CALLI1 UserObj.Exec, 0        ; bump("counter")
    PUSHNUM 1
    PUSHSTR "counter"
    CALLI1 UserObj.Exec, 0
    PUSHNUM 1
    PUSHSTR "counter"
    CALLI1 UserObj.Exec, 0
    PUSHNUM 0
    PUSHSTR "counter"
    CALLI1 UserObj.Get, 0
    PUSHRES
    PUSHNUM 3
    OP2 8
    JMPF bad
    PUSHSTR "counter"
    CALLI0 UserObj.Close, 0

    ; All answers were right: end the emulated terminal's session.
    PUSHFALSE                     ; mode
    PUSHFALSE                     ; arguments
    PUSHSTR "__Terminate_QXEmu__"
    CALLS3 Utility.StartExe
    RET 0

; A wrong answer: an order word Sort does not know is a run-time error; the program ends with it
; pending, so the terminal shows it.
bad:
    PUSHSTR "sideways"
    PUSHSTR "num"
    LDARR global, list
    CALLS3 Utility.Sort
failed:
    RET 0

; bump(name): slot 0 of the object of that name goes up by one.
bump:
    ENTER 0
    PUSHNUM 0
    LDARG 1
    CALLI1 UserObj.Get, 0
    PUSHRES
    PUSHNUM 1
    OP2 3                         ; count + 1
    PUSHNUM 0                     ; slot
    LDARG 1                       ; the object
    CALLI2 UserObj.Set, 0
    LEAVE
    RET 1
