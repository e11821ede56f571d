// "&Calcurate SSFT": the background run over every block of the analysed
// span. Progress events in order, the three spectrograms drawn from the
// converted rows at the end, cancel through the progress dialog, runs with
// nothing to analyse, and stopping a run when the frame goes away.
#include <gtest/gtest.h>
#include <wx/evtloop.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis/ssft.h"
#include "app/frame.h"
#include "app/frame_test_access.h"
#include "app/worker_thread.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

constexpr double kSentinel = 12345.0;

// A mono 44100 Hz sound of the given length: a rising tone, a steady one
// and a little deterministic noise, so every block has a different
// spectrum and no block is flat.
std::string SoundFile(int samples)
{
    const std::string path = gui::tempDir() + "/run_" + std::to_string(samples) + ".wav";
    std::vector<std::int16_t> s(static_cast<std::size_t>(samples));
    std::uint32_t seed = 12345u;
    double phase = 0.0;
    for (int i = 0; i < samples; ++i) {
        const double t = i / 44100.0;
        phase += 2.0 * M_PI * (300.0 + 4000.0 * i / samples) / 44100.0;
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 20) / 4096.0 - 0.5;
        const double v =
            6000.0 * std::sin(phase) + 3000.0 * std::sin(2.0 * M_PI * 1200.0 * t) + 200.0 * noise;
        s[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(v));
    }
    EXPECT_TRUE(testwav::writeFile(path, testwav::makeWav(s)));
    return path;
}

std::vector<std::string> Texts(std::initializer_list<const char*> items)
{
    return std::vector<std::string>(items.begin(), items.end());
}

struct PanelState {
    wxImage image;
    int plotKind;
};

class RunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program always runs the progress dialog under its main loop.
        // Without an active loop the dialog would make a temporary loop of
        // its own and delete it with itself, while the Yield that deletes
        // the dialog still runs in that loop.
        if (!wxEventLoopBase::GetActive()) {
            loop.reset(new wxGUIEventLoop);
            activator.reset(new wxEventLoopActivator(loop.get()));
        }
        f = gui::frame();
        ASSERT_NE(f, nullptr);
        ASSERT_FALSE(f->m_runActive);
        ASSERT_FALSE(f->m_workerBusy.load());
        MyFrameTestAccess::setProgressObserver(*f, [this](int v) {
            payloads.push_back(v);
            if (onProgress)
                onProgress(v);
        });
    }

    void TearDown() override
    {
        // Leave nothing running for the next test: the run has ended, the
        // worker is gone and the destroyed dialog has been deleted.
        EXPECT_TRUE(
            gui::pumpUntil([this] { return !f->m_runActive && !f->m_workerBusy.load(); }, 30000));
        MyFrameTestAccess::setProgressObserver(*f, nullptr);
        MyFrameTestAccess::setRunBlockHook(*f, nullptr);
        gui::pump(50);
        activator.reset();
        loop.reset();
    }

    // Holds the worker after it has computed block `block` until a stop is
    // requested (bounded, so a run that is never stopped still ends).
    void HoldWorkerAfterBlock(int block)
    {
        MyFrame* frame = f;
        MyFrameTestAccess::setRunBlockHook(*f, [frame, block](int b) {
            for (int waited = 0; b == block && !frame->IsStopRequested() && waited < 10000;
                 waited += 2)
                wxMilliSleep(2);
        });
    }

    // Loads a sound of the given length (at least the span of the load
    // defaults, 10432 samples) and checks that it is shown.
    void Load(int samples)
    {
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(SoundFile(samples).c_str())));
        ASSERT_TRUE(f->HasAnalysableSound());
    }

    // Sizes the work memory for a run of repeatTimes blocks of ssftSize
    // samples, interval apart, and copies the span at the current offset.
    void SizeRun(int ssftSize, int interval, int repeatTimes)
    {
        CWavPara& w = *f->m_wavePara;
        CWorkMemory& k = *f->m_workPara;
        ASSERT_EQ(k.Init(ssftSize, w.m_loadLength, 4, 1, 0, interval, repeatTimes), 0);
        ASSERT_LE(w.m_execOffset + k.m_excutionSize, w.m_loadLength);
        for (int i = 0; i < k.m_excutionSize; ++i)
            k.m_execWave[i] = w.m_loadData[w.m_execOffset + i];
        ASSERT_TRUE(f->HasAnalysableSound());
    }

    // Presses "&Calcurate SSFT" and handles events until the end event has
    // been handled.
    bool RunToEnd(int timeoutMs = 20000)
    {
        gui::clickButton(ID_CALC_SSFT);
        const bool ended = gui::pumpUntil(
            [this] { return !payloads.empty() && payloads.back() == -1 && !f->m_runActive; },
            timeoutMs);
        gui::pump(30);
        return ended;
    }

    std::vector<PanelState> SpectrumPanels() const
    {
        std::vector<PanelState> out;
        for (const myCanvasPanel* p :
             {f->m_canvasPanel, f->m_canvasPanelLeft, f->m_canvasPanelRigth})
            out.push_back({gui::panelImage(p), p->m_plotKind});
        return out;
    }

    void ExpectPanelsUnchanged(const std::vector<PanelState>& before) const
    {
        const std::vector<PanelState> after = SpectrumPanels();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "spectrum panel " << i);
            EXPECT_EQ(after[i].plotKind, before[i].plotKind);
            ASSERT_EQ(after[i].image.IsOk(), before[i].image.IsOk());
            if (!before[i].image.IsOk())
                continue;
            ASSERT_EQ(after[i].image.GetSize(), before[i].image.GetSize());
            const std::size_t bytes = static_cast<std::size_t>(before[i].image.GetWidth()) *
                                      before[i].image.GetHeight() * 3;
            EXPECT_EQ(std::memcmp(after[i].image.GetData(), before[i].image.GetData(), bytes), 0);
        }
    }

    // Presses the progress dialog's Cancel button.
    void PressCancel()
    {
        ASSERT_NE(f->m_progressDlg, nullptr);
        wxWindow* button = f->m_progressDlg->FindWindow(wxID_CANCEL);
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    static void Poison(CWorkMemory& k)
    {
        const std::int64_t n = k.RowValueCount();
        for (double* a : {k.m_powerRows.get(), k.m_ssftRows.get(), k.m_rawPowerRows.get(),
                          k.m_powerDbRows.get(), k.m_ssftDbRows.get(), k.m_rawPowerDbRows.get()})
            std::fill(a, a + n, kSentinel);
    }

    std::unique_ptr<wxEventLoopBase> loop;
    std::unique_ptr<wxEventLoopActivator> activator;
    MyFrame* f = nullptr;
    std::vector<int> payloads;
    std::function<void(int)> onProgress;
};

}  // namespace

TEST_F(RunTest, FiveBlocksPostProgressInOrderAndDrawTheThreeSpectrograms)
{
    Load(20000);
    SizeRun(512, 100, 5);
    CWorkMemory& k = *f->m_workPara;
    Poison(k);
    const std::size_t logFrom = gui::logCount();

    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(payloads, (std::vector<int>{0, 25, 50, 75, 100, -1}));
    EXPECT_EQ(gui::logTextsSince(logFrom), Texts({msg::kRunStarted, msg::kRunFinished}));
    EXPECT_EQ(f->m_progressDlg, nullptr);

    // The rows are those of every block, converted once: the same steps on
    // a copy of the span give the same dB spectrograms value for value.
    CWorkMemory want;
    ASSERT_EQ(want.Init(512, f->m_wavePara->m_loadLength, 4, 1, 0, 100, 5), 0);
    std::copy(k.m_execWave.get(), k.m_execWave.get() + k.m_excutionSize, want.m_execWave.get());
    for (int b = 0; b < 5; ++b)
        analyseRunBlock(want, b, f->m_wavePara->m_noiseParameter);
    convertRunSpectrograms(want);
    const std::int64_t n = k.RowValueCount();
    ASSERT_EQ(n, 5 * 256);
    for (std::int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(k.m_ssftDbRows[i], want.m_ssftDbRows[i]) << i;
        ASSERT_EQ(k.m_powerDbRows[i], want.m_powerDbRows[i]) << i;
        ASSERT_EQ(k.m_rawPowerDbRows[i], want.m_rawPowerDbRows[i]) << i;
    }

    // Each panel shows its own spectrogram: SSFT in the middle, the
    // unwindowed power on the left, the windowed power on the right.
    struct Expect {
        const myCanvasPanel* panel;
        const double* rows;
        const char* name;
    };
    const Expect views[] = {
        {f->m_canvasPanel, k.m_ssftDbRows.get(), "m_canvasPanel"},
        {f->m_canvasPanelLeft, k.m_rawPowerDbRows.get(), "m_canvasPanelLeft"},
        {f->m_canvasPanelRigth, k.m_powerDbRows.get(), "m_canvasPanelRigth"},
    };
    const CWavPara& w = *f->m_wavePara;
    for (const Expect& v : views) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(v.panel->m_plotKind, 2);
        EXPECT_EQ(v.panel->m_spectrogramData, v.rows);
        EXPECT_EQ(v.panel->m_frameCount, 5);
        EXPECT_EQ(v.panel->m_binCount, 256);
        EXPECT_EQ(v.panel->m_frameInterval, 100);
        EXPECT_EQ(v.panel->m_sampleFreq, w.m_sampleFreq);
        EXPECT_EQ(v.panel->m_rangeLow, w.m_freqLow);
        EXPECT_EQ(v.panel->m_rangeHigh, w.m_freqHigh);
        EXPECT_EQ(v.panel->m_levelBottom, w.m_dbLow);
        EXPECT_EQ(v.panel->m_levelTop, w.m_dbHigh);

        // A grey-level picture: inside the plot rectangle every pixel is
        // grey, and the spectrogram brings many different levels.
        const wxImage img = gui::panelImage(v.panel);
        ASSERT_TRUE(img.IsOk());
        ASSERT_GT(img.GetWidth(), 12);
        ASSERT_GT(img.GetHeight(), 12);
        std::set<int> levels;
        bool allGrey = true;
        for (int y = 7; y < img.GetHeight() - 6; ++y)
            for (int x = 7; x < img.GetWidth() - 7; ++x) {
                const int r = img.GetRed(x, y);
                allGrey = allGrey && r == img.GetGreen(x, y) && r == img.GetBlue(x, y);
                levels.insert(r);
            }
        EXPECT_TRUE(allGrey);
        EXPECT_GT(levels.size(), 20u);
    }
}

TEST_F(RunTest, ProgressPayloadsForDifferentBlockCounts)
{
    Load(20000);
    struct Case {
        int repeatTimes;
        std::vector<int> payloads;
    };
    const Case cases[] = {
        {1, {100, -1}},  // a single block: full at once, no division by zero
        {2, {0, 100, -1}},
        {7, {0, 16, 33, 50, 66, 83, 100, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "R = " << c.repeatTimes);
        SizeRun(512, 100, c.repeatTimes);
        payloads.clear();
        const std::size_t logFrom = gui::logCount();
        ASSERT_TRUE(RunToEnd());
        EXPECT_EQ(payloads, c.payloads);
        EXPECT_EQ(gui::logTextsSince(logFrom), Texts({msg::kRunStarted, msg::kRunFinished}));
        EXPECT_EQ(f->m_progressDlg, nullptr);
        EXPECT_EQ(f->m_canvasPanel->m_frameCount, c.repeatTimes);
    }
}

TEST(RunProgress, PercentIsComputedWithoutOverflow)
{
    EXPECT_EQ(MyWorkerThread::ProgressPercent(0, 1), 100);
    EXPECT_EQ(MyWorkerThread::ProgressPercent(0, 0), 100);
    EXPECT_EQ(MyWorkerThread::ProgressPercent(3, 5), 75);
    // 100 * b overflows 32 bits for b above 21474836.
    EXPECT_EQ(MyWorkerThread::ProgressPercent(30000000, 40000001), 75);
    EXPECT_EQ(MyWorkerThread::ProgressPercent(2147483646, 2147483647), 100);
}

TEST_F(RunTest, CancelStopsAfterTheBlockInProgressAndKeepsThePanels)
{
    // The worker is held after block 2 until the stop request comes, so
    // Cancel is pressed, deterministically, while block 2 is in progress.
    const int kBlocks = 10;
    Load(20000);
    SizeRun(512, 100, kBlocks);
    CWorkMemory& k = *f->m_workPara;
    Poison(k);
    const std::vector<PanelState> before = SpectrumPanels();
    HoldWorkerAfterBlock(2);
    onProgress = [this](int) {
        if (payloads.size() == 3)
            PressCancel();
    };
    const std::size_t logFrom = gui::logCount();

    ASSERT_TRUE(RunToEnd());

    EXPECT_EQ(payloads, (std::vector<int>{0, 11, 22, -1}));
    EXPECT_EQ(gui::logTextsSince(logFrom), Texts({msg::kRunStarted, msg::kRunStopped}));
    EXPECT_EQ(f->m_progressDlg, nullptr);
    ExpectPanelsUnchanged(before);

    // Blocks 0 to 2 have their rows (bin 0 cleared), the others are
    // untouched, and nothing was converted.
    const int H = 256;
    for (int b = 0; b < kBlocks; ++b) {
        for (const double* rows :
             {k.m_powerRows.get(), k.m_ssftRows.get(), k.m_rawPowerRows.get()}) {
            const double* row = rows + static_cast<std::int64_t>(b) * H;
            if (b <= 2) {
                ASSERT_EQ(row[0], 0.0) << "block " << b;
                for (int i = 1; i < H; ++i)
                    ASSERT_NE(row[i], kSentinel) << "block " << b << " bin " << i;
            } else {
                for (int i = 0; i < H; ++i)
                    ASSERT_EQ(row[i], kSentinel) << "block " << b << " bin " << i;
            }
        }
    }
    const std::int64_t n = k.RowValueCount();
    for (std::int64_t i = 0; i < n; ++i) {
        ASSERT_EQ(k.m_ssftDbRows[i], kSentinel);
        ASSERT_EQ(k.m_powerDbRows[i], kSentinel);
        ASSERT_EQ(k.m_rawPowerDbRows[i], kSentinel);
    }
}

TEST_F(RunTest, StartWhileARunIsActiveIsIgnored)
{
    Load(20000);
    SizeRun(512, 100, 10);
    HoldWorkerAfterBlock(0);
    int starts = 0;
    onProgress = [this, &starts](int) {
        if (payloads.size() == 1) {
            // A second start would put a second worker on the same buffers.
            ++starts;
            gui::clickButton(ID_CALC_SSFT);
            PressCancel();
        }
    };
    const std::size_t logFrom = gui::logCount();
    ASSERT_TRUE(RunToEnd());
    gui::pump(400);  // a second worker would end 200 ms after the first
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(payloads, (std::vector<int>{0, -1}));
    EXPECT_EQ(gui::logTextsSince(logFrom), Texts({msg::kRunStarted, msg::kRunStopped}));
}

// A load while the worker reads the sound would delete the sound and the
// work memory under it: both ways of loading refuse and log why.
TEST_F(RunTest, LoadsDuringARunAreRefused)
{
    Load(20000);
    SizeRun(512, 100, 10);
    CWavPara* const wave = f->m_wavePara;
    CWorkMemory* const work = f->m_workPara;
    const std::string other = SoundFile(30000);
    const wxString path = wxString::FromUTF8(other.c_str());
    HoldWorkerAfterBlock(0);
    std::vector<bool> loaded;
    std::vector<std::string> refusals;
    onProgress = [&, this](int) {
        if (payloads.size() == 1) {
            for (const auto& load : {&MyFrame::LoadSoundFile, &MyFrame::LoadAudioFile}) {
                const std::size_t from = gui::logCount();
                loaded.push_back((f->*load)(path));
                for (const std::string& line : gui::logTextsSince(from))
                    refusals.push_back(line);
            }
            PressCancel();
        }
    };
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(loaded, (std::vector<bool>{false, false}));
    const std::string refusal = other + " は読み込みません。解析の実行中です。";
    EXPECT_EQ(refusals, (std::vector<std::string>{refusal, refusal}));
    EXPECT_EQ(f->m_wavePara, wave);
    EXPECT_EQ(f->m_workPara, work);
}

TEST_F(RunTest, NothingToAnalysePostsOnlyTheEndAndDrawsNothing)
{
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"no sound loaded",
         [this] {
             // A frame as before any load: empty sound, empty work memory.
             delete f->m_wavePara;
             f->m_wavePara = new CWavPara;
             delete f->m_workPara;
             f->m_workPara = new CWorkMemory;
         }},
        {"work memory emptied (failed re-size)",
         [this] {
             Load(20000);
             f->m_workPara->FreeBuffers();  // the sizes stay, the arrays go
         }},
        {"no blocks",
         [this] {
             Load(20000);
             f->m_workPara->m_repeatTimes = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The panels must not keep pointers into arrays about to go.
        for (myCanvasPanel* p : gui::panels(f))
            p->DropData();
        c.prepare();
        ASSERT_FALSE(HasFailure());
        const std::vector<PanelState> before = SpectrumPanels();
        payloads.clear();
        const std::size_t logFrom = gui::logCount();

        ASSERT_TRUE(RunToEnd());

        EXPECT_EQ(payloads, std::vector<int>{-1});
        EXPECT_EQ(gui::logTextsSince(logFrom), Texts({msg::kRunStarted, msg::kRunFinished}));
        EXPECT_EQ(f->m_progressDlg, nullptr);
        ExpectPanelsUnchanged(before);
    }
}

TEST_F(RunTest, FinishRunBeforeCloseStopsTheWorkerAndSilencesIt)
{
    Load(20000);
    SizeRun(512, 100, 10);
    HoldWorkerAfterBlock(0);
    const std::size_t logFrom = gui::logCount();
    gui::clickButton(ID_CALC_SSFT);
    ASSERT_TRUE(gui::pumpUntil([this] { return !payloads.empty(); }, 20000));
    ASSERT_TRUE(f->m_workerBusy.load());

    f->FinishRunBeforeClose();

    // The worker has finished with the data, the run is over, the dialog
    // is gone, and the data are still there to be released by the frame.
    EXPECT_FALSE(f->m_workerBusy.load());
    EXPECT_FALSE(f->m_runActive);
    EXPECT_EQ(f->m_progressDlg, nullptr);
    EXPECT_NE(f->m_wavePara, nullptr);
    EXPECT_NE(f->m_workPara, nullptr);

    // No event reaches the frame afterwards: no next block, no end event
    // (which would come 200 ms late).
    gui::pump(500);
    EXPECT_EQ(payloads, std::vector<int>{0});
    EXPECT_EQ(gui::logTextsSince(logFrom), Texts({msg::kRunStarted}));

    // The frame lives on in this test process: let later runs post again.
    f->m_runClosing = false;
}

// A run after a confirmed noise parameter uses that value: its rows equal
// the rows computed with it, and differ from those of the load default.
TEST_F(RunTest, RunUsesTheConfirmedNoiseParameter)
{
    Load(20000);
    std::string block(f->m_text->GetValue().utf8_str());
    block = gui::edited(block, "[SsftSize]=4096 ", "[SsftSize]=512 ");
    block = gui::edited(block, "[Interval]=64 ", "[Interval]=100 ");
    block = gui::edited(block, "[RepeatTimes]=100 ", "[RepeatTimes]=5 ");
    block = gui::edited(block, "[NoiseParameter]=0.000010 ", "[NoiseParameter]=0.050000 ");
    f->m_text->SetValue(wxString::FromUTF8(block.c_str()));
    gui::clickButton(ID_CONFIRM_PARAMETER);
    ASSERT_EQ(f->m_wavePara->m_noiseParameter, 0.05f);
    ASSERT_EQ(f->m_workPara->m_repeatTimes, 5);

    ASSERT_TRUE(RunToEnd());

    const CWorkMemory& k = *f->m_workPara;
    const std::int64_t n = k.RowValueCount();
    ASSERT_EQ(n, 5 * 256);
    std::vector<double> rows[2];
    const float noises[2] = {0.05f, 0.00001f};
    for (int which = 0; which < 2; ++which) {
        CWorkMemory want;
        ASSERT_EQ(want.Init(512, f->m_wavePara->m_loadLength, 4, 1, 0, 100, 5), 0);
        std::copy(k.m_execWave.get(), k.m_execWave.get() + k.m_excutionSize, want.m_execWave.get());
        for (int b = 0; b < 5; ++b)
            analyseRunBlock(want, b, noises[which]);
        convertRunSpectrograms(want);
        rows[which].assign(want.m_ssftDbRows.get(), want.m_ssftDbRows.get() + n);
    }
    ASSERT_NE(rows[0], rows[1]) << "the noise value must make a difference here";
    for (std::int64_t i = 0; i < n; ++i)
        ASSERT_EQ(k.m_ssftDbRows[i], rows[0][static_cast<std::size_t>(i)]) << i;
}
