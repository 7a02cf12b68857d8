#!/usr/bin/env python3
"""Cuts fuzz seeds from what velmora-testserver sends: its answers to commands, the data
messages it pushes and the HTTP answers of its content site.

    ask_test_server.py <bin folder> <corpus> <output folder>

Starts <bin folder>/velmora-testserver on 127.0.0.1 (ephemeral ports, with its content site),
talks to it through the protocol library of <bin folder> (libkyrn, libkyrn_tcp, libkyrn_cli)
and writes the seeds of <corpus> into <output folder>, one file each. The corpora, their input
formats (each target's source says the same) and their seeds: CORPORA below.
"""
import ctypes
import os
import socket
import struct
import subprocess
import sys
import time

SEEK_START = 1  # KYRN_BLOB_SEEK_START
DATA_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)


class Library:
    """The protocol library of a build, bound with ctypes."""

    def __init__(self, folder):
        self.blob = ctypes.CDLL(os.path.join(folder, "libkyrn.so"), mode=ctypes.RTLD_GLOBAL)
        self.tcp = ctypes.CDLL(os.path.join(folder, "libkyrn_tcp.so"), mode=ctypes.RTLD_GLOBAL)
        self.cli = ctypes.CDLL(os.path.join(folder, "libkyrn_cli.so"), mode=ctypes.RTLD_GLOBAL)
        self.cli.kyrn_cli_init.restype = ctypes.c_void_p
        self.cli.kyrn_cli_init.argtypes = [ctypes.POINTER(ctypes.c_int), ctypes.c_void_p]
        self.cli.kyrn_cli_connect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_int), ctypes.c_void_p, ctypes.c_void_p]
        self.cli.kyrn_cli_create_command.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
        self.cli.kyrn_cli_send_command_execute.argtypes = [ctypes.c_void_p, ctypes.c_void_p,
                                                           ctypes.POINTER(ctypes.c_void_p), ctypes.c_int]
        self.cli.kyrn_cli_receive_data.argtypes = [ctypes.c_void_p, DATA_CALLBACK, ctypes.c_void_p]
        self.cli.kyrn_cli_disconnect.argtypes = [ctypes.c_void_p]
        self.cli.kyrn_cli_uninit.argtypes = [ctypes.c_void_p]
        for name in ("kyrn_blob_destroy",):
            getattr(self.blob, name).argtypes = [ctypes.c_void_p]
        self.blob.kyrn_blob_create.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
        self.blob.kyrn_blob_get_pointer.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
        self.blob.kyrn_blob_get_size.argtypes = [ctypes.c_void_p]
        self.blob.kyrn_blob_get_size.restype = ctypes.c_int64
        self.blob.kyrn_blob_get_position.argtypes = [ctypes.c_void_p]
        self.blob.kyrn_blob_get_position.restype = ctypes.c_uint64
        self.blob.kyrn_blob_write_direct.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint64]
        self.blob.kyrn_blob_write_string.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.blob.kyrn_blob_write_binary.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint64]
        self.blob.kyrn_blob_write_uint8.argtypes = [ctypes.c_void_p, ctypes.c_uint8]
        self.blob.kyrn_blob_write_uint16.argtypes = [ctypes.c_void_p, ctypes.c_uint16]
        self.blob.kyrn_blob_write_int16.argtypes = [ctypes.c_void_p, ctypes.c_int16]
        self.blob.kyrn_blob_write_uint32.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        self.blob.kyrn_blob_write_int32.argtypes = [ctypes.c_void_p, ctypes.c_int32]
        self.blob.kyrn_blob_seek.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_int]
        self.blob.kyrn_blob_read_binary.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p),
                                                    ctypes.POINTER(ctypes.c_uint64)]
        self.blob.kyrn_blob_write_float.argtypes = [ctypes.c_void_p, ctypes.c_float]
        if self.tcp.kyrn_tcp_init() != 0:
            raise RuntimeError("kyrn_tcp_init failed")

    def rest(self, blob):
        """The bytes of a blob from its position to its end."""
        start = ctypes.c_void_p()
        self.blob.kyrn_blob_get_pointer(blob, ctypes.byref(start))
        size = self.blob.kyrn_blob_get_size(blob)
        position = self.blob.kyrn_blob_get_position(blob)
        return ctypes.string_at(start.value + position, size - position) if size > position else b""


class Fields:
    """Command fields written with the library's own writers: pack(("string", "Notes"), ...)."""

    def __init__(self, library):
        self.library = library

    def pack(self, *fields):
        blob = ctypes.c_void_p()
        self.library.blob.kyrn_blob_create(ctypes.byref(blob))
        try:
            self.write(blob, fields)
            self.library.blob.kyrn_blob_seek(blob, 0, SEEK_START)
            return self.library.rest(blob)
        finally:
            self.library.blob.kyrn_blob_destroy(blob)

    def binary(self, packed):
        """The bytes of the binary field at the start of `packed`."""
        blob = ctypes.c_void_p()
        self.library.blob.kyrn_blob_create(ctypes.byref(blob))
        try:
            self.write(blob, (("raw", packed),))
            self.library.blob.kyrn_blob_seek(blob, 0, SEEK_START)
            data, length = ctypes.c_void_p(), ctypes.c_uint64()
            if self.library.blob.kyrn_blob_read_binary(blob, ctypes.byref(data), ctypes.byref(length)) != 0:
                raise RuntimeError("no binary field")
            return ctypes.string_at(data.value, length.value) if length.value else b""
        finally:
            self.library.blob.kyrn_blob_destroy(blob)

    def write(self, blob, fields):
        writers = self.library.blob
        for kind, value in fields:
            if kind == "string":
                text = value.encode("utf-16-le") + b"\0\0"
                result = writers.kyrn_blob_write_string(blob, text)
            elif kind == "binary":
                result = writers.kyrn_blob_write_binary(blob, value, len(value))
            elif kind == "raw":
                result = writers.kyrn_blob_write_direct(blob, value, len(value))
            else:
                result = getattr(writers, "kyrn_blob_write_" + kind)(blob, value)
            if result != 0:
                raise RuntimeError(f"cannot write {kind} {value!r}")


class Session:
    """One client session with the test server; every data message is kept in `messages`."""

    def __init__(self, library, port):
        self.library = library
        self.fields = Fields(library)
        error = ctypes.c_int()
        self.client = library.cli.kyrn_cli_init(ctypes.byref(error), None)
        auth = ctypes.c_int()
        if library.cli.kyrn_cli_connect(self.client, b"127.0.0.1", port, ctypes.byref(auth), None, None) != 0:
            raise RuntimeError("cannot connect to the test server")
        self.messages = []
        self.on_data = DATA_CALLBACK(lambda client, message, user: self.messages.append(library.rest(message)))
        if library.cli.kyrn_cli_receive_data(self.client, self.on_data, None) != 0:
            raise RuntimeError("cannot open the data channel")

    def close(self):
        self.library.cli.kyrn_cli_disconnect(self.client)
        self.library.cli.kyrn_cli_uninit(self.client)

    def execute(self, extension, head, *fields):
        """The answer as the server sent it: the status byte 0 and the fields (b"\\x02" for an
        error status). `head`: the category and command bytes, or a "kyrn" sub-code."""
        command = ctypes.c_void_p()
        if self.library.cli.kyrn_cli_create_command(self.client, ctypes.byref(command)) != 0:
            raise RuntimeError("cannot create a command")
        try:
            self.fields.write(command, (("string", extension),) + tuple(("uint8", byte) for byte in head) + fields)
            result = ctypes.c_void_p()
            status = self.library.cli.kyrn_cli_send_command_execute(self.client, command, ctypes.byref(result), 0)
            if status != 0:
                return b"\x02"
            try:
                return b"\x00" + self.library.rest(result)
            finally:
                self.library.blob.kyrn_blob_destroy(result)
        finally:
            self.library.blob.kyrn_blob_destroy(command)

    def program(self, category, command, *fields):
        return self.execute("velmora", (category, command), *fields)

    def content(self, content_type, version=1):
        """The reply to the content request the client makes (its content version)."""
        return self.program(0, 90, ("uint16", 1), ("uint8", content_type), ("uint8", version))

    def push_data(self, origin, code, payload):
        """The data message the server sends for one pushed update, as it arrived."""
        count = len(self.messages)
        self.execute("test", (0, 4), ("string", origin), ("uint8", code), ("binary", payload))
        for _ in range(200):
            if len(self.messages) > count:
                return self.messages[count]
            time.sleep(0.01)
        raise RuntimeError("the pushed data message did not arrive")

    def set_answer(self, category, command, fields):
        self.execute("test", (0, 12), ("string", "velmora"), ("uint8", category), ("uint8", command),
                     ("uint8", 0), ("binary", fields))


def records(*answers):
    return b"".join(struct.pack(">I", len(answer)) + answer for answer in answers)


def http_get(port, path):
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        chunks = []
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


def http_body(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    if b"chunked" in head.lower():
        raise RuntimeError("a chunked answer: cut its body by hand")
    return body


def site_path(command, item):
    return f"/contents/api.php?cmd={command}&id={item}"


# ---- the corpora ------------------------------------------------------------------------------

def answers_corpus(session, site_port):
    """velmora_answers_fuzz: a byte choosing the calls, then the answers in the order the client
    asks for them."""
    s = session
    seeds = {}
    seeds["a-running-scenarios"] = bytes([0]) + records(s.content(12), s.program(0, 89))
    # A collaboration with an icon, a note on it and a comment with a reply; the server numbers
    # them in one sequence: icon 1, note 2, comments 3 and 4.
    notes = ("string", "Notes")
    s.program(8, 0, ("uint8", 1), ("string", "Pier"), ("string", "tester"), ("raw", bytes([10, 20, 30])),
              ("uint32", 12), ("string", "icon secret"))
    collaboration = s.content(20)
    s.program(8, 7, ("uint8", 1), notes, ("uint32", 1), ("string", "Note"), ("string", "tester"),
              ("binary", b"note data"), ("string", "note secret"))
    update = s.program(8, 6, ("uint8", 1), notes)
    for parent, title in ((0, "First"), (3, "Reply")):
        s.program(8, 9, ("uint8", 1), notes, ("uint32", 2), ("uint32", parent), ("string", title),
                  ("string", "tester"), ("string", "a comment"), ("string", "comment secret"))
    seeds["b-collaboration"] = bytes([1]) + records(
        collaboration,
        s.program(8, 3, ("uint8", 1), ("uint32", 1), ("string", "icon secret")),
        update,
        s.program(8, 8, ("uint8", 1), notes, ("uint32", 2)),
        s.program(8, 10, ("uint8", 1), notes, ("uint32", 2)),
        s.program(8, 12, ("uint8", 1), ("uint32", 3), ("string", "comment secret")),
        s.program(8, 6, ("uint8", 1), ("string", "Documents")))
    seeds["c-conference"] = bytes([2]) + records(
        s.program(5, 0, ("string", "password")), s.program(5, 1, ("string", "password")))
    seeds["d-custom-commands"] = bytes([3]) + records(
        s.execute("kyrn", (1,), ("string", "Weather")),
        s.program(255, 0, ("binary", b"picture")),
        s.program(255, 0, ("binary", b"")))
    for name, link in (("e-link", "https://www.velmora.example/models/42?view=top#info"),
                       ("e-link-refused", "file:///etc/passwd")):
        s.set_answer(0, 160, s.fields.pack(("string", link)))
        seeds[name] = bytes([4]) + records(s.program(0, 160, ("float", 12.5), ("float", 40.0)))
    for name, x in (("f-scene-point", 10), ("f-scene-no-point", 1000), ("f-scene-short", 1001),
                    ("f-scene-empty", 1002)):
        seeds[name] = bytes([5]) + records(s.program(0, 73, ("int16", x), ("int16", 20)))
    return seeds


def wait_messages(session, count):
    """The data messages from the first to `count`, once they have arrived."""
    for _ in range(500):
        if len(session.messages) >= count:
            return session.messages[:count]
        time.sleep(0.01)
    raise RuntimeError("the data messages did not arrive")


NOTES, DOCUMENTS = ("string", "Notes"), ("string", "Documents")


def data_updates_project(session):
    """The project velmora_data_updates_fuzz starts each input from: the models (content 21), the
    collaboration's palette, icons and categories (content 20), then one message of the
    notifications that made an icon (1), a content in each category (Notes 2, Documents 3) and
    in Notes a comment (4) with a reply (5). Returns (models, collaboration, updates)."""
    s = session
    models, collaboration = s.content(21)[2:], s.content(20)[2:]
    start = len(s.messages)
    s.program(8, 0, ("uint8", 1), ("string", "Pier"), ("string", "tester"), ("raw", bytes([10, 20, 30])),
              ("uint32", 12), ("string", "icon secret"))
    for category, name in ((NOTES, "Note"), (DOCUMENTS, "Plan")):
        s.program(8, 7, ("uint8", 1), category, ("uint32", 1), ("string", name), ("string", "tester"),
                  ("binary", name.encode() + b" data"), ("string", "content secret"))
    for parent, title in ((0, "First"), (4, "Reply")):
        s.program(8, 9, ("uint8", 1), NOTES, ("uint32", 2), ("uint32", parent), ("string", title),
                  ("string", "tester"), ("string", "a comment"), ("string", "comment secret"))
    updates = b"".join(wait_messages(s, start + 5)[start:])
    return models, collaboration, updates


def c_array(name, data):
    rows = [", ".join(f"0x{byte:02x}" for byte in data[at:at + 16]) for at in range(0, len(data), 16)]
    return f"constexpr uint8_t {name}[] = {{\n    " + ",\n    ".join(rows) + ",\n};\n"


def data_updates_project_corpus(session, site_port):
    """velmora_data_updates_fuzz's project (data_updates_project.inc, beside the target)."""
    models, collaboration, updates = data_updates_project(session)
    text = ("// The project velmora_data_updates_fuzz starts each input from, cut from velmora-testserver by\n"
            "// testing/fuzz/ask_test_server.py (data_updates_project): the content replies 21 (models) and 20\n"
            "// (collaboration) from their content version on, and the data message of the notifications that\n"
            "// made the collaboration's items.\n" + c_array("kProjectModels", models) +
            c_array("kProjectCollaboration", collaboration) + c_array("kProjectUpdates", updates))
    return {"data_updates_project.inc": text.encode()}


def data_updates_corpus(session, site_port):
    """velmora_data_updates_fuzz: a big-endian uint32 count and uint16 length, then one data
    message whose first `length` bytes stand for `count` copies of themselves."""
    s = session
    once = lambda message: bytes(6) + message
    # The header {type, replace, persistent, level (3: information)}, then the type's values.
    info = lambda kind, replace, persistent, *value: s.fields.pack(
        ("uint8", kind), ("uint8", replace), ("uint8", persistent), ("uint8", 3), *value)
    messages = {
        "info-free-text": s.push_data("velmora", 32, info(34, 0, 0, ("string", "Server restarts at noon"),
                                                          ("float", 5.0))),
        "info-speed-persistent": s.push_data("velmora", 32, info(7, 0, 1, ("int32", 42), ("uint8", 0))),
        "info-height-replacing": s.push_data("velmora", 32, info(8, 1, 0, ("float", 12.75))),
        "info-traffic": s.push_data("velmora", 32, info(5, 0, 0)),
        "info-remove": s.push_data("velmora", 33, bytes([7])),
    }
    # A message is its updates one after the other: the persistent line and its withdrawal.
    messages["info-shown-then-removed"] = messages["info-speed-persistent"] + messages["info-remove"]

    # The notifications about the project's items, each as the server sent it.
    data_updates_project(s)
    def notified(*command):
        count = len(s.messages)
        s.program(8, *command)
        return wait_messages(s, count + 1)[count]
    messages["collab-new-content"] = notified(7, ("uint8", 1), NOTES, ("uint32", 1), ("string", "Second"),
                                              ("string", "tester"), ("binary", b"more"), ("string", "content secret"))
    messages["collab-new-comment"] = notified(9, ("uint8", 1), NOTES, ("uint32", 2), ("uint32", 5), ("string", "Deeper"),
                                              ("string", "tester"), ("string", "a reply"), ("string", "comment secret"))
    messages["collab-edit-comment"] = notified(14, ("uint8", 1), NOTES, ("uint32", 2), ("uint32", 4), ("uint32", 8),
                                               ("string", "edited"), ("string", "comment secret"))
    messages["collab-update-content"] = notified(15, ("uint8", 1), NOTES, ("uint32", 2), ("uint32", 1),
                                                 ("string", "Renamed"), ("string", "content secret"))
    messages["collab-edit-icon"] = notified(1, ("uint8", 1), ("uint32", 1), ("uint32", 1), ("string", "Quay"),
                                            ("string", "icon secret"))
    messages["collab-delete-comment"] = notified(11, ("uint8", 1), NOTES, ("uint32", 2), ("uint32", 5),
                                                 ("string", "comment secret"))
    messages["collab-delete-content"] = notified(18, ("uint8", 1), DOCUMENTS, ("uint32", 3),
                                                 ("string", "content secret"))
    # The models' updates: a new one, one renamed, a thumbnail and the error report about one.
    model = lambda category, model_id, name: s.fields.pack(("uint8", 1), ("uint8", category), ("uint32", model_id),
                                                           ("string", name))
    messages["model-new"] = s.push_data("velmora", 57, model(7, 13, "Barn"))
    messages["model-update"] = s.push_data("velmora", 60, model(14, 11, "Office tower"))
    for name, image in (("model-thumbnail", "city"), ("model-thumbnail-huge", "huge")):
        picture = http_body(http_get(site_port, site_path("getcontentimage", image)))
        messages[name] = s.push_data("velmora", 58, s.fields.pack(("uint32", 11), ("binary", picture)))
    messages["model-error-report"] = s.push_data("velmora", 59, bytes([159]) + struct.pack(">I", 11))
    seeds = {name: once(message) for name, message in messages.items()}
    # Copies of one update past each of the queue's bounds: 70,000 small ones (65,536 updates)
    # and 9,000 of 4,000 bytes (32 MiB).
    small, large = messages["info-remove"], s.push_data("velmora", 200, bytes(4000))
    seeds["copies-past-the-update-bound"] = struct.pack(">IH", 70000, len(small)) + small
    seeds["copies-past-the-byte-bound"] = struct.pack(">IH", 9000, len(large)) + large + messages["info-traffic"]
    return seeds


def pictures_corpus(session, site_port):
    """velmora_pictures_fuzz: a byte choosing the source (lowest bit: 0 the content site, 1 the
    server) and the tile's side, then the picture."""
    seeds = {}
    for side, image in enumerate(("harbour", "city", "alpine", "huge")):
        seeds["site-" + image] = bytes([side << 1]) + http_body(http_get(site_port, site_path("getcontentimage", image)))
    seeds["server-fixed-picture"] = bytes([1]) + session.fields.binary(session.program(255, 0, ("binary", b""))[1:])
    return seeds


def download_corpus(session, site_port):
    """velmora_download_fuzz and libkyrn_http_fuzz: the HTTP answers of the connections, in order."""
    return {name: records(http_get(site_port, site_path(command, item))) for name, command, item in (
        ("demo-list", "getcontents", "demo"), ("invalid-list", "getcontents", "invalid"),
        ("thumbnail", "getcontentimage", "city"), ("server-list", "getservers", "demo-1"),
        ("unknown-list", "getcontents", "nothing"))}


def http_corpus(session, site_port):
    """libkyrn_http_fuzz: the download's answers, and a redirect to a thumbnail."""
    seeds = download_corpus(session, site_port)
    thumbnail = http_get(site_port, site_path("getcontentimage", "city"))
    redirect = (b"HTTP/1.1 302 Found\r\nLocation: http://images.kyrn.example/city.png\r\n"
                b"Content-Length: 0\r\n\r\n")
    seeds["redirect-to-thumbnail"] = records(redirect, thumbnail)
    head, _, body = thumbnail.partition(b"\r\n\r\n")
    head = b"\r\n".join(line for line in head.split(b"\r\n") if not line.lower().startswith(b"content-length"))
    seeds["chunked-thumbnail"] = records(head + b"\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                         b"%x\r\n" % len(body) + body + b"\r\n0\r\n\r\n")
    return seeds


CORPORA = {"answers": answers_corpus, "data_updates": data_updates_corpus, "pictures": pictures_corpus,
           "download": download_corpus, "http": http_corpus, "data_updates_project": data_updates_project_corpus}


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in CORPORA:
        sys.exit(__doc__ + "\ncorpora: " + ", ".join(CORPORA))
    folder, corpus, output = sys.argv[1:]
    server = subprocess.Popen([os.path.join(folder, "velmora-testserver"), "--port", "0", "--content-site",
                               "--data-interval-ms", "0", "--exit-with-parent"],
                              stdout=subprocess.PIPE, text=True)
    try:
        ports = {}
        while "PORT" not in ports:
            key, _, value = server.stdout.readline().partition(" ")
            if not key:
                raise RuntimeError("the test server ended")
            ports[key] = int(value)
        library = Library(folder)
        session = Session(library, ports["PORT"])
        try:
            seeds = CORPORA[corpus](session, ports["CONTENT_SITE_PORT"])
        finally:
            session.close()
        os.makedirs(output, exist_ok=True)
        for name, seed in seeds.items():
            with open(os.path.join(output, name), "wb") as out:
                out.write(seed)
            print(f"{name}: {len(seed)} bytes")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
