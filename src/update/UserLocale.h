// The user's own number format, as the window shows percentages with it.
#pragma once

namespace quorvel {

namespace UserLocale {
// The decimal separator of the user's locale ('.' or ',' mostly).
char decimalSeparator();
} // namespace UserLocale

} // namespace quorvel
