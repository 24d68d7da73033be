// The command line as UTF-8, which is what the core takes for file names.
#pragma once
#include <string>
#include <vector>

// On Windows main() gets its arguments in the ANSI code page, which cannot hold
// every file name; this reads the wide command line instead and also switches the
// console to UTF-8. Elsewhere the arguments already are UTF-8 and are kept as given.
class TUtf8Arguments {
public:
    TUtf8Arguments(int argc, char** argv);
    int Count() const { return static_cast<int>(FArgs.size()); }
    char** Values() { return FPointers.data(); }

private:
    std::vector<std::string> FArgs;
    std::vector<char*> FPointers;
};
