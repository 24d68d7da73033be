// What the simulator's own tests share: a port folder, one simulator, and lines to it.
#pragma once
#include "SimHC.h"
#include "SimLine.h"
#include "TestPorts.h"

#include <gtest/gtest.h>

#include <memory>

class HCSimTest : public ::testing::Test {
protected:
    std::string link() const { return ports.linkFor(255); }

    std::unique_ptr<SimLine> openLine(int32_t baud = 115200)
    {
        auto line = std::make_unique<SimLine>(link(), baud);
        EXPECT_TRUE(line->isOpen()) << link();
        return line;
    }

    // A chunk in the selected segment: header, its "P" ack, the data; returns the status.
    Bytes program(SimLine& line, uint16_t offset, const Bytes& data, size_t expect = 3, int timeoutMs = 1000)
    {
        EXPECT_EQ(line.exchange(Cmd::header(static_cast<uint16_t>(data.size()), offset), 1), Bytes{'P'});
        return line.exchange(data, expect, timeoutMs);
    }

    std::vector<uint8_t> flashNow()
    {
        EXPECT_TRUE(hc.dumpNow());
        return hc.flash();
    }

    TestPorts ports;
    SimHC hc;
};

inline Bytes filled(size_t count, uint8_t value) { return Bytes(count, value); }

inline bool allBlank(const std::vector<uint8_t>& flash, uint32_t from, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (flash.at(from + i) != 0xFF)
            return false;
    return true;
}
