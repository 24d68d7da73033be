// The window speaks UTF-16, the core UTF-8: every text crosses here, file names too.
#pragma once
#include "link/Win32Types.h"

#include <string>

std::string windowTextUtf8(HWND control);
void setWindowTextUtf8(HWND control, const std::string& text);
