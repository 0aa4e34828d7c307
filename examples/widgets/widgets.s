; Goods in: a windowed application made of widgets, small enough to copy and change.
;
; One window holds everything the operator needs:
;   Code     a text field the reader scans into (it has the focus when the program starts)
;   Qty      a text field for the count, typed on the keypad (1 unless changed)
;   a list   where the goods go (Shelf A, Shelf B, Back room)
;   a grid   the items taken in so far: code, count and place, one row each
;   OK       ends the session with a message saying how many items were taken in
;   Cancel   empties the grid and starts again
; Each scan into the code field adds a row; the focus moves by the arrow keys, TAB and ENT, or by
; touching a widget.
;
; Run it with its scripted session (see README.md, "Widgets"):
;   build/bin/vozur run --script examples/widgets/widgets.script build/examples/widgets.sb3

.title "Goods in"
.version 1.0

.module Main
.global items = 0                 ; rows in the grid
.global row                       ; the row being filled

start:
    ONERROR failed

    ; The window fills the screen above the status line; every other widget lies in it, placed
    ; in pixels from the window's corner. Arguments are pushed last first, the object's name last.
    PUSHSTR "ROOT_WINDOW"
    PUSHSTR "main"
    CALLI1 Window.Create, 0
    PUSHSTR "0|64|128"
    PUSHSTR "main"
    SETI Window.backColor, 0

    PUSHSTR "main"
    PUSHSTR "title"
    CALLI1 Label.Create, 0
    PUSHSTR "Goods in"
    PUSHSTR "title"
    SETI Label.text, 0
    PUSHSTR "center"
    PUSHSTR "title"
    SETI Label.textAlign, 0
    PUSHSTR "0|64|128"
    PUSHSTR "title"
    SETI Label.backColor, 0
    PUSHSTR "255|255|255"
    PUSHSTR "title"
    SETI Label.foreColor, 0
    PUSHTRUE
    PUSHSTR "title"
    SETI Label.fontBold, 0
    PUSHNUM 4
    PUSHNUM 2
    PUSHNUM 312
    PUSHNUM 20
    PUSHSTR "title"
    CALL place

    ; The code field takes what the reader reads (scan mode 1) and tells the program.
    PUSHSTR "main"
    PUSHSTR "code"
    CALLI1 TextField.Create, 0
    PUSHNUM 4
    PUSHNUM 26
    PUSHNUM 180
    PUSHNUM 24
    PUSHSTR "code"
    CALL place
    PUSHNUM 1
    PUSHSTR "code"
    SETI TextField.enableBCR, 0
    PUSHFUNC scanned, 1
    PUSHSTR "code"
    SETI TextField.onScanComplete, 0

    PUSHSTR "main"
    PUSHSTR "qty"
    CALLI1 TextField.Create, 0
    PUSHNUM 190
    PUSHNUM 26
    PUSHNUM 126
    PUSHNUM 24
    PUSHSTR "qty"
    CALL place
    PUSHSTR "1"
    PUSHSTR "qty"
    SETI TextField.text, 0
    PUSHSTR "right"
    PUSHSTR "qty"
    SETI TextField.textAlign, 0
    PUSHNUM 2                     ; digits only
    PUSHSTR "qty"
    SETI TextField.inputOption, 0

    PUSHSTR "main"
    PUSHSTR "where"
    CALLI1 ListBox.Create, 0
    PUSHNUM 4
    PUSHNUM 56
    PUSHNUM 100
    PUSHNUM 60
    PUSHSTR "where"
    CALL place
    PUSHSTR "Shelf A"
    PUSHSTR "where"
    CALLI1 ListBox.Add, 0
    PUSHSTR "Shelf B"
    PUSHSTR "where"
    CALLI1 ListBox.Add, 0
    PUSHSTR "Back room"
    PUSHSTR "where"
    CALLI1 ListBox.Add, 0
    PUSHNUM 0
    PUSHSTR "where"
    CALLI1 ListBox.Select, 0

    PUSHSTR "main"
    PUSHSTR "total"
    CALLI1 Label.Create, 0
    PUSHNUM 4
    PUSHNUM 122
    PUSHNUM 100
    PUSHNUM 20
    PUSHSTR "total"
    CALL place
    PUSHSTR "0|64|128"
    PUSHSTR "total"
    SETI Label.backColor, 0
    PUSHSTR "255|255|255"
    PUSHSTR "total"
    SETI Label.foreColor, 0
    CALL showTotal

    ; The grid starts empty with three columns; rows come with the scans. Its column headers are
    ; row -1 of the grid; every other row is coloured by turns.
    PUSHNUM 3
    PUSHNUM 0
    PUSHSTR "main"
    PUSHSTR "items"
    CALLI3 GridBox.CreateGrid, 0
    PUSHNUM 108
    PUSHNUM 56
    PUSHNUM 208
    PUSHNUM 110
    PUSHSTR "items"
    CALL place
    PUSHFALSE
    PUSHSTR "items"
    SETI GridBox.rHeaderVisible, 0
    PUSHSTR "altrow"
    PUSHSTR "items"
    SETI GridBox.cellColorMode, 0
    PUSHSTR "Code"
    PUSHNUM 0
    PUSHNUM -1
    PUSHSTR "items"
    CALLI3 GridBox.SetText, 0
    PUSHSTR "Qty"
    PUSHNUM 1
    PUSHNUM -1
    PUSHSTR "items"
    CALLI3 GridBox.SetText, 0
    PUSHSTR "Place"
    PUSHNUM 2
    PUSHNUM -1
    PUSHSTR "items"
    CALLI3 GridBox.SetText, 0
    PUSHNUM 112
    PUSHNUM 0
    PUSHSTR "items"
    CALLI2 GridBox.SetWidth, 0
    PUSHNUM 32
    PUSHNUM 1
    PUSHSTR "items"
    CALLI2 GridBox.SetWidth, 0
    PUSHNUM 80
    PUSHNUM 2
    PUSHSTR "items"
    CALLI2 GridBox.SetWidth, 0

    PUSHSTR "main"
    PUSHSTR "ok"
    CALLI1 Button.Create, 0
    PUSHNUM 108
    PUSHNUM 172
    PUSHNUM 100
    PUSHNUM 32
    PUSHSTR "ok"
    CALL place
    PUSHSTR "OK"
    PUSHSTR "ok"
    SETI Button.text, 0
    PUSHFUNC finish, 1
    PUSHSTR "ok"
    SETI Button.onButton, 0

    PUSHSTR "main"
    PUSHSTR "cancel"
    CALLI1 Button.Create, 0
    PUSHNUM 216
    PUSHNUM 172
    PUSHNUM 100
    PUSHNUM 32
    PUSHSTR "cancel"
    CALL place
    PUSHSTR "Cancel"
    PUSHSTR "cancel"
    SETI Button.text, 0
    PUSHFUNC restart, 1
    PUSHSTR "cancel"
    SETI Button.onButton, 0

    ; The operator starts at the code field; from here on everything happens in the handlers.
    PUSHSTR "code"
    CALLI0 TextField.SetFocus, 0
    CALLS0 Event.Wait
    RET 0

failed:
    PUSHSTR "ok"
    GETS System.errorInf2
    CALLS2 Handy.ShowMessageBox
    RET 0

; place(x, y, width, height, name): puts a widget where it goes. Arguments: 1 the name (pushed last),
; 2 height, 3 width, 4 y, 5 x. The widget classes share one numbering of their properties and find
; the widget by its name, so Label's left, top, width and height serve every kind.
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

showTotal:
    ENTER 0
    PUSHSTR " Items: "
    LDGLB items
    OP2 CONCAT
    PUSHSTR "total"
    SETI Label.text, 0
    LEAVE
    RET 0

; A code was scanned into the code field: a new row of the grid gets the code, the count and the
; place chosen in the list; the field is emptied for the next one.
scanned:
    ENTER 0
    PUSHSTR "row"
    PUSHSTR "items"
    CALLI1 GridBox.Add, 0
    LDGLB items
    STGLB row
    ; SetText(row, column, text): the text is pushed first, the row last.
    PUSHSTR "code"
    GETI TextField.text, 0
    PUSHNUM 0
    LDGLB row
    PUSHSTR "items"
    CALLI3 GridBox.SetText, 0
    PUSHSTR "qty"
    GETI TextField.text, 0
    PUSHNUM 1
    LDGLB row
    PUSHSTR "items"
    CALLI3 GridBox.SetText, 0
    PUSHSTR "where"
    CALLI0 ListBox.GetSelectedIndex, 0
    PUSHRES
    PUSHSTR "where"
    CALLI1 ListBox.GetItem, 0
    PUSHRES
    PUSHNUM 2
    LDGLB row
    PUSHSTR "items"
    CALLI3 GridBox.SetText, 0
    ; The newest row is selected, so the grid shows it.
    PUSHNUM 0
    LDGLB row
    PUSHSTR "items"
    CALLI2 GridBox.Select, 0
    LDGLB items
    PUSHNUM 1
    OP2 ADD
    STGLB items
    CALL showTotal
    PUSHSTR ""
    PUSHSTR "code"
    SETI TextField.text, 0
    LEAVE
    RET 1

; OK: the session ends with what was taken in.
finish:
    ENTER 0
    PUSHSTR "ok"
    PUSHSTR "Taken in: "
    LDGLB items
    OP2 CONCAT
    PUSHSTR " items"
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
    CALLS0 Event.Exit
    LEAVE
    RET 1

; Cancel: the grid is emptied and the operator starts again at the code field.
restart:
    ENTER 0
emptying:
    LDGLB items
    PUSHNUM 0
    OP2 GT
    JMPF emptied
    PUSHNUM 0
    PUSHSTR "row"
    PUSHSTR "items"
    CALLI2 GridBox.Remove, 0
    LDGLB items
    PUSHNUM 1
    OP2 SUB
    STGLB items
    JMP emptying
emptied:
    CALL showTotal
    PUSHSTR "code"
    CALLI0 TextField.SetFocus, 0
    LEAVE
    RET 1
