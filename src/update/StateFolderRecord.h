// The unfinished updates as files in the user's state folder, one per hardware and
// serial device:
//   $XDG_STATE_HOME/quorvel (an absolute path), else $HOME/.local/state/quorvel
//   %LOCALAPPDATA%\quorvel on Windows
//
// A record is made before an update's first write and held locked while it runs. An
// update that finishes removes the record it made itself, and only that one. A record
// it found when it began stays: the hand control's identity has no serial number, so
// nothing tells whether the HC that has just finished is the one whose update did not
// (a dealer sets a failed HC aside and updates the next on the same port). Until the
// user forgets it ("quorvel-cli records --forget"), every update of a HC of that
// hardware rewrites the database, which costs time and never a false success.
//
// The names a device goes by ("COM1", "/dev/ttyUSB0", a /dev/serial/by-id link) give
// one record: the device's own path, its links resolved (on Windows, the COM number).
// What it cannot know: an update run on another computer, under another user
// account or with another state folder.
#pragma once
#include "update/RecordFile.h"
#include "update/UnfinishedUpdates.h"

#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace quorvel {

// What went wrong with the record, for the front end to say.
enum class RecordStep {
    None,     // nothing
    NoFolder, // the environment names no state folder
    Read,     // the folder or a record could not be read
    Write,    // the record could not be made (folder or file)
    NotAFile, // something other than a plain file of this user's is in the record's place
    Ignored,  // such a thing is where another record of this hardware would be
    Remove,   // the record of a finished update could not be removed
};

struct RecordProblem {
    RecordStep step = RecordStep::None;
    std::string path; // the folder or file concerned, UTF-8
    std::error_code error;
};

// One record as the folder holds it.
struct FoundRecord {
    std::string path;          // the file, UTF-8
    std::string device;        // the device the update was on
    std::string hardware;      // "3.02"
    std::string began;         // "2027-01-02 23:10 UTC"; empty when the file does not say
    std::string finishedSince; // when an update on that device finished after it, perhaps of another HC
    bool running = false;      // an update holds it now, in this process or another
    std::string process;       // the process that made it
    bool unfinished = true;    // an update ended before it finished (also while a retry runs)
};

class StateFolderRecord final : public UnfinishedUpdates {
public:
    // The folder the environment names (see above); none when it names none.
    StateFolderRecord();
    // This folder ("" for none).
    explicit StateFolderRecord(std::string folder);
    ~StateFolderRecord() override;

    EarlierUpdate find(const UpdateKey& key) override;
    bool begin(const UpdateKey& key) override;
    bool end(const UpdateKey& key) override;
    bool withdraw(const UpdateKey& key) override;
    void abandon(const UpdateKey& key) override;

    const std::string& folder() const { return m_folder; }
    // The record's path for a HC and port.
    std::string pathFor(const UpdateKey& key) const;
    // What `find` found for the hardware: the unfinished ones (this device's first),
    // and the updates running now that are not taken as unfinished.
    const std::vector<FoundRecord>& unfinished() const { return m_unfinished; }
    const std::vector<FoundRecord>& running() const { return m_running; }
    // The device and hardware ("3.02") of the first unfinished record found.
    std::string foundPort() const { return m_unfinished.empty() ? std::string() : m_unfinished.front().device; }
    std::string foundHardware() const { return m_unfinished.empty() ? std::string() : m_unfinished.front().hardware; }
    // What went wrong, in order; the last of them.
    const std::vector<RecordProblem>& problems() const { return m_problems; }
    RecordProblem problem() const { return m_problems.empty() ? RecordProblem() : m_problems.back(); }
    // The update that began is still on record (it made its record, or found one).
    bool holdsRecord() const { return m_file != nullptr; }

    // Every record in the folder, of any hardware.
    std::vector<FoundRecord> list();
    // Removes the records not held by a running update; of one device only when
    // `portName` is not empty. The records removed.
    std::vector<FoundRecord> forget(const std::string& portName = {});

    // The folder the environment names, or "".
    static std::string folderFromEnvironment();
    // The one name of the device a port name reaches.
    static std::string deviceOf(const std::string& portName);

private:
    bool failed(RecordStep step, const std::string& path, std::error_code error);
    bool openFolder(RecordFolder& folder, bool create);
    // The records of names starting with `prefix`; problems for what is not one.
    std::vector<FoundRecord> scan(RecordFolder& folder, const std::string& prefix, bool& complete);

    std::string m_folder;
    std::vector<FoundRecord> m_unfinished, m_running;
    std::vector<RecordProblem> m_problems;
    // While an update runs: its folder, its record (locked), and the text that was
    // there before it began (an earlier update's), to be put back.
    std::unique_ptr<RecordFolder> m_openFolder;
    std::unique_ptr<RecordFile> m_file;
    std::string m_textBefore;
};

} // namespace quorvel
