// The unfinished updates as files in the user's state folder, one per hand control
// and port, made before the first write and removed after "Update Complete.":
//   $XDG_STATE_HOME/quorvel (an absolute path), else $HOME/.local/state/quorvel
//   %LOCALAPPDATA%\quorvel on Windows
// A file left there by a loader that was killed, lost its cable or its power is what
// the next update finds. What it cannot know: an update run on another computer or
// under another user account, or with another state folder.
#pragma once
#include "update/UnfinishedUpdates.h"

#include <string>
#include <system_error>

namespace quorvel {

// What went wrong with the record, for the front end to say.
enum class RecordStep {
    None,     // nothing
    NoFolder, // the environment names no state folder
    Read,     // the folder could not be read
    Write,    // the record could not be made (folder or file)
    Remove,   // the record of a finished update could not be removed
};

struct RecordProblem {
    RecordStep step = RecordStep::None;
    std::string path; // the folder or file concerned, UTF-8
    std::error_code error;
};

class StateFolderRecord final : public UnfinishedUpdates {
public:
    // The folder the environment names (see above); none when it names none.
    StateFolderRecord();
    // This folder ("" for none).
    explicit StateFolderRecord(std::string folder);

    EarlierUpdate find(const UpdateKey& key) override;
    bool begin(const UpdateKey& key) override;
    bool end(const UpdateKey& key) override;
    bool withdraw(const UpdateKey& key) override;

    const std::string& folder() const { return m_folder; }
    // The record's path for a HC and port.
    std::string pathFor(const UpdateKey& key) const;
    // The port and hardware ("3.02") of the record Find found: this port's first.
    const std::string& foundPort() const { return m_foundPort; }
    const std::string& foundHardware() const { return m_foundHardware; }
    // The last thing that went wrong; step None when nothing did.
    const RecordProblem& problem() const { return m_problem; }

    // The folder the environment names, or "".
    static std::string folderFromEnvironment();

private:
    bool failed(RecordStep step, const std::string& path, std::error_code error);

    std::string m_folder;
    std::string m_foundPort, m_foundHardware;
    RecordProblem m_problem;
    bool m_existedBeforeBegin = false;
};

} // namespace quorvel
