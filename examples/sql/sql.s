; Scanned items kept in an SQL database. Each code read is inserted into 2:STOCK.DB with bound
; parameters (one row a scan); after three scans the rows are counted per code with a query, read
; back row by row, named from a list table of item names kept in memory, and shown in a message box. The database is an ordinary SQLite file: after the
; session, `sqlite3 DIR/2/STOCK.DB 'SELECT * FROM scans'` shows the rows. Anything unexpected is a
; fatal error.
;
; Run it with the scripted session (--terminal keeps the drive, so the file can be read afterwards):
;   vozur run --terminal DIR --script examples/sql/sql.script build/examples/sql.sb3

.title "SQL"
.version 1.0

.module Main
.global db = 0                    ; database number (1 to 7)
.global cmd = 0                   ; command number (1 to 28)
.global scans = 0
.global report = ""
.global names = 0                 ; list table: code -> item name
.global code = ""
.global name = ""

start:
    ONERROR failed
    CALLS0 ListTable.CreateList   ; the item names, looked up by code
    PUSHRES
    STGLB names
    PUSHSTR "Green tea"
    PUSHSTR "4901234567894"
    LDGLB names
    CALLS3 ListTable.Add          ; Add(list, key, value)
    PUSHRES
    JMPF failed
    PUSHSTR "Rice crackers"
    PUSHSTR "4912345678904"
    LDGLB names
    CALLS3 ListTable.Add
    PUSHRES
    JMPF failed
    PUSHSTR "2:STOCK.DB"
    CALLS1 SQLite.Open            ; created when missing
    PUSHRES
    STGLB db
    LDGLB db
    JMPF failed
    PUSHSTR "CREATE TABLE IF NOT EXISTS scans(code TEXT NOT NULL, qty INTEGER, at TEXT)"
    LDGLB db
    CALLS2 SQLite.Execute
    PUSHRES
    JMPF failed
    LDGLB db
    CALLS1 SQLiteCommand.Create
    PUSHRES
    STGLB cmd
    PUSHSTR "INSERT INTO scans(code, qty, at) VALUES(?, ?, datetime('now'))"
    LDGLB cmd
    CALLS2 SQLiteCommand.SetCommandText
    PUSHRES
    JMPF failed
    PUSHTRUE
    SETS BCR.trigger
    PUSHFALSE
    SETS BCR.trigger
next:
    CALLS0 BCR.Input              ; 0 when a code was read
    PUSHRES
    PUSHNUM 0
    OP2 8                         ; equal
    JMPF next
    GETS BCR.data                 ; parameter 0: the code
    PUSHNUM 0
    LDGLB cmd
    CALLS3 SQLiteCommand.SetParam
    PUSHRES
    JMPF failed
    PUSHNUM 1                     ; parameter 1: one piece (a number, bound as its text)
    PUSHNUM 1
    LDGLB cmd
    CALLS3 SQLiteCommand.SetParam
    PUSHRES
    JMPF failed
    LDGLB cmd
    CALLS1 SQLiteCommand.ExecuteNonQuery
    PUSHRES
    JMPF failed
    LDGLB cmd
    CALLS1 SQLiteCommand.ResetParam ; ready for the next row
    PUSHRES
    JMPF failed
    LDGLB scans
    PUSHNUM 1
    OP2 3                         ; add
    STGLB scans
    LDGLB scans
    PUSHNUM 3
    OP2 8                         ; equal
    JMPF next

    ; The pieces per code, read back with a reader loop.
    PUSHSTR "SELECT code, SUM(qty) FROM scans GROUP BY code ORDER BY code"
    LDGLB cmd
    CALLS2 SQLiteCommand.SetCommandText
    PUSHRES
    JMPF failed
    LDGLB cmd
    CALLS1 SQLiteCommand.ExecuteReader
    PUSHSTR "Pieces per code"
    STGLB report
row:
    LDGLB cmd
    CALLS1 SQLiteCommand.Read     ; 1: a row; 0: no more rows; False: failed
    PUSHRES
    PUSHNUM 1
    OP2 8                         ; equal
    JMPF done
    PUSHNUM 0
    LDGLB cmd
    CALLS2 SQLiteCommand.Value    ; the code
    PUSHRES
    STGLB code
    LDGLB code
    LDGLB names
    CALLS2 ListTable.GetValue     ; its name; False for a code the list does not hold
    PUSHRES
    STGLB name
    LDGLB name
    JMPF unnamed
    JMP named
unnamed:
    PUSHSTR "?"
    STGLB name
named:
    LDGLB report
    PUSHSTR "\n"
    OP2 15                        ; concatenate
    LDGLB code
    OP2 15
    PUSHSTR " "
    OP2 15
    LDGLB name
    OP2 15
    PUSHSTR ": "
    OP2 15
    PUSHNUM 1
    LDGLB cmd
    CALLS2 SQLiteCommand.Value    ; its pieces
    PUSHRES
    OP2 15
    STGLB report
    JMP row
done:
    LDGLB cmd
    CALLS1 SQLiteCommand.Delete
    LDGLB db
    CALLS1 SQLite.Close
    PUSHRES
    JMPF failed
    PUSHSTR "ok"
    LDGLB report
    CALLS2 Handy.ShowMessageBox
    RET 0
failed:
    POPN 100                      ; fatal: the exception message shows where
