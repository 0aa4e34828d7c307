; Data entry: each input object once. A lot number is typed or scanned into a text field, a weight
; into a number field with two decimals, a best-before date into a date field, and a colour chosen
; from a list file the program writes itself; the four values are then shown together.
;
;   vozur run --script examples/entry/entry.script build/examples/entry.sb3

.title "Entry"
.version 1.0

.module Main

.global lot
.global weight
.global bestBefore
.global colour

start:
    CALLS0 Screen.Clear
    CALL writeColours
    PUSHNUM 1
    PUSHSTR "Goods in"
    CALL label

    ; A lot number: letters and digits typed, or the label's barcode scanned.
    PUSHNUM 2
    PUSHSTR "Lot:"
    CALL label
    PUSHNUM 14
    SETS InputString.posx
    PUSHNUM 2
    SETS InputString.posy
    PUSHNUM 12
    SETS InputString.inputAreaSize
    PUSHNUM 2
    SETS InputString.minLength    ; a lot number has at least two characters
    CALLS0 InputString.Exec       ; "ENT" when typed, "TRG" when scanned
    GETS InputString.data
    STGLB lot

    ; A weight in kilograms, two decimals.
    PUSHNUM 3
    PUSHSTR "Weight kg:"
    CALL label
    PUSHNUM 14
    SETS InputDecimal.posx
    PUSHNUM 3
    SETS InputDecimal.posy
    PUSHNUM 2
    SETS InputDecimal.decimal
    PUSHNUM 0
    SETS InputDecimal.minValue
    PUSHNUM 500
    SETS InputDecimal.maxValue
weighAgain:
    CALLS0 InputDecimal.Exec
    PUSHRES
    PUSHSTR "ENT"
    OP2 STRNE
    JMPF weighed
    PUSHSTR "ok"
    PUSHSTR "A weight from 0 to 500 kg"
    CALLS2 Handy.ShowMessageBox
    JMP weighAgain
weighed:
    GETS InputDecimal.data
    STGLB weight

    ; The best-before date, starting from a date the supplier prints most often.
    PUSHNUM 4
    PUSHSTR "Best before:"
    CALL label
    PUSHNUM 14
    SETS InputDate.posx
    PUSHNUM 4
    SETS InputDate.posy
    PUSHSTR "2027/01/31"
    SETS InputDate.data
    CALLS0 InputDate.Exec
    GETS InputDate.data
    STGLB bestBefore

    ; The colour of the packaging, from the list file.
    PUSHNUM 5
    PUSHSTR "Colour:"
    CALL label
    PUSHNUM 14
    SETS InputByList.posx
    PUSHNUM 5
    SETS InputByList.posy
    PUSHSTR "2:COLOURS.TXT"
    SETS InputByList.fileName
    CALLS0 InputByList.Exec
    GETS InputByList.data
    STGLB colour

    PUSHSTR "ok"
    PUSHSTR "Lot "
    LDGLB lot
    OP2 CONCAT
    PUSHSTR "\n"
    OP2 CONCAT
    LDGLB weight
    OP2 CONCAT
    PUSHSTR " kg, best before "
    OP2 CONCAT
    LDGLB bestBefore
    OP2 CONCAT
    PUSHSTR "\n"
    OP2 CONCAT
    LDGLB colour
    OP2 CONCAT
    CALLS2 Handy.ShowMessageBox
    RET 0

; label(line, text): the text at the start of the line.
label:
    ENTER 0
    LDARG 2                       ; the line, pushed first
    SETS Screen.posy
    PUSHNUM 1
    SETS Screen.posx
    LDARG 1
    CALLS1 Screen.OutputText
    LEAVE
    RET 2

; writeColours(): the list the colour is chosen from: the code, a comma, what the operator reads.
writeColours:
    ENTER 0
    PUSHSTR "2:COLOURS.TXT"
    SETS File.name
    PUSHSTR "create"
    PUSHSTR "RD,red\nGN,green\nBL,blue\nWH,white\n"
    CALLS2 File.Puts
    CALLS0 File.Close
    LEAVE
    RET 0
