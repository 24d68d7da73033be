// One of several hand controls as its update reports it: a quiet CliReporter keeps
// what the single update keeps (the last error and the line under it, the final
// text, the counts) for the summary and the JSON, and the board's row shows the
// phase, the percentage and the time left.
#pragma once
#include "several/SeveralBoard.h"
#include "report/CliReporter.h"

class SeveralSeat final : public quorvel::UpdateObserver {
public:
    SeveralSeat(SeveralBoard& board, size_t row, const std::string& imagePath);

    const CliReporter& reporter() const { return m_reporter; }

    void statusChanged(const quorvel::Status& status) override;
    void slowAdapterNoticeChanged(bool visible) override { m_reporter.slowAdapterNoticeChanged(visible); }
    void portTried(const std::string& portName) override { m_reporter.portTried(portName); }
    void linked(const std::string& portName, const quorvel::HCIdentity& identity) override;
    void linkFailed(bool autoDetected) override { m_reporter.linkFailed(autoDetected); }
    void updateBegins(const quorvel::UpdatePlan& plan) override;
    void errorOccurred(const quorvel::ErrorReport& error) override;

private:
    CliReporter m_reporter;
    SeveralBoard& m_board;
    size_t m_row;
    quorvel::UpdatePhase m_writing = quorvel::UpdatePhase::Opening; // the region the progress counts
    // The rate is measured from the first progress report on, as the single update's is.
    quorvel::Clock::TimePoint m_firstReport;
    int64_t m_firstReportBytes = -1;
};
