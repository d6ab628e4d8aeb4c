#!/usr/bin/env python3
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: CC0-1.0

# Remakes the colour-profile fixtures of tst_pictureread: 8 x 8 PNGs that
# carry profiles libpng finds fault with when it writes them.
#   old-srgb-profile.png   the 3144-byte "sRGB IEC61966-2.1" profile of 1998
#                          that libpng lists as "known incorrect" (adler32
#                          f784f3fb, crc32 182ea552): in a large share of the
#                          PNGs and photos older editors exported
#   unreadable-profile.png  the same with D65 as its PCS illuminant: Qt
#                          cannot read it
#   pcs-not-d50-profile.png  the same profile with its PCS illuminant one
#                          step of the last digit off ICC's D50: Qt reads it
#                          as D50, libpng says "PCS illuminant is not D50"
# The profile is its 1096 bytes of header and tags and its tone curve, the
# sRGB curve at 1024 points rounded to 16 bits. Needs only Python 3.
import math
import os
import struct
import zlib

HEADER_AND_TAGS = bytes.fromhex(
    "00000c484c696e6f021000006d6e74725247422058595a2007ce00020009000600310000616373704d53465400000000"
    "49454320735247420000000000000000000000000000f6d6000100000000d32d48502020000000000000000000000000"
    "000000000000000000000000000000000000000000000000000000000000000000000011637072740000015000000033"
    "64657363000001840000006c77747074000001f000000014626b707400000204000000147258595a0000021800000014"
    "6758595a0000022c000000146258595a0000024000000014646d6e640000025400000070646d6464000002c400000088"
    "767565640000034c0000008676696577000003d4000000246c756d69000003f8000000146d6561730000040c00000024"
    "74656368000004300000000c725452430000043c0000080c675452430000043c0000080c625452430000043c0000080c"
    "7465787400000000436f70797269676874202863292031393938204865776c6574742d5061636b61726420436f6d7061"
    "6e790000646573630000000000000012735247422049454336313936362d322e31000000000000000000000012735247"
    "422049454336313936362d322e3100000000000000000000000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000058595a20000000000000f35100010000000116cc58595a200000000000000000"
    "000000000000000058595a200000000000006fa2000038f50000039058595a2000000000000062990000b785000018da"
    "58595a2000000000000024a000000f840000b6cf64657363000000000000001649454320687474703a2f2f7777772e69"
    "65632e636800000000000000000000001649454320687474703a2f2f7777772e6965632e636800000000000000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000064657363000000000000002e"
    "4945432036313936362d322e312044656661756c742052474220636f6c6f7572207370616365202d2073524742000000"
    "00000000000000002e4945432036313936362d322e312044656661756c742052474220636f6c6f757220737061636520"
    "2d20735247420000000000000000000000000000000000000000000064657363000000000000002c5265666572656e63"
    "652056696577696e6720436f6e646974696f6e20696e2049454336313936362d322e3100000000000000000000002c52"
    "65666572656e63652056696577696e6720436f6e646974696f6e20696e2049454336313936362d322e31000000000000"
    "000000000000000000000000000000000000000076696577000000000013a4fe00145f2e0010cf140003edcc0004130b"
    "00035c9e0000000158595a2000000000004c09560050000000571fe76d65617300000000000000010000000000000000"
    "00000000000000000000028f00000002736967200000000043525420637572760000000000000400"
)


def srgb_to_linear(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def old_srgb_profile():
    curve = b"".join(struct.pack(">H", int(math.floor(srgb_to_linear(i / 1023) * 65535 + 0.5))) for i in range(1024))
    profile = HEADER_AND_TAGS + curve
    assert len(profile) == 3144 and zlib.adler32(profile) == 0xF784F3FB and zlib.crc32(profile) == 0x182EA552
    return profile


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_with_profile(name, profile):
    width = height = 8
    rows = b"".join(b"\0" + b"".join(bytes((x * 30, y * 30, 128)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"iCCP", name + b"\0\0" + zlib.compress(profile, 9))
            + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


here = os.path.dirname(os.path.abspath(__file__))
profile = old_srgb_profile()
with open(os.path.join(here, "old-srgb-profile.png"), "wb") as out:
    out.write(png_with_profile(b"sRGB IEC61966-2.1", profile))
assert profile[68:80] == bytes.fromhex("0000f6d6" "00010000" "0000d32d")
not_d50 = profile[:68] + bytes.fromhex("0000f6d7") + profile[72:]
with open(os.path.join(here, "pcs-not-d50-profile.png"), "wb") as out:
    out.write(png_with_profile(b"sRGB, PCS illuminant not quite D50", not_d50))
# D65 as the PCS illuminant, as some tools write it: Qt 6.4 cannot read the
# profile ("Invalid ICC illuminant") and gives the picture none.
d65 = profile[:68] + bytes.fromhex("0000f351" "00010000" "000116cc") + profile[80:]
with open(os.path.join(here, "unreadable-profile.png"), "wb") as out:
    out.write(png_with_profile(b"sRGB with a D65 PCS illuminant", d65))
