"""The demo's FTP server: pyftpdlib on 127.0.0.1:21, account demo/demo."""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
import logging


def main(root, log_path):
    os.makedirs(root, exist_ok=True)
    logging.basicConfig(filename=log_path, level=logging.INFO)
    auth = DummyAuthorizer()
    auth.add_user("demo", "demo", root, perm="elradfmwMT")
    FTPHandler.authorizer = auth
    FTPHandler.banner = "demo server ready."
    server = FTPServer(("127.0.0.1", 21), FTPHandler)
    logging.info("READY")
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
