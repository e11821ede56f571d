// Redraw of the whole-channel waveform: ten minutes at 44100 Hz
// (26,460,000 samples) into a panel 700 pixels wide, the largest picture
// the main window draws. Needs an X display: run under xvfb-run.
#include <benchmark/benchmark.h>
#include <wx/wx.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "canvas/canvas_panel.h"

namespace {

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

const int kSamples = 26460000;
myCanvasPanel* g_panel = nullptr;

// A tone with a slow sweep, an envelope and a little noise: every column
// group holds a real spread of values.
const std::vector<short>& Channel()
{
    static const std::vector<short> samples = [] {
        std::vector<short> v(kSamples);
        std::uint32_t noise = 12345;
        for (int i = 0; i < kSamples; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double t = i / 44100.0;
            const double env = 0.5 + 0.5 * std::sin(t * 0.7);
            const double s = env * std::sin(2 * M_PI * (220.0 + 3.0 * t) * t) * 28000.0 +
                             static_cast<int>(noise >> 20) - 2048;
            v[i] = static_cast<short>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, s))));
        }
        return v;
    }();
    return samples;
}

// SetWaveform draws the whole picture every time: one pass over all the
// samples plus one line per pixel column.
void BM_SetWaveformWholeChannel(benchmark::State& state)
{
    const std::vector<short>& v = Channel();
    g_panel->SetSize(0, 0, 700, 80);
    for (auto _ : state) {
        g_panel->SetWaveform(v.data(), kSamples, 32767, -32768);
        benchmark::DoNotOptimize(g_panel->GetCanvasBitmap());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}
BENCHMARK(BM_SetWaveformWholeChannel)->Unit(benchmark::kMillisecond);

// RedrawWaveform after a size change: a new bitmap, the picture and the
// marker strip of the loaded stretch put back.
void BM_RedrawWaveformAfterResize(benchmark::State& state)
{
    const std::vector<short>& v = Channel();
    g_panel->SetSize(0, 0, 700, 80);
    g_panel->SetWaveform(v.data(), kSamples, 32767, -32768);
    g_panel->HighlightWaveRange(0, 100000);
    int width = 700;
    for (auto _ : state) {
        width = width == 700 ? 701 : 700;
        g_panel->SetSize(0, 0, width, 80);
        g_panel->RedrawWaveform();
        benchmark::DoNotOptimize(g_panel->GetCanvasBitmap());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSamples));
}
BENCHMARK(BM_RedrawWaveformAfterResize)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the wx application (is DISPLAY set?)\n");
        return 2;
    }
    wxTheApp->CallOnInit();
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, wxT("canvas bench"));
    g_panel = new myCanvasPanel(frame);
    Channel();  // build the data outside the timed runs

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    frame->Destroy();
    wxTheApp->ProcessIdle();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
