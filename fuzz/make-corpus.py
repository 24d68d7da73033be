#!/usr/bin/env python3
"""Writes the fuzzer's seed inputs into fuzz/corpus/: one well-behaved hand control
per procedure, and a few answers just inside the time limits. The layout of an input
is described at the top of ProtocolFuzzer.cpp, the reply records in ScriptedLine.h."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [0, 1, 2, 3, 4, 6, 127, 128, 129, 130, 200, 256, 257, 1000, 32768, 65535, 65536]


def reply(data, delay_index=0):
    assert len(data) <= 15 and delay_index < 16
    return bytes([delay_index << 4 | len(data)]) + bytes(data)


def setup(what, hardware=0, auto=False, present=(7, 1), text=b"COM7", size=0, offset=0,
          segment=0, fill=1, seed=0, total=0, close_after=0, enforce=False):
    flags = (len(text) << 1) | int(auto) | (0x10 if enforce else 0)
    head = bytes([what, hardware, flags, present[0] - 1, present[1] - 1]) + text
    if size in SIZES:
        selector = next(s for s in range(0x8000, 0x10000) if s % len(SIZES) == SIZES.index(size))
    else:
        selector = size
    return head + bytes([selector & 0xFF, selector >> 8, offset & 0xFF, offset >> 8, segment, fill, seed,
                         total, close_after])


def buffer(size, fill, seed):
    out = []
    for i in range(size):
        patterned = ((i * 7 + seed) ^ (i >> 8)) & 0xFF
        out.append([0xFF, patterned, 0xFF if (i // 128) % 2 else patterned,
                    0x00 if i == (seed * 131) % size else 0xFF][fill % 4])
    return out


def block_write_answers(size, fill, seed, noise=False):
    return write_answers(buffer(size, fill, seed), noise)


def fuzz_image(hardware):
    """The image of FuzzImages.cpp."""
    size = 0x100000 if hardware == 3 else 0x200000
    image = bytearray([0xFF]) * size
    for chunk in (0x8000, 0x30000, size - 128):
        for i in range(128):
            image[chunk + i] = (chunk // 128 * 31 + i * 7 + 1) & 0xFF
        if image[chunk] == 0xFF:
            image[chunk] = 0
    image[0x8001] = hardware
    image[0x7FFF0], image[0x7FFF1] = 8, 2
    return image


def write_answers(data, noise=False):
    """The answers to one block write of `data`: select, then header and status per
    chunk (with a stray byte before each status when `noise`)."""
    data = list(data) + ([0xFF] if len(data) % 2 else [])
    script = reply(b"S")
    for at in range(0, len(data), 128):
        chunk = data[at:at + 128]
        if all(b == 0xFF for b in chunk):
            continue
        total = sum(chunk) & 0xFFFF
        script += reply(b"P") + reply(([0x11] if noise else []) + [0x50, total & 0xFF, total >> 8])
    return script


def update_answers(hardware, identity, with_database):
    image = fuzz_image(hardware)
    script = reply(identity) + write_answers([0xFF, 0xFF])
    for entry in ([0x00, 0xEF, 0x50, 0xF0], [0x08, 0xEF, 0x40, 0xF0], [0x00, 0xEF, 0x48, 0xF0]):
        script += write_answers(entry)
    script += PROGRAM_ERASE
    for block in range(0x8000, 0x60000, 0x8000):
        script += write_answers(image[block:block + 0x8000])
    if with_database:
        full = 9 if hardware == 3 else 25
        script += (reply(b"S") + reply(b"E0")) * full + reply(b"S") + reply(b"E0") * 4
        for block in range(0x60000, len(image), 0x8000):
            script += write_answers(image[block:block + 0x8000])
    return script + write_answers([0x00, 0x00])


IDENTITY = [0x00, 0x02, 0x03, 0x0C, 0x04, 0x07, 0x02]  # hardware 3.02, firmware 4.12, database 2.07
PROGRAM_ERASE = (reply(b"S") + reply(b"E0")) * 6
DB_ERASE_3 = (reply(b"S") + reply(b"E0")) * 9 + reply(b"S") + reply(b"E0") * 4

SEEDS = {
    "link-manual": setup(0) + reply(IDENTITY),
    "link-auto-second-rate": setup(0, auto=True, present=(3, 200), text=b"") + reply([]) + reply(IDENTITY, 4),
    "link-short-then-long": setup(0) + reply(IDENTITY[:6]) + reply(IDENTITY + [0x55]) + reply(IDENTITY),
    "erase-program": setup(1) + PROGRAM_ERASE,
    "erase-program-slow": setup(1) + (reply(b"S", 5) + reply(b"E0", 10)) * 6,
    "erase-database-hw3": setup(2, hardware=0) + DB_ERASE_3,
    "erase-database-hw4": setup(2, hardware=1) + (reply(b"S") + reply(b"E0")) * 25 + reply(b"S") + reply(b"E0") * 4,
    "block-4": setup(3, size=4, fill=1) + block_write_answers(4, 1, 0),
    "block-200-noise": setup(3, size=200, offset=0xFF80, fill=1, seed=9, total=1)
                       + block_write_answers(200, 1, 9, noise=True),
    "block-odd-half": setup(3, size=257, fill=2, seed=3, total=88) + block_write_answers(257, 2, 3),
    "block-32k-one-byte": setup(3, size=32768, fill=3, seed=77, total=88) + block_write_answers(32768, 3, 77),
    "block-segment-100": setup(3, size=128, segment=100),
    "update-hw3-database": setup(5) + update_answers(3, IDENTITY, True),
    "update-hw3-program-only": setup(5) + update_answers(3, IDENTITY[:5] + [0x08, 0x02], False),
    "update-hw3-enforced": setup(5, enforce=True) + update_answers(3, IDENTITY[:5] + [0x08, 0x02], True),
    "update-hw4": setup(5, hardware=1) + update_answers(4, [0x00, 0x01, 0x04, 0x0C, 0x04, 0x08, 0x02], True),
    "update-refused": setup(5) + reply([0x00, 0x01, 0x04, 0x0C, 0x04, 0x08, 0x02]),
    "everything": setup(4, size=130, fill=1, seed=5, total=255) + reply(IDENTITY) + PROGRAM_ERASE + DB_ERASE_3
                  + block_write_answers(130, 1, 5),
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(data)
print(f"{len(SEEDS)} seeds in {os.path.join(HERE, 'corpus')}")
