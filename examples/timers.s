; Two timers and an event loop: timer 1 every 30 seconds, timer 2 every 45 seconds. Their handlers
; count the expiries. A user event (999, 999, n) tells the program what it should have counted,
; n = 100 x (timer 1 count) + (timer 2 count); it stops both timers and leaves Event.Wait. A wrong
; count, or a timer still running afterwards, is a fatal error.
;
; Run it with the scripted session next to it; the virtual clock lets ten minutes of terminal time
; pass in an instant:
;   vozur run --script examples/timers.script --log - build/examples/timers.sb3

.title "Timers"
.version 1.0

.module Main
.global ticks1 = 0
.global ticks2 = 0

start:
    PUSHFUNC onTimer1, 1
    PUSHSTR "1"
    SETI Timer.onTimer, 0
    PUSHFUNC onTimer2, 1
    PUSHSTR "2"
    SETI Timer.onTimer, 0
    PUSHFUNC onUser, 1
    SETS Event.onUserEvent
    PUSHNUM 3000                  ; tens of milliseconds: 30 s
    PUSHSTR "1"
    CALLI1 Timer.Set, 0
    PUSHRES                       ; True when the timer runs
    JMPF failed
    PUSHNUM 4500                  ; 45 s
    PUSHSTR "2"
    CALLI1 Timer.Set, 0
    PUSHRES                       ; True when the timer runs
    JMPF failed
    CALLS0 Event.Wait             ; until onUser calls Event.Exit
    PUSHSTR "1"
    GETI Timer.timerCount, 0
    PUSHNUM 0
    OP2 8                         ; no timer runs any more
    JMPF failed
    RET 0
failed:
    POPN 100                      ; fatal: the exception message shows where

onTimer1:
    ENTER 0
    LDGLB ticks1
    PUSHNUM 1
    OP2 3
    STGLB ticks1
    LEAVE
    RET 1

onTimer2:
    ENTER 0
    LDGLB ticks2
    PUSHNUM 1
    OP2 3
    STGLB ticks2
    LEAVE
    RET 1

; onUser(n): n must be 100 x ticks1 + ticks2; then both timers stop and the loop ends.
onUser:
    ENTER 0
    PUSHSTR "1"
    CALLI0 Timer.Kill, 0
    PUSHSTR "2"
    CALLI0 Timer.Kill, 0
    LDGLB ticks1
    PUSHNUM 100
    OP2 5
    LDGLB ticks2
    OP2 3
    LDARG 1
    OP2 8
    JMPF wrong
    CALLS0 Event.Exit
    LEAVE
    RET 1
wrong:
    POPN 100
