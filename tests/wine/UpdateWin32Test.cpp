// A whole update of a synthetic hardware-3 image through the Windows backend. What
// it left in the flash is checked by FlashDump once the simulator has written it.
#include "ComPort.h"
#include "Messages.h"
#include "TestWindow.h"
#include "WineTestOptions.h"
#include "f_Update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

TEST(UpdateWin32, WholeHardware3ImageWithItsDatabase)
{
    REQUIRE_OPTION(WineTestOptions().image);
    TTestWindow window;
    window.UsePort(WineTestOptions().port);
    window.SetText(TControl::ePGMFileName, WineTestOptions().image);
    ASSERT_TRUE(window.IsChecked(TControl::cbUpdateDB));
    TCOMPort port;
    TfUpdate core(window, port);

    core.btPGMLoadClick();

    for (const auto& error : window.errors)
        ADD_FAILURE() << "error box: " << error;
    EXPECT_EQ(core.LastOutcome(), TfUpdate::TOutcome::Done);
    EXPECT_EQ(window.Prompt(), Msg::Complete);
    EXPECT_EQ(window.colour, TPromptColour::Lime);
    EXPECT_FALSE(port.Enabled());
    EXPECT_TRUE(window.IsEnabled(TControl::btPGMLoad));
    EXPECT_TRUE(window.IsEnabled(TControl::ePGMFileName));

    // The progress reached the whole total, no more.
    double highest = -1;
    for (const auto& text : window.prompts)
        if (!text.empty() && text.back() == '%')
            highest = std::max(highest, std::atof(text.c_str()));
    EXPECT_DOUBLE_EQ(highest, 100.0);
}
