// quorvel-bench-wait: what the protocol's wait for a reply costs while the HC says
// nothing.
//
// A 5 s wait for a reply that never comes, on a pseudo-terminal nobody answers (it
// sleeps on the port, as it does under the command-line tool and the windows' worker). Then the same wait with one byte of a two-byte reply queued and the rest
// never coming: a tty stays readable while a byte is queued, so the wait has the port
// hold it and sleeps until more comes, napping longer each time nothing does.
// Prints "<case> <cpu seconds> <wall seconds> <returned>" per line.
#include "link/SerialPort.h"
#include "QuietPty.h"
#include "protocol/HCProtocol.h"

#include <chrono>
#include <cstdio>

using namespace quorvel;

namespace {

void measure(const char* name, HCProtocol& protocol, int32_t count, double seconds)
{
    const double cpuBefore = processCpuSecs();
    const auto wallBefore = std::chrono::steady_clock::now();
    const bool got = protocol.waitForBytes(count, seconds) == HCFailure::None;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    std::printf("%s %.6f %.6f %s\n", name, processCpuSecs() - cpuBefore, wall, got ? "true" : "false");
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::stod(argv[1]) : 5.0;
    QuietPty pty;
    std::string error;
    if (!pty.open(error)) {
        std::fprintf(stderr, "quorvel-bench-wait: %s\n", error.c_str());
        return 1;
    }
    SerialPort port;
    if (!port.open(pty.slavePath(), 115200)) {
        std::fprintf(stderr, "quorvel-bench-wait: cannot open %s\n", pty.slavePath().c_str());
        return 1;
    }
    HCProtocol protocol(port);

    measure("idle", protocol, 1, seconds);
    const uint8_t first = 'E';
    pty.send(&first, 1);
    measure("partial", protocol, 2, seconds);
    std::fflush(stdout);
    return 0;
}
