// The unfinished updates as this browser remembers them: one entry per hardware and
// port in the page's local storage, kept across reloads and restarts of the browser,
// as the desktop keeps its records in the user's state folder. An update that began
// writing and did not finish (it failed, or the tab was closed) leaves its entry, and
// the next update of a HC of that hardware from this browser rewrites the database.
// A finished update forgets only the entry it made itself: an entry it found when
// it began stays (marked "finished since"), because nothing tells one HC of a
// hardware from another, so every later update of that hardware from this browser
// rewrites the database; that costs time and never a false success. Clearing the
// site's data in the browser forgets them. What it cannot know: an update run in
// another browser or profile, or on another computer.
#pragma once
#include "update/UnfinishedUpdates.h"

#include <string>

class BrowserRecord final : public quorvel::UnfinishedUpdates {
public:
    quorvel::EarlierUpdate find(const quorvel::UpdateKey& key) override;
    bool begin(const quorvel::UpdateKey& key) override;
    bool end(const quorvel::UpdateKey& key) override;
    bool withdraw(const quorvel::UpdateKey& key) override;

    // The storage key of a HC's entry: "quorvel-unfinished/3.02/Web Serial 1 (0403:6001)".
    static std::string keyFor(const quorvel::UpdateKey& key);

private:
    // What the entry held before this update began (an earlier update's), to put
    // back when it withdraws; whether there was one.
    std::string m_before;
    bool m_hadBefore = false;
    bool m_begun = false; // this update made its entry
};
