; A 10 MiB file up by FTP.PutFile (passive, binary).
.title "ftp_put"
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
    LDGLB port
    SETS FTP.port
    PUSHTRUE
    SETS FTP.passiveMode
    PUSHSTR "BINARY"
    SETS FTP.transMode
    PUSHSTR "bench-pw"
    PUSHSTR "bench"
    PUSHSTR "127.0.0.1"
    CALLS3 FTP.Open
    PUSHRES
    PUSHNUM 230
    OP2 EQ
    JMPF failed
    PUSHSTR "big.bin"
    PUSHSTR "2:BIG.BIN"
    CALLS2 FTP.PutFile
    PUSHRES
    PUSHNUM 226
    OP2 EQ
    JMPF failed
    CALLS0 FTP.Quit
    RET 0

failed:
    POPN 100                    ; a fatal error: vozur run exits with status 1
