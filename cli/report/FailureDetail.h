// The line under "Firmware update failed.": which command of the update failed and
// how, from the updater's result, e.g.
//   "the chunk at 0x58A00 (segment 5, offset 0x8A00): no acknowledgement within 30 s"
//   "the erase at 0x5C000 (segment 5, offset 0xC000): no reply"
//   "the select of segment 5: no reply"
// A stalled hand control then says where it stopped; support can set that beside the
// image.
#pragma once
#include "protocol/HCProtocol.h"

#include <string>

// Empty when there is nothing to say (no failure, or the update was cancelled).
std::string hcFailureDetail(const quorvel::CommandResult& failure);
