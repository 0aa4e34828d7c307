; Shelf map: a picture drawn on a canvas in a window, and changed by the operator's keys.
;
; The window shows the store room as seen from above: three shelves, the aisle between them, the
; dock door in a corner, and a warning that runs off the edge of the map (the canvas cuts it).
;   1, 2, 3   mark shelf A, B or C as the next one to pick from: a red dot under the shelf and its
;             name underlined; the line at the bottom names the shelf
;   C         clears the marks: the canvas is cleared and the map drawn again
;   ENT       ends the session with a message saying how many shelves were marked
; What is drawn on the canvas stays there until it is cleared, whatever else the window draws.
;
; Run it with its scripted session (see README.md, "Drawing"):
;   build/bin/vozur run --script examples/drawing/drawing.script build/examples/drawing.sb3

.title "Shelf map"
.version 1.0

.module Main
.global picks = 0                 ; shelves marked since the map was last cleared

start:
    ONERROR failed

    ; The window and its two lines of text; the map lies between them. Arguments are pushed last
    ; first, the object's name last.
    PUSHSTR "ROOT_WINDOW"
    PUSHSTR "main"
    CALLI1 Window.Create, 0
    PUSHSTR "0|64|128"
    PUSHSTR "main"
    SETI Window.backColor, 0

    PUSHSTR "main"
    PUSHSTR "title"
    CALLI1 Label.Create, 0
    PUSHSTR "Shelf map"
    PUSHSTR "title"
    SETI Label.text, 0
    PUSHNUM 4
    PUSHNUM 2
    PUSHNUM 312
    PUSHNUM 20
    PUSHSTR "title"
    CALL place

    PUSHSTR "main"
    PUSHSTR "status"
    CALLI1 Label.Create, 0
    PUSHNUM 4
    PUSHNUM 182
    PUSHNUM 312
    PUSHNUM 20
    PUSHSTR "status"
    CALL place

    ; Both lines are white on the window's blue.
    PUSHSTR "title"
    CALL onBlue
    PUSHSTR "status"
    CALL onBlue

    ; The map: a canvas of 300 x 150 pixels, on a pale background.
    PUSHSTR "main"
    PUSHSTR "map"
    CALLI1 Canvas.Create, 0
    PUSHNUM 10
    PUSHNUM 26
    PUSHNUM 300
    PUSHNUM 150
    PUSHSTR "map"
    CALL place
    PUSHSTR "255|255|240"
    PUSHSTR "map"
    SETI Canvas.backColor, 0

    CALL drawMap

    ; The keys come to onKey while the program waits.
    PUSHFUNC onKey, 1
    SETS Key.onPress
    PUSHNUM 0xFFFFFFF
    SETS Key.maskKey
    CALLS0 Event.Wait             ; until onKey calls Event.Exit
    RET 0

failed:
    PUSHSTR "ok"
    GETS System.errorInf2
    CALLS2 Handy.ShowMessageBox
    RET 0

; drawMap(): the shelves, the aisle, the door and the warning, in points of the map (0, 0 is its top
; left corner; it is 300 x 150).
drawMap:
    ENTER 0
    ; Initialize puts the whole pen back, the target too: what Drawing draws from here on goes onto
    ; the map.
    CALLS0 Drawing.Initialize
    PUSHSTR "map"
    SETS Drawing.targetCanvas
    PUSHSTR "small"
    SETS Drawing.fontSize
    PUSHSTR "210|210|210"
    SETS Drawing.fillColor
    ; Three shelves of 70 x 30, each with its name inside (the text's background is the shelf's grey).
    PUSHSTR "Shelf A"
    PUSHNUM 20
    CALL drawShelf
    PUSHSTR "Shelf B"
    PUSHNUM 115
    CALL drawShelf
    PUSHSTR "Shelf C"
    PUSHNUM 210
    CALL drawShelf
    ; The aisle: a blue line across the room with its name under it.
    PUSHSTR "0|0|255"
    SETS Drawing.lineColor
    PUSHNUM 75
    PUSHNUM 290
    PUSHNUM 75
    PUSHNUM 10
    CALLS4 Drawing.Line
    PUSHSTR "255|255|240"
    SETS Drawing.fillColor
    PUSHNUM 80
    PUSHNUM 10
    PUSHSTR "Aisle 3"
    CALLS3 Drawing.Text
    ; The dock door swings in the bottom right corner: a circle whose lower part the map's edge cuts.
    PUSHSTR "0|0|0"
    SETS Drawing.lineColor
    PUSHSTR "255|220|160"
    SETS Drawing.fillColor
    PUSHNUM 25
    PUSHNUM 0
    PUSHNUM 0
    PUSHNUM 140
    PUSHNUM 262
    CALLS5 Drawing.Arc
    ; A warning too long for the map: the canvas shows what fits and cuts the rest.
    PUSHSTR "128|0|0"
    SETS Drawing.lineColor
    PUSHTRUE
    SETS Drawing.transparent
    PUSHNUM 104
    PUSHNUM 150
    PUSHSTR "Dock door: keep clear"
    CALLS3 Drawing.String
    PUSHSTR "1-3 mark a shelf, C clears, ENT ends"
    PUSHSTR "status"
    SETI Label.text, 0
    LEAVE
    RET 0

; drawShelf(name, x): a shelf at x with its name. Arguments: 1 x (pushed last), 2 the name.
drawShelf:
    ENTER 0
    PUSHNUM 30
    PUSHNUM 70
    PUSHNUM 20
    LDARG 1
    CALLS4 Drawing.Rectangle
    PUSHNUM 27
    LDARG 1
    PUSHNUM 7
    OP2 ADD
    LDARG 2
    CALLS3 Drawing.Text
    LEAVE
    RET 2

; onKey(key code): 1 to 3 mark a shelf, C clears the marks, ENT ends.
onKey:
    ENTER 0
    LDARG 1
    PUSHNUM 49                    ; 1
    OP2 EQ
    JMPF notA
    PUSHSTR "A"
    PUSHNUM 20
    CALL mark
notA:
    LDARG 1
    PUSHNUM 50                    ; 2
    OP2 EQ
    JMPF notB
    PUSHSTR "B"
    PUSHNUM 115
    CALL mark
notB:
    LDARG 1
    PUSHNUM 51                    ; 3
    OP2 EQ
    JMPF notC
    PUSHSTR "C"
    PUSHNUM 210
    CALL mark
notC:
    LDARG 1
    PUSHNUM 24                    ; C
    OP2 EQ
    JMPF notClear
    ; Clear leaves the canvas in its background colour; the map is drawn again without the marks.
    CALLS0 Drawing.Clear
    PUSHNUM 0
    STGLB picks
    CALL drawMap
notClear:
    LDARG 1
    PUSHNUM 13                    ; ENT
    OP2 EQ
    JMPF keyDone
    PUSHSTR "ok"
    PUSHSTR "Shelves marked: "
    LDGLB picks
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
    CALLS0 Event.Exit
keyDone:
    LEAVE
    RET 1

; mark(letter, x): a red dot under the shelf at x and its name underlined in bold. Arguments: 1 x
; (pushed last), 2 the letter.
mark:
    ENTER 0
    PUSHSTR "255|0|0"
    SETS Drawing.lineColor
    PUSHSTR "255|0|0"
    SETS Drawing.fillColor
    PUSHNUM 6
    PUSHNUM 0
    PUSHNUM 0
    PUSHNUM 62
    LDARG 1
    PUSHNUM 35
    OP2 ADD
    CALLS5 Drawing.Arc
    PUSHTRUE
    SETS Drawing.bold
    PUSHTRUE
    SETS Drawing.underLine
    PUSHNUM 2
    LDARG 1
    PUSHSTR "Pick "
    LDARG 2
    OP2 CONCAT
    CALLS3 Drawing.String
    PUSHFALSE
    SETS Drawing.bold
    PUSHFALSE
    SETS Drawing.underLine
    LDGLB picks
    PUSHNUM 1
    OP2 ADD
    STGLB picks
    PUSHSTR "Next: shelf "
    LDARG 2
    OP2 CONCAT
    PUSHSTR "status"
    SETI Label.text, 0
    LEAVE
    RET 2

; place(x, y, width, height, name): puts a widget where it goes. Arguments: 1 the name (pushed last),
; 2 height, 3 width, 4 y, 5 x. The widget classes share one numbering of their properties, so Label's
; left, top, width and height serve every kind.
place:
    ENTER 0
    LDARG 5
    LDARG 1
    SETI Label.left, 0
    LDARG 4
    LDARG 1
    SETI Label.top, 0
    LDARG 3
    LDARG 1
    SETI Label.width, 0
    LDARG 2
    LDARG 1
    SETI Label.height, 0
    LEAVE
    RET 5

; onBlue(name): white text on the window's blue.
onBlue:
    ENTER 0
    PUSHSTR "0|64|128"
    LDARG 1
    SETI Label.backColor, 0
    PUSHSTR "255|255|255"
    LDARG 1
    SETI Label.foreColor, 0
    LEAVE
    RET 1
