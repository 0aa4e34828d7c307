; Text building: 40 rounds of an 8000-byte text grown one byte at a time, then 300 rounds of
; joining a 1000-element array and splitting the text back into it.
.module Main
.global parts
    CALL concat
    PUSHRES
    PUSHNUM 8000
    OP2 8
    JMPF bad
    CALL joinsplit
    PUSHRES
    PUSHNUM 1000
    OP2 8
    JMPF bad
    RET 0
bad:
    POPN 100
concat:
    ENTER 3               ; 1 = text, 2 = i, 3 = round
    PUSHNUM 0
    STLOC 3
round:
    LDLOC 3
    PUSHNUM 40
    OP2 12
    JMPF concat_done
    PUSHSTR ""
    STLOC 1
    PUSHNUM 0
    STLOC 2
grow:
    LDLOC 2
    PUSHNUM 8000
    OP2 12
    JMPF grown
    LDLOC 1
    PUSHSTR "x"
    OP2 15                ; concatenate
    STLOC 1
    INCLOC 2
    JMP grow
grown:
    INCLOC 3
    JMP round
concat_done:
    LDLOC 1
    OP1 14                ; length
    POPRES
    LEAVE
    RET 0
joinsplit:
    ENTER 3               ; 1 = round, 2 = text, 3 = i
    DIM global, parts, 1000
    PUSHNUM 0
    STLOC 3
fill:
    LDLOC 3
    PUSHNUM 1000
    OP2 12
    JMPF filled
    PUSHSTR "item"
    LDLOC 3
    STELEM global, parts
    INCLOC 3
    JMP fill
filled:
    PUSHNUM 0
    STLOC 1
js_round:
    LDLOC 1
    PUSHNUM 300
    OP2 12
    JMPF js_done
    PUSHSTR ","
    LDARR global, parts
    JOIN
    STLOC 2
    PUSHSTR ","
    LDLOC 2
    LDARR global, parts
    SPLIT
    INCLOC 1
    JMP js_round
js_done:
    ARRLEN global, parts
    POPRES
    LEAVE
    RET 0
