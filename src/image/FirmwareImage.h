// A firmware image (.QVF): a byte-for-byte copy of the hand control's whole flash,
// with no header, checksum or compression; file offset X is flash address X.
// It is read whole when it is opened (2 MB at most) and every check and every
// write of an update is made from those bytes: a file saved over while an update
// runs cannot mix two images in the HC's flash.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {

// A read of the image failed or came up short.
class ImageReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

class FirmwareImage {
public:
    // Where things lie in the image (and in the flash).
    static constexpr uint32_t HardwareByteOffset = 0x8001;   // read as the pair at 0x8000
    static constexpr uint32_t DatabaseVersionOffset = 0x7FFF0; // minor, then major
    static constexpr uint32_t ProgramStart = 0x8000;
    static constexpr uint32_t ProgramLimit = 0x5FFFF;
    static constexpr uint32_t DatabaseStart = 0x60000;
    static constexpr uint32_t BlockSize = 0x8000;

    FirmwareImage() = default;
    ~FirmwareImage() { close(); }
    FirmwareImage(const FirmwareImage&) = delete;
    FirmwareImage& operator=(const FirmwareImage&) = delete;

    // The most a flash holds; of a larger file only this much is read (its size
    // alone refuses it).
    static constexpr uint32_t MaxLoadedSize = 0x200000;

    // Reads the file, opened for reading only; other programs may read and write it
    // meanwhile, and the file is closed again at once. Says why when it does not open
    // or is not a regular file. A read error or a file cut short while it is read
    // shows as a size that no image has.
    ImageOpenResult open(const std::string& fileName);
    // The bytes another image read, shared and never changed, with a position of its
    // own: several updates at once (one per hand control) read the file once.
    void share(const FirmwareImage& read);
    void close();
    bool isOpen() const { return m_open; }

    // The file's size when it was read.
    uint64_t size() const { return m_size; }
    uint64_t position() const { return m_position; }
    bool atEnd() const { return m_position >= m_size; }
    void seek(uint64_t offset);
    // Reads exactly `count` bytes; throws ImageReadError on an error or a short read.
    void readExact(uint8_t* buffer, uint32_t count);

private:
    bool m_open = false;
    // The file's first MaxLoadedSize bytes, as read; shared by the images that share().
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
};

} // namespace quorvel
