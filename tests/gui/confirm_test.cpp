// "&Confirm parameter": the edited block is read back key by key, checked,
// applied, and the views follow; a wrong value is reported with its key's
// message and the block is put back unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "signal/param_block.h"
#include "sound/sound_clip.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace {

// The block of the test file directly after loading.
using testsupport::kExampleBlock;

// The log of a confirm that applied the block and left the span in place.
const std::vector<std::string> kAppliedLog = {msg::kCheckingParameters, msg::kParametersChecked,
                                              msg::kShowingData};

std::string MoveMessage(const std::string& position)
{
    return "リソースの再計算が必要なため " + position + " に移動しました。";
}

// Ten seconds of a mono 44100 Hz tone with two partials and a slow
// envelope, so that every spectrum has structure.
const std::string& TestFile()
{
    static std::string path;
    if (path.empty()) {
        std::vector<std::int16_t> s(441000);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / 44100.0;
            const double v = 9000.0 * std::sin(2 * M_PI * 440.0 * t) +
                             4000.0 * std::sin(2 * M_PI * 1250.0 * t) * (0.5 + 0.5 * std::sin(t));
            s[i] = static_cast<std::int16_t>(v);
        }
        path = gui::tempDir() + "/confirm.wav";
        if (!testwav::writeFile(path, testwav::makeWav(s, 44100, 1)))
            path.clear();
    }
    return path;
}

std::string Block()
{
    return std::string(gui::frame()->m_text->GetValue().utf8_str());
}

void SetBlock(const std::string& text)
{
    gui::frame()->m_text->SetValue(wxString::FromUTF8(text.c_str()));
}

// Presses "&Confirm parameter" and returns what it logged.
std::vector<std::string> Confirm()
{
    const size_t before = gui::logCount();
    gui::clickButton(ID_CONFIRM_PARAMETER);
    return gui::logTextsSince(before);
}

std::string PositionOf(long position)
{
    return formatPositionText(position, 44100);
}

// Places the span at offset (as a slider or step move would) without using
// the navigation handlers.
void PlaceSpan(int offset)
{
    MyFrame* f = gui::frame();
    f->m_wavePara->m_execOffset = offset;
    double max = 0.0;
    double min = 0.0;
    f->ChannelScale(max, min);
    f->AnalyseDisplayBlock(max, min);
}

std::vector<myCanvasPanel*> SpectrumPanels()
{
    MyFrame* f = gui::frame();
    return {f->m_canvasPanel, f->m_canvasPanelLeft, f->m_canvasPanelRigth};
}

std::vector<wxImage> SpectrumImages()
{
    std::vector<wxImage> out;
    for (myCanvasPanel* p : SpectrumPanels())
        out.push_back(gui::panelImage(p));
    return out;
}

// Every value a confirm may change.
struct Applied {
    int ssftSize, interval, repeatTimes, excutionSize;
    float noise;
    int freqLow, freqHigh;
    double dbLow, dbHigh;
    int execOffset, execOffsetMax;
    double samplesPerStep;

    bool operator==(const Applied& o) const
    {
        return ssftSize == o.ssftSize && interval == o.interval && repeatTimes == o.repeatTimes &&
               excutionSize == o.excutionSize && noise == o.noise && freqLow == o.freqLow &&
               freqHigh == o.freqHigh && dbLow == o.dbLow && dbHigh == o.dbHigh &&
               execOffset == o.execOffset && execOffsetMax == o.execOffsetMax &&
               samplesPerStep == o.samplesPerStep;
    }
};

std::ostream& operator<<(std::ostream& os, const Applied& a)
{
    return os << "{ssft " << a.ssftSize << ", interval " << a.interval << ", repeat "
              << a.repeatTimes << ", span " << a.excutionSize << ", noise " << a.noise << ", freq "
              << a.freqLow << ".." << a.freqHigh << ", dB " << a.dbLow << ".." << a.dbHigh
              << ", offset " << a.execOffset << "/" << a.execOffsetMax << "}";
}

Applied Current()
{
    const CWavPara& w = *gui::frame()->m_wavePara;
    const CWorkMemory& k = *gui::frame()->m_workPara;
    return {k.m_ssftSize,       k.m_interval,   k.m_repeatTimes,   k.m_excutionSize,
            w.m_noiseParameter, w.m_freqLow,    w.m_freqHigh,      w.m_dbLow,
            w.m_dbHigh,         w.m_execOffset, w.m_execOffsetMax, w.m_samplesPerStep};
}

// A one-second clip playing in a loop, to see whether a confirm stops it.
bool StartLoopingClip(SoundClip& clip)
{
    const std::vector<std::int16_t> samples(44100, 1000);
    const std::vector<std::uint8_t> image = testwav::makeWav(samples, 44100, 1);
    return clip.Create(image.size(), image.data()) && clip.Play(SOUNDCLIP_ASYNC | SOUNDCLIP_LOOP);
}

// Bin 2047 of a 4096-point spectrum lies far outside the displayed range;
// a value there that survives a confirm proves the block was not analysed.
constexpr double kSentinel = 12345.0;

class ConfirmParameter : public ::testing::Test {
protected:
    void SetUp() override
    {
        f = gui::frame();
        ASSERT_NE(f, nullptr);
        ASSERT_FALSE(TestFile().empty());
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(TestFile().c_str())));
        ASSERT_EQ(Block(), kExampleBlock);
    }

    void TearDown() override
    {
        SoundClip::Stop();
        // No run may outlive the test.
        EXPECT_TRUE(
            gui::pumpUntil([this] { return !f->m_runActive && !f->m_workerBusy.load(); }, 30000));
    }

    MyFrame* f = nullptr;
};

}  // namespace

// Confirming the block as written changes nothing: no stop of the sound,
// no analysis, the same text; the slider is put at the present offset.
TEST_F(ConfirmParameter, UnchangedBlockChangesNothing)
{
    PlaceSpan(44785);
    f->m_slider->SetValue(0);
    f->m_workPara->m_ssftDb[2047] = kSentinel;
    double* const execWave = f->m_workPara->m_execWave.get();
    const Applied before = Current();
    const std::vector<wxImage> images = SpectrumImages();
    SoundClip clip;
    ASSERT_TRUE(StartLoopingClip(clip)) << SoundClip::LastError();

    const std::vector<std::string> log = Confirm();

    EXPECT_EQ(log, kAppliedLog);
    EXPECT_EQ(Block(), kExampleBlock);
    EXPECT_EQ(std::string(f->m_savedParaText.utf8_str()), kExampleBlock);
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(f->m_workPara->m_execWave.get(), execWave);
    EXPECT_EQ(f->m_workPara->m_ssftDb[2047], kSentinel);
    EXPECT_TRUE(SoundClip::IsPlaying());
    // 44785 / 8.9568 = 5000.1
    EXPECT_EQ(f->m_slider->GetValue(), 5000);
    const std::vector<wxImage> after = SpectrumImages();
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(gui::sameImage(images[i], after[i])) << "spectrum panel " << i;
}

// Only the dB range: the three spectra are drawn again within it, nothing
// is analysed, the span and any playback stay.
TEST_F(ConfirmParameter, DbRangeOnlyRedrawsSpectra)
{
    PlaceSpan(44785);
    f->m_workPara->m_ssftDb[2047] = kSentinel;
    const Applied before = Current();
    const std::vector<wxImage> images = SpectrumImages();
    const wxString position = f->m_postext->GetValue();
    SoundClip clip;
    ASSERT_TRUE(StartLoopingClip(clip)) << SoundClip::LastError();

    const std::string edited =
        gui::edited(kExampleBlock, "[dBRnage]=[-160.0,0.0] ", "[dBRnage]=[-100.0,0.0] ");
    SetBlock(edited);
    const std::vector<std::string> log = Confirm();

    EXPECT_EQ(log, kAppliedLog);
    EXPECT_EQ(Block(), edited);
    EXPECT_EQ(f->m_savedParaText, f->m_text->GetValue());
    Applied expected = before;
    expected.dbLow = -100.0;
    EXPECT_EQ(Current(), expected);
    EXPECT_EQ(f->m_workPara->m_ssftDb[2047], kSentinel);
    EXPECT_EQ(f->m_postext->GetValue(), position);
    EXPECT_TRUE(SoundClip::IsPlaying());

    const std::vector<wxImage> after = SpectrumImages();
    for (size_t i = 0; i < SpectrumPanels().size(); ++i) {
        const myCanvasPanel* p = SpectrumPanels()[i];
        EXPECT_EQ(p->m_plotKind, 1) << i;
        EXPECT_EQ(p->m_levelBottom, -100.0) << i;
        EXPECT_EQ(p->m_levelTop, 0.0) << i;
        EXPECT_EQ(p->m_rangeLow, 0) << i;
        EXPECT_EQ(p->m_rangeHigh, 464) << i;
        EXPECT_TRUE(after[i].IsOk()) << i;
        EXPECT_FALSE(gui::sameImage(images[i], after[i])) << "spectrum panel " << i;
    }
    EXPECT_EQ(f->m_canvasPanel->m_spectrumData, f->m_workPara->m_ssftDb.get());
    EXPECT_EQ(f->m_canvasPanelLeft->m_spectrumData, f->m_workPara->m_rawPowerDb.get());
    EXPECT_EQ(f->m_canvasPanelRigth->m_spectrumData, f->m_workPara->m_powerDb.get());
}

// Only the noise parameter: playback stops, the work memory is sized again
// for the same values and the first block is analysed at the same offset,
// without a message about a move. A noise parameter of 0 is accepted.
TEST_F(ConfirmParameter, NoiseOnlyReanalysesInPlace)
{
    PlaceSpan(44785);
    f->m_workPara->m_ssftDb[2047] = kSentinel;
    const Applied before = Current();
    SoundClip clip;
    ASSERT_TRUE(StartLoopingClip(clip)) << SoundClip::LastError();

    const std::string edited =
        gui::edited(kExampleBlock, "[NoiseParameter]=0.000010 ", "[NoiseParameter]=0.001000 ");
    SetBlock(edited);
    std::vector<std::string> log = Confirm();

    EXPECT_EQ(log, kAppliedLog);
    EXPECT_FALSE(SoundClip::IsPlaying());
    EXPECT_EQ(Block(), edited);
    EXPECT_EQ(f->m_savedParaText, f->m_text->GetValue());
    Applied expected = before;
    expected.noise = 0.001f;
    EXPECT_EQ(Current(), expected);
    EXPECT_NE(f->m_workPara->m_ssftDb[2047], kSentinel);
    EXPECT_EQ(f->m_postext->GetValue(), wxString::FromUTF8(PositionOf(44785).c_str()) + " ");
    EXPECT_EQ(f->m_slider->GetValue(), 5000);
    EXPECT_EQ(f->m_canvasPanelUp->m_valueData, f->m_workPara->m_execWave.get());
    EXPECT_EQ(f->m_canvasPanel->m_spectrumData, f->m_workPara->m_ssftDb.get());
    for (int i = 0; i < f->m_workPara->m_excutionSize; ++i)
        ASSERT_EQ(f->m_workPara->m_execWave[i], f->m_wavePara->m_loadData[44785 + i]) << i;

    // Zero: no noise floor at all.
    SetBlock(gui::edited(edited, "[NoiseParameter]=0.001000 ", "[NoiseParameter]=0 "));
    log = Confirm();
    EXPECT_EQ(log, kAppliedLog);
    EXPECT_EQ(f->m_wavePara->m_noiseParameter, 0.0f);
    EXPECT_EQ(Block(), gui::edited(kExampleBlock, "[NoiseParameter]=0.000010 ",
                                   "[NoiseParameter]=0.000000 "));
    EXPECT_EQ(f->m_wavePara->m_execOffset, 44785);
}

// A smaller block: the dependent entries are rewritten, the span goes back
// to the start and the move is logged with the position text between two
// blanks on each side.
TEST_F(ConfirmParameter, SmallerSsftSizeMovesToStart)
{
    PlaceSpan(44785);
    SetBlock(gui::edited(kExampleBlock, "[SsftSize]=4096 ", "[SsftSize]=2048 "));
    const std::vector<std::string> log = Confirm();

    EXPECT_EQ(log, (std::vector<std::string>{
                       msg::kCheckingParameters, msg::kParametersChecked, msg::kShowingData,
                       "リソースの再計算が必要なため  0 - 0.000[s]  に移動しました。"}));
    std::string expected = gui::edited(kExampleBlock, "[SsftSize]=4096 [SsftSec]=0.093[s] ",
                                       "[SsftSize]=2048 [SsftSec]=0.046[s] ");
    expected = gui::edited(expected, "[ExcutionSize]=10432 [ExcutionSec]=0.237[s] ",
                           "[ExcutionSize]=8384 [ExcutionSec]=0.190[s] ");
    EXPECT_EQ(Block(), expected);
    EXPECT_EQ(Block(), formatParameterBlock(*f->m_wavePara, *f->m_workPara));
    EXPECT_EQ(std::string(f->m_savedParaText.utf8_str()), expected);

    EXPECT_EQ(f->m_workPara->m_ssftSize, 2048);
    EXPECT_EQ(f->m_workPara->m_excutionSize, 8384);
    EXPECT_EQ(f->m_workPara->RowValueCount(), 2048 * 100 / 2);
    EXPECT_EQ(f->m_wavePara->m_execOffset, 0);
    EXPECT_EQ(f->m_wavePara->m_execOffsetMax, 100000 - 8384);
    EXPECT_DOUBLE_EQ(f->m_wavePara->m_samplesPerStep, 9.1616);
    EXPECT_EQ(f->m_slider->GetValue(), 0);
    EXPECT_EQ(f->m_postext->GetValue(), wxT(" 0 - 0.000[s]  "));
    // 5000 Hz at 21.533 Hz per bin.
    for (const myCanvasPanel* p : SpectrumPanels()) {
        EXPECT_EQ(p->m_spectrumBins, 1024);
        EXPECT_EQ(p->m_rangeHigh, 232);
    }
    EXPECT_EQ(f->m_canvasPanelUp->m_valueCount, 8384);
}

// A changed noise parameter keeps the offset, but a larger block shortens
// the stretch the span may start in: the offset is held at the new end.
TEST_F(ConfirmParameter, NoiseAndLargerBlockHoldOffsetAtNewEnd)
{
    const int oldMax = f->m_wavePara->m_execOffsetMax;
    ASSERT_EQ(oldMax, 100000 - 10432);
    PlaceSpan(oldMax);

    std::string edited = gui::edited(kExampleBlock, "[SsftSize]=4096 ", "[SsftSize]=8192 ");
    edited = gui::edited(edited, "[NoiseParameter]=0.000010 ", "[NoiseParameter]=0.0001 ");
    SetBlock(edited);
    const std::vector<std::string> log = Confirm();

    EXPECT_EQ(log, kAppliedLog);
    const int newMax = 100000 - (8192 + 64 * 99);
    EXPECT_EQ(f->m_wavePara->m_execOffsetMax, newMax);
    EXPECT_EQ(f->m_wavePara->m_execOffset, newMax);
    EXPECT_EQ(f->m_workPara->m_execWave[f->m_workPara->m_excutionSize - 1],
              f->m_wavePara->m_loadData[99999]);
    EXPECT_EQ(f->m_postext->GetValue(), wxString::FromUTF8(PositionOf(newMax).c_str()) + " ");
}

// The span must fit the loaded stretch of 100000 samples; a refused span
// puts back every value, the noise and the ranges edited with it included.
TEST_F(ConfirmParameter, SpanLimitAtLoadedStretch)
{
    struct Case {
        const char* interval;
        const char* repeat;
        int span;  // 0: refused
    };
    const Case cases[] = {
        {"[Interval]=64 ", "[RepeatTimes]=1499 ", 99968},
        {"[Interval]=32 ", "[RepeatTimes]=2998 ", 100000},
        {"[Interval]=64 ", "[RepeatTimes]=1500 ", 0},
        {"[Interval]=2147483647 ", "[RepeatTimes]=2147483647 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interval) + c.repeat);
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(TestFile().c_str())));
        const Applied before = Current();
        std::string edited = gui::edited(kExampleBlock, "[Interval]=64 ", c.interval);
        edited = gui::edited(edited, "[RepeatTimes]=100 ", c.repeat);
        if (c.span == 0) {
            edited = gui::edited(edited, "[NoiseParameter]=0.000010 ", "[NoiseParameter]=0.5 ");
            edited = gui::edited(edited, "[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[100,3000] ");
            edited = gui::edited(edited, "[dBRnage]=[-160.0,0.0] ", "[dBRnage]=[-90.0,-3.0] ");
        }
        SetBlock(edited);
        const std::vector<std::string> log = Confirm();
        if (c.span == 0) {
            EXPECT_EQ(log,
                      (std::vector<std::string>{msg::kCheckingParameters, msg::kParametersChecked,
                                                msg::kSpanTooLongRestoring}));
            EXPECT_EQ(Block(), kExampleBlock);
            EXPECT_EQ(std::string(f->m_savedParaText.utf8_str()), kExampleBlock);
            EXPECT_EQ(Current(), before);
        } else {
            ASSERT_EQ(log.size(), 4u);
            EXPECT_EQ(log[3], MoveMessage(PositionOf(0)));
            EXPECT_EQ(f->m_workPara->m_excutionSize, c.span);
            EXPECT_EQ(f->m_wavePara->m_execOffsetMax, 100000 - c.span);
            EXPECT_NE(Block().find("[ExcutionSize]=" + std::to_string(c.span) + " "),
                      std::string::npos);
            EXPECT_EQ(f->m_savedParaText, f->m_text->GetValue());
        }
    }
}

// Ranges are clamped by the wave parameters and shown as clamped.
TEST_F(ConfirmParameter, FrequencyRangeClampedToNyquist)
{
    const std::string edited =
        gui::edited(kExampleBlock, "[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[0,30000] ");
    SetBlock(edited);
    const std::vector<std::string> log = Confirm();

    EXPECT_EQ(log, kAppliedLog);
    EXPECT_EQ(Block(),
              gui::edited(kExampleBlock, "[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[0,22050] "));
    EXPECT_EQ(f->m_savedParaText, f->m_text->GetValue());
    EXPECT_EQ(f->m_wavePara->m_freqHigh, 22050);
    // 22050 Hz at 10.7666 Hz per bin: the whole half spectrum.
    for (const myCanvasPanel* p : SpectrumPanels())
        EXPECT_EQ(p->m_rangeHigh, 2048);
}

// Every value in error stops the confirm with that key's message before
// anything is applied; the block is put back as it was.
TEST_F(ConfirmParameter, WrongValueIsReportedAndBlockPutBack)
{
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"[SsftSize]=4096 ", "[SsftSize]=1000 ", msg::kSsftSizeNotBlockSize},
        {"[SsftSize]=4096 ", "[SsftSize]=0 ", msg::kSsftSizeNotBlockSize},
        {"[SsftSize]=4096 ", "[SsftSize]=4096.0 ", msg::kSsftSizeWrong},
        {"[SsftSize]=4096 ", "[ssftsize]=4096 ", msg::kSsftSizeWrong},
        {"[Interval]=64 ", "", msg::kIntervalWrong},
        {"[Interval]=64 ", "[Interval]=-1 ", msg::kIntervalWrong},
        {"[Interval]=64 ", "[Interval]=6x4 ", msg::kIntervalWrong},
        {"[RepeatTimes]=100 ", "[RepeatTimes]=0 ", msg::kRepeatTimesWrong},
        {"[RepeatTimes]=100 ", "[RepeatTimes]=-3 ", msg::kRepeatTimesWrong},
        {"[RepeatTimes]=100 ", "[RepeatTimes]=99999999999 ", msg::kRepeatTimesWrong},
        {"[NoiseParameter]=0.000010 ", "[NoiseParameter]=-1 ", msg::kNoiseWrong},
        {"[NoiseParameter]=0.000010 ", "[NoiseParameter]=1e39 ", msg::kNoiseWrong},
        {"[NoiseParameter]=0.000010 ", "[NoiseParameter]=nan ", msg::kNoiseWrong},
        {"[NoiseParameter]=0.000010 ", "[NoiseParameter]= ", msg::kNoiseWrong},
        {"[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[0 5000] ", msg::kFreqLowWrong},
        {"[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[a,5000] ", msg::kFreqLowWrong},
        {"[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[0,] ", msg::kFreqHighWrong},
        {"[dBRnage]=[-160.0,0.0] ", "", msg::kDbLowWrong},
        {"[dBRnage]=[-160.0,0.0] ", "[dBRnage]=[-160.0,0.0x] ", msg::kDbHighWrong},
        // The first value in error wins.
        {"[Interval]=64 [RepeatTimes]=100 ", "[Interval]=-1 [RepeatTimes]=0 ", msg::kIntervalWrong},
    };
    PlaceSpan(1234);
    const Applied before = Current();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        SetBlock(gui::edited(kExampleBlock, c.from, c.to));
        const std::vector<std::string> log = Confirm();
        EXPECT_EQ(log, (std::vector<std::string>{msg::kCheckingParameters, c.message}));
        EXPECT_EQ(Block(), kExampleBlock);
        EXPECT_EQ(std::string(f->m_savedParaText.utf8_str()), kExampleBlock);
        EXPECT_EQ(Current(), before);
    }
}

// The values are checked in a fixed order, whatever order the entries have
// in the text: with two wrong entries the message names the one checked
// first, and the block is put back.
TEST_F(ConfirmParameter, TwoWrongEntriesReportTheOneCheckedFirst)
{
    struct Wrong {
        const char* from;
        const char* to;
    };
    const Wrong ssft{"[SsftSize]=4096 ", "[SsftSize]=40x96 "};
    const Wrong ssftSize{"[SsftSize]=4096 ", "[SsftSize]=1000 "};
    const Wrong interval{"[Interval]=64 ", "[Interval]=6.4 "};
    const Wrong repeat{"[RepeatTimes]=100 ", "[RepeatTimes]=many "};
    const Wrong noise{"[NoiseParameter]=0.000010 ", "[NoiseParameter]=0,00001 "};
    const Wrong freqLow{"[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[low,5000] "};
    const Wrong freqHigh{"[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[0,5k] "};
    const Wrong dbLow{"[dBRnage]=[-160.0,0.0] ", "[dBRnage]=[-1e999,0.0] "};
    const Wrong dbHigh{"[dBRnage]=[-160.0,0.0] ", "[dBRnage]=[-160.0,zero] "};
    struct Case {
        Wrong first, second;
        const char* message;
    };
    const Case cases[] = {
        {ssft, dbHigh, msg::kSsftSizeWrong},     {ssftSize, interval, msg::kSsftSizeNotBlockSize},
        {interval, noise, msg::kIntervalWrong},  {repeat, freqLow, msg::kRepeatTimesWrong},
        {noise, freqHigh, msg::kNoiseWrong},     {freqLow, dbLow, msg::kFreqLowWrong},
        {freqHigh, dbHigh, msg::kFreqHighWrong}, {dbLow, ssftSize, msg::kSsftSizeNotBlockSize},
        {dbLow, repeat, msg::kRepeatTimesWrong}, {freqHigh, noise, msg::kNoiseWrong},
    };
    const Applied before = Current();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first.to) + "+ " + c.second.to);
        SetBlock(gui::edited(gui::edited(kExampleBlock, c.first.from, c.first.to), c.second.from,
                             c.second.to));
        EXPECT_EQ(Confirm(), (std::vector<std::string>{msg::kCheckingParameters, c.message}));
        EXPECT_EQ(Block(), kExampleBlock);
        EXPECT_EQ(Current(), before);
    }
    // The entries' order in the text does not matter: the dB range moved
    // in front of SsftSize is still checked after it.
    std::string moved = gui::edited(kExampleBlock, "[dBRnage]=[-160.0,0.0] ", "");
    moved = gui::edited(moved, "[SsftSize]=4096 ", "[dBRnage]=[x,0.0] [SsftSize]=2000 ");
    SetBlock(moved);
    EXPECT_EQ(Confirm(),
              (std::vector<std::string>{msg::kCheckingParameters, msg::kSsftSizeNotBlockSize}));
    EXPECT_EQ(Block(), kExampleBlock);
}

// Before any sound is loaded the block is empty and stays so; a valid block
// typed in is refused by the range check and the empty block comes back.
TEST_F(ConfirmParameter, BeforeAnySoundIsLoaded)
{
    // An empty frame state: fresh data objects and no block, restored at
    // the end whatever happens.
    struct EmptyState {
        MyFrame* f;
        CWavPara* wave;
        CWorkMemory* work;
        wxString text, saved;
        explicit EmptyState(MyFrame* frame)
            : f(frame),
              wave(frame->m_wavePara),
              work(frame->m_workPara),
              text(frame->m_text->GetValue()),
              saved(frame->m_savedParaText)
        {
            f->m_wavePara = new CWavPara;
            f->m_workPara = new CWorkMemory;
            f->m_text->Clear();
            f->m_savedParaText.clear();
        }
        ~EmptyState()
        {
            delete f->m_wavePara;
            delete f->m_workPara;
            f->m_wavePara = wave;
            f->m_workPara = work;
            f->m_text->SetValue(text);
            f->m_savedParaText = saved;
        }
    } empty(f);

    std::vector<std::string> log = Confirm();
    EXPECT_EQ(log, (std::vector<std::string>{msg::kCheckingParameters, msg::kSsftSizeWrong}));
    EXPECT_TRUE(f->m_text->GetValue().empty());
    EXPECT_TRUE(f->m_savedParaText.empty());

    SetBlock(kExampleBlock);
    log = Confirm();
    EXPECT_EQ(log, (std::vector<std::string>{msg::kCheckingParameters, msg::kRangesInconsistent}));
    EXPECT_TRUE(f->m_text->GetValue().empty());
    EXPECT_TRUE(f->m_savedParaText.empty());
    EXPECT_EQ(f->m_wavePara->m_freqHigh, 0);
    EXPECT_EQ(f->m_wavePara->m_noiseParameter, 1e-5f);
    EXPECT_EQ(f->m_workPara->m_ssftSize, 0);
    EXPECT_FALSE(f->m_workPara->m_execWave);
}

// A span that fits but whose buffers cannot be obtained empties the work
// memory: the panels that drew from it forget their data, and the moves,
// redraws, runs and playback that follow leave the views alone. The next
// good confirm brings everything back.
TEST_F(ConfirmParameter, FailedResizeClearsViewsAndRecovers)
{
    std::string edited = gui::edited(kExampleBlock, "[Interval]=64 ", "[Interval]=0 ");
    edited = gui::edited(edited, "[RepeatTimes]=100 ", "[RepeatTimes]=2000000000 ");
    edited = gui::edited(edited, "[dBRnage]=[-160.0,0.0] ", "[dBRnage]=[-120.0,0.0] ");
    SetBlock(edited);
    const std::vector<std::string> log = Confirm();

    EXPECT_EQ(log, (std::vector<std::string>{msg::kCheckingParameters, msg::kParametersChecked,
                                             msg::kSpanTooLong}));
    const CWorkMemory& k = *f->m_workPara;
    EXPECT_FALSE(k.m_execWave);
    EXPECT_FALSE(k.m_ssftDb);
    EXPECT_EQ(k.m_ssftSize, 0);
    EXPECT_EQ(k.m_excutionSize, 0);
    EXPECT_EQ(k.m_repeatTimes, 0);
    EXPECT_FALSE(f->HasAnalysableSound());
    // The block as far as it was written; the saved copy is the old block.
    const std::string noiseEntry = "[NoiseParameter]=0.000010 ";
    EXPECT_EQ(Block(), edited.substr(0, edited.find(noiseEntry) + noiseEntry.size()));
    EXPECT_EQ(std::string(f->m_savedParaText.utf8_str()), kExampleBlock);
    // The new ranges are kept.
    EXPECT_EQ(f->m_wavePara->m_dbLow, -120.0);

    EXPECT_EQ(f->m_canvasPanelUp->m_valueData, nullptr);
    for (const myCanvasPanel* p : SpectrumPanels()) {
        EXPECT_EQ(p->m_spectrumData, nullptr);
        EXPECT_EQ(p->m_spectrogramData, nullptr);
    }

    // Resized panels are redrawn from what they hold by every handler.
    const wxSize size = f->GetSize();
    f->SetSize(size + wxSize(60, 40));
    gui::pump(100);
    const int offset = f->m_wavePara->m_execOffset;
    for (int id : {ID_REDRAW_DATA, ID_STEP_RIGHT, ID_STEP_RRRIGHT, ID_STEP_LLLEFT, ID_PLAY, ID_STOP,
                   ID_CALC_SSFT})
        gui::clickButton(id);
    for (wxEventType type :
         {wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_CHANGED}) {
        wxScrollEvent ev(type, ID_SLIDER, 700);
        ev.SetEventObject(f->m_slider);
        f->GetEventHandler()->ProcessEvent(ev);
    }
    // A run started on the empty work memory computes and draws nothing.
    EXPECT_TRUE(
        gui::pumpUntil([this] { return !f->m_runActive && !f->m_workerBusy.load(); }, 20000));
    gui::pump(50);
    EXPECT_EQ(f->m_wavePara->m_execOffset, offset);
    EXPECT_FALSE(f->m_workPara->m_execWave);
    EXPECT_EQ(f->m_canvasPanelUp->m_valueData, nullptr);
    for (const myCanvasPanel* p : SpectrumPanels()) {
        EXPECT_EQ(p->m_spectrumData, nullptr);
        EXPECT_EQ(p->m_spectrogramData, nullptr);
    }
    f->SetSize(size);
    gui::pump(100);

    // Confirming the good block again sizes the work memory and shows the
    // span from the start.
    f->m_text->SetValue(f->m_savedParaText);
    const std::vector<std::string> again = Confirm();
    EXPECT_EQ(again, (std::vector<std::string>{msg::kCheckingParameters, msg::kParametersChecked,
                                               msg::kShowingData, MoveMessage(PositionOf(0))}));
    EXPECT_TRUE(f->HasAnalysableSound());
    EXPECT_EQ(f->m_workPara->m_excutionSize, 10432);
    EXPECT_EQ(Block(), kExampleBlock);
    EXPECT_EQ(f->m_canvasPanelUp->m_valueData, f->m_workPara->m_execWave.get());
    EXPECT_EQ(f->m_canvasPanel->m_spectrumData, f->m_workPara->m_ssftDb.get());
}

// After a finished run the spectrum panels show spectrograms: a confirm
// that changes only the ranges redraws them within the new ranges without
// computing anything, one that changes an analysis value replaces them by
// the spectra of the first block.
TEST_F(ConfirmParameter, RangesRedrawSpectrogramsOfARun)
{
    gui::clickButton(ID_CALC_SSFT);
    ASSERT_TRUE(gui::pumpUntil(
        [this] {
            return !f->m_runActive && !f->m_workerBusy.load() && !f->m_progressDlg &&
                   f->m_canvasPanel->m_plotKind == 2;
        },
        30000));
    gui::pump(30);
    const CWorkMemory& k = *f->m_workPara;
    const double* rowArrays[] = {k.m_ssftDbRows.get(), k.m_rawPowerDbRows.get(),
                                 k.m_powerDbRows.get()};
    const size_t rowValues = static_cast<size_t>(k.RowValueCount());
    const std::vector<double> ssftRows(rowArrays[0], rowArrays[0] + rowValues);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(SpectrumPanels()[i]->m_plotKind, 2) << i;
        ASSERT_EQ(SpectrumPanels()[i]->m_spectrogramData, rowArrays[i]) << i;
    }
    const std::vector<wxImage> images = SpectrumImages();

    std::string edited =
        gui::edited(kExampleBlock, "[FreqrRnage]=[0,5000] ", "[FreqrRnage]=[200,4000] ");
    edited = gui::edited(edited, "[dBRnage]=[-160.0,0.0] ", "[dBRnage]=[-120.0,0.0] ");
    SetBlock(edited);
    std::vector<std::string> log = Confirm();

    EXPECT_EQ(log, kAppliedLog);
    const std::vector<wxImage> after = SpectrumImages();
    for (size_t i = 0; i < 3; ++i) {
        const myCanvasPanel* p = SpectrumPanels()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(p->m_plotKind, 2);
        EXPECT_EQ(p->m_spectrogramData, rowArrays[i]);
        EXPECT_EQ(p->m_rangeLow, 200);
        EXPECT_EQ(p->m_rangeHigh, 4000);
        EXPECT_EQ(p->m_levelBottom, -120.0);
        EXPECT_EQ(p->m_levelTop, 0.0);
        EXPECT_EQ(p->m_sampleFreq, 44100);
        EXPECT_TRUE(after[i].IsOk());
        EXPECT_FALSE(gui::sameImage(images[i], after[i]));
    }
    EXPECT_EQ(std::vector<double>(rowArrays[0], rowArrays[0] + rowValues), ssftRows);

    // An analysis value changed: the spectra of the first block come back,
    // within the ranges in force.
    SetBlock(gui::edited(Block(), "[Interval]=64 ", "[Interval]=32 "));
    log = Confirm();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], MoveMessage(PositionOf(0)));
    // 200 and 4000 Hz at 10.7666 Hz per bin.
    for (const myCanvasPanel* p : SpectrumPanels()) {
        EXPECT_EQ(p->m_plotKind, 1);
        EXPECT_EQ(p->m_rangeLow, 18);
        EXPECT_EQ(p->m_rangeHigh, 371);
        EXPECT_EQ(p->m_levelBottom, -120.0);
    }
    EXPECT_EQ(f->m_canvasPanel->m_spectrumData, f->m_workPara->m_ssftDb.get());
}
