; A million calls, in a loop, through a reference held in a local to a function of two arguments
; with a local of its own.
.module Main
    CALL run
    PUSHRES
    PUSHNUM 2000000
    OP2 8
    JMPF bad
    RET 0
bad:
    POPN 100
step:
    ENTER 1               ; 1 = the argument's double
    LDARG 1
    PUSHNUM 2
    OP2 5                 ; *
    STLOC 1
    LDARG 2
    LDLOC 1
    OP2 3                 ; +
    PUSHNUM 1
    OP2 3                 ; +
    POPRES
    LEAVE
    RET 2
run:
    ENTER 3               ; 1 = i, 2 = acc, 3 = the reference
    PUSHFUNC step, 2
    STLOC 3
    PUSHNUM 0
    STLOC 1
    PUSHNUM 0
    STLOC 2
loop:
    LDLOC 1
    PUSHNUM 1000000
    OP2 12
    JMPF done
    LDLOC 2               ; argument 2: the sum so far
    LDLOC 1               ; argument 1: i
    PUSHNUM 2
    OP2 7                 ; remainder
    LDLOC 3
    CALLREF 2
    PUSHRES
    STLOC 2
    INCLOC 1
    JMP loop
done:
    LDLOC 2
    POPRES
    LEAVE
    RET 0
