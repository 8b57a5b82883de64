#!/usr/bin/env python3
"""Writes the golden inputs and the outputs expected from them, computed here
by a small, independent model of the formats (byte at a time, obviously
right), so the goldens do not merely repeat what the library produced.
They live beside this script, with window.ini, the text of
examples/window.bini, which it does not write.

    python3 tests/golden/make_golden.py   # rewrites the goldens in tests/golden/
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
KEY = b"Morl"  # the library's default scrambling key


# ---- text-mode streams ----------------------------------------------------

def text_read(data):
    """Delivered bytes: CR LF folds to LF, 0x1A ends the input."""
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x1A:
            break
        if b == 0x0D and i + 1 < len(data) and data[i + 1] == 0x0A:
            out.append(0x0A)
            i += 2
            continue
        out.append(b)
        i += 1
    return bytes(out)


def text_write(data):
    """Stored bytes: every LF becomes CR LF."""
    return data.replace(b"\n", b"\r\n")


# ---- scrambled text -------------------------------------------------------

def keystream(i):
    return ((KEY[i % 4] + i) % 256) | 0x80


def scramble(plain):
    body = bytes(b ^ keystream(i) for i, b in enumerate(text_read(plain)))
    return text_write(b"KVS1" + body)


def unscramble(scrambled):
    body = text_read(scrambled)[4:]
    return text_write(bytes(c ^ keystream(i) for i, c in enumerate(body)))


# ---- BINI -----------------------------------------------------------------

class Bini:
    """Builds a BINI file and, alongside, the text it converts to."""

    def __init__(self):
        self.records = bytearray()
        self.block = bytearray()
        self.offsets = {}

    def string(self, s):
        if s not in self.offsets:
            self.offsets[s] = len(self.block)
            self.block += s + b"\0"
        return self.offsets[s]

    def section(self, name, entries):
        self.records += struct.pack("<HH", self.string(name), len(entries))
        for entry in entries:
            self.entry(*entry)

    def entry(self, name, values, name_offset=None):
        offset = self.string(name) if name_offset is None else name_offset
        self.records += struct.pack("<HB", offset, len(values))
        for kind, datum in values:
            if kind == "int":
                self.records += struct.pack("<Bi", 1, datum)
            elif kind == "float":
                self.records += struct.pack("<BI", 2, datum)  # raw IEEE bits
            elif kind == "str":
                self.records += struct.pack("<BI", 3, self.string(datum))
            elif kind == "str@":
                self.records += struct.pack("<BI", 3, datum)  # an offset chosen by hand
            else:
                self.records += struct.pack("<BI", kind, datum)  # any type byte

    def file(self):
        return b"BINI" + struct.pack("<II", 1, 12 + len(self.records)) + bytes(self.records) + bytes(self.block)


def format_float(bits):
    value = struct.unpack("<f", struct.pack("<I", bits))[0]
    negative = bits >> 31
    if math.isnan(value):
        return b"-nan" if negative else b"nan"
    if math.isinf(value):
        return b"-inf" if negative else b"inf"
    return b"%f" % value


def bini_text(sections):
    """The INI text for a list of (name, [(entry, [(kind, datum)])]), before
    text-mode writing."""
    out = bytearray()
    for name, entries in sections:
        out += b"[" + name + b"]\n"
        for entry, values in entries:
            if not values:
                out += entry + b"\n"
                continue
            parts = []
            for kind, datum in values:
                if kind == "int":
                    parts.append(b"%d" % datum)
                elif kind == "float":
                    parts.append(format_float(datum))
                else:
                    parts.append(datum)
            out += entry + b" = " + b", ".join(parts) + b"\n"
        out += b"\n"
    return bytes(out)


def f32(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


# ---- the golden set -------------------------------------------------------

def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(HERE, exist_ok=True)

    # Every value kind, with the numbers where runtimes' printf differ.
    sampler = [
        (b"numbers", [
            (b"ints", [("int", 0), ("int", -1), ("int", 2147483647), ("int", -2147483648)]),
            (b"floats", [("float", f32(1.5)), ("float", f32(-0.25)), ("float", f32(100.0)),
                         ("float", f32(1e-7)), ("float", 0x80000000),    # -0.0
                         ("float", 0x00000001),                          # smallest subnormal
                         ("float", 0x7F7FFFFF),                          # largest float: 39 digits
                         ("float", f32(16777217.0)), ("float", f32(0.1)),
                         ("float", f32(2.5e-6))]),                       # rounds at the sixth decimal
            (b"non-finite", [("float", 0x7F800000), ("float", 0xFF800000),
                             ("float", 0x7FC00000), ("float", 0xFFC00000)]),
        ]),
        (b"empty", []),
        (b"strings", [
            (b"flag", []),
            (b"lines", [("str", b"one\ntwo\r\nthree\r")]),   # LF is stored as CR LF, CR stays
            (b"blank", [("str", b"")]),
            (b"caf\xc3\xa9", [("str", b"na\xefve \xff\x80"), ("str", b"\x1a after")]),
            (b"mixed", [("int", 42), ("str", b"Main"), ("float", f32(-3.75))]),
        ]),
    ]
    bini = Bini()
    for name, entries in sampler:
        bini.section(name, entries)
    # A string value that starts inside another string, and a reused one.
    tail = bini.string(b"Mainframe")
    bini.section(b"offsets", [(b"suffix", [("str@", tail + 4)]), (b"again", [("str", b"Main")])])
    write("sampler.bini", bini.file())
    write("sampler.ini", text_write(bini_text(sampler + [
        (b"offsets", [(b"suffix", [("str", b"frame")]), (b"again", [("str", b"Main")])])])))

    # A type byte of 0 at an entry's second value: result -1, the output
    # ends with the first value and ", ".
    bini = Bini()
    bini.section(b"s", [(b"good", [("int", 7)]), (b"bad", [("int", 1), (0, 0), ("int", 3)])])
    write("bad_type.bini", bini.file())
    write("bad_type.ini", text_write(b"[s]\ngood = 7\nbad = 1, "))

    # An entry name offset past the string block: malformed, the output
    # holds what came before the record.
    bini = Bini()
    bini.section(b"s", [(b"good", [("str", b"v")]), (b"lost", [("int", 1)], 0xFFF0)])
    write("bad_name.bini", bini.file())
    write("bad_name.ini", text_write(b"[s]\ngood = v\n"))

    # Not a BINI file: magic in lower case.
    write("lower_magic.bini", b"bini" + struct.pack("<II", 1, 12))

    # Plain text: CR LF, LF, a lone CR, CR CR LF, NUL, tab, high bytes the
    # format can carry, longer than one keystream period, then 0x1A and
    # bytes that are never read.
    plain = (b"[Window]\r\ntitle = Main\nlone\rcr\r\r\nnul\0tab\t\xe9\xa0\n"
             + b"".join(b"line %03d of the scrambled sample\r\n" % n for n in range(12))
             + b"last\x1athis is never read\r\n")
    assert all((b ^ keystream(i)) != 0x1A for i, b in enumerate(text_read(plain))), "plain must be carryable"
    write("plain.txt", plain)
    write("plain.kvs", scramble(plain))
    # ... and back: line ends come back as CR LF, the text ends at the 0x1A.
    write("plain_back.txt", unscramble(scramble(plain)))

    # Scrambled by another writer: a foreign magic, a body that decodes to
    # CR LF (comes back as CR CR LF), to NUL and to 0x1A, a raw CR LF pair
    # (read as one LF), and a raw 0x1A that ends the body.
    decoded = b"head\r\nnul\0sub\x1a ok\n"
    body = bytes(b ^ keystream(i) for i, b in enumerate(decoded))
    foreign = b"ABCD" + body + b"\r\n" + b"z" + b"\x1a" + b"never"
    write("foreign.kvs", foreign)
    write("foreign.txt", unscramble(foreign))

    # A byte that would scramble to 0x1A at its position: refused.
    refused = b"ok " + bytes([0x1A ^ keystream(3)]) + b" rest\r\n"
    write("refused.txt", refused)

    # Fewer than four bytes: nothing to decode.
    write("short.kvs", b"KV")


if __name__ == "__main__":
    main()
