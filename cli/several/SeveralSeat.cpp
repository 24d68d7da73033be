/*
 * Passes one update's reports on to a quiet reporter, then turns those that matter to the display
 * into changes of one board row. An erase report decides which region the progress after it is
 * shown under, so it has to come before that progress.
 */
#include "several/SeveralSeat.h"
#include "report/ProgressLine.h"

using namespace quorvel;

SeveralSeat::SeveralSeat(SeveralBoard& board, size_t row, const std::string& imagePath)
    : m_reporter(imagePath, true), m_board(board), m_row(row)
{
}

void SeveralSeat::statusChanged(const Status& status)
{
    m_reporter.statusChanged(status);
    switch (status.kind) {
    case StatusKind::Erasing: {
        const bool database = status.phase == UpdatePhase::DatabaseErase;
        // What the progress after the erase writes.
        m_writing = database ? UpdatePhase::Database : UpdatePhase::Program;
        m_board.setPhase(m_row, database ? UpdatePhase::DatabaseErase : UpdatePhase::ProgramErase);
        break;
    }
    case StatusKind::Progress: {
        // Without a total there is no percentage or time left to work out, so the row stays as it
        // is.
        if (status.totalBytes <= 0)
            break;
        const auto now = Clock::now();
        // Capped at the total, so the bytes left below can't go negative.
        const int64_t sent = std::min<int64_t>(status.bytesSent, status.totalBytes);
        double left = -1;
        if (m_firstReportBytes < 0) {
            m_firstReport = now;
            m_firstReportBytes = sent;
        } else if (const double secs = std::chrono::duration<double>(now - m_firstReport).count(); secs > 0.5) {
            // Bytes sent before the first report don't count: 10,000 of 100,000 at first and
            // 30,000 two seconds later give 10,000 a second, so 7 seconds left. Until half a
            // second has passed, or with no bytes gained, `left` stays -1.
            const double rate = static_cast<double>(sent - m_firstReportBytes) / secs;
            if (rate > 0)
                left = static_cast<double>(status.totalBytes - sent) / rate;
        }
        m_board.setPhase(m_row, m_writing);
        m_board.setProgress(m_row, ProgressLine::percentOf(sent, status.totalBytes), left);
        break;
    }
    case StatusKind::Done:
        m_board.setPhase(m_row, UpdatePhase::Done);
        break;
    default:
        break;
    }
}

void SeveralSeat::linked(const std::string& portName, const HCIdentity& identity)
{
    m_reporter.linked(portName, identity);
}

void SeveralSeat::updateBegins(const UpdatePlan& plan)
{
    m_reporter.updateBegins(plan);
    // A plan that doesn't run leaves the row's phase untouched.
    if (plan.runs())
        m_board.setPhase(m_row, UpdatePhase::Opening);
}

void SeveralSeat::errorOccurred(const ErrorReport& error)
{
    m_reporter.errorOccurred(error);
    m_board.setEnded(m_row, error.cause.reason == HCFailure::Cancelled ? SeveralBoard::Ending::Stopped
                                                                       : SeveralBoard::Ending::Failed);
}
