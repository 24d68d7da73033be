// Thinning a synthetic image so that a whole set of updates fits in a few minutes.
//
// Erased (0xFF) chunks cost nothing on the wire, so a patterned image of 1 or 2 MB
// takes 2 to 4 minutes per update at 115200 baud, and far more with 16 ms per reply.
// Keeping one chunk in `keepOneIn` (and the chunks that hold the hardware byte and
// the database version) keeps every pass, erase and segment of a real update, with
// fewer chunks in each block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

bool readImageFile(const std::string& path, std::vector<uint8_t>& bytes);
bool writeImageFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Blanks every 128-byte chunk from 0x8000 on except one in `keepOneIn`.
void thinImage(std::vector<uint8_t>& image, unsigned keepOneIn);

// Chunks of `image` in [start, limit) that are not all 0xFF: what the loader sends.
uint64_t writtenChunks(const std::vector<uint8_t>& image, uint64_t start, uint64_t limit);

// Whether the HC's flash now holds the image over [start, limit), and the closing
// word (0x4C in segment 0) is programmed: the update really happened.
bool flashHoldsImage(const std::vector<uint8_t>& flash, const std::vector<uint8_t>& image, uint64_t start,
                     uint64_t limit);
