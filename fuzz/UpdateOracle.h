// The judge of a whole update (TUpdater::Update) against the scripted line: from the
// identity the HC gave and the image, which passes the update must make, and for each
// pass the loader went on from, that the HC's answers earned it; then that the end
// reported fits where the update stopped, and that nothing was left open.
#pragma once
#include "FuzzImages.h"
#include "FuzzObserver.h"
#include "ScriptedLine.h"
#include "Updater.h"

#include <string>
#include <vector>

struct TUpdateFacts {
    TOutcome outcome;
    uint32_t hardwareVersion;
    bool enforceDatabase; // "Enforce database update" as the update started
    bool portOpen;
    bool descriptorsLeft; // more descriptors open than before the update
};

std::string JudgeUpdate(const std::vector<TLineEvent>& events, const TFuzzImage& image,
                        const FuzzObserver& observer, const TUpdateFacts& facts);
