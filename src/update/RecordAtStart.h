// The record of unfinished updates as one update of several run at once sees it.
//
// A record of the same hardware on another port counts as this HC's (see
// UnfinishedUpdates.h). When several hand controls of one hardware are updated at the
// same time, each one's own record, made before its first write, would then be found
// by every one that starts after it, and have its database rewritten for nothing.
// What counts is what the record held before any of them began: `find` answers that,
// read when this is made (before the updates start); begin, end and withdraw go on to
// the record itself.
#pragma once
#include "update/UnfinishedUpdates.h"

namespace quorvel {

class RecordAtStart final : public UnfinishedUpdates {
public:
    RecordAtStart(UnfinishedUpdates& record, const UpdateKey& key) : m_record(record), m_found(record.find(key)) {}

    EarlierUpdate find(const UpdateKey&) override { return m_found; }
    bool begin(const UpdateKey& key) override { return m_record.begin(key); }
    bool end(const UpdateKey& key) override { return m_record.end(key); }
    bool withdraw(const UpdateKey& key) override { return m_record.withdraw(key); }
    void abandon(const UpdateKey& key) override { m_record.abandon(key); }

private:
    UnfinishedUpdates& m_record;
    EarlierUpdate m_found;
};

} // namespace quorvel
