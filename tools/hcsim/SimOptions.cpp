/*
 * Turns the simulator's command line into a SimOptions. parseSimOptions walks the arguments once;
 * the name picks a branch, and the branch pulls its value through small helpers that parse, check
 * the range and store. An option that is not given keeps the default it had in SimOptions, a
 * repeated one overwrites, and --fault adds to the plan each time. On failure it returns false
 * with a message in error, and options may then be half filled, so the caller must not go on with
 * them.
 */
#include "SimOptions.h"
#include "link/PortNames.h"

#include <charconv>
#include <cstdlib>

using namespace quorvel;

namespace {

// Accepts the text only if all of it is one decimal number within low..high. from_chars stops at
// the first character it can't use, so the check on end is what refuses "12x"; a number too big
// for int comes back in ec. value is untouched on failure, so a default survives.
bool parseInt(const std::string& text, int low, int high, int& value)
{
    int parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// "3.02" -> major 3, minor 2. The minor part is a number, not a fraction: 3.2 and
// 3.02 are the same version.
bool parseVersion(const std::string& text, Version& version)
{
    // The split is at the first point. "3.02" gives "3" and "02", which parse to 3 and 2; in
    // "3.2.1" the minor part is "2.1", which parseInt refuses.
    const auto point = text.find('.');
    int major = 0;
    int minor = 0;
    if (point == std::string::npos || !parseInt(text.substr(0, point), 0, 255, major) ||
        !parseInt(text.substr(point + 1), 0, 255, minor))
        return false;
    // The 0..255 range checked above lets both casts keep the full value.
    version = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
    return true;
}

} // namespace

std::string defaultLinkPath()
{
    // The loader's own rule for COM255, so that the two always meet.
    return PortNames::simulatorPath();
}

const char* simUsage()
{
    return "usage: quorvel-hcsim [options]\n"
           "  --link PATH            publish the device here (default: the COM255 path)\n"
           "  --device PATH          serve this serial device instead of making one\n"
           "  --baud RATE            9600 38400 57600 115200 (default 115200)\n"
           "  --hardware MAJ.MIN     default 3.02\n"
           "  --firmware MAJ.MIN     default 4.12\n"
           "  --database MAJ.MIN     default 2.07, until the flash carries a version at 0x7FFF0\n"
           "  --short-reply N        send only the first N bytes of the identity\n"
           "  --reply-delay-ms MS    answer an identify after MS\n"
           "  --erase-ms MS          time per sector erase\n"
           "  --chunk-ms MS          time per chunk programmed\n"
           "  --line-rate            pace bytes both ways at the baud rate (8-N-1)\n"
           "  --latency-ms MS        hold every reply MS, like an adapter's latency timer\n"
           "  --fault WHAT@WHERE     repeatable; see README.md\n"
           "  --reappear-ms MS       come back MS after a vanish\n"
           "  --flash-in FILE        initial flash contents\n"
           "  --record FILE          the exchange, one event a line\n"
           "  --summary FILE         counts as one JSON object, at exit\n"
           "  --dump FILE            the flash at exit and on SIGUSR1\n";
}

bool parseSimOptions(int argc, char** argv, SimOptions& options, std::string& error)
{
    // Set before the loop, so that --link can replace it.
    options.linkPath = defaultLinkPath();
    bool linkGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasValue = false;
        // "--baud=9600" becomes the name "--baud" and the value "9600". Only the first equals sign
        // splits, so a path after it may hold more of them.
        if (const auto equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            hasValue = true;
        }
        // Hands over the value after the equals sign, or else the next argument. Advancing i here
        // keeps the loop from reading that argument as an option of its own. False means the
        // command line ended first.
        auto take = [&](std::string& out) {
            if (!hasValue) {
                if (i + 1 >= argc)
                    return false;
                value = argv[++i];
            }
            out = value;
            return true;
        };
        auto takeInt = [&](int low, int high, int& out) {
            std::string text;
            return take(text) && parseInt(text, low, high, out);
        };
        auto takeVersion = [&](Version& out) {
            std::string text;
            return take(text) && parseVersion(text, out);
        };

        bool ok = true;
        if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--link") {
            // The default is already in linkPath, and take overwrites it, so an explicitly empty
            // path has to be refused here.
            ok = take(options.linkPath) && !options.linkPath.empty();
            linkGiven = true;
        } else if (name == "--device") {
            ok = take(options.devicePath) && !options.devicePath.empty();
        } else if (name == "--baud") {
            // The range only bounds the parse; the four rates listed decide. 19200 parses and is
            // still refused.
            ok = takeInt(0, 1000000, options.baud) &&
                 (options.baud == 9600 || options.baud == 38400 || options.baud == 57600 || options.baud == 115200);
        } else if (name == "--hardware") {
            ok = takeVersion(options.hc.hardware);
        } else if (name == "--firmware") {
            ok = takeVersion(options.hc.firmware);
        } else if (name == "--database") {
            ok = takeVersion(options.hc.database);
        } else if (name == "--short-reply") {
            ok = takeInt(0, 7, options.hc.shortReply);
        } else if (name == "--reply-delay-ms") {
            ok = takeInt(0, 3600000, options.hc.replyDelayMs);
        } else if (name == "--erase-ms") {
            ok = takeInt(0, 3600000, options.hc.eraseMs);
        } else if (name == "--chunk-ms") {
            ok = takeInt(0, 3600000, options.hc.chunkMs);
        } else if (name == "--latency-ms") {
            ok = takeInt(0, 3600000, options.latencyMs);
        } else if (name == "--reappear-ms") {
            ok = takeInt(0, 3600000, options.reappearMs);
        } else if (name == "--line-rate") {
            // A flag never calls take, so the argument after it stays an option, and
            // "--line-rate=1" is an error.
            ok = !hasValue;
            options.lineRate = true;
        } else if (name == "--fault") {
            std::string text;
            Fault fault;
            if (!take(text)) {
                ok = false;
            } else if (!parseFault(text, fault, error)) {
                // Returns at once because the general message below would overwrite what
                // parseFault reported in error.
                return false;
            } else {
                options.faults.add(fault);
            }
        } else if (name == "--flash-in") {
            ok = take(options.flashIn);
        } else if (name == "--record") {
            ok = take(options.recordPath);
        } else if (name == "--summary") {
            ok = take(options.summaryPath);
        } else if (name == "--dump") {
            ok = take(options.dumpPath);
        } else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) {
            error = "bad or missing value for " + name;
            return false;
        }
    }
    // linkPath is filled by default, so only linkGiven tells whether the user asked for a link.
    // The check waits until the loop is over, which makes the order of the two options irrelevant.
    if (linkGiven && !options.devicePath.empty()) {
        error = "--link makes a device and --device serves one: give only one of them";
        return false;
    }
    return true;
}
