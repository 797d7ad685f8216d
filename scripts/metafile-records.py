#!/usr/bin/env python3
"""Counts the record types of WMF and EMF files: which records a player must draw.
Usage: scripts/metafile-records.py FILE_OR_FOLDER..."""
import os
import struct
import sys
from collections import Counter

def files(args):
    for a in args:
        if os.path.isdir(a):
            for root, _, names in os.walk(a):
                for n in sorted(names):
                    if n.lower().endswith((".wmf", ".emf")):
                        yield os.path.join(root, n)
        else:
            yield a

def emf_records(data, counts):
    pos = 0
    while pos + 8 <= len(data):
        rtype, size = struct.unpack_from("<II", data, pos)
        counts["emf %d" % rtype] += 1
        if size < 8 or size % 4:
            counts["emf bad size"] += 1
            return
        pos += size
        if rtype == 14:
            return

def wmf_records(data, counts):
    pos = 22 if data[:4] == b"\xd7\xcd\xc6\x9a" else 0
    pos += 18
    while pos + 6 <= len(data):
        size, func = struct.unpack_from("<IH", data, pos)
        counts["wmf 0x%04x" % func] += 1
        if size < 3:
            counts["wmf bad size"] += 1
            return
        if func == 0:
            return
        pos += size * 2

def main():
    counts = Counter()
    for path in files(sys.argv[1:]):
        with open(path, "rb") as f:
            data = f.read()
        if len(data) >= 44 and struct.unpack_from("<I", data, 40)[0] == 0x464D4520:
            emf_records(data, counts)
        else:
            wmf_records(data, counts)
    for name, n in sorted(counts.items()):
        print("%-16s %d" % (name, n))

if __name__ == "__main__":
    main()
