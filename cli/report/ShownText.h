// Text from outside the program (a file name, a port text, a process's name) as it
// may be shown to a person. A terminal takes control characters in what it prints
// as commands: "\e]0;...\a" retitles the window, "\e[2J" clears it, a newline starts
// a line that can pass for one of the tool's own ("Error: ..."). Every such
// character is shown escaped instead, the way a C string or the shell writes it:
// \n \r \t \a \b \f \v \e, \xNN for the other C0 codes, DEL and each byte of what
// is no UTF-8 (text/Utf8.h), \u0080..\u009F for the C1 codes. Everything else (any
// printable UTF-8, a backslash in a Windows path) is shown as it is.
#pragma once
#include <string>

std::string shownText(const std::string& text);
