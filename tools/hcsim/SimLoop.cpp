#include "SimLoop.h"
#include "DeviceLink.h"
#include "PtyLink.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
constexpr auto ReplySpinSpan = std::chrono::microseconds(100);
// A served device that hung up (a USB gadget unbound, a peer's pseudo-terminal
// closed) is opened again this often until it is back.
constexpr int ReopenMs = 100;

std::unique_ptr<LineEnd> lineEndFor(const SimOptions& options)
{
    if (!options.devicePath.empty())
        return std::make_unique<DeviceLink>(options.baud);
    return std::make_unique<PtyLink>();
}
} // namespace

SimLoop::SimLoop(const SimOptions& options)
    : m_options(options), m_flash(options.hc.hardware.major),
      m_hc(options.hc, m_flash, options.faults, [this](const std::string& event) { log(event); }),
      m_linePath(options.devicePath.empty() ? options.linkPath : options.devicePath), m_line(lineEndFor(options)),
      m_toHc(options.lineRate, options.baud), m_fromHc(options.lineRate, options.baud)
{
}

int SimLoop::run()
{
    std::string error;
    if ((!m_options.flashIn.empty() && !m_flash.load(m_options.flashIn, error)) ||
        !m_record.open(m_options.recordPath, error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        return 1;
    }

    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a test that stopped reading our stdout
    m_signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_signals < 0) {
        std::fprintf(stderr, "quorvel-hcsim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    if (!appear(error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        return 1;
    }

    for (;;) {
        const SimTime now = SimClock::now();
        handleArrivedBytes(now);
        writeDueReplies(now);
        if (m_reappear && *m_reappear <= now) {
            m_reappear.reset();
            if (!appear(error)) {
                std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
                finish();
                return 1;
            }
        }
        if (m_reopen && *m_reopen <= now && !connect(error))
            m_reopen = afterMs(now, ReopenMs);

        timespec timeout{};
        timespec* wait = nullptr;
        if (const auto due = nextDue()) {
            auto left = std::max(*due - SimClock::now(), SimClock::duration::zero());
            if (m_options.lineRate && !m_out.empty() && m_out.front().due == *due) {
                // A reply's byte leaves on time: a sleep can end tens of microseconds
                // late, and a HC's UART is never late. Sleep to just short of it and
                // wait out the rest awake.
                if (left <= ReplySpinSpan) {
                    while (SimClock::now() < *due) {
                    }
                    continue;
                }
                left -= ReplySpinSpan;
            }
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            timeout.tv_sec = static_cast<time_t>(seconds.count());
            timeout.tv_nsec =
                static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
            wait = &timeout;
        }
        m_record.flush();

        pollfd watched[2] = {{m_signals, POLLIN, 0}, {m_line->descriptor(), POLLIN, 0}};
        const nfds_t count = m_line->isOpen() ? 2 : 1;
        if (ppoll(watched, count, wait, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "quorvel-hcsim: ppoll: %s\n", std::strerror(errno));
            break;
        }
        if ((watched[0].revents & POLLIN) && !handleSignals())
            break;
        if (count == 2 && (watched[1].revents & POLLIN))
            readLine(SimClock::now());
        // A hung-up device stays "ready" for ever: it is let go of at once.
        if (count == 2 && (watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
            hungUp(SimClock::now());
    }
    return finish() ? 0 : 1;
}

bool SimLoop::appear(std::string& error)
{
    if (!connect(error))
        return false;
    m_hc.powerOn();
    return true;
}

// The cable was pulled, not the HC's power: it keeps its place in a command (a chunk
// half received stays half received), and the device is opened again once it is back.
void SimLoop::hungUp(SimTime now)
{
    log("hangup");
    dropLine(now);
    ++m_totals.hangups;
    m_reopen = afterMs(now, ReopenMs);
}

// Whatever was on its way either side of the line is lost with it. The record is on
// disk before the line goes: the loader sees the hang-up at once, and whoever reads the
// record then (a test timing the pull) must find the event that caused it.
void SimLoop::dropLine(SimTime now)
{
    m_record.flush();
    m_line->close();
    m_in.clear();
    m_out.clear();
    m_hcReady = now;
}

bool SimLoop::connect(std::string& error)
{
    if (!m_line->open(m_linePath, error))
        return false;
    m_reopen.reset();
    m_toHc.reset();
    m_fromHc.reset();
    log("ready " + m_linePath);
    std::printf("ready %s\n", m_linePath.c_str());
    std::fflush(stdout);
    return true;
}

void SimLoop::vanish(SimTime now)
{
    log("vanish");
    dropLine(now);
    m_reopen.reset();
    ++m_totals.vanishes;
    if (m_options.reappearMs >= 0)
        m_reappear = afterMs(now, m_options.reappearMs);
}

void SimLoop::readLine(SimTime now)
{
    LineEnd::Packet packet;
    if (!m_line->read(packet))
        return;
    if (packet.flushRead) {
        ++m_totals.opens;
        log("open");
        return;
    }
    if (packet.data.empty())
        return;
    m_totals.bytesToHC += packet.data.size();

    // A real HC at another rate or with a line that edits bytes would see garbage:
    // the bytes are kept in the record and go no further.
    const auto line = m_line->line();
    if (line.baud != m_options.baud || !line.notRaw.empty()) {
        if (line.notRaw != m_lastNotRaw && !line.notRaw.empty())
            log("mode " + line.notRaw);
        m_lastNotRaw = line.notRaw;
        m_totals.ignoredBytes += packet.data.size();
        log("ignored " + hexBytes(packet.data.data(), packet.data.size()));
        return;
    }
    m_lastNotRaw.clear();
    for (uint8_t byte : packet.data)
        m_in.push_back({byte, m_toHc.next(now)});
}

void SimLoop::handleArrivedBytes(SimTime now)
{
    while (!m_in.empty() && m_in.front().arrives <= now && m_hcReady <= now) {
        // The HC's own time line: it took the byte when both it and the byte were there.
        const SimTime taken = std::max(m_in.front().arrives, m_hcReady);
        const uint8_t byte = m_in.front().byte;
        m_in.pop_front();

        Reaction reaction;
        if (!m_hc.receive(byte, reaction))
            continue;
        if (reaction.vanish) {
            vanish(now);
            return;
        }
        m_hcReady = afterMs(taken, reaction.deviceMs + reaction.lateMs);
        if (reaction.reply.empty())
            continue;
        const SimTime released = afterMs(m_hcReady, m_options.latencyMs);
        m_totals.latencyMs += static_cast<uint64_t>(m_options.latencyMs);
        for (size_t i = 0; i < reaction.reply.size(); ++i)
            m_out.push_back({reaction.reply[i], m_fromHc.next(released), i == 0 ? reaction.reply.size() : 0});
    }
}

void SimLoop::writeDueReplies(SimTime now)
{
    uint8_t batch[512];
    while (!m_out.empty() && m_out.front().due <= now) {
        size_t count = 0;
        while (count < sizeof batch && count < m_out.size() && m_out[count].due <= now) {
            if (const size_t length = m_out[count].replyLength) {
                uint8_t reply[16];
                const size_t shown = std::min({length, sizeof reply, m_out.size() - count});
                for (size_t i = 0; i < shown; ++i)
                    reply[i] = m_out[count + i].byte;
                log("reply " + hexBytes(reply, shown));
            }
            batch[count] = m_out[count].byte;
            ++count;
        }
        const size_t written = m_line->write(batch, count);
        m_totals.bytesFromHC += written;
        if (written < count)
            log("dropped " + hexBytes(batch + written, count - written));
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

std::optional<SimTime> SimLoop::nextDue() const
{
    std::optional<SimTime> next = m_reappear;
    if (m_reopen && (!next || *m_reopen < *next))
        next = m_reopen;
    auto consider = [&next](SimTime at) {
        if (!next || at < *next)
            next = at;
    };
    if (!m_in.empty())
        consider(std::max(m_in.front().arrives, m_hcReady));
    if (!m_out.empty())
        consider(m_out.front().due);
    return next;
}

bool SimLoop::handleSignals()
{
    signalfd_siginfo info{};
    bool keepGoing = true;
    while (read(m_signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGUSR1) {
            keepGoing = false;
            continue;
        }
        std::string error;
        if (!m_options.dumpPath.empty() && m_flash.dump(m_options.dumpPath, error))
            log("dump " + m_options.dumpPath);
        else if (!error.empty())
            std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        m_record.flush();
        break; // one dump per wake; a second signal is read on the next round
    }
    return keepGoing;
}

bool SimLoop::finish()
{
    log("exit");
    bool ok = true;
    std::string error;
    if (!m_options.dumpPath.empty() && !m_flash.dump(m_options.dumpPath, error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        ok = false;
    }
    const SummaryFacts facts{m_totals, m_hc.counters(), m_options.lineRate, m_options.baud};
    if (!writeSummary(m_options.summaryPath, facts, error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        ok = false;
    }
    m_record.flush();
    m_line->close();
    return ok;
}
