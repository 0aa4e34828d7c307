.module Main
.global a
.global t = "x,y,z"
    ONERROR handler
    DIM global, a, 4
    PUSHSTR ","
    LDGLB t
    LDARR global, a
    SPLIT
    PUSHSTR "-"
    LDARR global, a
    JOIN
    STGLB t
    PUSHNUM 2
    LDARR global, a
    REDIM
    ARRLEN global, a
    POPN 1
    LDGLB t
    LDARR global, a
    STR2BYTESN
    LDARR global, a
    BYTES2STRN
    POPN 1
    PUSHNUM 1
    PUSHNUM 0
    OP2 6
    CLEARERR
    PUSHSTR "k"
    PUSHNUM 3
    SETIDX 0, 0
    PUSHNUM 3
    GETIDX 0, 0
    GETIDXALL 0, 0
    POPN 2
    PUSHFUNC f, 1
    WITH
    PUSHNUM 5
    LDLOC 0
    POPN 1
    ENDWITH
    PUSHNUM 7
    PUSHFUNC f, 1
    CALLREF 1
    PUSHRES
    CASENUM 8
    CASESTR "8"
    CASETRUE
    CASEFALSE
    POPN 2
    GETS 0, 101
    POPN 1
    CALLS0 0, 2
    RET 0
handler:
    CLEARERR
    RET 0
f:
    ENTER 1
    LDARG 1
    PUSHNUM 1
    OP2 3
    STLOC 1
    INCLOC 1
    DECLOC 1
    LDLOC 1
    POPRES
    LEAVE
    RET 1
