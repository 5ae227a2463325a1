"""The demo's FTP server: pyftpdlib on a loopback address of its own, port 21,
account demo/demo. The address is chosen from the checkout's path (127.78.x.y)
and skipped when anything answers there already; the log's first line then
says "READY ADDRESS TOKEN", the token being part of the server's greeting so
that the demo can tell its own server from anyone else's."""
import logging
import os
import secrets
import socket
import sys
import zlib

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _answers(host):
    try:
        with socket.create_connection((host, 21), timeout=1):
            return True
    except OSError:
        return False


def main(root, log_path):
    os.makedirs(root, exist_ok=True)
    logging.basicConfig(filename=log_path, filemode="w", level=logging.INFO)
    auth = DummyAuthorizer()
    auth.add_user("demo", "demo", root, perm="elradfmwMT")
    token = secrets.token_hex(6)
    FTPHandler.authorizer = auth
    FTPHandler.banner = "demo server %s ready." % token
    start = zlib.crc32(ROOT.encode()) % 62500
    for k in range(250):
        n = (start + k) % 62500
        host = "127.78.%d.%d" % (1 + n // 250, 1 + n % 250)
        if _answers(host):
            continue
        try:
            server = FTPServer((host, 21), FTPHandler)
        except OSError as e:
            logging.info("%s: %s", host, e)
            continue
        logging.info("READY %s %s", host, token)
        server.serve_forever(handle_exit=True)
        return 0
    logging.error("no free loopback address for the demo server")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
