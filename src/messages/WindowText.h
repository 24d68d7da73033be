// Texts of the window's own, beyond the hand control's messages.
#pragma once

namespace quorvel::WindowText {

// On the status line when the window was started with more than one image or with
// an option: it opens one image, and has no options.
inline constexpr const char* StartedWith =
    "The loader opens one firmware file at a time: give it one .QVF file, or choose one with Browse.";

} // namespace quorvel::WindowText
