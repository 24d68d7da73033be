// The arm64 guest's PL011 carried onto the simulated hand control's pseudo-terminal,
// with the rate and frame the guest programmed.
//
//   pl011-relay TRACE UART PTY
//
// QEMU's PL011 (7.2) never tells its character back end the rate or the frame the
// guest set: a host tty behind it stays at the 115200 QEMU opened it with, and the
// simulator, which answers only at its one rate, would answer every rate. So QEMU
// runs with the PL011's register writes traced ("-trace pl011_write -D TRACE", TRACE
// a FIFO this program reads) and its serial back end on the FIFO pair UART.in /
// UART.out ("-chardev pipe,path=UART"). The trace holds every write to the UART's
// registers in the order the guest made them: the divisors, the line control
// register (whose write latches the divisors, as on the chip) and the data register. This program takes the guest's bytes from the trace, not from
// UART.out (whose bytes it drops): only there does a byte come in order with the
// rate it was sent at. Before each byte the pseudo-terminal's slave PTY is set to the
// rate and frame then programmed, so the simulator reads back what a real line would
// carry. What the simulator sends goes into UART.in, to the guest's receiver.
// Ends when QEMU closes the trace.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "pl011-relay: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

void writeAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            die("write");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// The rates a termios line can name; the PL011's divisors give a rate near one of
// them (115200 is 115246 from the 24 MHz clock), and a UART's receiver takes a few
// per cent off. Anything farther from every one is given as 50 baud: no rate the
// simulator answers at.
speed_t speedOf(unsigned long rate)
{
    struct Named {
        unsigned long rate;
        speed_t speed;
    };
    static const Named rates[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                                  {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                                  {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& named : rates)
        if (rate * 100 >= named.rate * 97 && rate * 100 <= named.rate * 103)
            return named.speed;
    return B50;
}

// The PL011's UARTLCR_H: word length in bits 5-6, parity enable bit 1, even parity
// bit 2, two stop bits bit 3.
void applyFrame(termios& line, unsigned long lcrh)
{
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    line.c_cflag |= sizes[(lcrh >> 5) & 3];
    if (lcrh & 0x02)
        line.c_cflag |= (lcrh & 0x04) ? PARENB : (PARENB | PARODD);
    if (lcrh & 0x08)
        line.c_cflag |= CSTOPB;
}

// The UART's clock as the "virt" machine's device tree gives it to the guest's
// driver (QEMU's trace of the rate says 0 Hz: the model's clock is not wired).
constexpr unsigned long UartClock = 24000000;

struct Relay {
    int pty = -1;
    int toGuest = -1;
    termios line{};
    bool changed = false;
    unsigned long ibrd = 0, fbrd = 0; // UARTIBRD, UARTFBRD as written

    void set()
    {
        if (changed && tcsetattr(pty, TCSANOW, &line) != 0)
            die("tcsetattr");
        changed = false;
    }

    // One line of QEMU's log: "pl011_write addr 0x... value 0x..." (other lines are
    // passed over).
    void take(const std::string& text)
    {
        unsigned long addr = 0, value = 0;
        const auto at = text.find("pl011_write ");
        if (at == std::string::npos ||
            std::sscanf(text.c_str() + at, "pl011_write addr 0x%lx value 0x%lx", &addr, &value) != 2)
            return;
        switch (addr) {
        case 0x00: { // UARTDR: a byte sent, at the line as it is now
            set();
            const unsigned char byte = static_cast<unsigned char>(value);
            writeAll(pty, &byte, 1);
            break;
        }
        case 0x24:
            ibrd = value & 0xffff;
            break;
        case 0x28:
            fbrd = value & 0x3f;
            break;
        case 0x2c: { // UARTLCR_H: the frame, and the divisors take effect
            // The divisor is IBRD + FBRD/64 of the clock / 16.
            const unsigned long sixtyFourths = ibrd * 64 + fbrd;
            const speed_t speed = sixtyFourths ? speedOf(UartClock * 4 / sixtyFourths) : B50;
            cfsetispeed(&line, speed);
            cfsetospeed(&line, speed);
            applyFrame(line, value);
            changed = true;
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: pl011-relay TRACE UART PTY\n");
        return 2;
    }
    Relay relay;
    // The slave as QEMU's tty back end opens it: raw 8-N-1 at 115200.
    relay.pty = open(argv[3], O_RDWR | O_NOCTTY);
    if (relay.pty < 0)
        die(argv[3]);
    if (tcgetattr(relay.pty, &relay.line) != 0)
        die("tcgetattr");
    cfmakeraw(&relay.line);
    relay.line.c_cflag |= CLOCAL | CREAD;
    relay.line.c_cflag &= ~CRTSCTS;
    cfsetispeed(&relay.line, B115200);
    cfsetospeed(&relay.line, B115200);
    relay.changed = true;
    relay.set();

    const std::string uart = argv[2];
    relay.toGuest = open((uart + ".in").c_str(), O_RDWR);
    const int fromGuest = open((uart + ".out").c_str(), O_RDWR | O_NONBLOCK);
    if (relay.toGuest < 0 || fromGuest < 0)
        die(uart + ".in/.out");
    const int trace = open(argv[1], O_RDONLY); // waits for QEMU to open its log
    if (trace < 0)
        die(argv[1]);

    std::string pending;
    unsigned char buffer[65536];
    pollfd fds[3] = {{trace, POLLIN, 0}, {relay.pty, POLLIN, 0}, {fromGuest, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            die("poll");
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = read(relay.pty, buffer, sizeof buffer);
            if (n > 0)
                writeAll(relay.toGuest, buffer, static_cast<size_t>(n));
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            fds[1].fd = -1; // the simulator has gone: nothing more comes back
        }
        if (fds[2].revents & POLLIN)
            while (read(fromGuest, buffer, sizeof buffer) > 0) {
            }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = read(trace, buffer, sizeof buffer);
            if (n == 0)
                return 0; // QEMU has ended
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                die(argv[1]);
            }
            pending.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
            size_t start = 0;
            for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
                relay.take(pending.substr(start, end - start));
            pending.erase(0, start);
        }
    }
}
