// The background analysis run.
#include "app/frame.h"

void MyFrame::OnCalcSsft(wxCommandEvent&) {}
void MyFrame::OnSsftProgress(wxCommandEvent&) {}
bool MyFrame::IsStopRequested()
{
    wxCriticalSectionLocker lock(m_stopLock);
    return m_stopRequested;
}
void MyFrame::FinishRunBeforeClose() {}
