; 50000 rounds of a text search and a regular-expression match.
.module Main
    CALL run
    PUSHRES
    PUSHNUM 100000
    OP2 8
    JMPF bad
    RET 0
bad:
    POPN 100
run:
    ENTER 2               ; 1 = i, 2 = hits
    PUSHNUM 0
    STLOC 2
    PUSHNUM 0
    STLOC 1
next:
    LDLOC 1
    PUSHNUM 50000
    OP2 12
    JMPF done
    PUSHSTR "the quick brown fox jumps over the lazy dog and finds the needle in the haystack"
    PUSHSTR "needle"
    PUSHNUM 0
    OP3 36                ; find
    PUSHNUM 58
    OP2 8
    JMPF no_find
    INCLOC 2
no_find:
    PUSHSTR "order12345abc"
    PUSHSTR "[a-z]+[0-9]+[a-z]*"
    OP2 31                ; regular-expression match
    JMPF no_match
    INCLOC 2
no_match:
    INCLOC 1
    JMP next
done:
    LDLOC 2
    POPRES
    LEAVE
    RET 0
