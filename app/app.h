// MyApp: creates and shows the main window, and opens the file named on the
// command line (`quorvel [FILE]`) once the window is up.
#pragma once

#include <wx/wx.h>

class wxCmdLineParser;

class MyApp : public wxApp {
public:
    bool OnInit() override;
    // The toolkit's own options (--help) and one optional file parameter.
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    // --help prints the usage and ends the program with status 0 (the
    // toolkit's default ends a help request like a failed start).
    bool OnCmdLineHelp(wxCmdLineParser& parser) override;
    int OnRun() override;

    // The file named on the command line, as an absolute path; empty when
    // none was given.
    const wxString& StartFile() const { return m_startFile; }

private:
    wxString m_startFile;
    bool m_helpShown = false;
};
