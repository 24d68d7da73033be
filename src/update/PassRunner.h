// The passes of an update: one erase pass, or one block written into one segment.
// Each opens the port, and closes it after the 100 ms pause however it ends. The
// progress counts every byte of every block as it is done, a blank chunk too.
#pragma once
#include "protocol/HCProtocol.h"
#include "update/UpdateObserver.h"
#include "plan/UpdatePlan.h"

#include <cstdint>

namespace quorvel {

class PassRunner {
public:
    PassRunner(HCProtocol& protocol, UpdateObserver& observer, AckWatch watch);

    // The progress starts over at 0 of `totalBytes`.
    void startProgress(int32_t totalBytes);
    int32_t bytesSent() const { return m_bytesSent; }
    // The chunks programmed (and acknowledged with the right sum) since the start of
    // the progress, and their bytes.
    int32_t chunksProgrammed() const { return m_chunksProgrammed; }
    int64_t bytesProgrammed() const { return m_bytesProgrammed; }

    // Every full segment's 64 KB sector, then the top segment's four small ones.
    CommandResult erase(const ErasePass& pass);
    // `length` bytes from `data` to `offset` of `segment`, in chunks of at most 128
    // bytes (the offset wraps inside the segment); an odd length gets an erased byte
    // appended, as the HC programs 16-bit words. A chunk that is all 0xFF is not sent:
    // the erased flash holds it already. Reports progress after every chunk.
    CommandResult writeBlock(uint8_t segment, uint16_t offset, const uint8_t* data, int32_t length);

private:
    HCProtocol& m_protocol;
    UpdateObserver& m_observer;
    AckWatch m_watch;
    int32_t m_bytesSent = 0;
    int32_t m_totalBytes = 0;
    int32_t m_chunksProgrammed = 0;
    int64_t m_bytesProgrammed = 0;
};

} // namespace quorvel
