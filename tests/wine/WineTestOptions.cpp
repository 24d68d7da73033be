#include "WineTestOptions.h"

#include "Win32Types.h"

#include <shellapi.h>

#include <charconv>

namespace {
TWineTestOptions Options;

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

const TWineTestOptions& WineTestOptions() { return Options; }

bool ParseWineTestOptions(std::string& error)
{
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) {
        error = "cannot read the command line";
        return false;
    }
    bool ok = true;
    for (int i = 1; i < count && ok; ++i) {
        const std::string arg = Utf8(args[i]);
        if (arg.rfind("--gtest_", 0) == 0)
            continue;
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
        if (equals == std::string::npos || value.empty()) {
            ok = false;
        } else if (name == "--port") {
            Options.port = value;
        } else if (name == "--baud") {
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), Options.baud);
            ok = ec == std::errc() && end == value.data() + value.size();
        } else if (name == "--record") {
            Options.record = value;
        } else if (name == "--image") {
            Options.image = value;
        } else if (name == "--dump") {
            Options.dump = value;
        } else if (name == "--pristine") {
            Options.pristine = value;
        } else {
            ok = false;
        }
        if (!ok)
            error = "unknown or empty option " + arg;
    }
    LocalFree(args);
    return ok;
}
