// A firmware image (.QVF): a byte-for-byte copy of the hand control's whole flash,
// with no header, checksum or compression; file offset X is flash address X.
// It is read in place, one block at a time; it is never loaded whole.
#pragma once
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

// A read of the image failed or came up short.
class TImageReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFirmwareImage {
public:
    // Where things lie in the image (and in the flash).
    static constexpr uint32_t HardwareByteOffset = 0x8001;   // read as the pair at 0x8000
    static constexpr uint32_t DatabaseVersionOffset = 0x7FFF0; // minor, then major
    static constexpr uint32_t ProgramStart = 0x8000;
    static constexpr uint32_t ProgramLimit = 0x5FFFF;
    static constexpr uint32_t DatabaseStart = 0x60000;
    static constexpr uint32_t BlockSize = 0x8000;

    TFirmwareImage() = default;
    ~TFirmwareImage() { Close(); }
    TFirmwareImage(const TFirmwareImage&) = delete;
    TFirmwareImage& operator=(const TFirmwareImage&) = delete;

    // Opens for reading only; other programs may read and write it meanwhile.
    // False when it does not open or is not a regular file.
    bool Open(const std::string& fileName);
    void Close();
    bool IsOpen() const { return FFile != nullptr; }

    uint64_t Size() const { return FSize; }
    uint64_t Position() const { return FPosition; }
    bool AtEnd() const { return FPosition >= FSize; }
    void Seek(uint64_t offset);
    // Reads exactly `count` bytes; throws TImageReadError on an error or a short read.
    void ReadExact(uint8_t* buffer, uint32_t count);

private:
    std::FILE* FFile = nullptr;
    uint64_t FSize = 0;
    uint64_t FPosition = 0;
};
