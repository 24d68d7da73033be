// A version word as the reports write it: "2.07" (major in the high byte).
#pragma once
#include <string>

std::string versionText(int word);
