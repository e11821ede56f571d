// Benchmark of one navigation step, end to end, on the real main frame: the
// span copied from the loaded stretch, the single-block analysis, the
// changed panels redrawn (MyFrame::StepExecOffset). Needs an X display:
//   xvfb-run -a ./nav_bench --benchmark_repetitions=3
//
// The sound is a generated 250000-sample mono file (sinusoids plus noise).
// The step alternates between +1 and -1 so that the span never reaches the
// end of the stretch. BM_NavStep/32768 first confirms a parameter block
// with [SsftSize]=32768 (the span then holds 32768 + 64*99 samples).
#include <benchmark/benchmark.h>
#include <wx/wx.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "signal/wav_para.h"
#include "signal/work_memory.h"
#include "tests/wav_fixture.h"

namespace {

MyFrame* g_frame = nullptr;
std::string g_path;

std::string WriteSound()
{
    const int count = 250000;
    std::vector<std::int16_t> s(static_cast<std::size_t>(count));
    std::uint32_t x = 99u;
    for (int t = 0; t < count; ++t) {
        x = x * 1664525u + 1013904223u;
        const double noise = (x >> 8) / 8388608.0 - 1.0;
        const double v = 6000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * t / 44100.0)
            + 2000.0 * std::sin(2.0 * 3.14159265358979 * 1234.5 * t / 44100.0)
            + 300.0 * noise;
        s[static_cast<std::size_t>(t)] = static_cast<std::int16_t>(std::lround(v));
    }
    char templ[] = "/tmp/quorvel-nav-bench-XXXXXX";
    const int fd = mkstemp(templ);
    if (fd >= 0)
        close(fd);
    const std::string path = std::string(templ) + ".wav";
    std::remove(templ);
    testwav::writeFile(path, testwav::makeWav(s, 44100, 1));
    return path;
}

// Loads the sound with the load defaults, then sets the block size.
bool Prepare(int ssftSize)
{
    if (!g_frame->LoadSoundFile(wxString::FromUTF8(g_path.c_str())))
        return false;
    if (ssftSize != g_frame->m_workPara->m_ssftSize) {
        wxString text = g_frame->m_text->GetValue();
        const wxString from = wxString::Format(wxT("[SsftSize]=%d"), g_frame->m_workPara->m_ssftSize);
        const wxString to = wxString::Format(wxT("[SsftSize]=%d"), ssftSize);
        if (text.Replace(from, to) != 1)
            return false;
        g_frame->m_text->SetValue(text);
        wxCommandEvent ev(wxEVT_BUTTON);
        g_frame->OnConfirmParameter(ev);
    }
    wxTheApp->ProcessPendingEvents();
    return g_frame->m_workPara->m_ssftSize == ssftSize;
}

void BM_NavStep(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    if (!Prepare(N)) {
        state.SkipWithError("could not load the sound with this block size");
        return;
    }
    int delta = 1;
    for (auto _ : state) {
        g_frame->StepExecOffset(delta);
        delta = -delta;
    }
    // Leave the log list box and the event queue as they were left by the
    // steps (not timed).
    wxTheApp->ProcessPendingEvents();
}

BENCHMARK(BM_NavStep)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new MyApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the wx application (is DISPLAY set?)\n");
        return 2;
    }
    if (!wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "MyApp::OnInit failed\n");
        wxEntryCleanup();
        return 2;
    }
    wxTheApp->ProcessPendingEvents();
    g_frame = dynamic_cast<MyFrame*>(wxTheApp->GetTopWindow());
    g_path = WriteSound();
    int rc = 0;
    if (!g_frame) {
        std::fprintf(stderr, "no main frame\n");
        rc = 2;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    std::remove(g_path.c_str());
    if (wxWindow* top = wxTheApp->GetTopWindow())
        top->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
