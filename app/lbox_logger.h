// LboxLogger: the log target that appends every message as one line
// "HH:MM:SS: text" to the log list box and scrolls to it. Errors carry the
// "Error: " prefix, warnings "Warning: "; trace messages go to the previous
// target, never to the list box.
#pragma once

#include <wx/listbox.h>
#include <wx/log.h>

class LboxLogger : public wxLog {
public:
    LboxLogger(wxListBox* listBox, wxLog* previousTarget);
    ~LboxLogger() override;

    // Stops writing to the list box (called when the frame is destroyed);
    // later messages go to the previous target.
    void DetachListBox() { m_listBox = nullptr; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
    void DoLogText(const wxString& msg) override;

private:
    wxListBox* m_listBox;
    wxLog* m_previousTarget;
};
