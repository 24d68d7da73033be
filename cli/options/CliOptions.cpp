/*
 * Reads the command line in two stages. First each argument is sorted into an option, stored at
 * once, or a plain word, so options may stand before or after the command. Then the words are
 * checked against the command table, and the options against the command, which is known only by
 * then. The first error found ends the parse with its text; the port is put into its standard form
 * last, once everything has passed.
 */
#include "options/CliOptions.h"
#include "link/PortNames.h"

#include <cstring>
#include <vector>

using namespace quorvel;

// The limits told here on which option goes with which command are enforced by mismatch below; a
// change to one needs the other.
const char* const CliUsage =
    "Usage: quorvel-cli COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  version               show the hand control's hardware, firmware and database versions\n"
    "  update IMAGE          program the firmware image IMAGE (.QVF) into the hand control\n"
    "  check IMAGE           link and make every check of an update, writing nothing\n"
    "  info IMAGE            describe IMAGE; needs no hand control\n"
    "  ports                 list the serial ports and what holds them; opens none\n"
    "  records               list the updates on record as unfinished; with --forget,\n"
    "                        remove them (of --port's device only, when given) once\n"
    "                        that hand control has been updated to the end\n"
    "\n"
    "Options:\n"
    "  -p, -P, --port PORT   use only PORT (COM1..COM255, a device path such as\n"
    "                        /dev/ttyUSB0, or a kernel name such as ttyUSB0); without\n"
    "                        it every port is scanned\n"
    "  -a, --all             update, version: every hand control connected, all at\n"
    "                        the same time, each on its own port; ports without one\n"
    "                        are listed and skipped\n"
    "  --wait                update, version: when no hand control answers, say so once\n"
    "                        and keep looking until one is plugged in or switched on\n"
    "  --watch               update --all: after the hand controls found, keep\n"
    "                        watching, and update each one connected later, once; a\n"
    "                        port counts as free again once a scan finds no hand\n"
    "                        control on it; Ctrl-C stops and prints the summary\n"
    "  --no-enforce-db       update: rewrite the database only when its version differs\n"
    "                        (hardware 4 and 6 always rewrite it, and so does every\n"
    "                        update after one that did not finish); check: show what\n"
    "                        such an update would do\n"
    "  -t, --trace           show every byte sent and received on standard error\n"
    "  --json                version, update, check, info, ports: the result as one\n"
    "                        JSON object on standard output; with --watch, one\n"
    "                        object per hand control, a line each, as each ends\n"
    "  -h, --help            show this text\n"
    "  -V, --version         show this program's version\n"
    "\n"
    "Exit status: 0 success, 1 the hand control failed or did not answer,\n"
    "2 usage error, 3 the image was refused, 4 the tool ran out of memory or could\n"
    "not write its result; 130, 143 or 129 when SIGINT (Ctrl-C), SIGTERM or SIGHUP\n"
    "stopped an update at its next command.\n";

namespace {
// Next goes on to the following argument, Done ends the parse as a success, and Error ends it with
// the error text set.
enum class Read { Next, Done, Error };

// The argument at `i`: an option (and its value, `i` moved past it) or a word. Done
// when it answers the command line on its own (--help, --version).
Read readArgument(int argc, char** argv, int& i, CliOptions& options, std::vector<std::string>& words,
                  std::string& error)
{
    const std::string arg = argv[i];
    // Takes effect where it stands: "--help --bogus" shows the help, while "--bogus --help" fails
    // on the first argument.
    if (arg == "--help" || arg == "-h") {
        options.command = CliCommand::Help;
        return Read::Done;
    }
    if (arg == "--version" || arg == "-V") {
        options.command = CliCommand::ProgramVersion;
        return Read::Done;
    }
    // -p as other flashers spell it, -P as others do: both are the port.
    if (arg == "--port" || arg == "-p" || arg == "-P") {
        // An empty value is refused, not stored, because an empty port means "scan all ports" to
        // the rest of the program: a script's unset variable would otherwise widen the command to
        // every port.
        if (i + 1 >= argc || std::strlen(argv[i + 1]) == 0) {
            error = arg + " needs a port name";
            return Read::Error;
        }
        // Moves the caller's index too, so the loop does not read the value again as a word. With
        // several --port options the last one counts.
        options.port = argv[++i];
    } else if (arg.rfind("--port=", 0) == 0 ||
               ((arg.rfind("-p", 0) == 0 || arg.rfind("-P", 0) == 0) && arg.size() > 2)) {
        // "--port=PORT", or the short option with its value joined: "-p/dev/ttyUSB0".
        options.port = arg.substr(arg[1] == '-' ? 7 : 2);
        // The cut is 7 characters for "--port=" and 2 for the short form, so "--port=COM7" and
        // "-pCOM7" both leave "COM7". Only the long form can end up empty here, as the short one
        // is taken only with more than 2 characters.
        if (options.port.empty()) {
            error = "--port needs a port name";
            return Read::Error;
        }
    } else if (arg == "--no-enforce-db") {
        options.enforceDatabase = false;
    } else if (arg == "--trace" || arg == "-t") {
        options.trace = true;
    } else if (arg == "--all" || arg == "-a") {
        options.all = true;
    } else if (arg == "--wait") {
        options.wait = true;
    } else if (arg == "--watch") {
        options.watch = true;
    } else if (arg == "--forget") {
        options.forget = true;
    } else if (arg == "--json") {
        options.json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
        // Reached only after every known option has been tried. A lone "-" is too short for this
        // test and counts as a word.
        error = "unknown option " + arg;
        return Read::Error;
    } else {
        words.push_back(arg);
    }
    return Read::Next;
}

// The options that go with the command, as the command line gave them; the error
// of the first that does not.
std::string mismatch(const CliCommandWord& named, const CliOptions& options)
{
    // The checks run in order and the first that fails gives the message, so later ones may rely
    // on earlier ones.
    const std::string command = named.word;
    const bool records = named.command == CliCommand::Records;
    // enforceDatabase starts out true, so false means that --no-enforce-db was given.
    if (named.command != CliCommand::Update && named.command != CliCommand::Check && !options.enforceDatabase)
        return "--no-enforce-db is an option of update and check";
    if (options.forget && !records)
        return "--forget is an option of records";
    // Goes by the command, not by hasJson in the table: another command without JSON needs its own
    // check here.
    if (records && options.json)
        return "records has no --json";
    if (records && !options.port.empty() && !options.forget)
        return "records takes --port with --forget only";
    if (options.all && named.command != CliCommand::Update && named.command != CliCommand::Version)
        return "--all is an option of update and version";
    if (options.all && !options.port.empty())
        return "--all scans every port; it takes no --port";
    if (options.wait && named.command != CliCommand::Update && named.command != CliCommand::Version)
        return "--wait is an option of update and version";
    // Both options are allowed with update and version, so the checks above let the pair through;
    // it is refused here.
    if (options.wait && options.all)
        return "--wait waits for one hand control; --all --watch keeps watching for more";
    if (options.watch && (named.command != CliCommand::Update || !options.all))
        return "--watch is an option of update --all";
    // records is left out because it links to nothing and yet takes a port with --forget; its own
    // check above has already refused a port without it.
    if (!named.needsHC && !options.port.empty() && !records)
        return command + " needs no port";
    // Nothing is opened for a text that names no port: another device would answer.
    if (!options.port.empty() && quorvel::PortNames::portNameFromText(options.port).empty())
        return options.port + " names no port; use COM1..COM255, a device path or a kernel name such as ttyUSB0";
    // An empty text means that all options fit.
    return {};
}
} // namespace

bool parseCliOptions(int argc, char** argv, CliOptions& options, std::string& error)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        // Done returns true at once, with no check of words or options: "update --help" is valid
        // although it names no image.
        if (const Read read = readArgument(argc, argv, i, options, words, error); read != Read::Next)
            return read == Read::Done;
    }
    if (words.empty()) {
        error = "no command given";
        return false;
    }
    const std::string& command = words[0];
    const CliCommandWord* named = commandNamed(command);
    if (!named) {
        error = "unknown command " + command;
        return false;
    }
    options.command = named->command;
    // The count includes the command itself: "update a.QVF" has 2 words and "ports" has 1. Two
    // image files fail just as none does.
    if (words.size() != (named->needsImage ? 2u : 1u)) {
        error = named->needsImage ? command + " needs one image file" : command + " takes no file";
        return false;
    }
    if (named->needsImage)
        options.image = words[1];
    // Assigns and tests in one step, so an error text the caller passed in is cleared when the
    // options fit.
    if (error = mismatch(*named, options); !error.empty())
        return false;
    // From here on the port goes by its name ("COM7" for "com7"), in the hints too.
    if (!options.port.empty())
        options.port = PortNames::portNameFromText(options.port);
    return true;
}
