; The screen: text in text and graphic coordinates (Japanese too), reverse video, a box, lines, an
; arc and a bitmap, then a viewer that waits for a key.
;
; The bitmap is read from the terminal's drive 1: put examples/screen-logo.bmp there as logo.bmp.
;   mkdir -p /tmp/t/1 && cp examples/screen-logo.bmp /tmp/t/1/logo.bmp
;   vozur run --terminal /tmp/t --script examples/screen.script --screenshot screen.png \
;       build/examples/screen.sb3

.title "Screen"
.version 1.0

.module Main

start:
    CALLS0 Screen.Clear
    PUSHSTR "small"
    SETS Screen.fontSize
    PUSHNUM 1
    SETS Screen.posy
    PUSHNUM 2
    SETS Screen.posx
    PUSHSTR "在庫確認 Stock check"
    CALLS1 Screen.OutputText
    PUSHNUM 2
    SETS Screen.posy
    PUSHNUM 2
    SETS Screen.posx
    PUSHTRUE
    SETS Screen.reverse
    PUSHSTR " 品番 A-1024 "
    CALLS1 Screen.OutputText
    PUSHFALSE
    SETS Screen.reverse

    ; graphic coordinates: pixels from the top left
    PUSHSTR "graphic"
    SETS Screen.coordinate
    PUSHSTR "16"
    SETS Screen.fontSize
    PUSHNUM 8
    SETS Screen.posx
    PUSHNUM 60
    SETS Screen.posy
    PUSHSTR "数量 12"
    CALLS1 Screen.OutputText

    ; a box around the quantity, a line under the title, a filled box and an arc
    PUSHFALSE                     ; fill (arguments are pushed last first)
    PUSHSTR "black"
    PUSHNUM 96
    PUSHNUM 180
    PUSHNUM 56
    PUSHNUM 4
    CALLS6 Screen.DrawBox
    PUSHSTR "black"
    PUSHNUM 40
    PUSHNUM 316
    PUSHNUM 40
    PUSHNUM 4
    CALLS5 Screen.DrawLine
    PUSHTRUE
    PUSHSTR "reverse"
    PUSHNUM 150
    PUSHNUM 316
    PUSHNUM 110
    PUSHNUM 200
    CALLS6 Screen.DrawBox
    PUSHTRUE                      ; a filled sector
    PUSHNUM 30                    ; radius
    PUSHNUM 300                   ; to 300 degrees
    PUSHNUM 60                    ; from 60 degrees
    PUSHNUM 180
    PUSHNUM 60
    CALLS6 Screen.Arc

    ; the bitmap twice: as it is, and twice as large with its magenta corners left out
    PUSHFALSE
    PUSHSTR "1:logo.bmp"
    PUSHFALSE
    PUSHFALSE
    PUSHNUM 110
    PUSHNUM 8
    CALLS6 Screen.Image
    PUSHSTR "255|0|255"
    PUSHSTR "1:logo.bmp"
    PUSHNUM 48
    PUSHNUM 64
    PUSHNUM 110
    PUSHNUM 60
    CALLS6 Screen.Image

    ; a viewer from text line 12 of the small font; it ends on a key
    PUSHSTR "text"
    SETS Screen.coordinate
    PUSHSTR "small"
    SETS Screen.fontSize
    PUSHNUM 1                     ; width mode
    PUSHNUM 13                    ; last line
    PUSHNUM 12                    ; first line
    PUSHSTR "ご確認ください\nPress ENT"
    CALLS4 Screen.Viewer
    RET 0
