/*
 * Reads a terminal's settings through termios and reduces them to a baud number and a
 * comma-separated list of offending settings. lineStateOf() fetches the settings, baudOf()
 * translates the rate and notRaw() checks the flags against a table.
 */
#include "LineEnd.h"

#include <termios.h>

namespace {

// The B constants are codes that need not equal the rate, so each is mapped by name.
int baudOf(speed_t speed)
{
    switch (speed) {
    case B0:
        return 0;
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    case B460800:
        return 460800;
    case B921600:
        return 921600;
    default:
        return -1;
    }
}

// The settings that would make the loader's bytes or ours arrive changed: a line
// discipline that edits, echoes, translates or strips, or a frame other than 8-N-1.
std::string notRaw(const termios& line)
{
    // The member pointer lets one loop test all four flag words. In every row `bad` equals `mask`,
    // so a set flag is the fault.
    struct Flag {
        tcflag_t termios::*field;
        tcflag_t mask;
        tcflag_t bad; // the value under `mask` that is wrong
        const char* name;
    };
    static const Flag flags[] = {
        {&termios::c_lflag, ICANON, ICANON, "ICANON"}, {&termios::c_lflag, ECHO, ECHO, "ECHO"},
        {&termios::c_lflag, ISIG, ISIG, "ISIG"},       {&termios::c_iflag, ICRNL, ICRNL, "ICRNL"},
        {&termios::c_iflag, INLCR, INLCR, "INLCR"},    {&termios::c_iflag, IGNCR, IGNCR, "IGNCR"},
        {&termios::c_iflag, IXON, IXON, "IXON"},       {&termios::c_iflag, IXOFF, IXOFF, "IXOFF"},
        {&termios::c_iflag, ISTRIP, ISTRIP, "ISTRIP"}, {&termios::c_oflag, OPOST, OPOST, "OPOST"},
        {&termios::c_cflag, PARENB, PARENB, "PARENB"},
    };
    std::string wrong;
    auto add = [&wrong](const char* name) {
        if (!wrong.empty())
            wrong += ',';
        wrong += name;
    };
    for (const auto& flag : flags)
        if ((line.*flag.field & flag.mask) == flag.bad)
            add(flag.name);
    // The character size is a field of several bits with one right value, so it does not fit a
    // table of wrong ones.
    if ((line.c_cflag & CSIZE) != CS8)
        add("CSIZE");
    return wrong;
}

} // namespace

LineEnd::LineState lineStateOf(int fd)
{
    LineEnd::LineState state;
    termios line{};
    if (fd < 0 || tcgetattr(fd, &line) != 0) {
        state.notRaw = "closed";
        return state;
    }
    const speed_t in = cfgetispeed(&line);
    const speed_t out = cfgetospeed(&line);
    // An input rate of B0 means "same as output" in termios. Input 9600 with output 115200 gives
    // -1.
    state.baud = (in == out || in == B0) ? baudOf(out) : -1;
    state.notRaw = notRaw(line);
    return state;
}
