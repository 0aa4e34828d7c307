; Reads a weight from a scale on the RS-232C port: asks with "W" CR LF, and the scale answers with a
; fixed record of 13 bytes, "+0012.345kg" CR LF. A scale that does not answer within three seconds
; is reported with Serial.error; nothing is raised.
;
; The scale is whatever is plugged into the terminal's port 1, for example a pty:
;   vozur run --port 1=pty --terminal TERM build/examples/serial.sb3
; and a program (or `socat - TERM/ports/1,raw`) that answers on TERM/ports/1.

.title "Scale"
.version 1.0

.module Main
.global weight = ""
.global message = ""

start:
    ONERROR stopped
    PUSHNUM 9600
    PUSHSTR "232C"
    SETI Serial.baudRate, 0
    PUSHNUM 300                   ; hundredths of a second
    PUSHSTR "232C"
    SETI Serial.timeOut, 0
    PUSHTRUE
    PUSHSTR "232C"
    SETI Serial.enable, 0

    PUSHSTR "W\r\n"
    PUSHSTR "232C"
    CALLI1 Serial.Write, 0
    PUSHRES
    JMPF failed
    PUSHNUM 11                    ; the weight and its unit
    PUSHSTR "232C"
    CALLI1 Serial.Read, 0
    PUSHRES
    STGLB weight
    LDGLB weight
    JMPF failed
    PUSHNUM 2                     ; the record's line end
    PUSHSTR "232C"
    CALLI1 Serial.Read, 0
    PUSHSTR "Weight: "
    LDGLB weight
    OP2 15
    STGLB message
    JMP show

failed:
    PUSHSTR "No answer from the scale: "
    PUSHSTR "232C"
    GETI Serial.error, 0
    OP2 15
    STGLB message
show:
    PUSHFALSE
    PUSHSTR "232C"
    SETI Serial.enable, 0
    PUSHSTR "ok"
    LDGLB message
    CALLS2 Handy.ShowMessageBox
    RET 0

stopped:
    RET 0
