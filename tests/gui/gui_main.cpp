// GoogleTest main for the GUI tests: starts the real application (MyApp and
// its main frame) on the X display, runs every test, then cleans up.
#include <gtest/gtest.h>

#include "tests/gui/gui_support.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // wx must not see gtest's flags; gtest has already removed its own.
    return gui::runApplicationTests(argc, argv);
}
