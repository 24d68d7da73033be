// The two firmware images the fuzzer updates from: hardware 3 (1 MB) and hardware 4
// (2 MB), nearly blank so that an update is quick, database version 2.08. They live
// in memory files, reached by a /proc/self/fd path, so a crash leaves nothing behind.
//
// Data chunks (128 bytes each): 0x8000 (holds the hardware byte at 0x8001), 0x30000,
// 0x7FF80 (only the database version at 0x7FFF0), and the last chunk of the flash.
// Chunk bytes: (chunk number * 31 + i * 7 + 1) & 0xFF, the first never 0xFF.
// fuzz/make-corpus.py builds the same images to answer their checksums.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FuzzImage {
    int hardware;
    std::vector<uint8_t> bytes;
    std::string path;
};

// The image for hardware 3 or 4; made on first use.
const FuzzImage& fuzzImage(int hardware);
