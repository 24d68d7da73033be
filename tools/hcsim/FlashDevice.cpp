/*
 * Models the flash chip as one flat byte vector, indexed by segment * SegmentSize + offset. The
 * constructor fills it with the erased value 0xFF and lays a computed pattern over the boot code.
 * program() only clears bits, so a cell that needs a 1 back must first go through erase(), which
 * works on the whole sector that sectorAt() finds. load() and dump() exchange the entire contents
 * with a file.
 */
#include "FlashDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

FlashDevice::FlashDevice(int hardwareMajor) : m_bytes(sizeForHardware(hardwareMajor), 0xFF)
{
    for (uint32_t address = LoaderAreaEnd; address < BootCodeEnd; ++address)
        m_bytes[address] = bootCodeByte(address);
}

uint32_t FlashDevice::sizeForHardware(int hardwareMajor)
{
    return (hardwareMajor == 4 || hardwareMajor == 6) ? 0x200000u : 0x100000u;
}

uint8_t FlashDevice::bootCodeByte(uint32_t address)
{
    // The cast keeps the low eight bits: address 0x50 gives 0xBEB ^ 0, stored as 0xEB.
    return static_cast<uint8_t>((address * 37u + 0x5Bu) ^ (address >> 7));
}

FlashDevice::Sector FlashDevice::sectorAt(uint32_t segment, uint16_t offset) const
{
    if (segment != topSegment())
        return {0, SegmentSize};
    if (offset < 0x8000)
        return {0x0000, 0x8000};
    if (offset < 0xA000)
        return {0x8000, 0x2000};
    if (offset < 0xC000)
        return {0xA000, 0x2000};
    return {0xC000, 0x4000};
}

FlashDevice::Sector FlashDevice::erase(uint32_t segment, uint16_t offset)
{
    Sector sector = sectorAt(segment, offset);
    uint32_t from = segment * SegmentSize + sector.offset;
    const uint32_t to = from + sector.size;
    // In segment 0 the fill starts at 0x8000, so the loader's area below 0x50 keeps its contents
    // too. The returned sector is still the full 64 KB.
    if (segment == 0)
        from = std::max(from, BootCodeEnd);
    std::fill(m_bytes.begin() + from, m_bytes.begin() + to, uint8_t{0xFF});
    return sector;
}

bool FlashDevice::program(uint32_t segment, uint16_t offset, const uint8_t* data, uint32_t count)
{
    uint8_t* cell = m_bytes.data() + segment * SegmentSize + offset;
    // All bytes are checked before one is changed, so a refusal leaves the flash untouched. A cell
    // of 0xF0 accepts 0x30 but refuses 0x0F.
    for (uint32_t i = 0; i < count; ++i)
        if ((cell[i] & data[i]) != data[i])
            return false;
    for (uint32_t i = 0; i < count; ++i)
        cell[i] &= data[i];
    return true;
}

bool FlashDevice::load(const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    // One byte of extra room shows up a file that is too long, which the message marks with a "+".
    std::vector<uint8_t> bytes(size() + 1);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != size()) {
        error = path + " holds " + std::to_string(got) + (got > size() ? "+" : "") + " bytes; this flash has " +
                std::to_string(size());
        return false;
    }
    bytes.resize(size());
    m_bytes = std::move(bytes);
    return true;
}

bool FlashDevice::dump(const std::string& path, std::string& error) const
{
    const std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(m_bytes.data(), 1, m_bytes.size(), file) == m_bytes.size();
    // The close comes first because it flushes the buffer and must happen even after a short
    // write; the rename runs only if both succeeded.
    if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
