// The window speaks UTF-16, the core UTF-8: every text crosses here, file names too.
#pragma once
#include "Win32Types.h"

#include <string>

std::string WindowTextUtf8(HWND control);
void SetWindowTextUtf8(HWND control, const std::string& text);
