#!/usr/bin/env python3
"""An independent reader of a dumped saver property block, written from the
block's layout tables: checks every packet's offset, size, type and id and
the default values. Usage: saver_block_reader.py <dump> <trial id>.
Prints OK and exits 0, or prints the first mismatch and exits 1."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
T = int(sys.argv[2])


def fail(msg):
    print("MISMATCH: " + msg)
    sys.exit(1)


if len(data) != 96812:
    fail("block size %d" % len(data))

# (count, packet bytes, type) in id order from T.
runs = [(1, 888, 21), (3, 32, 4), (1, 156, 130), (4, 20, 3), (5, 152, 19),
        (4, 276, 6), (16, 532, 6), (128, 532, 6), (32, 532, 131), (4, 24, 128)]
offsets = {}
off = 0
n = 0
for count, size, ptype in runs:
    for _ in range(count):
        pid = (T + n) & 0xFFFF
        words, = struct.unpack_from("<B", data, off)
        tproc, tmod, tid = struct.unpack_from("<BBH", data, off + 8)
        vendor, typ, flags = struct.unpack_from("<BBH", data, off + 12)
        if words * 4 != size or tid != pid or vendor != 1 or typ != ptype or flags != 0:
            fail("packet %d at %d: size %d id %d vendor %d type %d" % (n, off, words * 4, tid, vendor, typ))
        offsets[n] = off
        off += size
        n += 1
if off != 96812 or n != 198:
    fail("walk ended at %d after %d packets" % (off, n))

fixed = [(1, 888), (2, 920), (3, 952), (4, 984), (5, 1140), (9, 1220), (13, 1828),
         (14, 1980), (18, 3084), (34, 11596), (162, 79692), (194, 96716)]
for k, want in fixed:
    if offsets[k] != want:
        fail("offset of T+%d is %d, not %d" % (k, offsets[k], want))

# Trial descriptor: value from packet byte 16.
locked, chng, fmt, stop, segon, segsize, segunits, incr, incrno = struct.unpack_from("<IIIIIfIII", data, 16)
blkids = struct.unpack_from("<5H", data, 52)
status, = struct.unpack_from("<I", data, 62)
if (locked, chng, fmt, stop, segon, segunits, incr, incrno) != (0,) * 8 or segsize != 10.0:
    fail("trial descriptor settings")
if list(blkids) != [(T + k) & 0xFFFF for k in range(9, 14)] or status != 1:
    fail("trial descriptor block ids %s status %d" % (blkids, status))
if any(data[66:888]):
    fail("trial descriptor run-time fields not zero")

enabled, port = struct.unpack_from("<BxH", data, 984 + 16)
if enabled != 0 or port != 3000:
    fail("sync config")
for k in range(5, 9):
    if data[offsets[k] + 16] != 0:
        fail("bool T+%d" % k)

labels = [b"Properties containing extended recording trial information.",
          b"Names of files created in this trial.",
          b"Paths of previous files created by this file saver.",
          b"Selected Signals", b"File Save Triggers"]
blocks = [(14, 4, 6), (18, 0, 6), (34, 0, 6), (162, 32, 131), (194, 4, 128)]
for i, (first, count, itype) in enumerate(blocks):
    o = offsets[9 + i] + 16
    f, c, circ, it = struct.unpack_from("<4H", data, o)
    label = data[o + 8:o + 136].split(b"\0")[0]
    if f != (T + first) & 0xFFFF or c != count or circ != 0 or it != itype or label != labels[i]:
        fail("block descriptor %d" % i)

for k in range(14, 162):
    maxlen, length = struct.unpack_from("<HH", data, offsets[k] + 16)
    if maxlen != (256 if k < 18 else 512) or length != 0:
        fail("string T+%d" % k)
for k in range(194, 198):
    if struct.unpack_from("<4H", data, offsets[k] + 16) != (0, 0, 0xFFFF, 0):
        fail("trigger T+%d" % k)
print("OK")
