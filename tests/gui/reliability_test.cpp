// Bad input never costs the user the sound already loaded: a table of bad
// files and a table of malformed parameter blocks, each followed by a check
// that the kept sound still runs and plays.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "signal/byte_order.h"
#include "sound/sound_clip.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

// The width in the text follows from the load defaults: 4096 samples for the first block plus 99
// further steps of 64 gives 4096 + 6336 = 10432. The 5000-sample file in the table below falls
// under it.
const char kTooShort[] =
    "音声が短すぎます。解析幅 (10432 サンプル) に足りないため、読み込みを中止しました。";

// The values depend only on the index, so the same call gives the same sound each time. With two
// channels the index runs over the interleaved values, so left and right get neighbouring points
// of one curve. The two amplitudes add up to at most 10000, which fits 16 bits.
std::vector<std::int16_t> Tone(int frames, int channels = 1)
{
    std::vector<std::int16_t> s(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(8000.0 * std::sin(0.05 * static_cast<double>(i)) +
                                         2000.0 * std::sin(0.31 * static_cast<double>(i)));
    return s;
}

// A failed write is recorded as a test failure, but the path is still returned and the test goes
// on.
std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = gui::tempDir() + "/rel-" + name;
    EXPECT_TRUE(testwav::writeFile(path, bytes));
    return path;
}

// Patches a 16- or 32-bit little-endian field of a canonical image.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> b, size_t at, std::uint32_t v,
                                  int bytes)
{
    // Throws instead of writing outside the vector. The last field patched here, 4 bytes at offset
    // 40, needs an image of at least 44 bytes.
    if (at + static_cast<size_t>(bytes) > b.size())
        throw std::out_of_range("patched field past the end of the image");
    // Only a width of 2 selects the short form; any other value writes four bytes, so callers must
    // pass 2 or 4. The image came in by value, which leaves the caller's copy unpatched.
    if (bytes == 2)
        byteorder::putLe16(&b[at], static_cast<std::uint16_t>(v));
    else
        byteorder::putLe32(&b[at], v);
    return b;
}

// Inserts a chunk between the format body and "data".
std::vector<std::uint8_t> WithChunkBeforeData(std::vector<std::uint8_t> b, const char* id,
                                              std::vector<std::uint8_t> body)
{
    std::vector<std::uint8_t> chunk;
    byteorder::appendTag(chunk, id);
    byteorder::appendLe32(chunk, static_cast<std::uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    // Offset 36 is 12 bytes of RIFF header, 8 of chunk header and 16 of format body, so the image
    // must still have its canonical layout. The RIFF size at offset 4 is not adjusted, and no pad
    // byte is added for an odd body.
    b.insert(b.begin() + 36, chunk.begin(), chunk.end());
    return b;
}

// What must survive a refused load. The sound is held as a pointer and compared by identity, so
// putting an equal copy in its place counts as a change.
struct State {
    CWavPara* wave;
    int total, channels;
    wxString block, saved, pos, name;
    int playStart, playLength;
    std::vector<wxImage> images;
};

// Reads the live frame, so two calls around an action give the two sides for ExpectSame. The
// images start empty in the initializer and are filled from the panels afterwards.
State Take()
{
    MyFrame* f = gui::frame();
    State s{f->m_wavePara,
            f->m_wavePara->m_totalLength,
            f->m_wavePara->m_channelCount,
            f->m_text->GetValue(),
            f->m_savedParaText,
            f->m_postext->GetValue(),
            f->m_filenametext->GetValue(),
            f->m_canvasPanelUp->m_playStart,
            f->m_canvasPanelUp->m_playLength,
            {}};
    s.images = gui::panelImages(f);
    return s;
}

// The loop is bounded by the first state's images and indexes the second with the same number, so
// both must come from Take on the same set of panels.
void ExpectSame(const State& a, const State& b)
{
    EXPECT_EQ(a.wave, b.wave);
    EXPECT_EQ(a.total, b.total);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.block, b.block);
    EXPECT_EQ(a.saved, b.saved);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.playStart, b.playStart);
    EXPECT_EQ(a.playLength, b.playLength);
    for (size_t i = 0; i < a.images.size(); ++i)
        EXPECT_TRUE(gui::sameImage(a.images[i], b.images[i])) << "panel " << i;
}

// A complete background run and a once-only play of the kept sound.
void ExpectRunAndPlayWork()
{
    MyFrame* f = gui::frame();
    // Counted before the click, so that a finish message from an earlier run cannot end the wait
    // below.
    const size_t before = gui::logCount();
    gui::clickButton(ID_CALC_SSFT);
    // Both conditions are needed: the finish line must be the newest one and the frame must have
    // left its running state. On a timeout the ASSERT leaves only this helper, skipping the play
    // check, and the calling test continues.
    ASSERT_TRUE(gui::pumpUntil(
        [&] {
            const auto t = gui::logTextsSince(before);
            return !t.empty() && t.back() == msg::kRunFinished && !f->m_runActive;
        },
        20000));
    EXPECT_EQ(f->m_canvasPanel->m_plotKind, 2);

    const std::string out = gui::tempDir() + "/rel-play.raw";
    // Both tests play into this same path. A file left by the first would satisfy the size check
    // below before anything had been played.
    std::remove(out.c_str());
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    // Repeat is switched off for a single pass and put back on at the end, because the frame is
    // shared with other tests.
    f->m_playRepeat->SetValue(false);
    const size_t beforePlay = gui::logCount();
    gui::clickButton(ID_PLAY);
    EXPECT_EQ(gui::logCount(), beforePlay) << "a play that works logs nothing";
    struct stat st {};
    // SDL's disk driver writes the samples to the file instead of a sound device, so a file that
    // is no longer empty shows that playback delivered data.
    EXPECT_TRUE(gui::pumpUntil([&] { return stat(out.c_str(), &st) == 0 && st.st_size > 0; }));
    // The wait ends at the first bytes written, when the play may still be going on.
    SoundClip::Stop();
    f->m_playRepeat->SetValue(true);
}

}  // namespace

TEST(Reliability, BadFilesKeepTheLoadedSound)
{
    MyFrame* f = gui::frame();
    // Two channels, while the bad files are built from a mono image, so a channel count taken over
    // from one of them would show up in the comparison.
    const std::string good = Write("good.wav", testwav::makeWav(Tone(120000, 2), 44100, 2));
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(good.c_str())));
    f->m_canvasPanelUp->m_playStart = 300;  // a selection the bad loads must keep
    f->m_canvasPanelUp->m_playLength = 4000;

    // 20000 mono frames make 40000 data bytes after the 44-byte header. The file cases that patch
    // or cut an image start from this one.
    const std::vector<std::uint8_t> base = testwav::makeWav(Tone(20000));
    // Cuts the header just before the 4-byte data size at offset 40.
    std::vector<std::uint8_t> truncated(base.begin(), base.begin() + 40);
    // 0x7ffffff0 is 2147483632, still positive as a signed 32-bit number, against 40000 bytes
    // really present.
    std::vector<std::uint8_t> oversized = Patched(base, 40, 0x7ffffff0u, 4);
    std::vector<std::uint8_t> fmt18 = Patched(base, 16, 18, 4);
    // The two added bytes make the format body as long as its patched size says, so "data" follows
    // directly at offset 38 and the length 18 is the only irregularity.
    fmt18.insert(fmt18.begin() + 36, {0, 0});
    const std::string unreadable = Write("unreadable.wav", base);
    ASSERT_EQ(chmod(unreadable.c_str(), 0), 0);

    // A refused file gets a second line that names what was found; the other
    // failures have their one message.
    struct Case {
        std::string label;
        std::string path;
        const char* message;
        const char* reason;  // null: no reason line
    };
    const std::string fmtTail =
        "読み込めるのは 16 バイトの fmt チャンクの直後に data チャンクが続くファイルです。";
    const std::string chTail = " です。読み込めるのは 1 チャンネルか 2 チャンネルのファイルです。";
    const std::string bitTail = " ビットです。読み込めるのは 16 ビットのファイルです。";
    // These strings are named because the table keeps only their c_str() pointers; a temporary
    // would be gone before the loop reads it.
    const std::string ch0 = "チャンネル数が 0" + chTail;
    const std::string ch3 = "チャンネル数が 3" + chTail;
    const std::string b8 = "量子化ビット数が 8" + bitTail;
    const std::string b24 = "量子化ビット数が 24" + bitTail;
    const std::string f18 = "fmt チャンクが 18 バイトです。" + fmtTail;
    // The patches address the canonical header: 22 is the channel count, 24 the sample rate, 34
    // the bits per sample. The rate 0xB102AC44 has its top bit set and reads as -1325224892 when
    // signed, while its low 16 bits are still 44100.
    const std::vector<Case> cases = {
        {"truncated header", Write("truncated.wav", truncated), msg::kReadFailed,
         "ファイルが短すぎます（40 バイト）。WAV のヘッダには 44 バイト必要です。"},
        {"data size beyond the file", Write("oversized.wav", oversized), msg::kReadFailed,
         "data チャンクのサイズ（2147483632 バイト）がファイルの残り（40000 "
         "バイト）を超えています。"},
        {"0 channels", Write("ch0.wav", Patched(base, 22, 0, 2)), msg::kReadFailed, ch0.c_str()},
        {"3 channels", Write("ch3.wav", Patched(base, 22, 3, 2)), msg::kReadFailed, ch3.c_str()},
        {"8 bits", Write("b8.wav", Patched(base, 34, 8, 2)), msg::kReadFailed, b8.c_str()},
        {"24 bits", Write("b24.wav", Patched(base, 34, 24, 2)), msg::kReadFailed, b24.c_str()},
        {"18-byte format chunk", Write("fmt18.wav", fmt18), msg::kReadFailed, f18.c_str()},
        {"LIST chunk", Write("list.wav", WithChunkBeforeData(base, "LIST", {'I', 'N', 'F', 'O'})),
         msg::kReadFailed,
         "fmt チャンクの直後に data チャンクではなく「LIST」チャンクがあります。"},
        {"sample rate 0", Write("rate0.wav", Patched(base, 24, 0, 4)), msg::kParametersInconsistent,
         nullptr},
        {"negative sample rate", Write("rateneg.wav", Patched(base, 24, 0xB102AC44u, 4)),
         msg::kParametersInconsistent, nullptr},
        {"empty file", Write("empty.wav", {}), msg::kReadFailed,
         "ファイルが短すぎます（0 バイト）。WAV のヘッダには 44 バイト必要です。"},
        {"a directory", gui::tempDir(), msg::kReadFailed,
         "選択されたのはフォルダです。ファイルを選択してください。"},
        {"no read permission", unreadable, msg::kReadFailed, "ファイルを読む権限がありません。"},
        {"no such file", gui::tempDir() + "/no-such.wav", msg::kReadFailed,
         "ファイルが見つかりません。"},
        {"shorter than the span", Write("short.wav", testwav::makeWav(Tone(5000))), kTooShort,
         nullptr},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Taken anew for each case, so a difference is reported under the label of the file that
        // caused it.
        const State before = Take();
        const size_t logBefore = gui::logCount();
        // Root reads any file: check the permission case as an ordinary user.
        const bool dropAccess = c.label == "no read permission" && geteuid() == 0;
        // setfsuid changes only the identity used for file access, so the process stays root and
        // can switch back right after the load.
        if (dropAccess)
            setfsuid(65534);
        EXPECT_FALSE(f->LoadSoundFile(wxString::FromUTF8(c.path.c_str())));
        if (dropAccess)
            setfsuid(0);
        const std::vector<std::string> log = gui::logTextsSince(logBefore);
        // The announcement and the message make two lines, a reason makes three. This has to be an
        // ASSERT because the lines below index the vector.
        ASSERT_EQ(log.size(), c.reason ? 3u : 2u);
        EXPECT_EQ(log[0], c.path + " を読み込みます。");
        EXPECT_EQ(log[1], c.message);
        if (c.reason) {
            EXPECT_EQ(log[2], c.reason);
        }
        // Repaints from the data the panels hold now, so the images compared are not merely pixels
        // left from before the load.
        f->RefreshAllCanvases();
        ExpectSame(before, Take());
        EXPECT_TRUE(f->HasAnalysableSound());
    }
    ExpectRunAndPlayWork();
}

TEST(Reliability, MalformedParameterBlocks)
{
    MyFrame* f = gui::frame();
    const std::string good = Write("params.wav", testwav::makeWav(Tone(150000)));
    ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(good.c_str())));
    const std::string loaded(f->m_text->GetValue().utf8_str());

    // A valid remainder for the blocks, so that a refusal can be put down to the entry under test.
    const std::string tail = "[NoiseParameter]=0.00001 [FreqrRnage]=[0,5000] [dBRnage]=[-160,0]";

    struct Refused {
        const char* label;
        std::string block;
        const char* message;
    };
    // Several numbers sit just past a type's limit. 4294967360 is 2^32 + 64 and would pass as the
    // valid interval 64 if cut to 32 bits; 2147483648 is one above the largest int. In the span
    // case 32768 + 2147483647 does not fit an int either.
    const std::vector<Refused> refused = {
        {"empty block", "", msg::kSsftSizeWrong},
        {"only blanks and line feeds", "  \n\n\t ", msg::kSsftSizeWrong},
        {"missing SsftSize", "[Interval]=64 [RepeatTimes]=100 " + tail, msg::kSsftSizeWrong},
        {"missing RepeatTimes", "[SsftSize]=4096 [Interval]=64 " + tail, msg::kRepeatTimesWrong},
        {"missing NoiseParameter",
         "[SsftSize]=4096 [Interval]=64 [RepeatTimes]=100 [FreqrRnage]=[0,5000] [dBRnage]=[-160,0]",
         msg::kNoiseWrong},
        {"huge SsftSize", "[SsftSize]=99999999999999999999 [Interval]=64 [RepeatTimes]=100 " + tail,
         msg::kSsftSizeWrong},
        {"huge Interval", "[SsftSize]=4096 [Interval]=4294967360 [RepeatTimes]=100 " + tail,
         msg::kIntervalWrong},
        {"span beyond the stretch",
         "[SsftSize]=32768 [Interval]=2147483647 [RepeatTimes]=2 " + tail,
         msg::kSpanTooLongRestoring},
        {"negative SsftSize", "[SsftSize]=-4096 [Interval]=64 [RepeatTimes]=100 " + tail,
         msg::kSsftSizeNotBlockSize},
        {"negative Interval", "[SsftSize]=4096 [Interval]=-64 [RepeatTimes]=100 " + tail,
         msg::kIntervalWrong},
        {"negative RepeatTimes", "[SsftSize]=4096 [Interval]=64 [RepeatTimes]=-100 " + tail,
         msg::kRepeatTimesWrong},
        {"text in SsftSize", "[SsftSize]=four [Interval]=64 [RepeatTimes]=100 " + tail,
         msg::kSsftSizeWrong},
        {"text in RepeatTimes", "[SsftSize]=4096 [Interval]=64 [RepeatTimes]=ten " + tail,
         msg::kRepeatTimesWrong},
        {"text in a frequency",
         "[SsftSize]=4096 [Interval]=64 [RepeatTimes]=100 [NoiseParameter]=0.00001 "
         "[FreqrRnage]=[low,5000] [dBRnage]=[-160,0]",
         msg::kFreqLowWrong},
        {"frequency overflow",
         "[SsftSize]=4096 [Interval]=64 [RepeatTimes]=100 [NoiseParameter]=0.00001 "
         "[FreqrRnage]=[0,2147483648] [dBRnage]=[-160,0]",
         msg::kFreqHighWrong},
        {"dB overflow",
         "[SsftSize]=4096 [Interval]=64 [RepeatTimes]=100 [NoiseParameter]=0.00001 "
         "[FreqrRnage]=[0,5000] [dBRnage]=[-1e999,0]",
         msg::kDbLowWrong},
        {"infinite noise",
         "[SsftSize]=4096 [Interval]=64 [RepeatTimes]=100 [NoiseParameter]=inf "
         "[FreqrRnage]=[0,5000] [dBRnage]=[-160,0]",
         msg::kNoiseWrong},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.label);
        f->m_text->SetValue(wxString::FromUTF8(c.block.c_str()));
        const size_t before = gui::logCount();
        gui::clickButton(ID_CONFIRM_PARAMETER);
        const std::vector<std::string> log = gui::logTextsSince(before);
        ASSERT_FALSE(log.empty());
        // Only the first and last lines are fixed; lines in between are allowed.
        EXPECT_EQ(log.front(), msg::kCheckingParameters);
        EXPECT_EQ(log.back(), c.message);
        // A refusal puts the loaded text back, so each case starts from the same state and the
        // size and repeat count stay at the load defaults.
        EXPECT_EQ(std::string(f->m_text->GetValue().utf8_str()), loaded);
        EXPECT_EQ(f->m_workPara->m_ssftSize, 4096);
        EXPECT_EQ(f->m_workPara->m_repeatTimes, 100);
        EXPECT_TRUE(f->HasAnalysableSound());
    }

    struct Applied {
        const char* label;
        std::string block;
        int ssftSize, interval, repeatTimes;
    };
    // Unlike the refused blocks, these change the work memory, so each case starts from the values
    // the previous one set.
    const std::vector<Applied> applied = {
        {"reordered keys",
         "[dBRnage]=[-120,0] [RepeatTimes]=10 [FreqrRnage]=[0,8000] [NoiseParameter]=0.001 "
         "[Interval]=128 [SsftSize]=2048",
         2048, 128, 10},
        {"duplicated key: the first one counts",
         "[SsftSize]=1024 [SsftSize]=8192 [Interval]=32 [RepeatTimes]=20 " + tail, 1024, 32, 20},
        {"text between the entries",
         "notes [SsftSize]=512 [my comment]\n[Interval]=16 [RepeatTimes]=3 " + tail, 512, 16, 3},
    };
    for (const Applied& c : applied) {
        SCOPED_TRACE(c.label);
        f->m_text->SetValue(wxString::FromUTF8(c.block.c_str()));
        gui::clickButton(ID_CONFIRM_PARAMETER);
        EXPECT_EQ(f->m_workPara->m_ssftSize, c.ssftSize);
        EXPECT_EQ(f->m_workPara->m_interval, c.interval);
        EXPECT_EQ(f->m_workPara->m_repeatTimes, c.repeatTimes);
        // The block is rewritten in its own layout and becomes the saved copy.
        const std::string block(f->m_text->GetValue().utf8_str());
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(block.rfind("    ///// wave file parameter /////     \n", 0), 0u);
        // The trailing blank keeps a longer number from matching, such as 5120 for 512.
        EXPECT_NE(block.find("[SsftSize]=" + std::to_string(c.ssftSize) + " "), std::string::npos);
        EXPECT_EQ(f->m_savedParaText, f->m_text->GetValue());
        EXPECT_TRUE(f->HasAnalysableSound());
    }
    // Runs with the last applied block: 3 blocks of 512 samples, 16 apart, which span 512 + 2 * 16
    // = 544 samples.
    ExpectRunAndPlayWork();
}
