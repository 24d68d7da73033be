#include "plan/FlashLayout.h"

namespace quorvel {

namespace FlashLayout {
namespace {
// Hardware 3 has a 1 MB flash (segments 0..15), 4 and 6 a 2 MB flash (0..31).
constexpr FlashGeometry Layouts[] = {
    {3, 0x100000, 14, true},
    {4, 0x200000, 30, false},
    {6, 0x200000, 30, false},
};
} // namespace

const FlashGeometry* forHardware(int hardwareMajor)
{
    for (const auto& layout : Layouts)
        if (layout.hardwareMajor == hardwareMajor)
            return &layout;
    return nullptr;
}
} // namespace FlashLayout

} // namespace quorvel
