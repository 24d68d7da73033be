/*
 * Turns the command line into one process-wide set of options, which the tests then read through a
 * const reference. Parsing has to come before the first read, since until then the header's
 * defaults show. An argument has the form --name=value, and the first one that does not fit ends
 * the parsing with a message.
 */
#include "WineTestOptions.h"

#include "Utf8Arguments.h"

#include <charconv>

namespace {
WineTestOptions Options;
} // namespace

const WineTestOptions& wineTestOptions() { return Options; }

// Values are stored as they are met, so on failure the options ahead of the bad one have already
// been changed; error is written only then.
bool parseWineTestOptions(std::string& error)
{
    // The wide command line as UTF-8: file names handed over may be non-ASCII.
    Utf8Arguments args(0, nullptr);
    bool ok = true;
    for (int i = 1; i < args.count() && ok; ++i) {
        const std::string arg = args.values()[i];
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        if (arg.rfind("--gtest_", 0) == 0)
            continue;
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
        if (equals == std::string::npos || value.empty()) {
            ok = false;
        } else if (name == "--port") {
            Options.port = value;
        } else if (name == "--baud" || name == "--dpi") {
            int& number = name == "--baud" ? Options.baud : Options.dpi;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
            // Both checks are needed: "96x" converts to 96 without an error, but end stops at the
            // x and the option is refused.
            ok = ec == std::errc() && end == value.data() + value.size();
        } else if (name == "--record") {
            Options.record = value;
        } else if (name == "--image") {
            Options.image = value;
        } else if (name == "--dump") {
            Options.dump = value;
        } else if (name == "--pristine") {
            Options.pristine = value;
        } else if (name == "--mark") {
            Options.mark = value;
        } else {
            ok = false;
        }
        if (!ok)
            error = "unknown or empty option " + arg;
    }
    return ok;
}
