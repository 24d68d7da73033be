// The one display of several updates: a row per hand control (its port, the phase, the
// percentage, the time left). On a terminal the rows are redrawn in place, the
// cursor taken back up over them; redirected, a row is written as a line of its own
// when its phase changes or its percentage passes another step. Every worker tells
// its own row; the board draws under its own lock, so rows never mix.
#pragma once
#include "link/Clock.h"
#include "update/UpdateObserver.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class SeveralBoard {
public:
    // How a row's update ended before it was done.
    enum class Ending { Running, Failed, Stopped };
    struct Row {
        std::string port;
        // How far its update got: None while it links, Done once "Update Complete.".
        quorvel::UpdatePhase phase = quorvel::UpdatePhase::None;
        Ending ending = Ending::Running; // failed or stopped: the phase is where
        int percent = -1;                // below 0: none yet
        double secondsLeft = -1;         // below 0: not known
    };

    // `terminal`: redraw in place on `out`.
    SeveralBoard(const std::vector<std::string>& ports, bool terminal, std::FILE* out = stderr);

    // The row's update reached `phase`: a region counts from its own start.
    void setPhase(size_t hc, quorvel::UpdatePhase phase);
    // It failed or was stopped where it stood: the percentage is kept.
    void setEnded(size_t hc, Ending ending);
    void setProgress(size_t hc, int percent, double secondsLeft);
    // The last drawing, every row as it ended; the cursor then stands below the rows.
    void finish();

    // "COM1       program    45 %  1:11 left"
    static std::string rowText(const Row& row);
    // The row's phase as shown: link, boot, erase, program, erase db, database, done,
    // failed, stopped.
    static const char* phaseWord(const Row& row);
    // A redirected row's steps.
    static constexpr int PlainStepPercent = 10;

private:
    void draw(bool now); // under the lock
    void plainLine(size_t hc);
    // A new phase or ending shown (under the lock).
    void shown(size_t hc);

    std::mutex m_mutex;
    std::vector<Row> m_rows;
    std::vector<int> m_lastStep;
    bool m_terminal;
    std::FILE* m_out;
    bool m_drawn = false;
    bool m_finished = false;
    quorvel::Clock::TimePoint m_lastDraw;
};
