; Sum of 1 .. 3000000 in a counted loop over locals.
.module Main
    CALL run
    PUSHRES
    PUSHNUM 4500001500000
    OP2 8
    JMPF bad
    RET 0
bad:
    POPN 100
run:
    ENTER 2               ; 1 = i, 2 = sum
    PUSHNUM 0
    STLOC 2
    PUSHNUM 1
    STLOC 1
top:
    LDLOC 1
    PUSHNUM 3000000
    OP2 13                ; <=
    JMPF done
    LDLOC 2
    LDLOC 1
    OP2 3
    STLOC 2
    INCLOC 1
    JMP top
done:
    LDLOC 2
    POPRES
    LEAVE
    RET 0
