// The unfinished updates as files in the user's state folder, one per hand control
// and port, made before the first write and removed after "Update Complete.":
//   $XDG_STATE_HOME/quorvel (an absolute path), else $HOME/.local/state/quorvel
//   %LOCALAPPDATA%\quorvel on Windows
// A file left there by a loader that was killed, lost its cable or its power is what
// the next update finds. What it cannot know: an update run on another computer or
// under another user account, or with another state folder.
#pragma once
#include "UnfinishedUpdates.h"

#include <string>
#include <system_error>

// What went wrong with the record, for the front end to say.
enum class TRecordStep {
    None,     // nothing
    NoFolder, // the environment names no state folder
    Read,     // the folder could not be read
    Write,    // the record could not be made (folder or file)
    Remove,   // the record of a finished update could not be removed
};

struct TRecordProblem {
    TRecordStep step = TRecordStep::None;
    std::string path; // the folder or file concerned, UTF-8
    std::error_code error;
};

class TStateFolderRecord final : public TUnfinishedUpdates {
public:
    // The folder the environment names (see above); none when it names none.
    TStateFolderRecord();
    // This folder ("" for none).
    explicit TStateFolderRecord(std::string folder);

    TEarlierUpdate Find(const TUpdateKey& key) override;
    bool Begin(const TUpdateKey& key) override;
    bool End(const TUpdateKey& key) override;
    bool Withdraw(const TUpdateKey& key) override;

    const std::string& Folder() const { return FFolder; }
    // The record's path for a HC and port.
    std::string PathFor(const TUpdateKey& key) const;
    // The port and hardware ("3.02") of the record Find found: this port's first.
    const std::string& FoundPort() const { return FFoundPort; }
    const std::string& FoundHardware() const { return FFoundHardware; }
    // The last thing that went wrong; step None when nothing did.
    const TRecordProblem& Problem() const { return FProblem; }

    // The folder the environment names, or "".
    static std::string FolderFromEnvironment();

private:
    bool Failed(TRecordStep step, const std::string& path, std::error_code error);

    std::string FFolder;
    std::string FFoundPort, FFoundHardware;
    TRecordProblem FProblem;
    bool FExistedBeforeBegin = false;
};
