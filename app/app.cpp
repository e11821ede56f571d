#include "app/app.h"

#include <wx/cmdline.h>
#include <wx/display.h>
#include <wx/filename.h>

#include "app/command_line.h"
#include "app/frame.h"

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION must be defined by the build (the project's version)"
#endif

bool MyApp::OnInit()
{
    if (!wxApp::OnInit())
        return m_helpShown;  // after --help: no window, OnRun ends at once
    MyFrame* frame = new MyFrame(wxT("Quorvel ver. " QUORVEL_VERSION));
    frame->Show(true);
    // A screen smaller than the window's minimum (a 1366 x 768 laptop, a
    // 1024-pixel screen): the window takes the work area and scrolls. Done
    // once the frame is shown, so it is on the screen it is measured on.
    const int display = wxDisplay::GetFromWindow(frame);
    frame->FitToWorkArea(
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea());
    // After Show: the sizer layout has given every panel its size, which
    // ResetCanvas takes for the off-screen bitmaps.
    frame->ClearAllCanvases();
    if (!m_startFile.empty()) {
        // Loaded once the event loop runs, so the window is drawn first; a
        // file that cannot be read leaves the window open with the reason
        // in the log.
        const wxString path = m_startFile;
        frame->CallAfter([frame, path] { frame->LoadAudioFile(path); });
    }
    return true;
}

void MyApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    wxApp::OnInitCmdLine(parser);
    // The usage line shows the description as the parameter's name.
    parser.AddParam(wxT("FILE"), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
}

bool MyApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    if (!wxApp::OnCmdLineParsed(parser))
        return false;
    if (parser.GetParamCount() > 0) {
        // Absolute, so the log names the file wherever the program started.
        wxFileName name(parser.GetParam(0));
        name.MakeAbsolute();
        m_startFile = name.GetFullPath();
    }
    return true;
}

bool MyApp::OnCmdLineHelp(wxCmdLineParser& WXUNUSED(parser))
{
    // main() answers --help before the toolkit starts; this is the
    // toolkit's own way in (for example "-?"), with the same usage.
    printUsage(stdout);
    m_helpShown = true;
    return false;
}

int MyApp::OnRun()
{
    if (m_helpShown)
        return 0;
    return wxApp::OnRun();
}
