; A 10000-element global array filled once, then summed 300 times.
.module Main
.global a
    CALL run
    PUSHRES
    PUSHNUM 14998500000
    OP2 8
    JMPF bad
    RET 0
bad:
    POPN 100
run:
    ENTER 3               ; 1 = round, 2 = i, 3 = total
    DIM global, a, 10000
    PUSHNUM 0
    STLOC 2
fill:
    LDLOC 2
    PUSHNUM 10000
    OP2 12
    JMPF filled
    LDLOC 2
    LDLOC 2
    STELEM global, a
    INCLOC 2
    JMP fill
filled:
    PUSHNUM 0
    STLOC 3
    PUSHNUM 0
    STLOC 1
rounds:
    LDLOC 1
    PUSHNUM 300
    OP2 12
    JMPF all_done
    PUSHNUM 0
    STLOC 2
sum:
    LDLOC 2
    PUSHNUM 10000
    OP2 12
    JMPF summed
    LDLOC 3
    LDLOC 2
    LDELEM global, a
    OP2 3
    STLOC 3
    INCLOC 2
    JMP sum
summed:
    INCLOC 1
    JMP rounds
all_done:
    LDLOC 3
    POPRES
    LEAVE
    RET 0
