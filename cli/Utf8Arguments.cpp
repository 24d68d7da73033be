#include "Utf8Arguments.h"

#ifdef _WIN32
#include "Win32Types.h"
#include <shellapi.h>

namespace {
std::string Utf8(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.pop_back();
    return narrow;
}
} // namespace
#endif

TUtf8Arguments::TUtf8Arguments(int argc, char** argv)
{
#ifdef _WIN32
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            FArgs.push_back(Utf8(wide[i]));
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
