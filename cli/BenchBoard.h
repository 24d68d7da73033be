// The bench's one display: a row per hand control (its port, the phase, the
// percentage, the time left). On a terminal the rows are redrawn in place, the
// cursor taken back up over them; redirected, a row is written as a line of its own
// when its phase changes or its percentage passes another step. Every worker tells
// its own row; the board draws under its own lock, so rows never mix.
#pragma once
#include "link/Clock.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

class BenchBoard {
public:
    struct Row {
        std::string port;
        std::string phase = "link"; // link, boot, erase, program, database, done, failed
        int percent = -1;            // below 0: none yet
        double secondsLeft = -1;     // below 0: not known
    };

    // `terminal`: redraw in place on `out`.
    BenchBoard(const std::vector<std::string>& ports, bool terminal, std::FILE* out = stderr);

    void setPhase(size_t hc, const std::string& phase);
    void setProgress(size_t hc, int percent, double secondsLeft);
    // The last drawing, every row as it ended; the cursor then stands below the rows.
    void finish();

    // "COM1       program    45 %  1:11 left"
    static std::string rowText(const Row& row);
    // A redirected row's steps.
    static constexpr int PlainStepPercent = 10;

private:
    void draw(bool now); // under the lock
    void plainLine(size_t hc);

    std::mutex m_mutex;
    std::vector<Row> m_rows;
    std::vector<int> m_lastStep;
    bool m_terminal;
    std::FILE* m_out;
    bool m_drawn = false;
    bool m_finished = false;
    quorvel::Clock::TimePoint m_lastDraw;
};
