/*
 * Builds two mostly erased flash images and publishes each through an in-memory file, so that code
 * wanting a path can open it.
 */
#include "FuzzImages.h"

#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr uint32_t Chunk = 128;

std::vector<uint8_t> makeImage(int hardware)
{
    const uint32_t size = hardware == 3 ? 0x100000 : 0x200000;
    std::vector<uint8_t> image(size, 0xFF);
    for (uint32_t chunk : {0x8000u, 0x30000u, size - Chunk}) {
        // For chunk 0x8000 the chunk number is 256, so its first byte is (256 * 31 + 1) & 0xFF =
        // 0x01.
        for (uint32_t i = 0; i < Chunk; ++i)
            image[chunk + i] = static_cast<uint8_t>((chunk / Chunk * 31 + i * 7 + 1) & 0xFF);
        if (image[chunk] == 0xFF)
            image[chunk] = 0x00;
    }
    // Set after the pattern loop, which would otherwise overwrite it.
    image[0x8001] = static_cast<uint8_t>(hardware);
    image[0x7FFF0] = 8; // database 2.08
    image[0x7FFF1] = 2;
    return image;
}

FuzzImage publish(int hardware)
{
    FuzzImage image{hardware, makeImage(hardware), {}};
    const int fd = memfd_create(hardware == 3 ? "image-hw3.QVF" : "image-hw4.QVF", 0);
    if (fd < 0 || write(fd, image.bytes.data(), image.bytes.size()) != static_cast<ssize_t>(image.bytes.size()))
        throw std::runtime_error("cannot make the fuzzer's image in memory");
    image.path = "/proc/self/fd/" + std::to_string(fd); // kept open for the whole run
    return image;
}
} // namespace

const FuzzImage& fuzzImage(int hardware)
{
    // The first call makes both images, whichever is asked for, so later calls open no further
    // descriptors.
    static const FuzzImage three = publish(3);
    static const FuzzImage four = publish(4);
    return hardware == 3 ? three : four;
}
