; A million calls through a function reference.
.module Main
.global f
    PUSHFUNC add1, 1
    STGLB f
    CALL run
    PUSHRES
    PUSHNUM 1000000
    OP2 8
    JMPF bad
    RET 0
bad:
    POPN 100
add1:
    ENTER 0
    LDARG 1
    PUSHNUM 1
    OP2 3
    POPRES
    LEAVE
    RET 1
run:
    ENTER 2               ; 1 = i, 2 = acc
    PUSHNUM 0
    STLOC 1
    PUSHNUM 0
    STLOC 2
loop:
    LDLOC 1
    PUSHNUM 1000000
    OP2 12
    JMPF done
    LDLOC 2
    LDGLB f
    CALLREF 1
    PUSHRES
    STLOC 2
    INCLOC 1
    JMP loop
done:
    LDLOC 2
    POPRES
    LEAVE
    RET 0
