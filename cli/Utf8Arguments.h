// The command line as UTF-8, which is what the core takes for file names.
#pragma once
#include <string>
#include <vector>

// On Windows main() gets its arguments in the ANSI code page, which cannot hold
// every file name; this reads the wide command line instead and also switches the
// console to UTF-8. Elsewhere the arguments already are UTF-8 and are kept as given.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, char** argv);
    int count() const { return static_cast<int>(m_args.size()); }
    char** values() { return m_pointers.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_pointers;
};
