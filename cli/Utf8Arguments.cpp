#include "Utf8Arguments.h"

#ifdef _WIN32
#include "Utf16.h"
#include "Win32Types.h"
#include <shellapi.h>
#endif

TUtf8Arguments::TUtf8Arguments(int argc, char** argv)
{
#ifdef _WIN32
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            FArgs.push_back(Utf16::Narrow(wide[i]));
        LocalFree(wide);
    }
    SetConsoleOutputCP(CP_UTF8);
#endif
    if (FArgs.empty())
        FArgs.assign(argv, argv + argc);
    for (auto& arg : FArgs)
        FPointers.push_back(arg.data());
    FPointers.push_back(nullptr);
}
