#!/usr/bin/env python3
"""Another local user's program against the service manager's requests socket:

    idle_connections.py N SOCKET

keeps N connections to SOCKET open that never send a byte, opening a new one for each the other
end closes. Prints "ready PID" once the first N are open, then holds them until it is ended.
"""
import os
import selectors
import socket
import sys


def connect(path):
    s = socket.socket(socket.AF_UNIX)
    s.setblocking(True)
    s.connect(path)
    s.setblocking(False)
    return s


def main():
    n, path = int(sys.argv[1]), sys.argv[2]
    sel = selectors.DefaultSelector()
    for _ in range(n):
        sel.register(connect(path), selectors.EVENT_READ)
    print("ready", os.getpid(), flush=True)
    while True:
        for key, _ in sel.select():
            s = key.fileobj
            try:
                data = s.recv(4096)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if data:
                continue
            sel.unregister(s)
            s.close()
            try:
                sel.register(connect(path), selectors.EVENT_READ)
            except OSError:
                pass


if __name__ == "__main__":
    main()
