// Opening recordings through the audio import: File > "Open audio file...",
// a drop of files onto the window. Formats that hold the same 16-bit
// samples show exactly what "&Read data" shows for the plain WAV; a file the
// import cannot read leaves the sound already shown whole.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <wx/dnd.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "app/frame_test_access.h"
#include "tests/cli/sound_files.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

// The expected texts below repeat these two values as literals (44100 Hz, [TotalLength]=60000), so
// a change here needs a change there. 60000 frames are well above the 10432 that a load needs.
constexpr int kRate = 44100;
constexpr int kFrames = 60000;

// Interleaved stereo: the test signal left, a different one right (the
// window analyses the left one).
std::vector<std::int16_t> Stereo(int frames)
{
    // Two different signals, so an import that swapped or mixed the channels would show another
    // picture than the reference. The result runs left 0, right 0, left 1, right 1 and so on:
    // 60000 frames give 120000 values.
    const std::vector<std::int16_t> left = testsound::testSignal(frames, kRate, 1);
    const std::vector<std::int16_t> right = testsound::testSignal(frames, kRate, 9);
    std::vector<std::int16_t> s;
    s.reserve(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        s.push_back(left[i]);
        s.push_back(right[i]);
    }
    return s;
}

std::string PathOf(const std::string& name)
{
    return gui::tempDir() + "/imp-" + name;
}

wxString Wx(const std::string& s)
{
    return wxString::FromUTF8(s.c_str());
}

// Writes the samples through libsndfile; with tags set first, libsndfile
// puts a LIST chunk between the format chunk and the data, as recorders do.
std::string WriteSound(const std::string& name, int format,
                       const std::vector<std::int16_t>& samples, bool withTags = false)
{
    // Problems are reported with EXPECT, as ASSERT cannot be used in a function that returns a
    // value. The path is returned even when the file could not be opened.
    const std::string path = PathOf(name);
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f)
        return path;
    if (withTags) {
        sf_set_string(f, SF_STR_TITLE, "Test signal");
        sf_set_string(f, SF_STR_SOFTWARE, "Quorvel tests");
    }
    // sf_write_short() counts single values, not frames: 120000 for 60000 stereo frames.
    const sf_count_t n = static_cast<sf_count_t>(samples.size());
    EXPECT_EQ(sf_write_short(f, samples.data(), n), n);
    EXPECT_EQ(sf_close(f), 0);
    return path;
}

using gui::Shown;

std::string BaseName(const std::string& path)
{
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

TEST(ImportOpen, SameSamplesInOtherFormatsShowWhatReadDataShows)
{
    MyFrame* f = gui::frame();
    const std::vector<std::int16_t> s = Stereo(kFrames);
    // The reference: the plain 16-bit WAV through "&Read data"'s reader.
    const std::string plain = WriteSound("plain.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, s);
    ASSERT_TRUE(f->LoadSoundFile(Wx(plain)));
    const Shown reference = gui::shown();
    // The space after the number ends the match, so a value of 24 would not pass for 2.
    EXPECT_NE(reference.block.find(wxT("[ChannelCount]=2 ")), wxString::npos);
    EXPECT_NE(reference.block.find(wxT("[TotalLength]=60000 ")), wxString::npos);
    // shown() leaves the spectra empty when the frame has none, and empty ones would compare equal
    // below and prove nothing.
    ASSERT_FALSE(reference.ssft.empty());

    // plain16.wav and tagged.wav have the same coding and samples and differ only in the tags: the
    // first is expected to be read as it stands, the second to be converted. The 24-bit file can
    // match the 16-bit reference because libsndfile puts each 16-bit value into the upper bits,
    // and taking those back loses nothing.
    struct Case {
        const char* name;
        int format;
        bool withTags;
        const char* converted;  // the import's log line
    } cases[] = {
        {"plain16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false,
         "WAV (Microsoft) / Signed 16 bit PCM (16 ビット、44100 Hz、2 チャンネル) "
         "をそのまま読み込みました。"},
        {"sound.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false,
         "FLAC (Free Lossless Audio Codec) / Signed 16 bit PCM (16 ビット、44100 Hz、2 "
         "チャンネル) を 16 ビットのサンプルに変換しました。"},
        {"deep24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false,
         "WAV (Microsoft) / Signed 24 bit PCM (24 ビット、44100 Hz、2 チャンネル) "
         "を 16 ビットのサンプルに変換しました。"},
        {"tagged.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true,
         "WAV (Microsoft) / Signed 16 bit PCM (16 ビット、44100 Hz、2 チャンネル) "
         "を 16 ビットのサンプルに変換しました。"},
        {"sound.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, false,
         "AIFF (Apple/SGI) / Signed 16 bit PCM (16 ビット、44100 Hz、2 チャンネル) "
         "を 16 ビットのサンプルに変換しました。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteSound(c.name, c.format, s, c.withTags);
        const CWavPara* before = f->m_wavePara;
        const size_t logBefore = gui::logCount();
        ASSERT_TRUE(f->LoadAudioFile(Wx(path)));
        // Compared as a whole list, so an additional, missing or reordered line fails.
        EXPECT_EQ(gui::logTextsSince(logBefore),
                  (std::vector<std::string>{path + " を読み込みます。", c.converted,
                                            "パラメータを表示します。", "データを表示します。"}));
        const Shown view = gui::shown();
        EXPECT_NE(view.wave, before);
        EXPECT_EQ(view.name, Wx(BaseName(path)));
        // The object addresses and the file name are meant to differ from the reference, which
        // rules out expectUnchanged() here.
        gui::expectSameView(view, reference);
    }
}

TEST(ImportOpen, FileTheImportCannotReadKeepsTheShownSoundWhole)
{
    MyFrame* f = gui::frame();
    const std::string good =
        WriteSound("good.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Stereo(kFrames));
    ASSERT_TRUE(f->LoadAudioFile(Wx(good)));

    const std::string empty = PathOf("empty.wav");
    ASSERT_TRUE(testwav::writeFile(empty, {}));
    // Plain text under a .wav name: the content has to decide, not the ending.
    const std::string text = PathOf("notes.wav");
    const std::string words = "these are notes, not a recording\n";
    ASSERT_TRUE(testwav::writeFile(text, std::vector<std::uint8_t>(words.begin(), words.end())));
    // A FLAC cut in the middle of its frames.
    const std::string whole =
        WriteSound("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Stereo(kFrames));
    std::FILE* in = std::fopen(whole.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<std::uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    // The stream header at the front survives the cut, so the file still looks like a FLAC; the
    // loss lies in the audio behind it.
    bytes.resize(bytes.size() / 2);
    const std::string cut = PathOf("cut.flac");
    ASSERT_TRUE(testwav::writeFile(cut, bytes));
    // Readable, but shorter than the span of the load defaults.
    const std::string shortOne =
        WriteSound("short.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Stereo(10431));

    // After the path line: the failure and its reason, or for the short
    // file the conversion and the refusal.
    const char kFailed[] = "ファイルの読み込みに失敗しました。";
    // The first five are refused by the import: missing.flac is never written, and tempDir() is a
    // directory. shortOne has 10431 frames, one less than the span, so it gets through the
    // conversion and is refused only afterwards.
    struct Case {
        std::string path;
        const char* second;
        const char* third;  // null: a line giving the import's reason
    } cases[] = {
        {PathOf("missing.flac"), kFailed, nullptr},
        {gui::tempDir(), kFailed, nullptr},
        {empty, kFailed, nullptr},
        {text, kFailed, nullptr},
        {cut, kFailed, nullptr},
        {shortOne,
         "FLAC (Free Lossless Audio Codec) / Signed 16 bit PCM (16 ビット、44100 Hz、2 "
         "チャンネル) を 16 ビットのサンプルに変換しました。",
         "音声が短すぎます。解析幅 (10432 サンプル) に足りないため、読み込みを中止しました。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Taken anew for each case, so a failure points at the file that did the damage and not at
        // an earlier one.
        const Shown before = gui::shown();
        const size_t logBefore = gui::logCount();
        EXPECT_FALSE(f->LoadAudioFile(Wx(c.path)));
        const std::vector<std::string> log = gui::logTextsSince(logBefore);
        ASSERT_EQ(log.size(), 3u);
        EXPECT_EQ(log[0], c.path + " を読み込みます。");
        EXPECT_EQ(log[1], c.second);
        // The wording of the reason is left open. Its prefix takes 8 bytes in UTF-8 (two
        // characters of 3 bytes, a colon and a space), so a size above 10 asks for at least 3
        // bytes of text after it.
        if (c.third)
            EXPECT_EQ(log[2], c.third);
        else
            EXPECT_TRUE(log[2].rfind("理由: ", 0) == 0 && log[2].size() > 10) << log[2];
        // The object addresses are compared as well, so a load that replaced the sound and then
        // rebuilt the same picture would fail.
        gui::expectUnchanged(gui::shown(), before);
    }
}

TEST(ImportOpen, LossyRecordingsLoadWithoutABitDepth)
{
    MyFrame* f = gui::frame();
    // There is no reference picture here: lossy coding changes the samples, so just the log, the
    // block and the name are checked.
    const std::vector<std::int16_t> s = Stereo(kFrames);
    struct Case {
        const char* name;
        int format;
        const char* converted;
    } cases[] = {
        {"sound.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         "OGG (OGG Container format) / Vorbis (44100 Hz、2 チャンネル) "
         "を 16 ビットのサンプルに変換しました。"},
        {"sound.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
         "MPEG-1/2 Audio / MPEG Layer III (44100 Hz、2 チャンネル) "
         "を 16 ビットのサンプルに変換しました。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteSound(c.name, c.format, s);
        const size_t logBefore = gui::logCount();
        ASSERT_TRUE(f->LoadAudioFile(Wx(path)));
        const std::vector<std::string> log = gui::logTextsSince(logBefore);
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[1], c.converted);
        const wxString block = f->m_text->GetValue();
        // The block gives the 16 bits of the converted samples, though the log line has no bit
        // depth for these formats.
        EXPECT_NE(block.find(wxT("[QuantBit]=16 ")), wxString::npos);
        EXPECT_NE(block.find(wxT("[SsftSize]=4096 ")), wxString::npos);
        EXPECT_EQ(f->m_filenametext->GetValue(), Wx(c.name).Prepend(wxT("imp-")));
    }
}

TEST(ImportOpen, MenuItemOpensTheChosenFile)
{
    MyFrame* f = gui::frame();
    wxMenuBar* bar = f->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    wxMenu* file = bar->GetMenu(bar->FindMenu(wxT("File")));
    ASSERT_NE(file, nullptr);
    // Open first and Exit last; the exports stand between them.
    ASSERT_EQ(file->GetMenuItemCount(), 7u);
    EXPECT_EQ(file->FindItemByPosition(0)->GetId(), wxID_OPEN);
    EXPECT_EQ(file->FindItemByPosition(0)->GetItemLabel(), wxT("Open audio file...\tCtrl+O"));
    EXPECT_EQ(file->FindItemByPosition(6)->GetId(), wxID_EXIT);

    const std::string path =
        WriteSound("menu.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Stereo(kFrames));
    wxString wildcard;
    wxString answer;
    // Answers instead of the file dialog. It captures by reference: wildcard receives what the
    // frame asked for, and answer, still empty and so a cancel, can be changed later without
    // setting the hook again.
    MyFrameTestAccess::setChooseFile(*f, [&](const wxString&, const wxString& w) {
        wildcard = w;
        return answer;
    });

    // Cancelled: one line, nothing else changes.
    const Shown before = gui::shown();
    size_t logBefore = gui::logCount();
    wxCommandEvent open(wxEVT_MENU, wxID_OPEN);
    f->ProcessWindowEvent(open);
    EXPECT_EQ(gui::logTextsSince(logBefore),
              std::vector<std::string>{"音声ファイルを選択してください。"});
    gui::expectUnchanged(gui::shown(), before);
    for (const wchar_t* pattern :
         {L"*.wav", L"*.flac", L"*.ogg", L"*.aiff", L"*.mp3", L"All files"})
        EXPECT_NE(wildcard.find(pattern), wxString::npos) << wxString(pattern);
    // Upper-case names from a recorder match the patterns too.
    EXPECT_NE(wildcard.find(wxT("|*.[wW][aA][vV];*.[fF][lL][aA][cC];")), wxString::npos)
        << wildcard;
    // The digit has no case to vary. wx separates descriptions and patterns with bars, so the bars
    // on both sides mean that MP3 also has a filter entry of its own.
    EXPECT_NE(wildcard.find(wxT("|*.[mM][pP]3|")), wxString::npos) << wildcard;

    answer = Wx(path);
    logBefore = gui::logCount();
    f->ProcessWindowEvent(open);
    // Removed before the ASSERT below can leave the test, since the hook refers to its local
    // variables.
    MyFrameTestAccess::setChooseFile(*f, nullptr);
    const std::vector<std::string> log = gui::logTextsSince(logBefore);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], path + " を読み込みます。");
    EXPECT_EQ(f->m_filenametext->GetValue(), wxT("imp-menu.flac"));
}

TEST(ImportOpen, DropOfSeveralFilesLoadsTheFirst)
{
    MyFrame* f = gui::frame();
    const std::vector<std::int16_t> s = Stereo(kFrames);
    const std::string first = WriteSound("first.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, s);
    const std::string second = WriteSound("second.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, s);
    // OnDropFiles() is called directly in place of a real drag, which needs the target under its
    // file-drop type.
    auto* target = dynamic_cast<wxFileDropTarget*>(f->GetDropTarget());
    ASSERT_NE(target, nullptr);

    wxArrayString files;
    files.Add(Wx(first));
    files.Add(Wx(second));
    const size_t logBefore = gui::logCount();
    EXPECT_TRUE(target->OnDropFiles(10, 10, files));
    const std::vector<std::string> log = gui::logTextsSince(logBefore);
    // The notice about the other files comes before the four lines of a normal import, which makes
    // five.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0],
              "2 個のファイルがドロップされました。最初のファイルだけを読み込み、残りの 1 "
              "個は読み込みません。");
    EXPECT_EQ(log[1], first + " を読み込みます。");
    EXPECT_EQ(log[4], "データを表示します。");
    EXPECT_EQ(f->m_filenametext->GetValue(), wxT("imp-first.flac"));

    // One file: no line about the rest.
    wxArrayString one;
    one.Add(Wx(second));
    const size_t logOne = gui::logCount();
    EXPECT_TRUE(target->OnDropFiles(10, 10, one));
    // The first line is enough to check: a notice about other files would stand in front of the
    // path.
    EXPECT_EQ(gui::logTextsSince(logOne).front(), second + " を読み込みます。");
    EXPECT_EQ(f->m_filenametext->GetValue(), wxT("imp-second.wav"));
}
