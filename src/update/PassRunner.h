// The passes of an update: one erase pass, or one block written into one segment.
// Each opens the port, and closes it after the 100 ms pause however it ends. The
// progress counts every byte of every block as it is done, a blank chunk too.
#pragma once
#include "HCProtocol.h"
#include "UpdateObserver.h"
#include "UpdatePlan.h"

#include <cstdint>

class TPassRunner {
public:
    TPassRunner(THCProtocol& protocol, TUpdateObserver& observer, TAckWatch watch);

    // The progress starts over at 0 of `totalBytes`.
    void StartProgress(int32_t totalBytes);
    int32_t BytesSent() const { return FBytesSent; }
    // The chunks programmed (and acknowledged with the right sum) since the start of
    // the progress, and their bytes.
    int32_t ChunksProgrammed() const { return FChunksProgrammed; }
    int64_t BytesProgrammed() const { return FBytesProgrammed; }

    // Every full segment's 64 KB sector, then the top segment's four small ones.
    THCResult Erase(const TErasePass& pass);
    // `length` bytes from `data` to `offset` of `segment`, in chunks of at most 128
    // bytes (the offset wraps inside the segment); an odd length gets an erased byte
    // appended, as the HC programs 16-bit words. A chunk that is all 0xFF is not sent:
    // the erased flash holds it already. Reports progress after every chunk.
    THCResult WriteBlock(uint8_t segment, uint16_t offset, const uint8_t* data, int32_t length);

private:
    THCProtocol& FProtocol;
    TUpdateObserver& FObserver;
    TAckWatch FWatch;
    int32_t FBytesSent = 0;
    int32_t FTotalBytes = 0;
    int32_t FChunksProgrammed = 0;
    int64_t FBytesProgrammed = 0;
};
