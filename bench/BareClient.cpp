// quorvel-bench-floor: the fastest client the simulated line allows, as a yardstick.
//
// It programs N chunks into segment 1 with nothing around the exchange: no window, no
// progress, no time limits to keep, no naps; it blocks in poll for every reply byte.
// What it takes beyond the protocol's lower bound is the cost of this machine's
// pseudo-terminals, the simulator and the scheduler's wake-ups, which the loader pays
// on every reply too. Prints "exchange <seconds>" and exits 0 when every chunk was
// acknowledged with its checksum.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

int Line = -1;

bool receive(uint8_t* out, int count)
{
    for (int got = 0; got < count;) {
        pollfd p{Line, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = read(Line, out + got, static_cast<size_t>(count - got));
        if (n > 0)
            got += static_cast<int>(n);
    }
    return true;
}

bool send(const uint8_t* bytes, size_t count) { return write(Line, bytes, count) == static_cast<ssize_t>(count); }

bool openRaw(const char* path)
{
    Line = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (Line < 0 || tcgetattr(Line, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    return tcsetattr(Line, TCSANOW, &tio) == 0 && tcflush(Line, TCIFLUSH) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || !openRaw(argv[1])) {
        std::fprintf(stderr, "usage: quorvel-bench-floor LINE CHUNKS (at 115200 baud)\n");
        return 2;
    }
    const int chunks = std::atoi(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    uint8_t reply[3];
    const uint8_t select[] = {'S', 1};
    if (!send(select, sizeof select) || !receive(reply, 1))
        return 1;
    for (int c = 0; c < chunks && c < 512; ++c) {
        const auto offset = static_cast<uint16_t>(c * 128);
        const uint8_t header[] = {'P', 128, 0, static_cast<uint8_t>(offset & 0xFF), static_cast<uint8_t>(offset >> 8)};
        uint8_t data[128];
        uint16_t sum = 0;
        for (int i = 0; i < 128; ++i) {
            data[i] = static_cast<uint8_t>(i * 7 + c);
            sum = static_cast<uint16_t>(sum + data[i]);
        }
        if (!send(header, sizeof header) || !receive(reply, 1) || !send(data, sizeof data) || !receive(reply, 3) ||
            reply[0] != 'P' || (reply[1] | reply[2] << 8) != sum)
            return 1;
    }
    std::printf("exchange %.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
