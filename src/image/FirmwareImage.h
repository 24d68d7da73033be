// A firmware image (.QVF): a byte-for-byte copy of the hand control's whole flash,
// with no header, checksum or compression; file offset X is flash address X.
// It is read whole when it is opened (2 MB at most) and every check and every
// write of an update is made from those bytes: a file saved over while an update
// runs cannot mix two images in the HC's flash.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvel {

// What the update needs to know about an image, read from its header bytes.
struct ImageFacts {
    uint64_t size = 0;
    int hardware = 0;        // the second byte of the program region (0x8001)
    int databaseVersion = 0; // at 0x7FFF0: minor, then major; major * 256 + minor
};

// Why a file did not open as an image. The words for it are made where it is shown.
struct ImageOpenResult {
    enum class Failure {
        None,           // it opened
        NoFileName,     // no file name was given
        Folder,         // the name is a folder's
        NotRegularFile, // a pipe, a device or the like: its size means nothing
        SystemError,    // the system refused to open it: `systemError` says why
    };
    Failure failure = Failure::None;
    int systemError = 0; // the errno of the failed open (SystemError)

    explicit operator bool() const { return failure == Failure::None; }
};

// The bytes of the file as they were read once; never changed afterwards. A copy
// shares them: several updates at once (one per hand control) read the file once.
class FirmwareImage {
public:
    // Where things lie in the image (and in the flash).
    static constexpr uint32_t HardwareByteOffset = 0x8001;     // read as the pair at 0x8000
    static constexpr uint32_t DatabaseVersionOffset = 0x7FFF0; // minor, then major
    static constexpr uint32_t ProgramStart = 0x8000;
    static constexpr uint32_t ProgramLimit = 0x5FFFF;
    static constexpr uint32_t DatabaseStart = 0x60000;
    static constexpr uint32_t BlockSize = 0x8000;

    // The most a flash holds; of a larger file only this much is read (its size
    // alone refuses it).
    static constexpr uint32_t MaxLoadedSize = 0x200000;

    // Reads the file, opened for reading only; other programs may read and write it
    // meanwhile, and the file is closed again at once. Says why when it does not open
    // or is not a regular file. A read error or a file cut short while it is read
    // shows as a size that no image has.
    ImageOpenResult open(const std::string& fileName);
    void close();
    bool isOpen() const { return m_bytes != nullptr; }

    // The file's size when it was read. Up to MaxLoadedSize it is the number of
    // bytes held; a larger file holds only its first MaxLoadedSize bytes.
    uint64_t size() const { return m_size; }
    // The bytes held: the whole file as read, or its first MaxLoadedSize bytes.
    std::span<const uint8_t> bytes() const;
    // The facts, or none when the image ends before its database version (the last
    // of them in the file) or was not opened.
    std::optional<ImageFacts> facts() const;

private:
    // The file's first MaxLoadedSize bytes, as read; shared by the copies.
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    uint64_t m_size = 0;
};

} // namespace quorvel
