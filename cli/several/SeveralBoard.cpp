/*
 * Keeps one row of state per hand control and shows the rows on m_out, either as a block redrawn
 * in place with escape codes or as separate lines. The public calls that change a row take
 * m_mutex, update it, then go on to draw or plainLine, which expect the lock to be held already.
 * Phase and ending changes show at once; progress is held back by time on a terminal and by
 * percentage step elsewhere. Once finish has run, nothing more is written.
 */
#include "several/SeveralBoard.h"
#include "report/ProgressLine.h"
#include "report/ShownText.h"

using namespace quorvel;

namespace {
// Redrawing for every chunk of every hand control would cost more than it shows.
constexpr double RedrawSecs = 0.1;

// Text already wider than the column is left whole, so a long port name pushes the rest of its row
// to the right.
std::string padded(std::string text, size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}
} // namespace

SeveralBoard::SeveralBoard(const std::vector<std::string>& ports, bool terminal, std::FILE* out)
    : m_lastStep(ports.size(), -1), m_terminal(terminal), m_out(out)
{
    for (const std::string& port : ports)
        m_rows.push_back({shownText(port)});
    std::lock_guard<std::mutex> lock(m_mutex);
    draw(true);
}

const char* SeveralBoard::phaseWord(const Row& row)
{
    // The ending outranks the phase: a row that failed while programming reads "failed", though
    // its phase is still Program.
    if (row.ending == Ending::Failed)
        return "failed";
    if (row.ending == Ending::Stopped)
        return "stopped";
    switch (row.phase) {
    case UpdatePhase::None:
        return "link";
    case UpdatePhase::Opening:
        return "boot";
    case UpdatePhase::ProgramErase:
        return "erase";
    case UpdatePhase::Program:
        return "program";
    case UpdatePhase::DatabaseErase:
        return "erase db";
    case UpdatePhase::Database:
        return "database";
    case UpdatePhase::Closing:
        return "boot"; // the closing word goes into segment 0 too
    case UpdatePhase::Done:
        return "done";
    }
    return "link";
}

std::string SeveralBoard::rowText(const Row& row)
{
    std::string text = padded(row.port, 10) + " " + padded(phaseWord(row), 9);
    if (row.percent >= 0) {
        const std::string percent = std::to_string(row.percent);
        text += std::string(percent.size() < 3 ? 3 - percent.size() : 0, ' ') + percent + " %";
        if (row.secondsLeft >= 0)
            text += "  " + ProgressLine::timeText(row.secondsLeft) + " left";
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

void SeveralBoard::setPhase(size_t hc, UpdatePhase phase)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // at() throws for an index outside the rows, so the unchecked m_lastStep[hc], of the same
    // size, is reached only with a valid one.
    Row& row = m_rows.at(hc);
    // Without this, a repeated phase would wipe the percentage already shown. A row that had ended
    // still goes through and counts as running again.
    if (row.ending == Ending::Running && row.phase == phase)
        return;
    row.phase = phase;
    row.ending = Ending::Running;
    // A new region counts from its own start.
    if (phase == UpdatePhase::Done) {
        row.percent = 100;
    } else {
        row.percent = -1;
        m_lastStep[hc] = -1;
    }
    shown(hc);
}

void SeveralBoard::setEnded(size_t hc, Ending ending)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Row& row = m_rows.at(hc);
    if (row.ending == ending)
        return;
    row.ending = ending;
    shown(hc);
}

void SeveralBoard::shown(size_t hc)
{
    m_rows[hc].secondsLeft = -1;
    if (m_terminal)
        draw(true);
    else
        plainLine(hc);
}

void SeveralBoard::setProgress(size_t hc, int percent, double secondsLeft)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Row& row = m_rows.at(hc);
    // Comparing the finished text rather than the numbers also drops changes too small for the row
    // to show.
    const std::string before = rowText(row);
    row.percent = percent;
    row.secondsLeft = secondsLeft;
    if (rowText(row) == before)
        return; // the same row drawn again shows nothing new
    if (m_terminal) {
        draw(false);
        return;
    }
    const int step = percent / PlainStepPercent;
    // With steps of 10, 43 and 47 both give step 4, so only the first prints; 50 gives 5 and
    // prints again. The starting -1 lets a region's first report through, even at 0.
    if (step != m_lastStep[hc]) {
        m_lastStep[hc] = step;
        plainLine(hc);
    }
}

void SeveralBoard::finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_terminal)
        draw(true);
    // Set only after the last drawing, because draw returns at once when it is true.
    m_finished = true;
    std::fflush(m_out);
}

void SeveralBoard::plainLine(size_t hc)
{
    if (m_finished)
        return;
    std::fprintf(m_out, "%s\n", rowText(m_rows[hc]).c_str());
    std::fflush(m_out);
}

void SeveralBoard::draw(bool now)
{
    if (!m_terminal || m_finished)
        return;
    const auto at = Clock::now();
    // A drawing skipped here loses nothing: the rows keep their new values and the next one shows
    // them all.
    if (!now && m_drawn && std::chrono::duration<double>(at - m_lastDraw).count() < RedrawSecs)
        return;
    m_lastDraw = at;
    std::string text;
    // Back up over the rows drawn before, to the first one's start.
    if (m_drawn && !m_rows.empty())
        text.append("\x1b[").append(std::to_string(m_rows.size())).append("A");
    for (const Row& row : m_rows)
        text.append("\r").append(rowText(row)).append("\x1b[K\n"); // the rest of a longer line before blanked
    std::fputs(text.c_str(), m_out);
    std::fflush(m_out);
    m_drawn = true;
}
