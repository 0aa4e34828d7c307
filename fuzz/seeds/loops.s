; Counted loops over small arrays, short enough for both runs to finish: a fill and a sum at the loop's
; index, a product counting down over a local array, a sum over an array passed as an argument, and a
; sum stored into the loop's own index.
.module Main
.global a
.global total
    ONERROR handler
    CALL run
    RET 0
run:
    ENTER 4               ; 1 = i, 2 = sum, 3 = local array, 4 = spare
    DIM global, a, 6
    PUSHNUM 0
    STLOC 1
fill:
    LDLOC 1
    PUSHNUM 6
    OP2 12
    JMPF filled
    LDLOC 1
    LDLOC 1
    STELEM global, a
    INCLOC 1
    JMP fill
filled:
    PUSHNUM 0
    STLOC 2
    PUSHNUM 0
    STLOC 1
sum:
    LDLOC 1
    PUSHNUM 5
    OP2 13
    JMPF summed
    LDLOC 2
    LDLOC 1
    LDELEM global, a
    OP2 3
    STLOC 2
    INCLOC 1
    JMP sum
summed:
    DIM local, 3, 3
    PUSHNUM 2
    PUSHNUM 0
    STELEM local, 3
    PUSHNUM 3
    PUSHNUM 1
    STELEM local, 3
    PUSHNUM 4
    PUSHNUM 2
    STELEM local, 3
    PUSHNUM 1
    STLOC 4
    PUSHNUM 2
    STLOC 1
down:
    LDLOC 1
    PUSHNUM 0
    OP2 11
    JMPF product
    LDLOC 4
    LDLOC 1
    LDELEM local, 3
    OP2 5
    STLOC 4
    DECLOC 1
    JMP down
product:
    LDARR global, a
    CALL addup
    PUSHRES
    LDLOC 2
    OP2 3
    LDLOC 4
    OP2 3
    STGLB total
    PUSHNUM 0
    STLOC 1
own:
    LDLOC 1
    PUSHNUM 5
    OP2 12
    JMPF done
    LDLOC 2
    LDLOC 1
    LDELEM global, a
    OP2 4
    STLOC 1
    INCLOC 1
    JMP own
done:
    LEAVE
    RET 0
addup:
    ENTER 2
    PUSHNUM 0
    STLOC 1
    PUSHNUM 0
    STLOC 2
more:
    LDLOC 1
    PUSHNUM 6
    OP2 12
    JMPF added
    LDLOC 2
    LDLOC 1
    LDELEM arg, 1
    OP2 3
    STLOC 2
    INCLOC 1
    JMP more
added:
    LDLOC 2
    POPRES
    LEAVE
    RET 1
handler:
    CLEARERR
    RET 0
