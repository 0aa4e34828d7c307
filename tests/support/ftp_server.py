# An FTP server for the tests: one user with full rights on a folder, on loopback, on a free port that
# it writes to PORTFILE once it listens. With CERT and KEY it asks for explicit TLS on the control and
# data connections.
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

home, portfile, user, password = sys.argv[1:5]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmwMT")
handler = FTPHandler
if len(sys.argv) > 6:
    from pyftpdlib.handlers import TLS_FTPHandler

    handler = TLS_FTPHandler
    handler.certfile = sys.argv[5]
    handler.keyfile = sys.argv[6]
    handler.tls_control_required = True
    handler.tls_data_required = True
handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), handler)
with open(portfile + ".tmp", "w") as out:
    out.write("%d\n" % server.socket.getsockname()[1])
import os

os.rename(portfile + ".tmp", portfile)
server.serve_forever()
