; Network set-up: the terminal's address and its host PC, the wireless network and its pre-shared
; key, then the wireless link brought up asynchronously. The link event does the rest: when the
; link connects, the program pings the host and shows the link's status; when the terminal leaves
; the network's range, it says so and ends.
;
; Run it with the scripted session next to it (the session log shows the link's events):
;   vozur run --script examples/network/network.script --log - build/examples/network.sb3
; or by hand, and take the link down yourself with the step `link out-of-range infra`.

.title "Network"
.version 1.0

.module Main

start:
    PUSHSTR "192.168.001.020"     ; the terminal's own address (three digits a group)
    SETS Network.localIp
    PUSHSTR "255.255.255.000"
    SETS Network.subnet
    PUSHSTR "127.000.000.001"     ; the host PC: this machine
    SETS Network.hostIp
    PUSHSTR "Warehouse"
    SETS WLAN.essId
    PUSHSTR "PSK2"
    SETS WLAN.wpaMode
    PUSHSTR "AES"
    SETS WLAN.cipher
    PUSHSTR "correct horse battery staple"
    PUSHSTR "PSK"
    CALLS2 WLAN.SetSecurityInfo   ; the key is stored, never shown or read back
    PUSHRES
    JMPF failed
    PUSHSTR "infrastructure"
    SETS WLAN.networkMod
    PUSHFUNC onConnect, 1
    SETS WLAN.onConnect
    PUSHFUNC onOutrange, 1
    SETS WLAN.onOutrange
    PUSHFUNC onRefused, 1
    SETS WLAN.onRefused
    PUSHSTR "async"
    CALLS1 WLAN.Open              ; True at once; the link event follows
    PUSHRES
    JMPF failed
    PUSHSTR "ok"
    PUSHSTR "Opening: "
    GETS WLAN.error               ; "WLAN_WOULDBLOCK" while the link comes up
    OP2 15
    CALLS2 Handy.ShowMessageBox
    CALLS0 Event.Wait             ; until a handler calls Event.Exit
    RET 0
failed:
    POPN 100                      ; fatal: the exception message shows where

; onConnect(kind): the link is up. Ping the host and show what the terminal knows of its link.
onConnect:
    ENTER 1                       ; local 1: what became of the ping
    PUSHSTR "ok"
    PUSHSTR "Connected: "
    LDARG 1                       ; the link kind, "infra"
    OP2 15
    CALLS2 Handy.ShowMessageBox
    PUSHNUM 2                     ; seconds to wait for the answer
    GETS Network.hostIp
    CALLS2 Network.Ping
    PUSHRES
    JMPF noAnswer
    PUSHSTR "answered"
    JMP pinged
noAnswer:
    PUSHSTR "no answer, "
    GETS Network.error
    OP2 15
pinged:
    STLOC 1
    PUSHSTR "ok"
    PUSHSTR "Ping "
    GETS Network.hostIp
    OP2 15
    PUSHSTR ": "
    OP2 15
    LDLOC 1
    OP2 15
    CALLS2 Handy.ShowMessageBox
    PUSHSTR "ok"
    PUSHSTR "Signal: "
    CALLS0 WLAN.GetRecvLevel
    PUSHRES
    OP2 15
    PUSHSTR ", address "
    OP2 15
    GETS Network.localIp
    OP2 15
    CALLS2 Handy.ShowMessageBox
    LEAVE
    RET 1

onOutrange:
    ENTER 0
    PUSHSTR "ok"
    PUSHSTR "Out of range: "
    LDARG 1
    OP2 15
    CALLS2 Handy.ShowMessageBox
    CALLS0 WLAN.Close
    CALLS0 Event.Exit
    LEAVE
    RET 1

onRefused:
    ENTER 0
    PUSHSTR "ok"
    PUSHSTR "Refused: "
    LDARG 1
    OP2 15
    CALLS2 Handy.ShowMessageBox
    CALLS0 Event.Exit
    LEAVE
    RET 1
