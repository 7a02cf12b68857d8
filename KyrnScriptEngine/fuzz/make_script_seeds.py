#!/usr/bin/env python3
"""Makes the seeds of the script engine's fuzz targets that read what a server or a package
hands a script.

    make_script_seeds.py <bin folder> <corpus folder>

<bin folder> is a build's bin folder without the sanitizers (its libkyrn.so and
libkyrn_graphics.so write the bytes); ImageMagick's convert makes the pictures. Writes
<corpus folder>/canvas, blob_reads and script_build, one file per seed (each target's source
says how its input is laid out).
"""
import ctypes
import os
import struct
import subprocess
import sys
import zlib

SEEK_START = 1  # KYRN_BLOB_SEEK_START


class Blob:
    """A kyrn_blob written with the library's own writers."""

    def __init__(self, kyrn, handle=None):
        self.kyrn = kyrn
        self.handle = handle or ctypes.c_void_p()
        if handle is None:
            kyrn.kyrn_blob_create(ctypes.byref(self.handle))

    def write(self, kind, *values):
        if getattr(self.kyrn, "kyrn_blob_write_" + kind)(self.handle, *values) != 0:
            raise RuntimeError(f"cannot write {kind} {values!r}")
        return self

    def bytes(self):
        start = ctypes.c_void_p()
        self.kyrn.kyrn_blob_get_pointer(self.handle, ctypes.byref(start))
        size = self.kyrn.kyrn_blob_get_size(self.handle)
        data = ctypes.string_at(start.value, size) if size else b""
        self.kyrn.kyrn_blob_destroy(self.handle)
        return data


def bind(folder):
    kyrn = ctypes.CDLL(os.path.join(folder, "libkyrn.so"), mode=ctypes.RTLD_GLOBAL)
    graphics = ctypes.CDLL(os.path.join(folder, "libkyrn_graphics.so"))
    kyrn.kyrn_blob_create.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    kyrn.kyrn_blob_destroy.argtypes = [ctypes.c_void_p]
    kyrn.kyrn_blob_get_pointer.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
    kyrn.kyrn_blob_get_size.argtypes = [ctypes.c_void_p]
    kyrn.kyrn_blob_get_size.restype = ctypes.c_int64
    for kind, value in (("int8", ctypes.c_int8), ("int16", ctypes.c_int16), ("int32", ctypes.c_int32),
                        ("int64", ctypes.c_int64), ("uint8", ctypes.c_uint8), ("uint16", ctypes.c_uint16),
                        ("uint32", ctypes.c_uint32), ("uint64", ctypes.c_uint64), ("float", ctypes.c_float)):
        getattr(kyrn, "kyrn_blob_write_" + kind).argtypes = [ctypes.c_void_p, value]
    kyrn.kyrn_blob_write_string.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    kyrn.kyrn_blob_write_binary.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_uint64]
    kyrn.kyrn_blob_write_date.argtypes = [ctypes.c_void_p] + [ctypes.c_int32] * 3
    kyrn.kyrn_blob_write_time.argtypes = [ctypes.c_void_p] + [ctypes.c_int32] * 3
    kyrn.kyrn_blob_write_utime.argtypes = [ctypes.c_void_p] + [ctypes.c_int32] * 4
    kyrn.kyrn_blob_write_datetime.argtypes = [ctypes.c_void_p] + [ctypes.c_int32] * 6
    g = graphics
    g.kyrn_graphics_new.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    for name in ("set_size",):
        getattr(g, "kyrn_graphics_" + name).argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    g.kyrn_graphics_free.argtypes = [ctypes.c_void_p]
    g.kyrn_graphics_save_to_blob.argtypes = [ctypes.c_void_p]
    g.kyrn_graphics_save_to_blob.restype = ctypes.c_void_p
    g.kyrn_graphics_set_current_line_color.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    g.kyrn_graphics_set_current_fill_color.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    g.kyrn_graphics_set_current_line_width.argtypes = [ctypes.c_void_p, ctypes.c_float]
    for name in ("polyline", "polygon"):
        getattr(g, "kyrn_graphics_object_create_" + name).argtypes = [ctypes.c_void_p]
        getattr(g, "kyrn_graphics_object_create_" + name).restype = ctypes.c_void_p
    for name, count in (("rectangle", 4), ("circle", 3), ("ellipse", 4)):
        getattr(g, "kyrn_graphics_object_create_" + name).argtypes = [ctypes.c_void_p] + [ctypes.c_float] * count
        getattr(g, "kyrn_graphics_object_create_" + name).restype = ctypes.c_void_p
    g.kyrn_graphics_object_create_bitmap_rgba.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32),
                                                          ctypes.c_int, ctypes.c_int]
    g.kyrn_graphics_object_create_bitmap_rgba.restype = ctypes.c_void_p
    g.kyrn_graphics_object_add_point.argtypes = [ctypes.c_void_p, ctypes.c_float, ctypes.c_float]
    for name in ("rotate_angle", "scale_x", "translate_y", "line_width"):
        getattr(g, "kyrn_graphics_object_set_" + name).argtypes = [ctypes.c_void_p, ctypes.c_float]
    g.kyrn_graphics_object_set_fill_color.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    return kyrn, g


def canvas_seeds(kyrn, g):
    def saved(width, height, draw):
        canvas = ctypes.c_void_p()
        g.kyrn_graphics_new(ctypes.byref(canvas))
        g.kyrn_graphics_set_size(canvas, width, height)
        g.kyrn_graphics_set_current_line_color(canvas, 0xFF000000)
        g.kyrn_graphics_set_current_fill_color(canvas, 0xFFFF0000)
        g.kyrn_graphics_set_current_line_width(canvas, 2.0)
        draw(canvas)
        blob = g.kyrn_graphics_save_to_blob(canvas)
        g.kyrn_graphics_free(canvas)
        return Blob(kyrn, ctypes.c_void_p(blob)).bytes()

    def points(create, *xy):
        def draw(canvas):
            shape = create(canvas)
            for x, y in xy:
                g.kyrn_graphics_object_add_point(shape, x, y)
        return draw

    def bitmap(canvas):
        pixels = (ctypes.c_uint32 * 12)(*([0x8000FF00] * 6 + [0xFF0000FF] * 6))
        shape = g.kyrn_graphics_object_create_bitmap_rgba(canvas, pixels, 4, 3)
        g.kyrn_graphics_object_set_translate_y(shape, 10)

    def everything(canvas):
        g.kyrn_graphics_object_create_rectangle(canvas, 5, 5, 30, 20)
        g.kyrn_graphics_object_set_rotate_angle(g.kyrn_graphics_object_create_ellipse(canvas, 40, 10, 30, 20), 15)
        g.kyrn_graphics_object_set_scale_x(g.kyrn_graphics_object_create_circle(canvas, 20, 60, 12), 1.5)
        points(g.kyrn_graphics_object_create_polygon, (50, 50), (90, 60), (60, 90))(canvas)
        points(g.kyrn_graphics_object_create_polyline, (5, 95), (50, 70), (95, 95))(canvas)
        bitmap(canvas)

    return {
        "empty": saved(100, 60, lambda canvas: None),
        "rectangle": saved(100, 60, lambda canvas: g.kyrn_graphics_object_create_rectangle(canvas, 10, 10, 40, 20)),
        "circle": saved(100, 60, lambda canvas: g.kyrn_graphics_object_create_circle(canvas, 50, 30, 20)),
        "ellipse": saved(100, 60, lambda canvas: g.kyrn_graphics_object_create_ellipse(canvas, 10, 10, 60, 30)),
        "polygon": saved(100, 60, points(g.kyrn_graphics_object_create_polygon, (50, 5), (90, 20), (60, 55))),
        "polyline": saved(100, 60, points(g.kyrn_graphics_object_create_polyline, (5, 5), (95, 55), (5, 55))),
        "bitmap": saved(20, 20, bitmap),
        "everything": saved(100, 100, everything),
    }


def picture(kind, size="6x4"):
    return subprocess.run(["convert", "-size", size, "gradient:red-blue", kind + ":-"], check=True,
                          capture_output=True).stdout


def claiming(png, width, height):
    """A PNG whose header claims another size (its checksum made to match)."""
    header = b"IHDR" + struct.pack(">II", width, height) + png[24:29]
    return png[:12] + header + struct.pack(">I", zlib.crc32(header)) + png[33:]


SVG = (b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6">'
       b'<rect width="8" height="6" fill="#0a0"/></svg>')


def blob_reads_seeds(kyrn):
    """The read's selector (the script's switch), then the field."""
    def reads(*fields):
        blob = Blob(kyrn)
        for selector, kind, *values in fields:
            blob.write("uint8", selector)
            if kind == "string":
                blob.write(kind, values[0].encode("utf-16-le") + b"\0\0")
            elif kind == "binary":
                blob.write(kind, values[0], len(values[0]))
            elif kind is not None:
                blob.write(kind, *values)
        return blob.bytes()

    seeds = {"every-number": reads((0, "int8", -5), (1, "int16", -300), (2, "int32", -70000), (3, "int64", -(1 << 40)),
                                   (4, "uint16", 60000), (5, "uint32", 4000000000), (6, "uint64", 1 << 63),
                                   (7, "float", 2.5)),
             "string": reads((8, "string", "Harbour – Kai")),
             "dates": reads((9, "date", 2026, 12, 16), (10, "time", 1, 45, 30), (11, "utime", 1, 45, 30, 999),
                            (12, "datetime", 2026, 12, 16, 1, 45, 30)),
             "file": reads((13, "binary", b"file contents")),
             "seek": reads((15, "uint8", 2), (2, "int32", 1), (2, "int32", 7))}
    png = picture("png")
    for kind in ("png", "jpeg", "gif", "bmp"):
        seeds["picture-" + kind] = reads((14, "binary", png if kind == "png" else picture(kind)))
    seeds["picture-svg"] = reads((14, "binary", SVG))
    seeds["picture-claims-past-the-limit"] = reads((14, "binary", claiming(png, 100000, 100000)))
    return seeds


def script_build_seeds():
    """The script file, then the package's entries: a kind byte ('l' a link, 'f' a file), the path
    up to a line feed and the contents."""
    def package(script, *entries):
        files = [script.encode()] + [kind.encode() + path.encode() + b"\n" + contents.encode()
                                     for kind, path, contents in entries]
        return b"".join(struct.pack(">I", len(data)) + data for data in files)

    inside = ("f", "lib/util.as", "int Twice(int x) { return 2 * x; }\n")
    main = "void main() { Twice(2); }\n"
    return {
        "include-inside": package('#include "lib/util.as"\n' + main, inside),
        "include-nested": package('#include "lib/all.as"\n' + main, inside,
                                  ("f", "lib/all.as", '#include "util.as"\n')),
        "include-through-link-inside": package('#include "util.as"\n' + main, inside, ("l", "util.as", "lib/util.as")),
        "include-parent": package('#include "../outside/secret.as"\nvoid main() {}\n'),
        "include-absolute": package('#include "/etc/hostname"\nvoid main() {}\n'),
        "include-backslash": package('#include "..\\\\outside\\\\secret.as"\nvoid main() {}\n'),
        "include-link-out": package('#include "secret.as"\nvoid main() {}\n', ("l", "secret.as", "../outside/secret.as")),
        "include-folder-link-out": package('#include "out/secret.as"\nvoid main() {}\n', ("l", "out", "../outside")),
        "include-dangling-link": package('#include "gone.as"\nvoid main() {}\n', ("l", "gone.as", "nowhere.as")),
        "include-loop": package('#include "a.as"\nvoid main() {}\n', ("f", "a.as", '#include "b.as"\n'),
                                ("f", "b.as", '#include "a.as"\nvoid B() {}\n')),
        "syntax-error": package("void main() { int = ; }\n"),
    }


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder, corpus = sys.argv[1:]
    kyrn, graphics = bind(folder)
    for target, seeds in (("canvas", canvas_seeds(kyrn, graphics)), ("blob_reads", blob_reads_seeds(kyrn)),
                          ("script_build", script_build_seeds())):
        os.makedirs(os.path.join(corpus, target), exist_ok=True)
        for name, seed in seeds.items():
            with open(os.path.join(corpus, target, name), "wb") as out:
                out.write(seed)
            print(f"{target}/{name}: {len(seed)} bytes")


if __name__ == "__main__":
    main()
