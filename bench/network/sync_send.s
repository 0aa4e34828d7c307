; 10 MiB to a TCP sink with Socket.SyncSend, 8192 bytes a call.
.title "sync_send"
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
    PUSHSTR "x"
    PUSHNUM 8192
    OP2 REPEAT
    STGLB block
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
    LDGLB block
    LDGLB s
    CALLS3 Socket.SyncSend
    PUSHRES
    PUSHNUM 8192
    OP2 EQ
    JMPF failed
    LDGLB i
    PUSHNUM 1
    OP2 ADD
    STGLB i
    LDGLB i
    PUSHNUM 1280
    OP2 LT
    JMPF sent
    JMP next
sent:
    LDGLB s
    CALLS1 Socket.Close
    RET 0

failed:
    POPN 100                    ; a fatal error: vozur run exits with status 1
