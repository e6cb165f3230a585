# The trimmed manual-scan task, built from the byte map alone.
# argv: task hex, setup "key=value,..." or "-" (no processor), processor
# type, available mask (six words, comma-separated), moving (0/1), source
# word or "-". Prints the expected task hex.
# SPDX-License-Identifier: LicenseRef-Ostrane
import math
import struct
import sys

task = bytearray.fromhex(sys.argv[1])
setup = None if sys.argv[2] == "-" else dict(kv.split("=", 1) for kv in sys.argv[2].split(","))
dsp_type = int(sys.argv[3])
avail = [int(w) for w in sys.argv[4].split(",")]
moving = sys.argv[5] == "1"
source = None if sys.argv[6] == "-" else int(sys.argv[6])


def get(fmt, at):
    return struct.unpack_from("<" + fmt, task, at)[0]


def put(fmt, at, v):
    struct.pack_into("<" + fmt, task, at, v)


def zero(a, b):
    task[a:b + 1] = bytes(b - a + 1)


put("h", 0, 22)
put("h", 2, 5)
put("i", 4, 2612)
put("i", 8, 0)
for a, b in [(38, 131), (216, 267), (356, 451), (464, 469), (482, 487), (490, 491), (532, 771), (792, 793),
             (798, 931), (1140, 1251), (1284, 1313), (1364, 1571), (1688, 1891)]:
    zero(a, b)
if get("H", 132) != 6:
    zero(184, 215)
else:
    zero(198, 215)
mode = get("H", 932)
if mode == 1:
    zero(1024, 1137)
elif mode == 2:
    zero(1024, 1138)
elif mode == 3:
    zero(952, 1139)
    put("H", 936, 0)
    put("h", 938, 1)
elif mode == 4:
    zero(940, 943)
    zero(1024, 1137)
    zero(1139, 1139)
elif mode == 6:
    zero(1100, 1139)
elif mode == 7:
    zero(940, 943)
    zero(1024, 1139)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def gas_code(x):
    x = f32(x)
    if x < 0:
        return 0
    if x < 0.1:
        return math.floor(x * 100000 + 0.5)
    if x < 5.6535:
        return 10000 + math.floor((x - 0.1) * 10000 + 0.5)
    return 0xFFFF


def bin4(deg):
    d = math.fmod(deg, 360.0)
    if d < 0:
        d += 360
    return (2 * math.floor(d * 5965232.355555556 + 0.5)) & 0xFFFFFFFF


if setup is not None and mode != 6:
    s = lambda k: int(setup[k])
    widths = [s("ipwidths[%d]" % k) for k in range(s("iwidcnt"))]
    want = get("i", 272)
    i = min(range(len(widths)), key=lambda k: (abs(widths[k] - want), k))
    put("h", 134, dsp_type)
    put("h", 280, s("idspagcode"))  # the first of the four comes first in the setup
    put("h", 278, s("idspdualdelay"))
    put("H", 302, gas_code(s("iGasAtten") * 1e-5))
    put("i", 1252, s("iwavelength"))
    put("i", 1272, s("itpower[%d]" % i))
    put("h", 1276, 0)
    name = setup["strid"].encode()[:16]
    task[1256:1272] = name + bytes(16 - len(name))
    put("i", 1280, source if source is not None else 100000000)
    put("h", 1314, 0)
    put("I", 1316, bin4(s("ihorizwidth") / 100))
    put("I", 1320, bin4(s("ivertwidth") / 100))
    put("h", 492, s("ildr_bias"))
    zdr = s("izdr_bias")
    if s("lDualReceiver") and s("ldual_transmit"):
        zdr -= int(s("iburst_power_diff") * 16 / 100)
    put("h", 494, zdr)
    if s("lPolarAvailable") == 0:
        put("H", 1278, s("iSinglePolarization"))
    put("i", 272, widths[i])
    if not moving:
        put("H", 488, get("H", 488) & ~0x200)
    for k in (0, 2, 3, 4, 5):
        put("I", 136 + 4 * k, get("I", 136 + 4 * k) & avail[k])
put("H", 488, get("H", 488) & 0xFF95)
put("H", 514, get("H", 514) & 0x7F)

r = max(get("H", 936) * 360 / 65536, 0.1)
n = get("h", 938)
if mode in (1, 2):
    span = ((get("H", 942) - get("H", 940)) % 65536) * 360 / 65536
    est = (span / r + 3) * n + 2
elif mode == 4:
    est = (360 / r + 3) * n
elif mode == 7:
    est = (360 / r + 3) * n + 3
else:
    est = None
put("i", 28, -1 if est is None else math.floor(est + 0.5))
print(task.hex())
