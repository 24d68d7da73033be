// The hand control's flash chip: 64 KB segments, one sector each, except the top
// segment, which is split into four boot-block sectors (32 KB, 8 KB, 8 KB, 16 KB).
// Like any NOR flash it can only clear bits when programming; only an erase sets
// them back to 1.
//
// The first 32 KB of segment 0 hold the HC's own boot code. The chip's protection
// keeps it through any erase, so a failed update can always be retried. Its first
// 0x50 bytes are left erased: that is where the loader programs its small entries
// and the word at 0x4C that marks an update in progress.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class FlashDevice {
public:
    static constexpr uint32_t SegmentSize = 0x10000;
    static constexpr uint32_t BootCodeEnd = 0x8000; // protected part of segment 0
    static constexpr uint32_t LoaderAreaEnd = 0x50; // erased part of the boot block

    struct Sector {
        uint32_t offset; // within its segment
        uint32_t size;
    };

    // 1 MB for hardware 3, 2 MB for 4 and 6; any other hardware gets 1 MB.
    explicit FlashDevice(int hardwareMajor);

    static uint32_t sizeForHardware(int hardwareMajor);

    uint32_t size() const { return static_cast<uint32_t>(m_bytes.size()); }
    bool hasSegment(uint32_t segment) const { return segment < size() / SegmentSize; }
    uint32_t topSegment() const { return size() / SegmentSize - 1; }

    // The sector that holds `offset` of `segment` (which must exist).
    Sector sectorAt(uint32_t segment, uint16_t offset) const;
    // Erases that sector; the boot code survives. Returns the sector erased.
    Sector erase(uint32_t segment, uint16_t offset);
    // Programs `count` bytes (AND with what is there). False, with nothing written,
    // when a byte would need a bit raised from 0 to 1. The range must lie in a segment.
    bool program(uint32_t segment, uint16_t offset, const uint8_t* data, uint32_t count);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    // The contents from a file of exactly Size() bytes.
    bool load(const std::string& path, std::string& error);
    // Written to a temporary name and renamed, so a reader never sees half a dump.
    bool dump(const std::string& path, std::string& error) const;

    // The deterministic stand-in for the boot code, byte by byte.
    static uint8_t bootCodeByte(uint32_t address);

private:
    std::vector<uint8_t> m_bytes;
};
