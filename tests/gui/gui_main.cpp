// GoogleTest main for the GUI tests: starts the real application (MyApp and
// its main frame) on the X display, runs every test, then cleans up.
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/wx.h>

#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "tests/gui/gui_support.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new MyApp);
    // wx must not see gtest's flags; gtest has already removed its own.
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "cannot start the wx application (is DISPLAY set?)\n");
        return 2;
    }
    if (!wxTheApp->CallOnInit()) {
        fprintf(stderr, "MyApp::OnInit failed\n");
        wxEntryCleanup();
        return 2;
    }
    int rc = 0;
    {
        // An active event loop for the whole run, as in the program: modal
        // dialogs (the progress dialog of a run) otherwise make and delete a
        // temporary loop of their own while a Yield still runs inside it.
        wxGUIEventLoop loop;
        wxEventLoopActivator activate(&loop);
        wxTheApp->ProcessPendingEvents();
        rc = RUN_ALL_TESTS();
    }
    if (wxWindow* top = wxTheApp->GetTopWindow())
        top->Destroy();
    wxTheApp->ProcessPendingEvents();
    // Destroy() defers the deletion to idle time: run idle processing once.
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
    wxEntryCleanup();
    // The files the tests wrote go with the run.
    std::error_code ignored;
    std::filesystem::remove_all(gui::tempDir(), ignored);
    return rc;
}
