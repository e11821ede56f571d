// MyWorkerThread: the background analysis run over all blocks of the
// analysed span. A detached thread (it deletes itself when Entry returns);
// it reads the sound, fills the spectrogram rows of the work memory and
// talks to the frame only through ID_SSFT_PROGRESS events. Code in
// app/worker_thread.cpp; the frame's handlers of a run in app/frame_run.cpp.
#pragma once

#include <wx/thread.h>

class MyFrame;
class CWavPara;
class CWorkMemory;

class MyWorkerThread : public wxThread {
public:
    // frame must hold a sound object and a work memory (possibly empty).
    explicit MyWorkerThread(MyFrame* frame);

    // Payload of the event that ends a run, completed or stopped; always the
    // last event of a run.
    static constexpr int kEndOfRun = -1;

    // The run: one progress event before each block, then, after a short
    // pause that lets the dialog show where the run ended, kEndOfRun.
    ExitCode Entry() override;

    // Progress payload posted before block b of a run of repeatTimes blocks:
    // 100*b/(repeatTimes-1) with integer division, computed in 64 bits; 100
    // when the run has a single block.
    static int ProgressPercent(int block, int repeatTimes);

private:
    // Posts a progress event to the frame unless the frame is closing.
    void PostProgress(int value);
    bool FrameClosing();

    MyFrame* m_frame;
    CWavPara* m_wavePara;
    CWorkMemory* m_workPara;
    // Decided on the GUI thread at construction: a sound is loaded, the work
    // memory holds its buffers and there is at least one block. Without it
    // the run computes nothing and posts only the end event.
    bool m_canAnalyse;
};
