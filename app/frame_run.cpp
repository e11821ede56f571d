// The frame's side of the background analysis run: "&Calcurate SSFT" starts
// a MyWorkerThread (app/worker_thread.cpp) that computes the spectrogram rows
// of every block of the analysed span, a modal progress dialog shows how far
// it got and lets the user cancel, and the end event turns the rows into
// decibels and draws them.
#include "app/frame.h"

#include <chrono>
#include <new>

#include "analysis/ssft.h"
#include "app/worker_thread.h"
#include "canvas/canvas_panel.h"
#include "messages/log_message.h"
#include "messages/messages.h"

namespace {

// How long the frame waits for a worker to finish when it is destroyed.
// One block takes milliseconds; the bound only guards against a hang.
constexpr int kCloseWaitMs = 30000;
constexpr unsigned long kClosePollMs = 5;

// Lets go of the progress dialog. It is destroyed at once unless an Update
// of it is still running further up the stack (progress events are handled
// inside Update, which yields, and inside the modal showing that Update
// starts when the bar reaches its maximum); then the dialog is only hidden
// or its modal showing ended, and OnSsftProgress destroys it once that
// Update has returned.
void ReleaseProgressDialog(wxProgressDialog*& slot, int updateDepth)
{
    wxProgressDialog* dialog = slot;
    if (!dialog)
        return;
    slot = nullptr;
    if (updateDepth == 0) {
        dialog->Destroy();
        return;
    }
    if (dialog->IsModal())
        dialog->EndModal(wxID_CANCEL);
    else
        dialog->Hide();
}

}  // namespace

void MyFrame::OnCalcSsft(wxCommandEvent& WXUNUSED(event))
{
    // One run at a time: a second worker would write the same buffers.
    if (m_runActive || m_workerBusy.load() || m_runClosing)
        return;

    RefreshAllCanvases();
    Refresh(true);
    Update();
    logMessage(msg::kRunStarted);

    MyWorkerThread* thread = new (std::nothrow) MyWorkerThread(this);
    if (!thread || thread->Create() != wxTHREAD_NO_ERROR) {
        logError(msg::kThreadNotCreated);
        delete thread;
        return;
    }

    ReleaseProgressDialog(m_progressDlg, m_progressUpdateDepth);
    m_progressDlg = new wxProgressDialog(
        wxT("Status dialog"), wxT("Wait until the calculation terminates or press [Cancel]"), 100,
        this,
        wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME |
            wxPD_REMAINING_TIME);

    // The worker has not started yet: no lock needed.
    m_stopRequested = false;
    m_runActive = true;
    m_workerBusy.store(true);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        // The thread never ran and will post nothing: without this the
        // modal dialog would stay open for good.
        m_workerBusy.store(false);
        m_runActive = false;
        ReleaseProgressDialog(m_progressDlg, m_progressUpdateDepth);
        logError(msg::kThreadNotCreated);
    }
}

void MyFrame::OnSsftProgress(wxCommandEvent& event)
{
    const int value = event.GetInt();
    if (m_progressObserver)
        m_progressObserver(value);

    if (value != MyWorkerThread::kEndOfRun) {
        wxProgressDialog* dialog = m_progressDlg;
        // Update yields, so this handler can run again inside it: only the
        // outermost call updates the dialog; the next event shows the
        // progress anyway.
        if (!dialog || m_progressUpdateDepth > 0)
            return;
        ++m_progressUpdateDepth;
        const bool goOn = dialog->Update(value, wxEmptyString);
        --m_progressUpdateDepth;
        if (!goOn) {
            // Cancel was pressed: the worker stops after its current block.
            wxCriticalSectionLocker lock(m_stopLock);
            m_stopRequested = true;
        }
        // The end of the run was handled while Update ran and let go of the
        // dialog: it can be destroyed now that Update has returned.
        if (m_progressDlg != dialog)
            dialog->Destroy();
        return;
    }

    ReleaseProgressDialog(m_progressDlg, m_progressUpdateDepth);
    m_runActive = false;

    if (m_stopRequested) {
        logMessage(msg::kRunStopped);
        return;
    }

    wxWakeUpIdle();
    // Without a sound, or with an empty work memory, the worker computed
    // nothing: there are no rows to convert and nothing to draw.
    const bool haveRows = HasAnalysableSound() && m_workPara->m_repeatTimes >= 1 &&
                          m_workPara->m_ssftSize / 2 >= 1 && m_workPara->m_ssftDbRows &&
                          m_workPara->m_rawPowerDbRows && m_workPara->m_powerDbRows;
    if (haveRows) {
        CWavPara& w = *m_wavePara;
        CWorkMemory& k = *m_workPara;
        // The progress dialog was modal: the span is still the one analysed.
        m_runFilePos = static_cast<long long>(w.m_loadStart) + w.m_execOffset;
        convertRunSpectrograms(k);
        // The rows of another levels mode belong to the run before.
        m_levelRowsValid = false;
        DrawRunSpectrograms();
    }
    UpdateCaptions();
    Refresh(true);
    Update();
    logMessage(msg::kRunFinished);
}

bool MyFrame::IsStopRequested()
{
    wxCriticalSectionLocker lock(m_stopLock);
    return m_stopRequested;
}

void MyFrame::FinishRunBeforeClose()
{
    {
        wxCriticalSectionLocker lock(m_stopLock);
        m_runClosing = true;
        if (m_workerBusy.load())
            m_stopRequested = true;
    }
    // The worker notices the request after its current block, skips its
    // closing pause and posts nothing more.
    const auto start = std::chrono::steady_clock::now();
    while (m_workerBusy.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kCloseWaitMs))
        wxMilliSleep(kClosePollMs);
    if (m_workerBusy.load(std::memory_order_acquire)) {
        // Still running: keep the sound and the work memory alive (leaked)
        // rather than free them under the worker.
        m_wavePara = nullptr;
        m_workPara = nullptr;
    }
    ReleaseProgressDialog(m_progressDlg, m_progressUpdateDepth);
    m_runActive = false;
}
