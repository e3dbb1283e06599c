#!/usr/bin/env python3
"""Independent reader of opcoder's binary code files.

Walks the unit counts, the file header and every code unit and checks that
they agree: header lengths, end records, code lengths, checksums, and that
every record code is a link code (low byte 0xD5).  Prints one line per unit
("unit <n>: <records> records, <code bytes> code bytes, checksum <hex>") and
exits 1 with a message on the first inconsistency.
"""
import struct
import sys


def fail(msg):
    print("error: " + msg)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    if not data:
        print("empty")
        return
    # The unit counts come first; their number is not stored, so read words
    # until the file header record (0xF5D5) starts.
    counts = []
    pos = 0
    while True:
        if pos + 4 > len(data):
            fail("no file header")
        (w,) = struct.unpack_from("<I", data, pos)
        if w == 0xF5D5 and pos + 12 <= len(data):
            break
        counts.append(w)
        pos += 4
    code, a, header_records = struct.unpack_from("<III", data, pos)
    if a != 0:
        fail("file header word 1 is %d" % a)
    for i in range(1, header_records):
        c = struct.unpack_from("<I", data, pos + 12 * i)[0]
        if c != (0xD4D5, 0xF3D5, 0xF2D5)[(i - 1) % 3]:
            fail("file header record %d has code %#x" % (i, c))
    pos += 12 * header_records
    for n, count in enumerate(counts):
        start = pos
        code, length, data_size = struct.unpack_from("<III", data, pos)
        if code != 0xF4D5:
            fail("unit %d: header code %#x" % (n, code))
        expected = length + (header_records if n == 0 else 0)
        if count != expected:
            fail("unit %d: count %d, header says %d" % (n, count, expected))
        records = 1
        while True:
            code, a, b = struct.unpack_from("<III", data, start + 12 * records)
            records += 1
            if code & 0xFF != 0xD5:
                fail("unit %d: record %d code %#x is no link code" % (n, records - 1, code))
            if code == 0xF6D5:
                checksum, code_records = a, b
                break
            if code == 0x121D5:
                # A frame item: its data records follow, b records in all.
                if b < 3:
                    fail("unit %d: item of %d records" % (n, b))
                records += b - 1
        if records + code_records != length:
            fail("unit %d: %d records + %d code records != %d" % (n, records, code_records, length))
        code_bytes = data[start + 12 * records: start + 12 * length]
        if len(code_bytes) != 12 * code_records:
            fail("unit %d: code runs past the end of the file" % n)
        if sum(code_bytes) & 0xFFFFFFFF != checksum:
            fail("unit %d: checksum %#x, code sums to %#x" % (n, checksum, sum(code_bytes)))
        print("unit %d: %d records, %d code bytes, checksum %#x, data %d" %
              (n, records, len(code_bytes), checksum, data_size))
        pos = start + 12 * length
    if pos != len(data):
        fail("%d bytes after the last unit" % (len(data) - pos))


if __name__ == "__main__":
    main(sys.argv[1])
