// MyWorkerThread: the background run itself. It computes the spectrogram
// rows block by block and reports to the frame only through progress
// events; the frame's side of a run (dialog, cancel, conversion, drawing)
// is in app/frame_run.cpp.
#include "app/worker_thread.h"

#include <cstdint>

#include "analysis/ssft.h"
#include "app/frame.h"

namespace {

// Pause between the last block and the end event. The progress event of
// the last block has already been posted, so the dialog is showing a full
// bar (or the cancel the user just pressed); the pause keeps that visible
// for a moment before the end event closes the dialog, instead of a dialog
// that flashes up and vanishes on a run of a few blocks. Skipped when the
// frame is closing: nobody sees the dialog then, and the frame is waiting
// for this thread to finish.
constexpr unsigned long kEndPauseMs = 200;

}  // namespace

MyWorkerThread::MyWorkerThread(MyFrame* frame)
    : wxThread(wxTHREAD_DETACHED),
      m_frame(frame),
      m_wavePara(frame->m_wavePara),
      m_workPara(frame->m_workPara),
      m_canAnalyse(frame->HasAnalysableSound() && frame->m_workPara->m_repeatTimes >= 1)
{
}

int MyWorkerThread::ProgressPercent(int block, int repeatTimes)
{
    if (repeatTimes <= 1)
        return 100;
    return static_cast<int>(static_cast<std::int64_t>(100) * block / (repeatTimes - 1));
}

bool MyWorkerThread::FrameClosing()
{
    wxCriticalSectionLocker lock(m_frame->m_stopLock);
    return m_frame->m_runClosing;
}

void MyWorkerThread::PostProgress(int value)
{
    wxCommandEvent event(wxEVT_MENU, ID_SSFT_PROGRESS);
    event.SetInt(value);
    // Checked and queued under the lock that FinishRunBeforeClose takes to
    // set m_runClosing: once it has, nothing more reaches the frame.
    wxCriticalSectionLocker lock(m_frame->m_stopLock);
    if (!m_frame->m_runClosing)
        wxQueueEvent(m_frame, event.Clone());
}

wxThread::ExitCode MyWorkerThread::Entry()
{
    if (m_canAnalyse && !m_frame->IsStopRequested()) {
        CWorkMemory& work = *m_workPara;
        const int repeatTimes = work.m_repeatTimes;
        for (int b = 0; b < repeatTimes && !TestDestroy(); ++b) {
            // The progress of a block is posted before it is computed.
            PostProgress(ProgressPercent(b, repeatTimes));
            analyseRunBlock(work, b, m_wavePara->m_noiseParameter);
            if (m_frame->m_runBlockHook)
                m_frame->m_runBlockHook(b);
            if (m_frame->IsStopRequested())
                break;
        }
    }
    if (!FrameClosing())
        Sleep(kEndPauseMs);
    PostProgress(kEndOfRun);
    // Last action: from here on nothing of the frame, the sound or the work
    // memory is touched, so the frame may release them.
    m_frame->m_workerBusy.store(false, std::memory_order_release);
    return 0;
}
