# The product header that an ingest header gives, built from the offset map
# alone: python3 header_reference.py INGEST_HEX PRODUCT_HEX SITE HEIGHT
import math
import struct
import sys

ing = bytes.fromhex(sys.argv[1])
old = bytes.fromhex(sys.argv[2])
site = sys.argv[3].encode()
height = int(sys.argv[4])
p = bytearray(old)


def u16(b, o): return struct.unpack_from('<H', b, o)[0]
def s16(b, o): return struct.unpack_from('<h', b, o)[0]
def s32(b, o): return struct.unpack_from('<i', b, o)[0]
def put(o, fmt, v): struct.pack_into('<' + fmt, p, o, v)
def put16(o, v): struct.pack_into('<H', p, o, v & 0xFFFF)
def cp(o, src, n): p[o:o + n] = ing[src:src + n]
def rnd(x): return int(math.floor(x + 0.5))


def text16(o, b):
    b = b[:16]
    if len(b) == 16 and 0 not in b:
        p[o:o + 16] = b
    else:
        b = b.split(b'\0')[0]
        p[o:o + 16] = b + b' ' * (16 - len(b))


put(0, 'h', 27); put(2, 'h', 8); put(4, 'i', 0)
put(98, 'H', u16(old, 98) & 0x6082)
cp(86, 2068, 12)
if s16(old, 24) == 15:
    words = struct.unpack_from('<6I', ing, 628)
    put(176, 'I', words[0])
    for i in range(1, 6): put(176 + 16 + 4 * i, 'I', words[i])
    cp(180, 1268, 4)
    put(216, 'I', u16(ing, 130))
text16(332, site)
p[348:356] = b'10.1\0\0\0\0'
cp(356, 136, 8); cp(364, 100, 12); cp(404, 160, 2)
text16(406, ing[144:160]); text16(422, ing[162:178])
for dst, src, n in [(438, 178, 2), (448, 188, 2), (450, 190, 2), (452, 760, 4), (456, 764, 4), (460, 626, 2),
                    (462, 768, 2), (464, 774, 2), (466, 778, 12), (480, 1744, 4), (484, 1772, 4), (488, 1264, 4),
                    (492, 1268, 4), (504, 1770, 2), (506, 992, 2), (508, 996, 2), (510, 1000, 2), (512, 1004, 2),
                    (518, 984, 2), (522, 980, 2), (560, 228, 4), (570, 796, 2), (614, 232, 2), (624, 236, 8)]:
    cp(dst, src, n)
put(478, 'H', ing[790])
put(496, 'i', s16(ing, 1274))
put(502, 'h', 1)
noise = u16(ing, 3836 + 10) / 64.0  # processor types below 7
put16(514, rnd(100 * noise)); put16(516, rnd(100 * noise))
put16(520, rnd(6.25 * s16(ing, 986)))
f = u16(ing, 1006)
f = f | 4 if ing[3896] & 0x20 else f & ~4
f = f | 2 if ing[3948] & 0x80 else f & ~2
put(524, 'H', f & 0xFFFF)
put(568, 'H', ing[791])
put(580, 'h', 0)
d = s16(p, 448) + s16(p, 450) - height
put16(616, d)
if s16(old, 24) == 2 and s32(old, 104) != 0:
    put(128, 'i', rnd(s16(p, 616) * 100.0 / s32(old, 104) * 1000.0))
print(p.hex())
