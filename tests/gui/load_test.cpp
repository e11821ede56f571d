// Loading a sound file: what a successful load shows, and that a failed
// load leaves the sound already shown whole.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cmath>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/frame_test_access.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "tests/gui/gui_support.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace {

// A deterministic test tone: two partials and a slow envelope, so that
// every view has something to draw.
std::vector<std::int16_t> Tone(int frames, int channels = 1)
{
    // Interleaved: channel c of frame i is at i * channels + c, so the second stereo channel of
    // frame 2 is value 5.
    std::vector<std::int16_t> s(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = i / 44100.0;
        // The envelope stays between 0 and 1, so v stays within 9000 + 4000 = 13000 and the cast
        // to 16 bits below cannot overflow.
        const double v = 9000.0 * std::sin(2 * M_PI * 440.0 * t) +
                         4000.0 * std::sin(2 * M_PI * 1250.0 * t) * (0.5 + 0.5 * std::sin(t));
        // Channel 0 carries the tone and each further channel its inverted half, so data taken
        // from the wrong channel would differ.
        for (int c = 0; c < channels; ++c)
            s[static_cast<size_t>(i) * channels + c] =
                static_cast<std::int16_t>(c == 0 ? v : -v / 2);
    }
    return s;
}

std::string WriteTone(const std::string& name, int frames, int channels = 1, int rate = 44100)
{
    const std::string path = gui::tempDir() + "/" + name;
    // Tone() reckons with 44100 samples a second whatever rate is; rate goes only to makeWav().
    EXPECT_TRUE(testwav::writeFile(path, testwav::makeWav(Tone(frames, channels), rate, channels)));
    return path;
}

// Number of dark pixels inside the plot rectangle, frame lines excluded.
int DarkPixelsInside(const myCanvasPanel* p)
{
    const wxImage img = gui::panelImage(p);
    int n = 0;
    // The margin of 8 pixels keeps the frame lines out. Only red is looked at, so a pure blue or
    // green line counts as dark too. An image of 16 pixels or less in either direction gives 0.
    for (int y = 8; y < img.GetHeight() - 8; ++y)
        for (int x = 8; x < img.GetWidth() - 8; ++x)
            if (img.GetRed(x, y) < 100)
                ++n;
    return n;
}

// Beside the texts, slider and pictures this holds the playback range, which gui::Shown lacks, and
// it leaves out the spectra. The two pointers serve to compare addresses: after a successful load
// the objects behind them may be gone.
struct Snapshot {
    CWavPara* wave;
    CWorkMemory* work;
    wxString block, saved, pos, name;
    int sliderMax, sliderValue;
    std::vector<wxImage> images;
    int playStart, playLength;
};

Snapshot Take()
{
    MyFrame* f = gui::frame();
    Snapshot s{f->m_wavePara,
               f->m_workPara,
               f->m_text->GetValue(),
               f->m_savedParaText,
               f->m_postext->GetValue(),
               f->m_filenametext->GetValue(),
               f->m_slider->GetMax(),
               f->m_slider->GetValue(),
               {},
               f->m_canvasPanelUp->m_playStart,
               f->m_canvasPanelUp->m_playLength};
    s.images = gui::panelImages(f);
    return s;
}

void ExpectUnchanged(const Snapshot& a, const Snapshot& b)
{
    EXPECT_EQ(a.wave, b.wave);
    EXPECT_EQ(a.work, b.work);
    EXPECT_EQ(a.block, b.block);
    EXPECT_EQ(a.saved, b.saved);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.sliderMax, b.sliderMax);
    EXPECT_EQ(a.sliderValue, b.sliderValue);
    EXPECT_EQ(a.playStart, b.playStart);
    EXPECT_EQ(a.playLength, b.playLength);
    for (size_t i = 0; i < a.images.size(); ++i)
        EXPECT_TRUE(gui::sameImage(a.images[i], b.images[i])) << "panel " << i;
}

using testsupport::kExampleBlock;

}  // namespace

TEST(LoadSound, TenSecondFileShowsEverything)
{
    MyFrame* f = gui::frame();
    // 441000 frames at 44100 Hz are 10 s, more than the 100000 samples expected in m_loadLength
    // below.
    const std::string path = WriteTone("voice.wav", 441000);
    const size_t before = gui::logCount();
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(path.c_str())));

    const std::vector<std::string> log = gui::logTextsSince(before);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], path + " を読み込みます。");
    EXPECT_EQ(log[1], msg::kShowingParameters);
    EXPECT_EQ(log[2], msg::kShowingData);

    EXPECT_EQ(std::string(f->m_text->GetValue().utf8_str()), kExampleBlock);
    EXPECT_EQ(f->m_savedParaText, f->m_text->GetValue());
    EXPECT_EQ(f->m_postext->GetValue(), wxT(" 0 - 0.000[s]  "));
    EXPECT_EQ(f->m_filenametext->GetValue(), wxT("voice.wav"));
    EXPECT_EQ(f->m_slider->GetMin(), 0);
    EXPECT_EQ(f->m_slider->GetMax(), 10000);
    EXPECT_EQ(f->m_slider->GetValue(), 0);

    const CWavPara& w = *f->m_wavePara;
    // These numbers hang together: a span of 10432 samples can start at 100000 - 10432 = 89568 at
    // the latest, and the 10000 slider steps share that out at 89568 / 10000 = 8.9568 samples
    // each.
    EXPECT_EQ(w.m_loadLength, 100000);
    EXPECT_EQ(w.m_execOffsetMax, 89568);
    EXPECT_DOUBLE_EQ(w.m_samplesPerStep, 8.9568);
    EXPECT_EQ(f->m_workPara->m_excutionSize, 10432);
    // The first, an inner and the last index of the 100000 loaded samples; the values must be
    // carried over without scaling.
    for (int i : {0, 1234, 99999})
        EXPECT_EQ(w.m_loadData[i], static_cast<double>(w.m_wavData[i]));

    // All six panels carry a picture, and the markers are in place.
    for (myCanvasPanel* p : gui::panels(f))
        EXPECT_GT(DarkPixelsInside(p), 20);
    EXPECT_EQ(f->m_canvasPanel->m_plotKind, 1);
    EXPECT_EQ(f->m_canvasPanel->m_rangeLow, 0);
    EXPECT_EQ(f->m_canvasPanel->m_rangeHigh, 464);
    EXPECT_NE(f->m_canvasPanelSub->m_archImage, nullptr);
    EXPECT_NE(f->m_canvasPanelSub2->m_archImage, nullptr);
    EXPECT_EQ(f->m_canvasPanelUp->m_archImage, nullptr);
    // The playback range starts out as the whole span, the same 10432 as m_excutionSize.
    EXPECT_EQ(f->m_canvasPanelUp->m_playStart, 0);
    EXPECT_EQ(f->m_canvasPanelUp->m_playLength, 10432);
}

TEST(LoadSound, ReloadRestoresTheLoadDefaults)
{
    MyFrame* f = gui::frame();
    const std::string path = WriteTone("again.wav", 120000);
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(path.c_str())));
    CWavPara* first = f->m_wavePara;
    // Other analysis values, as a confirm would leave them.
    ASSERT_EQ(f->m_workPara->Init(1024, f->m_wavePara->m_loadLength, 4, 1, 0, 32, 10), 0);
    // Far from the default checked below, so a value that survived the reload would be noticed.
    f->m_wavePara->m_noiseParameter = 0.5f;
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(path.c_str())));
    EXPECT_NE(f->m_wavePara, first);
    // Together these three defaults agree with the span: 4096 + (100 - 1) * 64 = 10432.
    EXPECT_EQ(f->m_workPara->m_ssftSize, 4096);
    EXPECT_EQ(f->m_workPara->m_interval, 64);
    EXPECT_EQ(f->m_workPara->m_repeatTimes, 100);
    EXPECT_FLOAT_EQ(f->m_wavePara->m_noiseParameter, 0.00001f);
    const std::string block(f->m_text->GetValue().utf8_str());
    EXPECT_NE(block.find("[SsftSize]=4096 "), std::string::npos);
    EXPECT_NE(block.find("[TotalLength]=120000 "), std::string::npos);
}

TEST(LoadSound, FailedLoadsKeepThePreviousSoundWhole)
{
    MyFrame* f = gui::frame();
    // Stereo with 150000 frames, unlike the files refused below, so the length and channel checks
    // in the loop can tell whose values are held.
    const std::string good = WriteTone("good.wav", 150000, 2);
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(good.c_str())));
    // A selection on the span, so the playback range is not the default.
    f->m_canvasPanelUp->m_playStart = 100;
    f->m_canvasPanelUp->m_playLength = 200;

    std::vector<std::uint8_t> eightBit = testwav::makeWav(Tone(20000), 44100, 1, 8);
    std::vector<std::uint8_t> truncated = testwav::makeWav(Tone(20000));
    // 30 bytes end before the 44 bytes of a plain WAV header are complete.
    truncated.resize(30);
    std::vector<std::uint8_t> oversized = testwav::makeWav(Tone(20000));
    oversized.resize(oversized.size() - 100);  // D larger than what the file holds
    const std::string dir = gui::tempDir();
    // A null message marks the file that can be read but is too short: it logs two lines, a
    // refused one three. Its 10431 frames are one less than the span.
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {dir + "/eight.wav", msg::kReadFailed},
        {dir + "/truncated.wav", msg::kReadFailed},
        {dir + "/oversized.wav", msg::kReadFailed},
        {dir + "/does-not-exist.wav", msg::kReadFailed},
        {dir, msg::kReadFailed},
        {WriteTone("short.wav", 10431), nullptr},
    };
    // The indices follow the order of the table, so a case put in front of these three would shift
    // them.
    ASSERT_TRUE(testwav::writeFile(cases[0].path, eightBit));
    ASSERT_TRUE(testwav::writeFile(cases[1].path, truncated));
    ASSERT_TRUE(testwav::writeFile(cases[2].path, oversized));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Snapshot before = Take();
        const size_t logBefore = gui::logCount();
        EXPECT_FALSE(f->LoadSoundFile(wxString::FromUTF8(c.path.c_str())));
        const std::vector<std::string> log = gui::logTextsSince(logBefore);
        // A refused file: the failure and then the line naming its cause.
        ASSERT_EQ(log.size(), c.message ? 3u : 2u);
        EXPECT_EQ(log[0], c.path + " を読み込みます。");
        if (c.message)
            EXPECT_EQ(log[1], c.message);
        else
            EXPECT_EQ(log[1],
                      "音声が短すぎます。解析幅 (10432 サンプル) "
                      "に足りないため、読み込みを中止しました。");
        // Draws the panels anew from the kept data. Without this, the old bitmaps could hide that
        // a failed load had altered the sound behind them.
        f->RefreshAllCanvases();
        ExpectUnchanged(before, Take());
        // The kept sound is still fully usable.
        EXPECT_TRUE(f->HasAnalysableSound());
        EXPECT_EQ(f->m_wavePara->m_totalLength, 150000);
        EXPECT_EQ(f->m_wavePara->m_channelCount, 2);
    }
    // A file of exactly the span loads.
    const std::string exact = WriteTone("exact.wav", 10432);
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(exact.c_str())));
    // 10432 - 10432 leaves offset 0 as the one possible start, so a slider step moves by 0
    // samples.
    EXPECT_EQ(f->m_wavePara->m_execOffsetMax, 0);
    EXPECT_EQ(f->m_wavePara->m_samplesPerStep, 0.0);
}

TEST(LoadSound, UnusualFileNames)
{
    MyFrame* f = gui::frame();
    const std::string dir = gui::tempDir() + "/日本語 フォルダ";
    // A folder left by an earlier pass in the same process is accepted; errno is looked at only
    // when mkdir() fails.
    ASSERT_EQ(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST, true);
    // The percent signs would be expanded if the name were used as a printf format; it must come
    // out as it went in.
    const std::string names[] = {"音声ファイル.wav", "100%done %s %n.wav"};
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(testwav::writeFile(path, testwav::makeWav(Tone(20000))));
        const size_t before = gui::logCount();
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(path.c_str()))) << name;
        EXPECT_EQ(std::string(f->m_filenametext->GetValue().utf8_str()), name);
        EXPECT_EQ(gui::logTextsSince(before)[0], path + " を読み込みます。");
    }
    // A path without a separator is shown whole.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory belongs to the whole process, so it is put back below. Only EXPECTs
    // stand between the two calls, because an ASSERT that failed there would skip the way back.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_TRUE(f->LoadSoundFile(wxString::FromUTF8(names[0].c_str())));
    EXPECT_EQ(std::string(f->m_filenametext->GetValue().utf8_str()), names[0]);
    ASSERT_EQ(chdir(cwd), 0);
}

// "&Read data" asks for the file through the frame's dialog seam: a
// cancelled dialog logs the one request to choose a WAV file and changes
// nothing; a chosen path is loaded.
TEST(LoadSound, ReadDataThroughTheFileDialog)
{
    MyFrame* f = gui::frame();
    const std::string good = WriteTone("dialog.wav", 30000);
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(good.c_str())));
    // Moves the span away from its start: a load puts the offset back to 0, so 700 after the
    // cancel shows that none took place.
    f->StepExecOffset(700);
    const Snapshot before = Take();
    const wxString path = f->m_filePath;

    // Each dialog adds two strings, message and wildcard, so the comparison below also proves that
    // just one was opened.
    std::vector<wxString> asked;
    wxString answer;  // empty: the dialog is cancelled
    MyFrameTestAccess::setChooseFile(*f, [&](const wxString& message, const wxString& wildcard) {
        asked.push_back(message);
        asked.push_back(wildcard);
        return answer;
    });
    size_t logBefore = gui::logCount();
    gui::clickButton(ID_READ_DATA);
    // The pattern takes either case of every letter: TAKE1.WAV from a
    // recorder shows as well (GTK's filters compare case-sensitively; they
    // and fnmatch read [..] alike).
    EXPECT_EQ(asked, (std::vector<wxString>{wxT("Choose a sound file"),
                                            wxT("WAV files (*.wav)|*.[wW][aA][vV]")}));
    for (const char* name : {"take1.wav", "TAKE1.WAV", "Take1.Wav"})
        EXPECT_EQ(fnmatch("*.[wW][aA][vV]", name, 0), 0) << name;
    // The pattern has to match up to the end of the name, so one more letter rules a file out.
    EXPECT_NE(fnmatch("*.[wW][aA][vV]", "take1.wave", 0), 0);
    EXPECT_EQ(gui::logTextsSince(logBefore), std::vector<std::string>{msg::kChooseWavFile});
    ExpectUnchanged(before, Take());
    EXPECT_EQ(f->m_filePath, path);
    EXPECT_EQ(f->m_wavePara->m_execOffset, 700);

    const std::string other = WriteTone("dialog-other.wav", 40000);
    answer = wxString::FromUTF8(other.c_str());
    logBefore = gui::logCount();
    gui::clickButton(ID_READ_DATA);
    // Removed before an ASSERT can leave the test, as the hook refers to its local variables.
    MyFrameTestAccess::setChooseFile(*f, nullptr);
    const std::vector<std::string> log = gui::logTextsSince(logBefore);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], other + " を読み込みます。");
    EXPECT_EQ(f->m_filePath, answer);
    // 40000 differs from the 30000 frames of dialog.wav, and the offset has gone from 700 back to
    // 0, so the new sound has really taken over.
    EXPECT_EQ(f->m_wavePara->m_totalLength, 40000);
    EXPECT_EQ(f->m_wavePara->m_execOffset, 0);
}
