// Benchmarks of the main frame's reactions, end to end, on the real frame.
// Needs an X display:
//   xvfb-run -a ./nav_bench --benchmark_repetitions=5
//
// - BM_NavStep/N: one navigation step (MyFrame::StepExecOffset): the span
//   copied from the loaded stretch, the single-block analysis, the changed
//   panels redrawn.
// - BM_SliderTrack/N: the reaction to one thumb-track event of the slider
//   (the span panel redrawn straight from the stretch), through the frame's
//   scroll handler, which also repaints the window.
// - BM_ResizeRedraw/N: all six panels redrawn after the window's panels
//   changed size (MyFrame::RefreshAllCanvases after a new layout): the
//   spectra, the span, the stretch and the whole-channel waveform.
//
// - BM_NavStepTenMinutes/N: BM_NavStep on a ten-minute recording (26,460,000
//   samples): a step's cost must not grow with the length of the file.
//
// The sound is a generated 250000-sample mono file (sinusoids plus noise).
// The step alternates between +1 and -1 so that the span never reaches the
// end of the stretch. BM_NavStep/32768 first confirms a parameter block
// with [SsftSize]=32768 (the span then holds 32768 + 64*99 samples).
#include <benchmark/benchmark.h>
#include <wx/wx.h>

#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "signal/wav_para.h"
#include "signal/work_memory.h"
#include "tests/wav_fixture.h"

namespace {

MyFrame* g_frame = nullptr;
std::string g_path;
std::string g_longPath;

std::string WriteSound(int count)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(count));
    std::uint32_t x = 99u;
    for (int t = 0; t < count; ++t) {
        x = x * 1664525u + 1013904223u;
        const double noise = (x >> 8) / 8388608.0 - 1.0;
        const double v = 6000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * t / 44100.0) +
                         2000.0 * std::sin(2.0 * 3.14159265358979 * 1234.5 * t / 44100.0) +
                         300.0 * noise;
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
bool Prepare(int ssftSize, const std::string& path)
{
    if (!g_frame->LoadSoundFile(wxString::FromUTF8(path.c_str())))
        return false;
    if (ssftSize != g_frame->m_workPara->m_ssftSize) {
        wxString text = g_frame->m_text->GetValue();
        const wxString from =
            wxString::Format(wxT("[SsftSize]=%d"), g_frame->m_workPara->m_ssftSize);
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

// Prepare with the benchmark's argument as the block size; a failure skips
// the benchmark.
bool PrepareFor(benchmark::State& state, const std::string& path = g_path)
{
    if (Prepare(static_cast<int>(state.range(0)), path))
        return true;
    state.SkipWithError("could not load the sound with this block size");
    return false;
}

void TimeSteps(benchmark::State& state, const std::string& path)
{
    if (!PrepareFor(state, path))
        return;
    int delta = 1;
    for (auto _ : state) {
        g_frame->StepExecOffset(delta);
        delta = -delta;
    }
    // Leave the log list box and the event queue as they were left by the
    // steps (not timed).
    wxTheApp->ProcessPendingEvents();
}

void BM_NavStep(benchmark::State& state)
{
    TimeSteps(state, g_path);
}
BENCHMARK(BM_NavStep)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

void BM_NavStepTenMinutes(benchmark::State& state)
{
    if (g_longPath.empty())
        g_longPath = WriteSound(26460000);
    TimeSteps(state, g_longPath);
}
BENCHMARK(BM_NavStepTenMinutes)->Arg(4096)->Unit(benchmark::kMillisecond);

// The slider is moved by one position back and forth in the middle of its
// range; each move is handed to the scroll handler as a thumb-track event.
void BM_SliderTrack(benchmark::State& state)
{
    if (!PrepareFor(state))
        return;
    wxSlider* slider = g_frame->m_slider;
    const int middle = (slider->GetMin() + slider->GetMax()) / 2;
    int next = middle;
    g_frame->m_sliderSetByProgram = 0;
    for (auto _ : state) {
        next = next == middle ? middle + 1 : middle;
        slider->SetValue(next);
        wxScrollEvent ev(wxEVT_SCROLL_THUMBTRACK, ID_SLIDER, next, wxHORIZONTAL);
        g_frame->OnSliderScroll(ev);
    }
    wxTheApp->ProcessPendingEvents();
}

BENCHMARK(BM_SliderTrack)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

// The frame's drawing area alternates between two widths; each time the
// sizer lays the panels out anew and every panel is redrawn at its new size.
void BM_ResizeRedraw(benchmark::State& state)
{
    if (!PrepareFor(state))
        return;
    wxPanel* area = g_frame->m_panel;
    const wxSize base = area->GetSize();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        area->SetSize(base.GetWidth() + (wide ? 40 : 0), base.GetHeight());
        area->Layout();
        g_frame->RefreshAllCanvases();
    }
    area->SetSize(base);
    area->Layout();
    g_frame->RefreshAllCanvases();
    wxTheApp->ProcessPendingEvents();
}

BENCHMARK(BM_ResizeRedraw)->Arg(4096)->Arg(32768)->Unit(benchmark::kMillisecond);

}  // namespace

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
    g_path = WriteSound(250000);
    int rc = 0;
    if (!g_frame) {
        std::fprintf(stderr, "no main frame\n");
        rc = 2;
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    std::remove(g_path.c_str());
    if (!g_longPath.empty())
        std::remove(g_longPath.c_str());
    if (wxWindow* top = wxTheApp->GetTopWindow())
        top->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
