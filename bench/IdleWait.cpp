// quorvel-bench-wait: what a WaitResponse costs while the HC says nothing.
//
// A 5 s wait for a reply that never comes, on a pseudo-terminal nobody answers, with
// the smallest window the core can run with (it sleeps on the port as the command-line
// tool does). Then the same wait with one byte of a two-byte reply queued and the rest
// never coming: a tty stays readable while a byte is queued, so the wait has the port
// hold it and sleeps until more comes, napping longer each time nothing does.
// Prints "<case> <cpu seconds> <wall seconds> <returned>" per line.
#include "ComPort.h"
#include "QuietPty.h"
#include "f_Update.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

class TMinimalWindow : public TUpdateWindow {
public:
    void SetPrompt(const std::string&) override {}
    void SetPromptColour(TPromptColour) override {}
    void SetPoorPortVisible(bool) override {}
    bool IsChecked(TControl) const override { return false; }
    void SetChecked(TControl, bool) override {}
    std::string Text(TControl) const override { return {}; }
    void SetText(TControl, const std::string&) override {}
    bool IsEnabled(TControl) const override { return true; }
    void SetEnabled(TControl, bool) override {}
    void ShowError(const std::string&) override {}
    bool RunOpenDialog(std::string&) override { return false; }
    void ProcessMessages() override {}
    void WaitForEvents(TCOMPort* port, int milliseconds) override
    {
        if (port)
            port->WaitForInput(milliseconds);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
};

void Measure(const char* name, TfUpdate& core, int32_t count, float seconds)
{
    const double cpuBefore = ProcessCpuSecs();
    const auto wallBefore = std::chrono::steady_clock::now();
    const bool got = core.WaitResponse(count, seconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    std::printf("%s %.6f %.6f %s\n", name, ProcessCpuSecs() - cpuBefore, wall, got ? "true" : "false");
}

} // namespace

int main(int argc, char** argv)
{
    const float seconds = argc > 1 ? std::stof(argv[1]) : 5.0f;
    TQuietPty pty;
    std::string error;
    if (!pty.Open(error)) {
        std::fprintf(stderr, "quorvel-bench-wait: %s\n", error.c_str());
        return 1;
    }
    TCOMPort port;
    port.DeviceName = pty.SlavePath();
    port.BaudRate = 115200;
    if (!port.Open()) {
        std::fprintf(stderr, "quorvel-bench-wait: cannot open %s\n", pty.SlavePath().c_str());
        return 1;
    }
    TMinimalWindow window;
    TfUpdate core(window, port);

    Measure("idle", core, 1, seconds);
    const uint8_t first = 'E';
    pty.Send(&first, 1);
    Measure("partial", core, 2, seconds);
    std::fflush(stdout);
    return 0;
}
