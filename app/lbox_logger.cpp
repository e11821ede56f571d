#include "app/lbox_logger.h"

LboxLogger::LboxLogger(wxListBox* listBox, wxLog* previousTarget)
    : m_listBox(listBox), m_previousTarget(previousTarget)
{
}

LboxLogger::~LboxLogger()
{
    // Put back the target that was active before us, unless something else
    // has been installed meanwhile.
    if (wxLog::GetActiveTarget() == this)
        wxLog::SetActiveTarget(m_previousTarget);
}

void LboxLogger::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    if (level == wxLOG_Trace) {
        if (m_previousTarget)
            m_previousTarget->LogRecord(level, msg, info);
        return;
    }
    if (!m_listBox) {
        if (m_previousTarget)
            m_previousTarget->LogRecord(level, msg, info);
        return;
    }
    // The base class adds the "Error: " / "Warning: " prefixes by level and
    // the time stamp, then hands the line to DoLogText.
    wxLog::DoLogRecord(level, msg, info);
}

void LboxLogger::DoLogText(const wxString& msg)
{
    if (!m_listBox)
        return;
    m_listBox->Append(msg);
    const unsigned count = m_listBox->GetCount();
    if (count > 0)
        m_listBox->SetFirstItem(static_cast<int>(count) - 1);
}
