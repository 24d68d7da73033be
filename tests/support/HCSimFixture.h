// What the simulator's own tests share: a port folder, one simulator, and lines to it.
#pragma once
#include "SimHC.h"
#include "SimLine.h"
#include "TestPorts.h"

#include <gtest/gtest.h>

#include <memory>

class HCSimTest : public ::testing::Test {
protected:
    std::string Link() const { return ports.LinkFor(255); }

    std::unique_ptr<SimLine> Line(int32_t baud = 115200)
    {
        auto line = std::make_unique<SimLine>(Link(), baud);
        EXPECT_TRUE(line->IsOpen()) << Link();
        return line;
    }

    // A chunk in the selected segment: header, its "P" ack, the data; returns the status.
    Bytes Program(SimLine& line, uint16_t offset, const Bytes& data, size_t expect = 3,
                  int timeoutMs = 1000)
    {
        EXPECT_EQ(line.Exchange(Cmd::Header(static_cast<uint16_t>(data.size()), offset), 1),
                  Bytes{'P'});
        return line.Exchange(data, expect, timeoutMs);
    }

    std::vector<uint8_t> FlashNow()
    {
        EXPECT_TRUE(hc.DumpNow());
        return hc.Flash();
    }

    TestPorts ports;
    SimHC hc;
};

inline Bytes Filled(size_t count, uint8_t value) { return Bytes(count, value); }

inline bool AllBlank(const std::vector<uint8_t>& flash, uint32_t from, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (flash.at(from + i) != 0xFF)
            return false;
    return true;
}
