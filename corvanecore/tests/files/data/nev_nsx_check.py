#!/usr/bin/env python3
"""An independent reader of NEV 2.2 event files and NSx 2.2 continuous files,
written from the published layouts with struct only. It checks every size
the headers state against the file and prints one JSON summary:
  {"nev": {...}, "nsx": {...}} for the files named on the command line.
Exit status 1 (with the reason on stderr) when a file breaks its layout."""
import json
import struct
import sys


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(1)


def read_nev(path):
    data = open(path, "rb").read()
    if len(data) < 336 or data[0:8] != b"NEURALEV":
        fail("nev: basic header")
    major, minor, flags, header_bytes, packet_bytes, ts_res, sample_res = struct.unpack_from("<BBHIIII", data, 8)
    origin = struct.unpack_from("<8H", data, 28)
    app = data[44:76].split(b"\0")[0].decode("latin-1")
    comment = data[76:332]  # published: 256-byte comment
    (ext_count,) = struct.unpack_from("<I", data, 332)
    if (major, minor) != (2, 2) or packet_bytes != 112 or ts_res != 30000:
        fail("nev: version, packet size or resolution")
    if header_bytes != 336 + 32 * ext_count or header_bytes > len(data):
        fail("nev: header bytes")
    if (len(data) - header_bytes) % packet_bytes:
        fail("nev: data is not whole packets")
    ext = []
    for i in range(ext_count):
        h = data[336 + 32 * i: 368 + 32 * i]
        kind = h[0:8].decode("latin-1")
        if kind not in ("NEUEVWAV", "NEUEVFLT", "DIGLABEL", "NEUEVLBL"):
            fail("nev: extended header type " + repr(kind))
        ext.append(kind)
    packets = []
    for at in range(header_bytes, len(data), packet_bytes):
        ts, pid = struct.unpack_from("<IH", data, at)
        if pid == 0:
            reason = data[at + 6]
            (digital,) = struct.unpack_from("<H", data, at + 8)
            packets.append([ts, pid, reason, digital])
        else:
            unit = data[at + 6]
            wave = struct.unpack_from("<52h", data, at + 8)
            packets.append([ts, pid, unit, wave[3]])
    if any(packets[i][0] > packets[i + 1][0] for i in range(len(packets) - 1)):
        fail("nev: packets out of time order")
    return {"application": app, "extended": ext, "origin": list(origin),
            "comment_start": comment[:16].split(b"\0")[0].decode("latin-1"), "packets": packets}


def read_nsx(path):
    data = open(path, "rb").read()
    if len(data) < 314 or data[0:8] != b"NEURALCD":
        fail("nsx: basic header")
    major, minor, header_bytes = struct.unpack_from("<BBI", data, 8)
    label = data[14:30].split(b"\0")[0].decode("latin-1")
    comment = data[30:286]  # published: 256-byte comment
    period, resolution = struct.unpack_from("<II", data, 286)
    (channels,) = struct.unpack_from("<I", data, 310)
    if (major, minor) != (2, 2) or header_bytes != 314 + 66 * channels or period == 0:
        fail("nsx: header")
    chans = []
    for i in range(channels):
        at = 314 + 66 * i
        if data[at:at + 2] != b"CC":
            fail("nsx: channel header type")
        eid, = struct.unpack_from("<H", data, at + 2)
        conn, pin = data[at + 20], data[at + 21]
        dmin, dmax = struct.unpack_from("<hh", data, at + 22)
        chans.append([eid, conn, pin, dmin, dmax])
    at = header_bytes
    packets = []
    while at < len(data):
        if at + 9 > len(data) or data[at] != 1:
            fail("nsx: packet header at %d" % at)
        ts, n = struct.unpack_from("<II", data, at + 1)
        end = at + 9 + 2 * channels * n
        if end > len(data):
            fail("nsx: packet beyond the file")
        frames = struct.unpack_from("<%dh" % (channels * n), data, at + 9)
        packets.append({"timestamp": ts, "points": n, "first": list(frames[:channels]),
                        "last": list(frames[-channels:]) if n else [], "sum": sum(frames)})
        at = end
    return {"label": label, "period": period, "resolution": resolution, "channels": chans,
            "comment_start": comment[:40].split(b"\0")[0].decode("latin-1"), "packets": packets}


out = {}
for path in sys.argv[1:]:
    if path.endswith(".nev"):
        out["nev"] = read_nev(path)
    else:
        out["nsx"] = read_nsx(path)
print(json.dumps(out))
