# Drives the terminal's FTP server as a PC would, with Python's ftplib: PORT USER PASSWORD. Prints one
# line per check that failed and exits 1 when one did.
import ftplib
import io
import sys
import time

port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
failed = []


def check(what, ok):
    if not ok:
        failed.append(what)
        print("FAILED:", what, flush=True)


ftp = None
for _ in range(100):
    try:
        ftp = ftplib.FTP()
        ftp.connect("127.0.0.1", port, timeout=5)
        break
    except OSError:
        time.sleep(0.05)
try:
    try:
        ftp.login("anonymous", "guest@")
        check("an anonymous login is refused", False)
    except ftplib.error_perm:
        pass
    try:
        ftp.login(user, "wrong")
        check("a wrong password is refused", False)
    except ftplib.error_perm:
        pass
    ftp.login(user, password)
    check("the root lists the drives", "2" in ftp.nlst("/"))
    ftp.storbinary("STOR /2/UP.TXT", io.BytesIO(b"uploaded\r\nby ftplib\r\n"))
    ftp.cwd("/2")
    check("pwd is the drive", ftp.pwd() == "/2")
    got = io.BytesIO()
    ftp.retrbinary("RETR UP.TXT", got.write)
    check("the upload reads back", got.getvalue() == b"uploaded\r\nby ftplib\r\n")
    lines = []
    ftp.retrlines("LIST", lines.append)
    check("LIST shows the file", any(line.endswith(" UP.TXT") for line in lines))
    for name in ("../../../etc/passwd", "/../etc/passwd", "/2/../../etc/hostname", "/9/x"):
        try:
            ftp.retrbinary("RETR " + name, io.BytesIO().write)
            check("%s stays out of reach" % name, False)
        except ftplib.error_perm:
            pass
    ftp.rename("UP.TXT", "MOVED.TXT")
    ftp.set_pasv(False)
    got = io.BytesIO()
    ftp.retrbinary("RETR /2/MOVED.TXT", got.write)
    check("an active connection reads the renamed file", got.getvalue().startswith(b"uploaded"))
    ftp.storbinary("STOR KEEP.TXT", io.BytesIO(b"kept"))
    ftp.delete("MOVED.TXT")
    ftp.quit()
except Exception as e:
    check("the session ran: %r" % e, False)
print("done", flush=True)
sys.exit(1 if failed else 0)
