// File > Export: each export equals, byte for byte, what quorvel-export
// writes for the same file, span and parameters; the pictures are the
// panels as drawn; a failure is logged with its reason and leaves nothing
// behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/frame.h"
#include "canvas/canvas_panel.h"
#include "messages/messages.h"
#include "tests/gui/gui_support.h"
#include "tests/wav_fixture.h"

#ifndef QUORVEL_EXPORT_BIN
#error "QUORVEL_EXPORT_BIN must name the quorvel-export program"
#endif

namespace {

constexpr int kRate = 44100;

std::vector<char> Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Listing(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

std::string NewDir(const std::string& name)
{
    const std::string dir = gui::tempDir() + "/" + name;
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

// quorvel-export with the given arguments; its exit status.
int Cli(const std::string& args)
{
    const std::string command = std::string("'") + QUORVEL_EXPORT_BIN + "' " + args + " 2>/dev/null";
    return WEXITSTATUS(std::system(command.c_str()));
}

std::string Quoted(const std::string& s)
{
    return "'" + s + "'";
}

class Export : public testing::Test {
protected:
    void SetUp() override
    {
        f = gui::frame();
        // 3 s: two partials and a ramp, so every block differs.
        std::vector<std::int16_t> s(3 * kRate);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            s[i] = static_cast<std::int16_t>(9000.0 * std::sin(2 * M_PI * 700.0 * t) +
                                             3000.0 * std::sin(2 * M_PI * 2300.0 * t * (1 + t)) +
                                             1000.0 * t);
        }
        wav = gui::tempDir() + "/export-tone.wav";
        ASSERT_TRUE(testwav::writeFile(wav, testwav::makeWav(s, kRate, 1)));
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(wav.c_str())));
    }
    MyFrame* f = nullptr;
    std::string wav;
};

// The CSV of the first block, at two positions and with the load defaults
// and with other parameters, equals quorvel-export spectra's.
TEST_F(Export, SpectraCsvEqualsTheCommandLine)
{
    const std::string dir = NewDir("csv");
    struct Case {
        const char* name;
        const char* from;  // parameter block edit, or nullptr
        const char* to;
        int step;
        const char* cliOptions;
    } cases[] = {
        {"defaults", nullptr, nullptr, 700, ""},
        {"other", "[SsftSize]=4096", "[SsftSize]=2048", 300, "--ssft-size 2048"},
        {"ranges", "[FreqrRnage]=[0,5000]", "[FreqrRnage]=[150,3900]", 1234,
         "--ssft-size 2048 --freq 150,3900"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.from) {
            f->m_text->SetValue(
                gui::edited(std::string(f->m_text->GetValue().utf8_str()), c.from, c.to));
            gui::clickButton(ID_CONFIRM_PARAMETER);
        }
        f->StepExecOffset(c.step);
        const long long position =
            static_cast<long long>(f->m_wavePara->m_loadStart) + f->m_wavePara->m_execOffset;
        const std::string ours = dir + "/" + c.name + "-window.csv";
        const std::string theirs = dir + "/" + c.name + "-cli.csv";
        const size_t before = gui::logCount();
        ASSERT_TRUE(f->ExportSpectraCsv(wxString::FromUTF8(ours.c_str())));
        EXPECT_EQ(gui::logTextsSince(before), std::vector<std::string>{ours + " に書き出しました。"});
        ASSERT_EQ(Cli("spectra " + Quoted(wav) + " -o " + Quoted(theirs) + " --at-sample " +
                      std::to_string(position) + " " + c.cliOptions),
                  0);
        const std::vector<char> a = Bytes(ours);
        EXPECT_GT(a.size(), 100u);
        EXPECT_TRUE(a == Bytes(theirs)) << ours << " differs from " << theirs;
    }
}

// After a run, the three spectrograms as PNG and NPY with the axes file,
// byte for byte those of quorvel-export spectrogram --npy for the same span.
TEST_F(Export, SpectrogramsEqualTheCommandLine)
{
    const std::string dir = NewDir("gram");
    const std::string ours = NewDir("gram/window") + "/run";
    const std::string theirs = NewDir("gram/cli") + "/run";
    // Before a run there is nothing to export, and nothing is written.
    size_t before = gui::logCount();
    EXPECT_FALSE(f->ExportSpectrograms(wxString::FromUTF8(ours.c_str())));
    EXPECT_EQ(gui::logTextsSince(before), std::vector<std::string>{msg::kExportNoRun});
    EXPECT_TRUE(Listing(dir + "/window").empty());

    f->StepExecOffset(300);
    ASSERT_EQ(gui::runAnalysis(0), msg::kRunFinished);
    before = gui::logCount();
    ASSERT_TRUE(f->ExportSpectrograms(wxString::FromUTF8(ours.c_str())));
    EXPECT_EQ(gui::logTextsSince(before).size(), 1u);

    char from[64];
    std::snprintf(from, sizeof from, "%.17g", 300.0 / kRate);
    ASSERT_EQ(Cli("spectrogram " + Quoted(wav) + " -o " + Quoted(theirs) + " --npy -q --from " +
                  from + " --repeat 100"),
              0);
    const std::set<std::string> names = Listing(dir + "/window");
    EXPECT_EQ(names, (std::set<std::string>{"run-ssft.png", "run-plain.png", "run-hamming.png",
                                            "run-ssft.npy", "run-plain.npy", "run-hamming.npy",
                                            "run.json"}));
    EXPECT_EQ(Listing(dir + "/cli"), names);
    for (const std::string& name : names) {
        const std::vector<char> a = Bytes(dir + "/window/" + name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == Bytes(dir + "/cli/" + name)) << name << " differs";
    }
}

// The axes file states the parameters the exported run was analysed with,
// whatever the block's text says: not an edit that was not confirmed, not
// the six decimals the block shows, and also when the block holds a range
// the command line would refuse.
TEST_F(Export, AxesFileStatesTheParametersTheRunUsed)
{
    const std::string dir = NewDir("analysed");
    struct Case {
        const char* name;
        const char* noise;         // confirmed noise parameter, or nullptr
        const char* db;            // confirmed dB range entry, or nullptr
        const char* unconfirmed;   // noise typed after the run, not confirmed
        bool reload;               // the file loaded again before the run
        double noiseStated;
    } cases[] = {
        {"tiny", "0.0000004", nullptr, nullptr, false, 0.0000004},
        {"unconfirmed", "0.00002", nullptr, "0.00009", false, 0.00002},
        {"flat-db", "0.00003", "[dBRnage]=[-50.0,-50.0]", nullptr, false, 0.00003},
        {"reloaded", "0.00005", nullptr, nullptr, true, 0.00001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(wav.c_str())));
        std::string text(f->m_text->GetValue().utf8_str());
        if (c.noise)
            text = gui::edited(text, "[NoiseParameter]=0.000010",
                               std::string("[NoiseParameter]=") + c.noise);
        if (c.db)
            text = gui::edited(text, "[dBRnage]=[-160.0,0.0]", c.db);
        f->m_text->SetValue(wxString::FromUTF8(text.c_str()));
        gui::clickButton(ID_CONFIRM_PARAMETER);
        ASSERT_EQ(f->m_savedParaText, f->m_text->GetValue()) << "the confirm failed";
        if (c.reload) {
            ASSERT_TRUE(f->LoadSoundFile(wxString::FromUTF8(wav.c_str())));
        }
        ASSERT_EQ(gui::runAnalysis(0), msg::kRunFinished);
        if (c.unconfirmed) {
            f->m_text->SetValue(wxString::FromUTF8(
                gui::edited(std::string(f->m_text->GetValue().utf8_str()),
                            std::string("[NoiseParameter]=") + c.noise,
                            std::string("[NoiseParameter]=") + c.unconfirmed)
                    .c_str()));
        }

        const std::string prefix = dir + "/" + c.name;
        ASSERT_TRUE(f->ExportSpectrograms(wxString::FromUTF8(prefix.c_str())));
        const std::vector<char> json = Bytes(prefix + ".json");
        const std::string t(json.begin(), json.end());
        const std::size_t at = t.find("\"noise\":");
        ASSERT_NE(at, std::string::npos) << t;
        const double stated = std::strtod(t.c_str() + at + 8, nullptr);
        EXPECT_EQ(stated, c.noiseStated) << t.substr(at, 40);
        // The value the run used is that number in single precision.
        EXPECT_EQ(static_cast<float>(stated), f->m_wavePara->m_noiseParameter);
    }
}

// The six pictures are the panels' bitmaps as drawn, pixel for pixel.
// In the power and dBFS levels (View > Levels) the exports are those of
// quorvel-export --levels for the same span, byte for byte, the CSV's
// columns and the axes file naming the mode.
TEST_F(Export, OtherLevelsEqualTheCommandLine)
{
    f->StepExecOffset(300);
    ASSERT_EQ(gui::runAnalysis(0), msg::kRunFinished);
    char from[64];
    std::snprintf(from, sizeof from, "%.17g", 300.0 / kRate);
    for (LevelsMode mode : {LevelsMode::Power, LevelsMode::Dbfs}) {
        const std::string name = levelsDescriptor(mode).name;
        SCOPED_TRACE(name);
        f->SetLevelsMode(mode);
        const std::string dir = NewDir("levels-" + name);
        const std::string ours = NewDir("levels-" + name + "/window") + "/run";
        const std::string theirs = NewDir("levels-" + name + "/cli") + "/run";
        ASSERT_TRUE(f->ExportSpectrograms(wxString::FromUTF8(ours.c_str())));
        ASSERT_EQ(Cli("spectrogram " + Quoted(wav) + " -o " + Quoted(theirs) + " --npy -q --from " +
                      from + " --repeat 100 --levels " + name),
                  0);
        const std::set<std::string> names = Listing(dir + "/window");
        EXPECT_EQ(names.size(), 7u);
        EXPECT_EQ(Listing(dir + "/cli"), names);
        for (const std::string& file : names)
            EXPECT_TRUE(Bytes(dir + "/window/" + file) == Bytes(dir + "/cli/" + file))
                << file << " differs";
        const std::vector<char> json = Bytes(dir + "/window/run.json");
        EXPECT_NE(std::string(json.begin(), json.end()).find("\"levels\": \"" + name + "\""),
                  std::string::npos);

        const std::string csv = dir + "/window.csv", cliCsv = dir + "/cli.csv";
        ASSERT_TRUE(f->ExportSpectraCsv(wxString::FromUTF8(csv.c_str())));
        ASSERT_EQ(Cli("spectra " + Quoted(wav) + " -o " + Quoted(cliCsv) + " --at-sample 300 " +
                      "--levels " + name),
                  0);
        const std::vector<char> a = Bytes(csv);
        EXPECT_TRUE(a == Bytes(cliCsv)) << csv;
        const std::string header(a.begin(), std::find(a.begin(), a.end(), '\n'));
        EXPECT_EQ(header, mode == LevelsMode::Power
                              ? "frequency_hz,ssft_db_re_max,plain_db_re_max,hamming_db_re_max"
                              : "frequency_hz,ssft_dbfs,plain_dbfs,hamming_dbfs");
    }
    f->SetLevelsMode(LevelsMode::Window);
}

TEST_F(Export, PicturesAreThePanelsAsDrawn)
{
    const std::string dir = NewDir("pictures");
    f->StepExecOffset(500);
    ASSERT_TRUE(f->SavePictures(wxString::FromUTF8((dir + "/shown").c_str())));
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    const myCanvasPanel* panels[] = {f->m_canvasPanelSub, f->m_canvasPanelSub2, f->m_canvasPanelUp,
                                     f->m_canvasPanel,    f->m_canvasPanelLeft, f->m_canvasPanelRigth};
    const std::vector<wxString> paths = MyFrame::PicturePaths(wxString::FromUTF8((dir + "/shown").c_str()));
    ASSERT_EQ(paths.size(), 6u);
    EXPECT_EQ(Listing(dir).size(), 6u);
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].ToStdString());
        const wxImage shown = gui::panelImage(panels[i]);
        wxImage saved(paths[i], wxBITMAP_TYPE_PNG);
        ASSERT_TRUE(saved.IsOk());
        EXPECT_TRUE(gui::sameImage(shown, saved));
        // Every pixel of a panel is grey, so one channel holds the picture.
        const unsigned char* p = shown.GetData();
        bool grey = true;
        for (int k = 0; k < shown.GetWidth() * shown.GetHeight(); ++k)
            grey = grey && p[3 * k] == p[3 * k + 1] && p[3 * k] == p[3 * k + 2];
        EXPECT_TRUE(grey);
    }
}

// A failure is logged with its reason and leaves nothing behind: not the
// files already written of the set, nor any temporary.
TEST_F(Export, FailureIsLoggedAndLeavesNothingBehind)
{
    const std::string dir = NewDir("failing");
    // One name of the set is taken by a folder: the set is refused whole.
    ::mkdir((dir + "/shown-span.png").c_str(), 0755);
    size_t before = gui::logCount();
    EXPECT_FALSE(f->SavePictures(wxString::FromUTF8((dir + "/shown").c_str())));
    std::vector<std::string> log = gui::logTextsSince(before);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("書き出しに失敗しました（", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("shown-span.png"), std::string::npos) << log[0];
    EXPECT_EQ(Listing(dir), std::set<std::string>{"shown-span.png"});

    // A folder that does not exist.
    before = gui::logCount();
    EXPECT_FALSE(f->ExportSpectraCsv(wxString::FromUTF8((dir + "/no/such/place.csv").c_str())));
    log = gui::logTextsSince(before);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("no/such/place.csv"), std::string::npos) << log[0];
    EXPECT_EQ(Listing(dir), std::set<std::string>{"shown-span.png"});
}

}  // namespace
