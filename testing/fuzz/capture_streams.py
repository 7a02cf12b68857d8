#!/usr/bin/env python3
"""Records what a server and a client send each other, one file per connection and direction.

    capture_streams.py <listen port> <server port> <output folder>

Listens on 127.0.0.1:<listen port> and relays every connection to 127.0.0.1:<server port>
until it is stopped (SIGTERM or Ctrl-C). Connection n is written as <n>-<kind>.down (the
server's bytes) and <n>-<kind>.up (the client's), where kind is named by the type byte of the
connection's first request frame: command, video, audio or data. The fuzz targets' seed
corpora were cut from such recordings of velmora-testserver and velmora-client (fuzz/README.md).
"""
import os
import signal
import socket
import sys
import threading

KINDS = {7: "video", 8: "data", 9: "audio"}


def relay(source, target, chunks, done):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            chunks.append(data)
            target.sendall(data)
    except OSError:
        pass
    try:
        target.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    done.set()


def serve(number, client, server_port, folder):
    server = socket.create_connection(("127.0.0.1", server_port))
    up, down = [], []
    up_done, down_done = threading.Event(), threading.Event()
    threading.Thread(target=relay, args=(client, server, up, up_done), daemon=True).start()
    threading.Thread(target=relay, args=(server, client, down, down_done), daemon=True).start()
    up_done.wait()
    down_done.wait()
    upstream = b"".join(up)
    kind = KINDS.get(upstream[4], "command") if len(upstream) > 4 else "command"
    for suffix, chunks in ((".up", up), (".down", down)):
        with open(os.path.join(folder, f"{number}-{kind}{suffix}"), "wb") as out:
            out.write(b"".join(chunks))
    client.close()
    server.close()


def main():
    listen_port, server_port, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen(8)
    number = 0
    while True:
        client, _ = listener.accept()
        number += 1
        threading.Thread(target=serve, args=(number, client, server_port, folder), daemon=True).start()


if __name__ == "__main__":
    main()
