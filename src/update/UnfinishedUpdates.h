// Where an update that began writing and did not finish is remembered between runs.
//
// The hand control cannot tell: once the database's version stamp is programmed it
// reports the new version, however little of the region is written. So the updater
// records an update before its first write and forgets it once "Update Complete." is
// shown; an update that finds a record rewrites the database, whatever the options.
//
// What identifies a hand control across an update is its hardware version (the
// firmware and database versions change while it is written) and the port it answers
// on; no serial number tells one HC from another of the same hardware. So a record of
// the same hardware on any port counts, and a finished update forgets only the record
// it made itself: a USB adapter in another socket comes back under another name, a HC
// set aside after a failure comes back after others were updated on its port, and a
// database rewritten once too often costs only time.
#pragma once
#include "plan/UpdatePlan.h"

#include <cstdint>
#include <string>

namespace quorvel {

struct UpdateKey {
    std::string portName;  // the port the HC answered on, as the loader names it
    uint32_t hardware = 0; // major * 256 + minor
};

class UnfinishedUpdates {
public:
    virtual ~UnfinishedUpdates() = default;

    // Unfinished when an update of a HC of this hardware began writing and did not
    // finish, on this port or another; Unknown when no record can be read.
    virtual EarlierUpdate find(const UpdateKey& key) = 0;
    // Records an update of this HC on this port, before anything is written. False
    // when it could not be recorded: an update that then fails is not remembered.
    virtual bool begin(const UpdateKey& key) = 0;
    // Forgets the update of this HC on this port: "Update Complete." was shown.
    virtual bool end(const UpdateKey& key) = 0;
    // The update ended before anything was written: its record goes back to what it
    // was before Begin (kept if it was there already).
    virtual bool withdraw(const UpdateKey& key) = 0;
    // The update ended unfinished (it failed, was stopped, or threw): the record stays
    // for the next update to find, and this one no longer holds it as running.
    virtual void abandon(const UpdateKey& key) { (void)key; }
};

} // namespace quorvel
