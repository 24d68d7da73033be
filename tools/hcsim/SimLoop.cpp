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

std::unique_ptr<TLineEnd> LineEndFor(const TSimOptions& options)
{
    if (!options.devicePath.empty())
        return std::make_unique<TDeviceLink>(options.baud);
    return std::make_unique<TPtyLink>();
}
} // namespace

TSimLoop::TSimLoop(const TSimOptions& options)
    : FOptions(options),
      FFlash(options.hc.hardware.major),
      FHC(options.hc, FFlash, options.faults, [this](const std::string& event) { Log(event); }),
      FLinePath(options.devicePath.empty() ? options.linkPath : options.devicePath),
      FLine(LineEndFor(options)),
      FToHC(options.lineRate, options.baud),
      FFromHC(options.lineRate, options.baud)
{
}

int TSimLoop::Run()
{
    std::string error;
    if ((!FOptions.flashIn.empty() && !FFlash.Load(FOptions.flashIn, error)) ||
        !FRecord.Open(FOptions.recordPath, error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        return 1;
    }

    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a test that stopped reading our stdout
    FSignals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (FSignals < 0) {
        std::fprintf(stderr, "quorvel-hcsim: signalfd: %s\n", std::strerror(errno));
        return 1;
    }
    if (!Appear(error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        return 1;
    }

    for (;;) {
        const TSimTime now = TSimClock::now();
        HandleArrivedBytes(now);
        WriteDueReplies(now);
        if (FReappear && *FReappear <= now) {
            FReappear.reset();
            if (!Appear(error)) {
                std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
                Finish();
                return 1;
            }
        }
        if (FReopen && *FReopen <= now && !Connect(error))
            FReopen = AfterMs(now, ReopenMs);

        timespec timeout {};
        timespec* wait = nullptr;
        if (const auto due = NextDue()) {
            auto left = std::max(*due - TSimClock::now(), TSimClock::duration::zero());
            if (FOptions.lineRate && !FOut.empty() && FOut.front().due == *due) {
                // A reply's byte leaves on time: a sleep can end tens of microseconds
                // late, and a HC's UART is never late. Sleep to just short of it and
                // wait out the rest awake.
                if (left <= ReplySpinSpan) {
                    while (TSimClock::now() < *due) {
                    }
                    continue;
                }
                left -= ReplySpinSpan;
            }
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            timeout.tv_sec = static_cast<time_t>(seconds.count());
            timeout.tv_nsec = static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
            wait = &timeout;
        }
        FRecord.Flush();

        pollfd watched[2] = {{FSignals, POLLIN, 0}, {FLine->Descriptor(), POLLIN, 0}};
        const nfds_t count = FLine->IsOpen() ? 2 : 1;
        if (ppoll(watched, count, wait, nullptr) < 0 && errno != EINTR) {
            std::fprintf(stderr, "quorvel-hcsim: ppoll: %s\n", std::strerror(errno));
            break;
        }
        if ((watched[0].revents & POLLIN) && !HandleSignals())
            break;
        if (count == 2 && (watched[1].revents & POLLIN))
            ReadLine(TSimClock::now());
        // A hung-up device stays "ready" for ever: it is let go of at once.
        if (count == 2 && (watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
            HungUp(TSimClock::now());
    }
    return Finish() ? 0 : 1;
}

bool TSimLoop::Appear(std::string& error)
{
    if (!Connect(error))
        return false;
    FHC.PowerOn();
    return true;
}

// The cable was pulled, not the HC's power: it keeps its place in a command (a chunk
// half received stays half received), and the device is opened again once it is back.
void TSimLoop::HungUp(TSimTime now)
{
    Log("hangup");
    DropLine(now);
    ++FTotals.hangups;
    FReopen = AfterMs(now, ReopenMs);
}

// Whatever was on its way either side of the line is lost with it.
void TSimLoop::DropLine(TSimTime now)
{
    FLine->Close();
    FIn.clear();
    FOut.clear();
    FHCReady = now;
}

bool TSimLoop::Connect(std::string& error)
{
    if (!FLine->Open(FLinePath, error))
        return false;
    FReopen.reset();
    FToHC.Reset();
    FFromHC.Reset();
    Log("ready " + FLinePath);
    std::printf("ready %s\n", FLinePath.c_str());
    std::fflush(stdout);
    return true;
}

void TSimLoop::Vanish(TSimTime now)
{
    Log("vanish");
    DropLine(now);
    FReopen.reset();
    ++FTotals.vanishes;
    if (FOptions.reappearMs >= 0)
        FReappear = AfterMs(now, FOptions.reappearMs);
}

void TSimLoop::ReadLine(TSimTime now)
{
    TLineEnd::TPacket packet;
    if (!FLine->Read(packet))
        return;
    if (packet.flushRead) {
        ++FTotals.opens;
        Log("open");
        return;
    }
    if (packet.data.empty())
        return;
    FTotals.bytesToHC += packet.data.size();

    // A real HC at another rate or with a line that edits bytes would see garbage:
    // the bytes are kept in the record and go no further.
    const auto line = FLine->Line();
    if (line.baud != FOptions.baud || !line.notRaw.empty()) {
        if (line.notRaw != FLastNotRaw && !line.notRaw.empty())
            Log("mode " + line.notRaw);
        FLastNotRaw = line.notRaw;
        FTotals.ignoredBytes += packet.data.size();
        Log("ignored " + HexBytes(packet.data.data(), packet.data.size()));
        return;
    }
    FLastNotRaw.clear();
    for (uint8_t byte : packet.data)
        FIn.push_back({byte, FToHC.Next(now)});
}

void TSimLoop::HandleArrivedBytes(TSimTime now)
{
    while (!FIn.empty() && FIn.front().arrives <= now && FHCReady <= now) {
        // The HC's own time line: it took the byte when both it and the byte were there.
        const TSimTime taken = std::max(FIn.front().arrives, FHCReady);
        const uint8_t byte = FIn.front().byte;
        FIn.pop_front();

        TReaction reaction;
        if (!FHC.Receive(byte, reaction))
            continue;
        if (reaction.vanish) {
            Vanish(now);
            return;
        }
        FHCReady = AfterMs(taken, reaction.deviceMs + reaction.lateMs);
        if (reaction.reply.empty())
            continue;
        const TSimTime released = AfterMs(FHCReady, FOptions.latencyMs);
        FTotals.latencyMs += static_cast<uint64_t>(FOptions.latencyMs);
        for (size_t i = 0; i < reaction.reply.size(); ++i)
            FOut.push_back({reaction.reply[i], FFromHC.Next(released),
                            i == 0 ? reaction.reply.size() : 0});
    }
}

void TSimLoop::WriteDueReplies(TSimTime now)
{
    uint8_t batch[512];
    while (!FOut.empty() && FOut.front().due <= now) {
        size_t count = 0;
        while (count < sizeof batch && count < FOut.size() && FOut[count].due <= now) {
            if (const size_t length = FOut[count].replyLength) {
                uint8_t reply[16];
                const size_t shown = std::min({length, sizeof reply, FOut.size() - count});
                for (size_t i = 0; i < shown; ++i)
                    reply[i] = FOut[count + i].byte;
                Log("reply " + HexBytes(reply, shown));
            }
            batch[count] = FOut[count].byte;
            ++count;
        }
        const size_t written = FLine->Write(batch, count);
        FTotals.bytesFromHC += written;
        if (written < count)
            Log("dropped " + HexBytes(batch + written, count - written));
        FOut.erase(FOut.begin(), FOut.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

std::optional<TSimTime> TSimLoop::NextDue() const
{
    std::optional<TSimTime> next = FReappear;
    if (FReopen && (!next || *FReopen < *next))
        next = FReopen;
    auto consider = [&next](TSimTime at) {
        if (!next || at < *next)
            next = at;
    };
    if (!FIn.empty())
        consider(std::max(FIn.front().arrives, FHCReady));
    if (!FOut.empty())
        consider(FOut.front().due);
    return next;
}

bool TSimLoop::HandleSignals()
{
    signalfd_siginfo info {};
    bool keepGoing = true;
    while (read(FSignals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo != SIGUSR1) {
            keepGoing = false;
            continue;
        }
        std::string error;
        if (!FOptions.dumpPath.empty() && FFlash.Dump(FOptions.dumpPath, error))
            Log("dump " + FOptions.dumpPath);
        else if (!error.empty())
            std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        FRecord.Flush();
        break; // one dump per wake; a second signal is read on the next round
    }
    return keepGoing;
}

bool TSimLoop::Finish()
{
    Log("exit");
    bool ok = true;
    std::string error;
    if (!FOptions.dumpPath.empty() && !FFlash.Dump(FOptions.dumpPath, error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        ok = false;
    }
    const TSummaryFacts facts{FTotals, FHC.Counters(), FOptions.lineRate, FOptions.baud};
    if (!WriteSummary(FOptions.summaryPath, facts, error)) {
        std::fprintf(stderr, "quorvel-hcsim: %s\n", error.c_str());
        ok = false;
    }
    FRecord.Flush();
    FLine->Close();
    return ok;
}
