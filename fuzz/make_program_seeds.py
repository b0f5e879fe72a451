#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the seed corpus of program_fuzz into fuzz/corpus/program/.

Each input is one flag byte (see program_fuzz.cpp) and then the bytes of a
program file or of a QNX scanner file:
  empty.bin          the empty program: the head and sub-array 9's one 0 byte
  small.bin          pickups, two МИП programs with sensor types of every
                     class, the AO/PR/RO/HOL texts
  small_scanner.bin  small.bin as a scanner file
  near_limit.bin     a bare head whose lengths make a 9997-byte array, split
                     over the whole buffer with the checksum put right (flags
                     1 and 4): its scanner file would be one byte too long
Run: python3 fuzz/make_program_seeds.py
"""
import os
import struct

HEAD = 94
SLOTS = 15
DATA_SLOTS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14]


def elf_hash(h, data):
    for b in data:
        h = ((h << 4) + b) & 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h ^= g >> 24
            h ^= g
    return h


def lines(*texts):
    return b"".join(t.encode("cp1251") + b"\0" for t in texts)


def program(subarrays):
    """A program array: head (lengths, checksum) and the sub-arrays."""
    subs = {k: b"" for k in DATA_SLOTS}
    subs.update(subarrays)
    subs[9] = b"\0"  # always one 0 byte in an assembled array
    head = bytearray(HEAD)
    h = 0
    for k in DATA_SLOTS:
        struct.pack_into("<H", head, 4 + 6 * k, len(subs[k]))
        h = elf_hash(h, subs[k])
    data = b"".join(subs[k] for k in DATA_SLOTS)
    struct.pack_into("<HH", head, 0, HEAD + len(data), h % 30031)
    return bytes(head) + data


def scanner(array):
    """[total length][the array][its closing 0][0]."""
    return struct.pack("<H", len(array)) + array + b"\0\0"


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "program")
    os.makedirs(out, exist_ok=True)
    empty = program({})
    assert len(empty) == 95
    small = program({
        0: lines("Pickups- датчики.", ""),
        1: lines("1 1 5", "2 2 17", "3 3  6", "4 4 21", "5 5 34", "6 6 10"),
        2: lines("1 109 7", "2 110 12"),
        11: lines("AO-Аналоговые выхода."),
        12: lines("PR"),
        13: lines("RO", "RO2"),
        14: lines("HOL"),
    })
    near = bytearray(HEAD)
    struct.pack_into("<H", near, 0, 9997)  # not equal to bytes 2..3: no scanner file
    struct.pack_into("<H", near, 4 + 6 * 9, 1)
    struct.pack_into("<H", near, 4 + 6 * 14, 9997 - HEAD - 1)
    seeds = {
        "empty.bin": b"\0" + empty,
        "small.bin": b"\0" + small,
        "small_scanner.bin": b"\0" + scanner(small),
        "near_limit.bin": b"\5" + bytes(near),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
