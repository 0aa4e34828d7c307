; Recursive Fibonacci of 27.
.module Main
    PUSHNUM 27
    CALL fib
    PUSHRES
    PUSHNUM 196418
    OP2 8                 ; =
    JMPF bad
    RET 0
bad:
    POPN 100              ; a wrong result ends the run with a fatal error
fib:
    ENTER 0
    LDARG 1
    PUSHNUM 2
    OP2 12                ; <
    JMPF recurse
    LDARG 1
    POPRES
    LEAVE
    RET 1
recurse:
    LDARG 1
    PUSHNUM 1
    OP2 4                 ; -
    CALL fib
    PUSHRES
    LDARG 1
    PUSHNUM 2
    OP2 4
    CALL fib
    PUSHRES
    OP2 3                 ; +
    POPRES
    LEAVE
    RET 1
