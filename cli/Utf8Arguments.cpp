/*
 * Builds an argv-style array over strings that the object owns.
 */
#include "Utf8Arguments.h"

#ifdef _WIN32
#include "text/Utf16.h"
#include "link/Win32Types.h"
using namespace quorvel;
#include <shellapi.h>
#endif

Utf8Arguments::Utf8Arguments(int argc, char** argv)
{
#ifdef _WIN32
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            m_args.push_back(Utf16::narrow(wide[i]));
        LocalFree(wide);
    }
    SetConsoleOutputCP(CP_UTF8);
#endif
    if (m_args.empty())
        m_args.assign(argv, argv + argc);
    // Pointers are taken only once m_args is complete, because adding a string could move the
    // earlier ones and leave pointers dangling.
    for (auto& arg : m_args)
        m_pointers.push_back(arg.data());
    m_pointers.push_back(nullptr);
}
