#!/usr/bin/env python3
# How early each PES reaches a receiver that follows the stream's PCRs: for every PES on every
# PID, its DTS (its PTS when it has none) less the receiver's clock when its last packet
# arrives, the clock running from each PCR at the rate the PCRs around it give.
#
#   pes_margin.py STREAM.ts        (the decoded output of a live conversion)
#
# Prints the PES counted, how many arrived after their DTS, and the smallest margin in ms.
import sys

data = open(sys.argv[1], 'rb').read()
packets = [data[i:i + 188] for i in range(0, len(data) - 187, 188) if data[i] == 0x47]


def pid_of(p):
    return (p[1] & 0x1F) << 8 | p[2]


# The receiver's clock at every packet: from the PCRs of the PID that carries them (the first
# seen), each step at the rate between two PCRs of one timeline.
pcrs = []
for k, p in enumerate(packets):
    if p[3] & 0x20 and p[4] >= 7 and p[5] & 0x10:
        base = p[6] << 25 | p[7] << 17 | p[8] << 9 | p[9] << 1 | p[10] >> 7
        ext = (p[10] & 1) << 8 | p[11]
        pcrs.append((k, base * 300 + ext, pid_of(p), bool(p[5] & 0x80)))
if not pcrs:
    sys.exit('no PCR in ' + sys.argv[1])
pcr_pid = pcrs[0][2]
pcrs = [c for c in pcrs if c[2] == pcr_pid]
clock = [None] * len(packets)
for (k0, c0, _, _), (k1, c1, _, d1) in zip(pcrs, pcrs[1:]):
    if d1 or k1 == k0:
        continue  # a new timeline starts at k1
    rate = (c1 - c0) / (k1 - k0)
    for k in range(k0, k1 + 1):
        clock[k] = c0 + (k - k0) * rate

WRAP = 1 << 33


def timestamp(b):
    return ((b[0] >> 1) & 7) << 30 | b[1] << 22 | (b[2] >> 1) << 15 | b[3] << 7 | b[4] >> 1


# Each PES: its DTS from its first packet, judged at its last (the packet before the next
# start on its PID).
open_pes = {}
margins = []


def close(pid, last):
    dts = open_pes.pop(pid, None)
    if dts is None or clock[last] is None:
        return
    stc90 = (clock[last] // 300) % WRAP
    margins.append(((dts - stc90 + WRAP // 2) % WRAP - WRAP // 2) / 90.0)


last_of = {}
for k, p in enumerate(packets):
    pid = pid_of(p)
    if pid == 0x1FFF or not p[3] & 0x10:
        continue
    at = 4 + (1 + p[4] if p[3] & 0x20 else 0)
    if p[1] & 0x40:
        if pid in open_pes:
            close(pid, last_of[pid])
        q = p[at:]
        if len(q) >= 14 and q[0:3] == b'\0\0\1' and q[3] >= 0xBC and q[7] & 0x80:
            open_pes[pid] = timestamp(q[14:19]) if (q[7] & 0xC0) == 0xC0 and len(q) >= 19 else timestamp(q[9:14])
    last_of[pid] = k
late = sum(1 for m in margins if m < 0)
print('%d PES, %d after their DTS, smallest margin %.1f ms, median %.1f ms' %
      (len(margins), late, min(margins) if margins else 0, sorted(margins)[len(margins) // 2] if margins else 0))
