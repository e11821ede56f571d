#include <gtest/gtest.h>

#include "app/frame.h"
#include "tests/gui/gui_support.h"

TEST(FrameStartup, FrameExists)
{
    ASSERT_NE(gui::frame(), nullptr);
    EXPECT_EQ(gui::frame()->GetTitle(), wxT("Quorvel ver. 0.973"));
}
