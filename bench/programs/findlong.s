; Two million searches for a short word near the end of a 1 KB text held in a local.
.module Main
    CALL run
    PUSHRES
    PUSHNUM 2000000
    OP2 8
    JMPF bad
    RET 0
bad:
    POPN 100
run:
    ENTER 3               ; 1 = i, 2 = hits, 3 = the text
    PUSHSTR "the quick brown fox jumps over the lazy dog; "
    PUSHNUM 22
    OP2 16                ; repeat: 990 bytes
    PUSHSTR "a needle in the hay, and the end of the text"
    OP2 15                ; concatenate: 1034 bytes
    STLOC 3
    PUSHNUM 0
    STLOC 2
    PUSHNUM 0
    STLOC 1
next:
    LDLOC 1
    PUSHNUM 2000000
    OP2 12
    JMPF done
    LDLOC 3
    PUSHSTR "needle"
    PUSHNUM 0
    OP3 36                ; find
    PUSHNUM 992
    OP2 8
    JMPF missed
    INCLOC 2
missed:
    INCLOC 1
    JMP next
done:
    LDLOC 2
    POPRES
    LEAVE
    RET 0
