; 10 MiB from a TCP source with Socket.SyncRecv, 8192 bytes a call.
.title "sync_recv"
.module Main
.global port = 0
.global s = 0
.global i = 0
.global block = ""
.global code = 0

start:
    ONERROR failed
    ; The peer's port: the first line of 1:PEER.TXT.
    PUSHSTR "1:PEER.TXT"
    SETS File.name
    PUSHNUM 255
    CALLS1 File.Gets
    PUSHRES
    PUSHSTR "\r"
    OP2 REMOVEALL
    PUSHSTR "\n"
    OP2 REMOVEALL
    STGLB port
    CALLS0 File.Close
    PUSHSTR "SOCK_STREAM"
    CALLS1 Socket.Open
    PUSHRES
    STGLB s
    LDGLB port
    PUSHSTR "127.0.0.1"
    LDGLB s
    CALLS3 Socket.Connect
    PUSHRES
    JMPF failed
next:
    PUSHNUM 500
    PUSHNUM 8192
    LDGLB s
    CALLS3 Socket.SyncRecv
    GETS Socket.error
    PUSHSTR ""
    OP2 STREQ
    JMPF failed
    LDGLB i
    PUSHNUM 1
    OP2 ADD
    STGLB i
    LDGLB i
    PUSHNUM 1280
    OP2 LT
    JMPF received
    JMP next
received:
    LDGLB s
    CALLS1 Socket.Close
    RET 0

failed:
    POPN 100                    ; a fatal error: vozur run exits with status 1
