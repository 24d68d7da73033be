// The files of the record of unfinished updates, opened the one safe way.
//
// The state folder is the user's, but what is in it is not to be trusted blindly: a
// link put in a record's place would have the loader write through it (as root, into
// any file), a FIFO would block the open for ever with the HC's port held and the
// signals unheeded. So the folder is opened without following a link and made private
// to this user (0700 on POSIX; %LOCALAPPDATA% is private already on Windows); a file
// is opened by name in that folder without following a link and without blocking, and
// anything that is not a plain file of this user's with one name is refused.
//
// An update holds a lock on its record for as long as it runs (flock on POSIX, a byte
// range far past the text on Windows): the lock is what tells a record of an update
// still running in another process from one left by an update that ended unfinished,
// and the system lets go of it when the process ends, however it ends.
#pragma once
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace quorvel {

class RecordFolder {
public:
    RecordFolder();
    ~RecordFolder();
    RecordFolder(const RecordFolder&) = delete;
    RecordFolder& operator=(const RecordFolder&) = delete;

    // Opens the folder at `path` (UTF-8), made first when `create`; a folder that is
    // a link, or another user's, is refused. no_such_file_or_directory when it is not
    // there and not made.
    std::error_code open(const std::string& path, bool create);
    // The names in the folder.
    std::error_code names(std::vector<std::string>& names) const;
    const std::string& path() const { return m_path; }

    struct Handle;
    const Handle& handle() const { return *m_handle; }

private:
    std::string m_path;
    std::unique_ptr<Handle> m_handle;
};

class RecordFile {
public:
    enum class Opened {
        Yes,
        Missing,    // no file of that name
        NotRegular, // a link, a FIFO, a device, a folder, another user's or a hard-linked file
        Locked,     // another process (or another update of this one) holds it
        Failed,     // the system's error
    };
    // None: only to read the text of a record another update holds.
    enum class Lock { None, Shared, Exclusive };

    RecordFile();
    ~RecordFile(); // closes, letting go of the lock
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens `name` in the folder and takes the lock, without waiting for it. `create`
    // makes the file (0600) when it is not there; `forWriting` opens it to be written.
    Opened open(const RecordFolder& folder, const std::string& name, bool create, bool forWriting, Lock lock,
                std::error_code& error);
    // The whole text.
    std::error_code read(std::string& text);
    // Replaces the text and makes it durable.
    std::error_code replace(const std::string& text);
    // Removes the file's name from the folder; the file stays open until close.
    std::error_code remove();
    void close();

    struct Handle;

private:
    const RecordFolder* m_folder = nullptr;
    std::string m_name;
    std::unique_ptr<Handle> m_handle;
};

} // namespace quorvel
