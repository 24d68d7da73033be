// The judge of a whole update (Updater::Update) against the scripted line: from the
// identity the HC gave and the image, which passes the update must make, and for each
// pass the loader went on from, that the HC's answers earned it; then that the end
// reported fits where the update stopped, and that nothing was left open.
#pragma once
#include "FuzzImages.h"
#include "FuzzObserver.h"
#include "ScriptedLine.h"
#include "update/Updater.h"

#include <string>
#include <vector>

struct UpdateFacts {
    quorvel::Outcome outcome;
    uint32_t hardwareVersion;
    bool enforceDatabase; // "Enforce database update" as the update started
    bool portOpen;
    bool descriptorsLeft; // more descriptors open than before the update
};

std::string judgeUpdate(const std::vector<LineEvent>& events, const FuzzImage& image, const FuzzObserver& observer,
                        const UpdateFacts& facts);
