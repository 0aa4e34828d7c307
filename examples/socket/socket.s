; The day's log to the site's log service over TCP, then the day's summary to its FTP server.
;
; The peers come from the terminal's settings file 1:PEERS.TXT, one value a line: the log service's
; address and port, the FTP server's address and port, the FTP user and password. The log goes line
; by line (SyncSend), then "END"; the service answers one line, "ACK" and the count of lines it took
; (SyncRecv). The summary then goes up by FTP (passive, binary). Each step shows how it went; a step
; that fails stops there and nothing is lost: the log and the summary stay on the terminal.
;
; Its own test starts both peers and runs the session (tests/test_socket_example.cpp); by hand:
;   vozur run --terminal T --script examples/socket/socket.script build/examples/socket.sb3
; with T/1/PEERS.TXT naming peers that listen on loopback (or named with --allow-net).

.title "Socket"
.version 1.0

.module Main
.global logHost = ""
.global logPort = 0
.global ftpHost = ""
.global ftpPort = 0
.global ftpUser = ""
.global ftpPassword = ""
.global sock = 0
.global lines = 0
.global line = ""
.global ack = ""
.global code = 0
.global message = ""

start:
    ONERROR stopped
    ; The settings, one a line.
    PUSHSTR "1:PEERS.TXT"
    SETS File.name
    CALL readSetting
    PUSHRES
    STGLB logHost
    CALL readSetting
    PUSHRES
    STGLB logPort
    CALL readSetting
    PUSHRES
    STGLB ftpHost
    CALL readSetting
    PUSHRES
    STGLB ftpPort
    CALL readSetting
    PUSHRES
    STGLB ftpUser
    CALL readSetting
    PUSHRES
    STGLB ftpPassword
    CALLS0 File.Close

    ; The log service.
    PUSHSTR "SOCK_STREAM"
    CALLS1 Socket.Open
    PUSHRES
    STGLB sock
    LDGLB sock
    JMPF socketFailed
    LDGLB logPort
    LDGLB logHost
    LDGLB sock
    CALLS3 Socket.Connect
    PUSHRES
    JMPF socketFailed

    ; The log, line by line.
    PUSHSTR "2:DAY.LOG"
    SETS File.name
nextLine:
    PUSHNUM 8192
    CALLS1 File.Gets
    PUSHRES
    STGLB line
    LDGLB line
    JMPF logSent
    PUSHNUM 300
    LDGLB line
    PUSHSTR "\r"
    OP2 REMOVEALL
    PUSHSTR "\n"
    OP2 REMOVEALL
    PUSHSTR "\r\n"
    OP2 CONCAT
    LDGLB sock
    CALLS3 Socket.SyncSend
    GETS Socket.error
    PUSHSTR ""
    OP2 STREQ
    JMPF socketFailed
    LDGLB lines
    PUSHNUM 1
    OP2 ADD
    STGLB lines
    JMP nextLine
logSent:
    CALLS0 File.Close
    PUSHNUM 300
    PUSHSTR "END\r\n"
    LDGLB sock
    CALLS3 Socket.SyncSend

    ; The acknowledgement: one line.
    PUSHSTR ""
    STGLB ack
nextByte:
    PUSHNUM 300
    PUSHNUM 1
    LDGLB sock
    CALLS3 Socket.SyncRecv
    PUSHRES
    STGLB line
    GETS Socket.error
    PUSHSTR ""
    OP2 STREQ
    JMPF socketFailed
    LDGLB line
    PUSHSTR "\n"
    OP2 STRNE
    JMPF acknowledged
    LDGLB ack
    LDGLB line
    OP2 CONCAT
    STGLB ack
    JMP nextByte
acknowledged:
    LDGLB sock
    CALLS1 Socket.Close
    PUSHSTR "ok"
    PUSHSTR "Log sent: "
    LDGLB ack
    PUSHSTR "\r"
    OP2 REMOVEALL
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox

    ; The summary, by FTP.
    PUSHSTR "2:SUMMARY.TXT"
    SETS File.name
    PUSHSTR "create"
    PUSHSTR "lines sent: "
    LDGLB lines
    OP2 CONCAT
    PUSHSTR "\r\nservice: "
    OP2 CONCAT
    LDGLB ack
    OP2 CONCAT
    PUSHSTR "\n"
    OP2 CONCAT
    CALLS2 File.Puts
    CALLS0 File.Close
    LDGLB ftpPort
    SETS FTP.port
    PUSHNUM 10
    SETS FTP.timeOut
    PUSHTRUE
    SETS FTP.passiveMode
    PUSHSTR "BINARY"
    SETS FTP.transMode
    LDGLB ftpPassword
    LDGLB ftpUser
    LDGLB ftpHost
    CALLS3 FTP.Open
    PUSHRES
    STGLB code
    LDGLB code
    PUSHNUM 230
    OP2 EQ
    JMPF ftpFailed
    PUSHSTR "summary.txt"
    PUSHSTR "2:SUMMARY.TXT"
    CALLS2 FTP.PutFile
    PUSHRES
    STGLB code
    CALLS0 FTP.Quit
    LDGLB code
    PUSHNUM 226
    OP2 EQ
    JMPF ftpFailed
    PUSHSTR "Summary uploaded"
    STGLB message
    JMP show

socketFailed:
    PUSHSTR "Log service failed: "
    GETS Socket.error
    OP2 CONCAT
    STGLB message
    JMP show
ftpFailed:
    PUSHSTR "FTP failed: "
    LDGLB code
    OP2 CONCAT
    STGLB message
show:
    PUSHSTR "ok"
    LDGLB message
    CALLS2 Handy.ShowMessageBox
    RET 0

stopped:
    RET 0

; One line of the settings file, without its line end.
readSetting:
    PUSHNUM 255
    CALLS1 File.Gets
    PUSHRES
    PUSHSTR "\r"
    OP2 REMOVEALL
    PUSHSTR "\n"
    OP2 REMOVEALL
    POPRES
    RET 0
