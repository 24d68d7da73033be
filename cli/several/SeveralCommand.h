// `update IMAGE --all` and `version --all`: every hand control connected. Every port is
// scanned once; each hand control found is then updated at the same time as the
// others, on its own port and its own worker thread, from the image read once.
// Ports that are busy or silent are listed and skipped. One hand control failing,
// or unplugged, never stops or slows the others: each worker has its own port,
// updater and record, and nothing they share is written while they run but the
// display, under its lock. The cancel flag (Ctrl-C) stops every update at its next
// command boundary, as for one.
#pragma once
#include "several/SeveralOptions.h"

// The exit status: 0 only when every hand control finished; otherwise the worst of
// theirs (a signal's 128 + its number above all).
int runSeveral(const SeveralCommand& command);
