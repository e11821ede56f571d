// A seeded soak of random use on the real frame: loads of good, odd and
// broken files (through LoadSoundFile, as the file dialog would), steps,
// jumps with sensible and senseless distances, slider drags, clicks and key
// moves, selections and clicks on the panels, play and stop, analysis runs
// finished or cancelled, confirms of valid and invalid parameter blocks,
// resizes. After every action the window must answer and the frame's state
// must hang together (see Violation). The seed is printed first; a failure
// names the action and its number. QUORVEL_SOAK_SEED and
// QUORVEL_SOAK_ACTIONS replay or lengthen a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "signal/param_block.h"
#include "sound/sound_clip.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

namespace {

// Fixed, so that runs without the environment variables draw the same sequence of actions.
constexpr unsigned kDefaultSeed = 20261216;
constexpr int kDefaultActions = 300;

// An unset or empty variable gives the fallback. Anything else is read as decimal, and text
// without leading digits reads as 0, which as an action count means the loop does not run at all.
unsigned long EnvNumber(const char* name, unsigned long fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

// The samples are interleaved and the sines run over the sample index, not the frame index, so in
// a stereo tone the neighbours on the curve go to alternate channels. The peak is at most 9000 +
// 1500 = 10500, which keeps the cast inside 16 bits.
std::vector<std::int16_t> Tone(int frames, int channels, double step)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(frames) * channels);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(9000.0 * std::sin(step * static_cast<double>(i)) +
                                         1500.0 * std::sin(0.37 * static_cast<double>(i)));
    return s;
}

// The "soak-" prefix is also spelled out in the test body, which loads soak-stereo.wav by its
// path, so the two must change together.
std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = gui::tempDir() + "/soak-" + name;
    testwav::writeFile(path, bytes);
    return path;
}

// A canonical 20000-frame mono file with one header field changed.
std::string Broken(const std::string& name, void (*change)(testwav::WavHeader&),
                   std::size_t payloadFrames = 20000)
{
    testwav::WavHeader h;
    change(h);
    return Write(
        name,
        testwav::buildWav(h, testwav::sampleBytes(Tone(static_cast<int>(payloadFrames), 1, 0.05))));
}

struct Files {
    std::vector<std::string> good;  // load
    std::vector<std::string> bad;   // refused, the loaded sound stays
};

// Act draws an index into these lists, so adding, removing or reordering an entry changes what a
// given seed replays.
Files MakeFiles()
{
    Files f;
    f.good = {
        Write("stereo.wav", testwav::makeWav(Tone(160000, 2, 0.05), 44100, 2)),
        Write("mono22k.wav", testwav::makeWav(Tone(120000, 1, 0.2), 22050, 1)),
        Write("slow100.wav", testwav::makeWav(Tone(30000, 1, 0.4), 100, 1)),
        // Odd ones: exactly one span long (no room to move), a rate the
        // player refuses, a fourth format-id byte that the reader ignores.
        Write("onespan.wav", testwav::makeWav(Tone(10432, 1, 0.1), 8000, 1)),
        Write("fast.wav", testwav::makeWav(Tone(40000, 1, 0.3), 5000000, 1)),
        Broken("fmtX.wav", [](testwav::WavHeader& h) { h.fmt[3] = 'X'; }),
    };
    // The bad files of the reliability table.
    std::vector<std::uint8_t> truncated = testwav::makeWav(Tone(20000, 1, 0.05));
    // A canonical header is 44 bytes long with the data size in its last four, so the cut at 40
    // leaves neither that size nor a sample.
    truncated.resize(40);
    f.bad = {
        Write("truncated.wav", truncated),
        Broken("oversized.wav",
               [](testwav::WavHeader& h) { h.dataSizeGiven = true, h.dataSize = 0x7ffffff0u; }),
        Broken("ch0.wav", [](testwav::WavHeader& h) { h.channels = 0; }),
        Broken("ch3.wav", [](testwav::WavHeader& h) { h.channels = 3; }),
        Broken("b8.wav", [](testwav::WavHeader& h) { h.bits = 8; }),
        Broken("fmt18.wav",
               [](testwav::WavHeader& h) {
                   // 18 is the usual 16 bytes of format data plus the two zero bytes added here,
                   // so the declared size matches what is written.
                   h.fmtSize = 18, h.afterFmt = {0, 0};
               }),
        Broken("list.wav",
               [](testwav::WavHeader& h) {
                   // A complete chunk of 12 bytes: its id, the little-endian size 4, and four
                   // bytes of content.
                   h.afterFmt = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};
               }),
        Broken("rate0.wav", [](testwav::WavHeader& h) { h.sampleRate = 0; }),
        Broken("rateneg.wav", [](testwav::WavHeader& h) { h.sampleRate = 0xB102AC44u; }),
        Write("empty.wav", {}),
        gui::tempDir(),
        gui::tempDir() + "/soak-no-such-file.wav",
        Write("short.wav", testwav::makeWav(Tone(5000, 1, 0.05))),
    };
    return f;
}

// Whether [p, p + count) lies inside the array [base, base + size).
template <typename T>
bool Inside(const T* p, std::int64_t count, const T* base, std::int64_t size)
{
    // Only addresses are compared and nothing is read through p, so a stale pointer can be tested
    // too. With a size of 10432, p = base + 432 and count 10000 just fit, while count 10001 does
    // not. A null base owns nothing.
    return base && p >= base && count >= 0 && p - base + count <= size;
}

// What is wrong with the frame's state, or "" when nothing is.
std::string Violation(MyFrame* f)
{
    // The window answers: an event queued now is handled.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared with the queued event by value, because after a timeout this function
    // returns while the event may still be waiting; a reference to a local would then dangle.
    f->CallAfter([answered] { *answered = true; });
    if (!gui::pumpUntil([&] { return *answered; }, 20000))
        return "the window does not answer";

    // Bound only after the pump, so whatever the handled events did to the frame is part of the
    // state checked here.
    const CWavPara& w = *f->m_wavePara;
    const CWorkMemory& m = *f->m_workPara;
    std::ostringstream why;
    // This and the timeout above return at once. The checks below collect their findings in why,
    // so one failure can report several of them.
    if (!f->HasAnalysableSound())
        return "no analysable sound";
    if (w.m_execOffset < 0 || w.m_execOffset > w.m_execOffsetMax)
        why << "m_execOffset " << w.m_execOffset << " outside 0.." << w.m_execOffsetMax << "; ";
    // A stretch of 10432 frames under a span of 10432 gives a maximum of 0, which leaves 0 as the
    // one valid offset.
    if (w.m_execOffsetMax != w.m_loadLength - m.m_excutionSize)
        why << "m_execOffsetMax " << w.m_execOffsetMax << " is not the stretch less the span; ";
    // The sum is taken in 64 bits, so a start and a length that are each in range cannot wrap
    // around and pass.
    if (w.m_loadStart < 0 || w.m_loadLength < 0 ||
        static_cast<std::int64_t>(w.m_loadStart) + w.m_loadLength > w.m_totalLength)
        why << "stretch " << w.m_loadStart << "+" << w.m_loadLength << " outside the file of "
            << w.m_totalLength << "; ";

    // The parameter block reads back as the sound and the work memory.
    const std::string block(f->m_text->GetValue().utf8_str());
    // This runs after refused confirms as well, so a rejected block may not stay in the control
    // while the saved copy holds another one.
    if (f->m_text->GetValue() != f->m_savedParaText)
        why << "the block differs from its saved copy; ";
    const std::pair<const char*, long> entries[] = {
        {"[SampleFreq]=", w.m_sampleFreq},     {"[TotalLength]=", w.m_totalLength},
        {"[ChannelCount]=", w.m_channelCount}, {"[SsftSize]=", m.m_ssftSize},
        {"[Interval]=", m.m_interval},         {"[RepeatTimes]=", m.m_repeatTimes},
        {"[ExcutionSize]=", m.m_excutionSize},
    };
    // A missing key, a value that is no integer and a wrong number share one message, which quotes
    // the text. The order of the tests keeps the parser away from a value that was not found.
    for (const auto& [key, value] : entries) {
        std::string text;
        int read = 0;
        if (!readParameterValue(block, key, text) || !parseParameterInt(text, read) ||
            read != value)
            why << key << " reads '" << text << "', not " << value << "; ";
    }

    // Every panel shows data of the current sound and work memory (what it
    // draws: a spectrum for plot kind 1, a spectrogram for 2, else values
    // or a waveform; a pointer of another kind may be left over).
    const std::int64_t n = m.m_ssftSize;
    const std::int64_t rows = m.RowValueCount();
    // The buffers' addresses and sizes are read afresh on each call, so a panel still pointing
    // into a replaced or since shortened buffer is noticed. Single spectra have n values, the row
    // tables RowValueCount().
    const std::pair<const double*, std::int64_t> doubles[] = {
        {w.m_loadData.get(), w.m_loadLength},
        {m.m_execWave.get(), m.m_excutionSize},
        {m.m_fftRe.get(), n},
        {m.m_fftIm.get(), n},
        {m.m_power.get(), n},
        {m.m_phase.get(), n},
        {m.m_ssftSpec.get(), n},
        {m.m_rawPowerRows.get(), rows},
        {m.m_rawPowerDb.get(), n},
        {m.m_powerRows.get(), rows},
        {m.m_powerDb.get(), n},
        {m.m_ssftRows.get(), rows},
        {m.m_ssftDb.get(), n},
        {m.m_powerDbRows.get(), rows},
        {m.m_ssftDbRows.get(), rows},
        {m.m_rawPowerDbRows.get(), rows},
    };
    // The range has to fit into one buffer as a whole; lying partly in one and partly in another
    // does not count.
    const auto ownedDoubles = [&](const double* p, std::int64_t count) {
        for (const auto& [base, size] : doubles)
            if (Inside(p, count, base, size))
                return true;
        return false;
    };
    const myCanvasPanel* panels[] = {f->m_canvasPanelUp,   f->m_canvasPanel,
                                     f->m_canvasPanelLeft, f->m_canvasPanelRigth,
                                     f->m_canvasPanelSub,  f->m_canvasPanelSub2};
    // The index in a message follows the array above, with 0 for m_canvasPanelUp. The click action
    // in Act numbers its panels from m_canvasPanel, so the same number means another panel there.
    for (int i = 0; i < 6; ++i) {
        const myCanvasPanel* p = panels[i];
        const bool plainPlot = p->m_plotKind == 0;
        // A null pointer is accepted for plain values and waveforms, as a panel with nothing to
        // draw. The spectrum and spectrogram checks have no such exception.
        if (plainPlot && p->m_showsWaveform == 0 && p->m_valueData &&
            !ownedDoubles(p->m_valueData, p->m_valueCount))
            why << "panel " << i << " values are not the sound's; ";
        if (p->m_plotKind == 1 && !ownedDoubles(p->m_spectrumData, p->m_spectrumBins))
            why << "panel " << i << " spectrum is not the work memory's; ";
        // The whole table must be owned, not just its first row: 40 frames of 1024 bins need 40960
        // values in a row. The cast keeps that product in 64 bits.
        if (p->m_plotKind == 2 &&
            !ownedDoubles(p->m_spectrogramData,
                          static_cast<std::int64_t>(p->m_frameCount) * p->m_binCount))
            why << "panel " << i << " spectrogram is not the work memory's; ";
        // Either channel will do, and the limit is the length of the whole file, not of the loaded
        // stretch. A null channel array matches nothing.
        if (plainPlot && p->m_showsWaveform == 1 && p->m_waveData &&
            !Inside<short>(p->m_waveData, p->m_waveCount, w.m_channel1.get(), w.m_totalLength) &&
            !Inside<short>(p->m_waveData, p->m_waveCount, w.m_channel2.get(), w.m_totalLength))
            why << "panel " << i << " waveform is not the sound's; ";
    }

    // The playback range lies inside the span.
    const myCanvasPanel* up = f->m_canvasPanelUp;
    if (up->m_playStart < 0 || up->m_playLength < 0 ||
        static_cast<std::int64_t>(up->m_playStart) + up->m_playLength > m.m_excutionSize)
        why << "playback range " << up->m_playStart << "+" << up->m_playLength
            << " outside the span of " << m.m_excutionSize << "; ";
    return why.str();
}

// One random action; returns its description.
class Soak {
public:
    // The constructor writes the test files to disk. That takes no random draws, so the seed's
    // sequence begins with the first Act.
    Soak(MyFrame* f, unsigned seed) : m_f(f), m_rng(seed), m_files(MakeFiles()) {}

    // The markers (FAILED) and (LOADED) in the returned text are searched for by the test, so they
    // must keep their spelling. Some draws depend on the slider's maximum and the panels' widths,
    // so a replay needs the same window geometry as well as the same seed.
    std::string Act()
    {
        // Steps, play and confirm own two of the 17 values each and so come up twice as often as
        // the others. The last value, 16, falls to the default case.
        switch (Pick(17)) {
        case 0: {
            const std::string& path = m_files.good[Pick(m_files.good.size())];
            const bool ok = m_f->LoadSoundFile(wxString::FromUTF8(path.c_str()));
            return "load " + path + (ok ? "" : " (FAILED)");
        }
        case 1: {
            const std::string& path = m_files.bad[Pick(m_files.bad.size())];
            // A refused load must both return false and leave the same sound object in place;
            // breaking either one marks the action as loaded.
            CWavPara* before = m_f->m_wavePara;
            const bool ok = m_f->LoadSoundFile(wxString::FromUTF8(path.c_str()));
            return "load bad " + path + (ok || m_f->m_wavePara != before ? " (LOADED)" : "");
        }
        case 2:
        case 3: {
            static const int steps[] = {ID_STEP_LLLEFT, ID_STEP_LLEFT,  ID_STEP_LEFT,
                                        ID_STEP_RIGHT,  ID_STEP_RRIGHT, ID_STEP_RRRIGHT};
            const int id = steps[Pick(6)];
            gui::clickButton(id);
            return "step button " + std::to_string(id);
        }
        case 4: {
            // Besides plain distances there are zero, a negative, non-numbers, the largest 32-bit
            // integer, a number beyond 32 bits, an exponent and a padded number. The count passed
            // to Pick below must match the list.
            static const char* distances[] = {
                "100000", "1", "99999",      "250000",         "0",   "-5",
                "abc",    "",  "2147483647", "99999999999999", "3e4", " 12 "};
            const char* d = distances[Pick(12)];
            m_f->m_jumptext->SetValue(wxString::FromUTF8(d));
            const int id = Pick(2) ? ID_JUMP_RIGHT : ID_JUMP_LEFT;
            gui::clickButton(id);
            return std::string(id == ID_JUMP_RIGHT ? "jump right '" : "jump left '") + d + "'";
        }
        case 5: {
            // The + 1 makes the maximum itself reachable and keeps the argument at 1 or more when
            // the slider has no room to move.
            const int value = Pick(m_f->m_slider->GetMax() + 1);
            gui::slide(value);
            return "slider drag to " + std::to_string(value);
        }
        case 6: {
            // Keys and clicks on the track: line or page moves, then the change.
            static const wxEventType moves[] = {wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                                                wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN,
                                                wxEVT_SCROLL_TOP,    wxEVT_SCROLL_BOTTOM};
            const wxEventType type = moves[Pick(6)];
            const int value = Pick(m_f->m_slider->GetMax() + 1);
            m_f->m_slider->SetValue(value);
            // Setting the slider's value from code sends no event, so the move and the final
            // change are delivered to the frame by hand, in the order a user would cause them. The
            // type is drawn apart from the value, so a move to the top can carry any position.
            for (wxEventType t : {type, wxEventType(wxEVT_SCROLL_CHANGED)}) {
                wxScrollEvent ev(t, ID_SLIDER, value, wxHORIZONTAL);
                ev.SetEventObject(m_f->m_slider);
                m_f->GetEventHandler()->ProcessEvent(ev);
            }
            return "slider key/page move to " + std::to_string(value);
        }
        case 7: {
            myCanvasPanel* up = m_f->m_canvasPanelUp;
            const int w = up->GetSize().x;
            // Drags may begin and end outside the panel: a width of 400 gives -20 to 419. The
            // second draw is independent, so selections from right to left and empty ones occur
            // too.
            const int from = Pick(w + 40) - 20;
            const int to = Pick(w + 40) - 20;
            gui::drag(up, from, to);
            return "selection " + std::to_string(from) + ".." + std::to_string(to);
        }
        case 8: {
            myCanvasPanel* panels[] = {m_f->m_canvasPanel, m_f->m_canvasPanelLeft,
                                       m_f->m_canvasPanelRigth, m_f->m_canvasPanelSub,
                                       m_f->m_canvasPanelSub2};
            const int i = Pick(5);
            // x may equal the width, one pixel past the last column. Dragging from x to x makes a
            // click.
            const int x = Pick(panels[i]->GetSize().x + 1);
            gui::drag(panels[i], x, x);
            return "click on panel " + std::to_string(i) + " at " + std::to_string(x);
        }
        case 9:
        case 10: {
            const bool repeat = Pick(2) == 0;
            m_f->m_playRepeat->SetValue(repeat);
            // Nothing waits for the sound to end, so later loads, confirms and moves can meet it
            // still playing.
            gui::clickButton(ID_PLAY);
            return repeat ? "play, repeat" : "play once";
        }
        case 11: gui::clickButton(ID_STOP); return "stop";
        case 12: {
            // One action in 17 gets here and a third of those run, so 300 actions hold about six
            // runs. An idle turn still goes through the state check.
            if (Pick(3) != 0)  // runs are the slowest actions: fewer of them
                return "idle";
            // 0 lets the run finish, which happens for a third of the runs; the others are
            // cancelled at a step from 1 to 30.
            const int cancelAt = Pick(3) == 0 ? 0 : 1 + Pick(30);
            const std::string last = gui::runAnalysis(cancelAt);
            return "run" + (cancelAt ? " cancelled at " + std::to_string(cancelAt) : "") + ": " +
                   last;
        }
        case 13:
        case 14: return Confirm();
        case 15: {
            // The size only grows from the minimum, by up to 299 by 199 pixels. The new panel
            // widths then feed the selection and click draws.
            const wxSize min = m_f->GetMinSize();
            const wxSize size(min.x + Pick(300), min.y + Pick(200));
            m_f->SetSize(size);
            m_f->m_panel->Layout();
            gui::pump(10);
            return "resize to " + std::to_string(size.x) + "x" + std::to_string(size.y);
        }
        default: gui::clickButton(ID_REDRAW_DATA); return "redraw";
        }
    }

private:
    // Returns 0 to n - 1. n must be at least 1, since 0 - 1 wraps to the largest size_t. The
    // standard fixes the generator's output but not the distribution's, so a seed may play out
    // differently under another standard library.
    int Pick(std::size_t n)
    {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng));
    }

    std::string Confirm()
    {
        // The counts passed to Pick below must equal the lengths of these arrays: a larger one
        // reads past the end, a smaller one never tries the last entries. The extremes sit just
        // past a limit, such as 2147483648 for a 32-bit integer and -1e999 for a double.
        static const int sizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 1000, -4096};
        static const char* repeats[] = {"1", "3", "40", "100", "0", "-1", "ten"};
        static const char* intervals[] = {"1", "64", "200", "2000", "-64", "2147483647"};
        static const char* noises[] = {"0.00001", "0.1", "inf", "0"};
        static const char* freqs[] = {"[0,5000]", "[100,9000]", "[0,2147483648]", "[low,50]",
                                      "[3000,1000]"};
        static const char* dbs[] = {"[-160,0]", "[-80,10]", "[-1e999,0]", "[20,-10]"};
        std::ostringstream block;
        // Operands of a chain of << are evaluated from left to right since C++17, so the draws
        // happen in the order of the keys and a seed gives the same block again.
        block << "[SsftSize]=" << sizes[Pick(9)] << " [Interval]=" << intervals[Pick(6)]
              << " [RepeatTimes]=" << repeats[Pick(7)] << " [NoiseParameter]=" << noises[Pick(4)]
              << " [FreqrRnage]=" << freqs[Pick(5)] << " [dBRnage]=" << dbs[Pick(4)];
        m_f->m_text->SetValue(wxString::FromUTF8(block.str().c_str()));
        // Counted before the click, so that the answer quoted below comes from this confirm and
        // not from an earlier action.
        const std::size_t before = gui::logCount();
        gui::clickButton(ID_CONFIRM_PARAMETER);
        const auto log = gui::logTextsSince(before);
        return "confirm '" + block.str() + "': " + (log.empty() ? "" : log.back());
    }

    MyFrame* m_f;
    std::mt19937 m_rng;
    Files m_files;
};

}  // namespace

TEST(Soak, RandomUseKeepsTheFrameConsistent)
{
    MyFrame* f = gui::frame();
    const unsigned seed = static_cast<unsigned>(EnvNumber("QUORVEL_SOAK_SEED", kDefaultSeed));
    const int actions = static_cast<int>(EnvNumber("QUORVEL_SOAK_ACTIONS", kDefaultActions));
    std::printf("soak seed %u, %d actions (QUORVEL_SOAK_SEED, QUORVEL_SOAK_ACTIONS)\n", seed,
                actions);
    const std::string out = gui::tempDir() + "/soak.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    // Real-time pacing: a sound left playing between actions writes at its
    // own pace instead of filling the disk.
    ::unsetenv("SDL_DISKAUDIODELAY");

    // Must come before the load below, because its constructor writes the file that is loaded.
    // Starting from a good sound also gives the refused loads something to preserve.
    Soak soak(f, seed);
    ASSERT_TRUE(
        f->LoadSoundFile(wxString::FromUTF8((gui::tempDir() + "/soak-stereo.wav").c_str())));
    std::string last = "start";
    for (int i = 0; i < actions; ++i) {
        const std::string action = soak.Act();
        std::string why = Violation(f);
        if (action.find("(LOADED)") != std::string::npos)
            why += "a bad file was loaded; ";
        if (action.find("(FAILED)") != std::string::npos)
            why += "a good file did not load; ";
        // The first violation ends the soak, since later ones could be mere consequences. It
        // leaves the loop by break, not by a fatal assertion, so the clean-up below still runs.
        if (!why.empty()) {
            ADD_FAILURE() << "seed " << seed << ", action " << i << " (" << action << "), after "
                          << last << ": " << why;
            break;
        }
        last = action;
    }
    // Playback ends before its output file is removed. The frame is not owned by this test, so the
    // window size, repeat box and jump distance that the actions changed are put back.
    SoundClip::Stop();
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    f->SetSize(f->GetMinSize());
    f->m_panel->Layout();
    f->m_playRepeat->SetValue(true);
    f->m_jumptext->SetValue(wxT("100000"));
    std::remove(out.c_str());
}
