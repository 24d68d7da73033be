// <windows.h> for the few Windows parts of the core, the Windows front end and its tests:
// lean, and without the min and max macros.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace quorvel {

} // namespace quorvel
