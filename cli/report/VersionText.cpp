#include "report/VersionText.h"

std::string versionText(int word)
{
    const int minor = word & 0xFF;
    return std::to_string(word >> 8 & 0xFF) + (minor <= 9 ? ".0" : ".") + std::to_string(minor);
}
