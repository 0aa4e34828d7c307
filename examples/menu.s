; A menu, a question, a key wait and the LED: the shape of most terminal applications' main loop.
; The LED lights green while the menu waits; the operator picks a task from the menu, confirms it
; in a message box, and ends it with a key; the LED then lights orange for the key and goes off.
;
; Run it with the scripted session next to it (the session log shows every dialog, key and LED):
;   vozur run --script examples/menu.script --log - build/examples/menu.sb3
; A failing terminal call takes the program to its error handler, which says what failed. Try it by
; making the menu fail:
;   vozur run --script examples/menu.script --fault qxMenu2=-5 build/examples/menu.sb3

.title "Menu"
.version 1.0

.module Main
.global choice
.global key

start:
    ONERROR failed
    PUSHSTR "green"
    SETS Led.color
    PUSHFALSE                     ; synchronization False: light it and go on
    SETS Led.synchronization
    PUSHNUM 5
    SETS Led.onTime
    CALLS0 Led.Exec
    PUSHNUM 1                     ; the item chosen first
    PUSHFALSE
    PUSHFALSE
    PUSHFALSE
    PUSHSTR "Receive|Count|Send"
    PUSHSTR "Main menu"
    CALLS6 Handy.ShowMenu2
    PUSHRES
    STGLB choice
    LDGLB choice                  ; a number, or the text "C" when cancelled
    PUSHSTR ""
    OP2 15                        ; as text
    PUSHSTR "C"
    OP2 24                        ; the same text: cancelled?
    JMPF chosen
    CALLS0 Led.Stop
    RET 0
chosen:
    PUSHSTR "yesno|no"
    PUSHSTR "Start task "
    LDGLB choice
    OP2 15
    PUSHSTR "?"
    OP2 15
    CALLS2 Handy.ShowMessageBox
    PUSHRES
    JMPF done                     ; answered no
    CALLS0 Handy.KeyWait
    PUSHRES
    STGLB key
    PUSHSTR "orange"
    SETS Led.color
    CALLS0 Led.Exec
    PUSHSTR "ok"
    PUSHSTR "Task "
    LDGLB choice
    OP2 15
    PUSHSTR " ended with "
    OP2 15
    LDGLB key
    OP2 15
    CALLS2 Handy.ShowMessageBox
done:
    CALLS0 Led.Stop
    RET 0

failed:
    CLEARERR                      ; handled here: the program ends normally
    PUSHSTR "ok"
    PUSHSTR "Error "
    GETS System.error
    OP2 15
    PUSHSTR " in "
    OP2 15
    GETS System.errorInf2         ; what failed
    OP2 15
    CALLS2 Handy.ShowMessageBox
    CALLS0 Led.Stop
    RET 0
