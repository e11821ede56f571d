// quorvel-export on what a day of real use brings: odd things at the output
// name, signals, a closed pipe, mistyped words, many files in one call,
// long runs, and the JSON axes beside the arrays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "tests/cli/export_runner.h"
#include "tests/cli/sound_files.h"
#include "tests/wav_fixture.h"

namespace {

using namespace exportrun;

class ExportFaults : public ExportFixture {
protected:
    // Everything under out_ with its kind: "name" (file), "name/" (folder),
    // "name|" (FIFO), "name@" (link), "name%" (device).
    std::vector<std::string> left() const
    {
        std::vector<std::string> all;
        for (const std::string& n : filesIn(out_.path())) {
            struct stat st;
            ::lstat(out_.file(n).c_str(), &st);
            all.push_back(n + (S_ISDIR(st.st_mode)    ? "/"
                               : S_ISFIFO(st.st_mode) ? "|"
                               : S_ISLNK(st.st_mode)  ? "@"
                               : S_ISCHR(st.st_mode)  ? "%"
                                                      : ""));
        }
        return all;
    }
};

// Each fault: the call, its exit status, a piece of its message, and what
// is left in the output folder afterwards.
TEST_F(ExportFaults, EachFaultHasItsStatusMessageAndLeavesWhatItShould)
{
    const std::string o = out_.path();
    struct Case {
        std::string what;
        std::vector<std::string> args;
        int code;
        std::string message;
        std::vector<std::string> left;
        std::function<void()> before = [] {};
        std::function<void()> after = [] {};
    };
    const bool rootNode = [&] {
        const std::string probe = in_.file("probe");
        const bool made = ::mknod(probe.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        ::unlink(probe.c_str());
        return made;
    }();
    const std::string cut = in_.file("cut.flac");
    ASSERT_TRUE(testsound::writeShorts(cut, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, samples_));
    ASSERT_EQ(::truncate(cut.c_str(), 15000), 0);
    std::vector<Case> cases = {
        {"info on a cut-short FLAC",
         {"info", cut},
         2,
         cut + ": the file ends after ",
         {}},
        {"FIFO at -o",
         {"spectra", flac_, "-o", o + "/f.csv"},
         3,
         o + "/f.csv: is a FIFO, not a regular file; left as it is",
         {"f.csv|"},
         [&] { ASSERT_EQ(::mkfifo((o + "/f.csv").c_str(), 0644), 0); }},
        {"FIFO at a spectrogram output",
         {"spectrogram", flac_, "-o", o + "/g", "--repeat", "10"},
         3,
         "g-plain.png: is a FIFO",
         {"g-plain.png|"},
         [&] { ASSERT_EQ(::mkfifo((o + "/g-plain.png").c_str(), 0644), 0); }},
        {"folder at -o",
         {"convert", flac_, "-o", o + "/d.wav"},
         3,
         "d.wav: is a folder, not a regular file",
         {"d.wav/"},
         [&] { ASSERT_EQ(::mkdir((o + "/d.wav").c_str(), 0755), 0); }},
        {"symlink to a file: written through",
         {"spectra", flac_, "-o", o + "/l.csv"},
         0,
         "",
         {"l.csv@", "real.csv"},
         [&] {
             std::ofstream(o + "/real.csv") << "old";
             ASSERT_EQ(::symlink("real.csv", (o + "/l.csv").c_str()), 0);
         },
         [&] { EXPECT_EQ(readText(o + "/real.csv").rfind("frequency_hz,", 0), 0u); }},
        {"symlink to a FIFO",
         {"spectra", flac_, "-o", o + "/lf.csv"},
         3,
         "is a FIFO",
         {"fifo|", "lf.csv@"},
         [&] {
             ASSERT_EQ(::mkfifo((o + "/fifo").c_str(), 0644), 0);
             ASSERT_EQ(::symlink("fifo", (o + "/lf.csv").c_str()), 0);
         }},
        {"unknown subcommand",
         {"spectrgram", flac_, "-o", o + "/g"},
         1,
         "unknown subcommand \"spectrgram\"; did you mean \"spectrogram\"?",
         {}},
        {"several inputs with -o",
         {"spectrogram", flac_, flac_, "-o", o + "/g"},
         1,
         "-o PREFIX takes one input; use -O OUTDIR",
         {}},
        {"neither -o nor -O",
         {"spectrogram", flac_},
         1,
         "needs -o PREFIX",
         {}},
        {"--full-width with --size",
         {"spectrogram", flac_, "-o", o + "/g", "--full-width", "--size", "10x10"},
         1,
         "excludes",
         {}},
        {"inverted --freq",
         {"spectra", flac_, "-o", o + "/s.csv", "--freq", "5000,100"},
         2,
         flac_ + ": --freq: [FreqrRnage] must have its low bound below its high bound, not "
                 "[5000,100]",
         {}},
        {"inverted --db",
         {"spectrogram", flac_, "-o", o + "/g", "--db", "0,-10"},
         2,
         "--db: [dBRnage] must have its low bound below its high bound, not [0,-10]",
         {}},
        {"inverted range in --params",
         {"spectra", flac_, "-o", o + "/s.csv", "--params", "[FreqrRnage]=[5000,100]"},
         2,
         "--params: [FreqrRnage] must have its low bound below",
         {}},
        {"mistyped key in --params",
         {"spectra", flac_, "-o", o + "/s.csv", "--params", "[FreqRange]=[0,1000]"},
         2,
         flac_ + ": --params: unknown entry [FreqRange]; did you mean [FreqrRnage]?",
         {}},
        {"key in the wrong case",
         {"spectrogram", flac_, "-o", o + "/g", "--params", "[ssftsize]=2048"},
         2,
         "unknown entry [ssftsize]; did you mean [SsftSize]?",
         {}},
        {"garbage in --params",
         {"spectra", flac_, "-o", o + "/s.csv", "--params", "plain garbage"},
         2,
         "--params: \"plain garbage\" is not a [Key]=value entry",
         {}},
        {"[RepeatTimes] beyond the file",
         {"spectrogram", flac_, "-o", o + "/g", "--params", "[RepeatTimes]=1000"},
         2,
         "[RepeatTimes] of --params: 1000 blocks from sample 0 need samples up to 68032",
         {}},
    };
    if (rootNode)
        cases.push_back({"device node of our own",
                         {"spectra", flac_, "-o", o + "/null"},
                         3,
                         "null: is a character device",
                         {"null%"},
                         [&] {
                             ASSERT_EQ(::mknod((o + "/null").c_str(), S_IFCHR | 0666,
                                               makedev(1, 3)),
                                       0);
                         }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : filesIn(o))
            std::system(("rm -rf '" + o + "/" + n + "'").c_str());
        c.before();
        const Ran r = run(c.args, in_.path());
        EXPECT_EQ(r.code, c.code) << r.err;
        if (!c.message.empty())
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
        EXPECT_EQ(left(), c.left);
        c.after();
    }
}

// The time left over both passes: the second pass is taken to cost more a
// block than the first until its own rate is measured.
TEST(TimeLeft, CountsBothPassesFromTheMeasuredRates)
{
    qexport::TimeLeft one;
    one.blocks = 100;
    EXPECT_DOUBLE_EQ(one.seconds(25, 10.0, -1.0), 30.0);
    qexport::TimeLeft two;
    two.blocks = 100;
    two.passes = 2;
    two.pass2PerPass1 = 1.5;
    // Half the first pass in 10 s: 10 s more, then 100 blocks at 0.3 s.
    EXPECT_DOUBLE_EQ(two.seconds(50, 10.0, -1.0), 40.0);
    // At the boundary the second pass is still all to do.
    EXPECT_DOUBLE_EQ(two.seconds(100, 20.0, 20.0), 30.0);
    // Well into the second pass its own rate counts: 50 blocks in 25 s.
    EXPECT_DOUBLE_EQ(two.seconds(150, 45.0, 20.0), 25.0);
}

// [RepeatTimes] of --params counts the blocks unless --repeat or --to says.
TEST_F(ExportFaults, RepeatTimesOfParamsSetsTheBlocks)
{
    const auto blocks = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"spectrogram", flac_,     "-o",
                                         out_.file("r"), "--params", "[RepeatTimes]=10 [Interval]=100"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Ran r = run(args, in_.path());
        EXPECT_EQ(r.code, 0) << r.err;
        return nlohmann::json::parse(readText(out_.file("r.json")))["blocks"].get<int>();
    };
    EXPECT_EQ(blocks({}), 10);
    EXPECT_EQ(blocks({"--from", "0.5"}), 10);
    EXPECT_EQ(blocks({"--repeat", "3"}), 3);
    EXPECT_EQ(blocks({"--to", "1"}), (22050 - 4096) / 100 + 1);
}

// -o - writes the CSV to standard output; a reader that goes away early
// ends the program quietly.
TEST_F(ExportFaults, DashWritesToStandardOutputAndAClosedPipeIsQuiet)
{
    const Ran r = run({"spectra", flac_, "-o", "-", "--freq", "0,1000"}, out_.path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("frequency_hz,ssft_db,plain_db,hamming_db\n", 0), 0u);
    EXPECT_TRUE(filesIn(out_.path()).empty());
    const std::string cmd = std::string("set -o pipefail; '") + QUORVEL_EXPORT_BIN +
                            "' spectra '" + flac_ + "' -o - --ssft-size 16384 --freq 0,11025 2>'" +
                            out_.file("err") + "' | head -c 10 >/dev/null";
    const int status = std::system(("bash -c \"" + cmd + "\"").c_str());
    // 141: ended by the closed pipe, as a shell reports SIGPIPE; no message.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 141);
    EXPECT_EQ(readText(out_.file("err")), "");
}

// Three inputs, the middle one bad: the other two are written, the bad one
// is named, the status is its status; --skip-existing then leaves the good
// ones alone and tries the bad one again.
TEST_F(ExportFaults, BatchGoesOnPastABadInputAndSkipsCompleteOnes)
{
    const std::string bad = in_.file("bad.wav");
    ASSERT_TRUE(testwav::writeFile(bad, {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'}));
    const std::string second = in_.file("second.wav");
    ASSERT_TRUE(testwav::writeFile(second, testwav::makeWav(samples_, 22050, 1)));
    const std::string dir = out_.file("all");
    const std::vector<std::string> args = {"spectrogram", flac_, bad, second, "-O", dir,
                                           "--npy", "--repeat", "20"};
    const Ran r = run(args, in_.path());
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("quorvel-export: " + bad + ": "), std::string::npos) << r.err;
    const std::vector<std::string> want = {
        "second-hamming.npy", "second-hamming.png", "second-plain.npy", "second-plain.png",
        "second-ssft.npy",    "second-ssft.png",    "second.json",      "tone-hamming.npy",
        "tone-hamming.png",   "tone-plain.npy",     "tone-plain.png",   "tone-ssft.npy",
        "tone-ssft.png",      "tone.json"};
    EXPECT_EQ(filesIn(dir), want);

    struct stat before, after;
    ASSERT_EQ(::stat((dir + "/tone-ssft.png").c_str(), &before), 0);
    std::vector<std::string> again = args;
    again.push_back("--skip-existing");
    const Ran r2 = run(again, in_.path());
    EXPECT_EQ(r2.code, 2) << r2.err;
    EXPECT_NE(r2.err.find(flac_ + ": outputs " + dir + "/tone-* complete; skipped"),
              std::string::npos)
        << r2.err;
    EXPECT_NE(r2.err.find(bad + ": "), std::string::npos) << r2.err;
    ASSERT_EQ(::stat((dir + "/tone-ssft.png").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // not written again

    // An output missing: that input is done again.
    ASSERT_EQ(::unlink((dir + "/second.json").c_str()), 0);
    const Ran r3 = run({"spectrogram", flac_, second, "-O", dir, "--npy", "--repeat", "20",
                        "--skip-existing"},
                       in_.path());
    EXPECT_EQ(r3.code, 0) << r3.err;
    EXPECT_EQ(filesIn(dir), want);
}

// The JSON beside the pictures: its frequency_hz are the CSV's, and its
// numbers describe the run.
TEST_F(ExportFaults, AxesFileMatchesTheCsvAndTheRun)
{
    const Ran s = run({"spectra", flac_, "-o", out_.file("s.csv"), "--ssft-size", "1024", "--freq",
                       "100,5000"},
                      in_.path());
    ASSERT_EQ(s.code, 0) << s.err;
    const Ran g = run({"spectrogram", flac_, "-o", out_.file("g"), "--ssft-size", "1024", "--freq",
                       "100,5000", "--from", "0.1", "--repeat", "30", "--interval", "100", "--npy"},
                      in_.path());
    ASSERT_EQ(g.code, 0) << g.err;
    const nlohmann::json j = nlohmann::json::parse(readText(out_.file("g.json")));
    std::istringstream csv(readText(out_.file("s.csv")));
    std::string line;
    std::getline(csv, line);
    std::vector<double> hz;
    while (std::getline(csv, line))
        hz.push_back(std::stod(line.substr(0, line.find(','))));
    ASSERT_EQ(j["frequency_hz"].size(), hz.size());
    for (std::size_t i = 0; i < hz.size(); ++i)
        EXPECT_EQ(j["frequency_hz"][i].get<double>(), hz[i]) << i;
    EXPECT_EQ(j["input"], flac_);
    EXPECT_EQ(j["sample_rate_hz"], 22050);
    EXPECT_EQ(j["frames"], 30000);
    EXPECT_EQ(j["blocks"], 30);
    EXPECT_EQ(j["first_block_start_sample"], 2205);
    EXPECT_EQ(j["first_block_start_s"].get<double>(), 2205.0 / 22050);
    EXPECT_EQ(j["hop_s"].get<double>(), 100.0 / 22050);
    EXPECT_EQ(j["options"]["ssft_size"], 1024);
    EXPECT_EQ(j["arrays"]["plain"], "g-plain.npy");
    EXPECT_EQ(j["pictures"]["width"], 30);
    EXPECT_EQ(j["pictures"]["height"], static_cast<int>(hz.size()));
    // The NPY arrays have as many columns as the axis has frequencies.
    const std::string npy = readText(out_.file("g-ssft.npy"));
    EXPECT_NE(npy.find("'shape': (30, " + std::to_string(hz.size()) + ")"), std::string::npos);
}

// More than 8192 blocks: a picture of at most 8192 columns, each the
// loudest of its blocks; --full-width keeps every block; the NPY every block.
TEST_F(ExportFaults, LongRunsGiveAPictureAViewerOpens)
{
    // 30000 samples, blocks of 512 every 2 samples: 14745 blocks, two a column.
    const Ran narrow = run({"spectrogram", flac_, "-o", out_.file("n"), "--ssft-size", "512",
                            "--interval", "2", "--npy", "--freq", "0,2000"},
                           in_.path());
    ASSERT_EQ(narrow.code, 0) << narrow.err;
    const Ran full = run({"spectrogram", flac_, "-o", out_.file("f"), "--ssft-size", "512",
                          "--interval", "2", "--full-width", "--freq", "0,2000"},
                         in_.path());
    ASSERT_EQ(full.code, 0) << full.err;
    int nw = 0, nh = 0, fw = 0, fh = 0;
    std::vector<unsigned char> npx, fpx;
    ASSERT_TRUE(readGreyPng(out_.file("n-ssft.png"), nw, nh, npx));
    ASSERT_TRUE(readGreyPng(out_.file("f-ssft.png"), fw, fh, fpx));
    EXPECT_EQ(fw, 14745);
    EXPECT_EQ(nw, 7373);
    EXPECT_EQ(nh, fh);
    for (int y = 0; y < nh; y += 7)
        for (int x = 0; x < nw; x += 97) {
            const unsigned char a = fpx[static_cast<std::size_t>(y) * fw + 2 * x];
            const unsigned char b =
                2 * x + 1 < fw ? fpx[static_cast<std::size_t>(y) * fw + 2 * x + 1] : 0;
            ASSERT_EQ(npx[static_cast<std::size_t>(y) * nw + x], std::max(a, b)) << x << "," << y;
        }
    const nlohmann::json j = nlohmann::json::parse(readText(out_.file("n.json")));
    EXPECT_EQ(j["pictures"]["blocks_per_column"], 2);
    EXPECT_EQ(j["blocks"], 14745);
    EXPECT_NE(readText(out_.file("n-ssft.npy")).find("'shape': (14745, "), std::string::npos);
}

}  // namespace
