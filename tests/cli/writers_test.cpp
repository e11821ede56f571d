// The writers library: what an output file does with whatever stands at its
// name, the pictures (narrowing of long runs, interpolation as the window),
// NPY headers and rows written in place, and the JSON axes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/wav_fixture.h"
#include "writers/axes_json.h"
#include "writers/csv_writer.h"
#include "writers/npy_writer.h"
#include "writers/output_file.h"
#include "writers/spectrogram_outputs.h"
#include "writers/spectrogram_picture.h"

namespace {

using namespace quorvel;

std::string contents(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir))
            names.push_back(e->d_name);
        ::closedir(dir);
    }
    return names;
}

void put(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

Outcome writeWhole(const std::string& path, const std::string& text)
{
    OutputFile f(path);
    if (Outcome o = f.open(); !o)
        return o;
    f.write(text.data(), text.size());
    return f.commit();
}

// Each kind of thing at the name: what the write reports and what is left.
TEST(OutputFile, WhatStandsAtTheNameDecidesTheWrite)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string d = dir.path();

    // Nothing: created.
    EXPECT_TRUE(writeWhole(d + "/new.csv", "new"));
    EXPECT_EQ(contents(d + "/new.csv"), "new");

    // A regular file: replaced, its permission bits kept.
    put(d + "/old.csv", "old");
    ASSERT_EQ(::chmod((d + "/old.csv").c_str(), 0640), 0);
    EXPECT_TRUE(writeWhole(d + "/old.csv", "fresh"));
    EXPECT_EQ(contents(d + "/old.csv"), "fresh");
    struct stat st;
    ASSERT_EQ(::stat((d + "/old.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A symbolic link (relative, through a second link): written through,
    // the links stay links.
    ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0755), 0);
    put(d + "/sub/target.csv", "target");
    ASSERT_EQ(::symlink("sub/target.csv", (d + "/link1").c_str()), 0);
    ASSERT_EQ(::symlink("link1", (d + "/link2").c_str()), 0);
    EXPECT_TRUE(writeWhole(d + "/link2", "through"));
    EXPECT_EQ(contents(d + "/sub/target.csv"), "through");
    ASSERT_EQ(::lstat((d + "/link2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::lstat((d + "/link1").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A dangling link: its target is created.
    ASSERT_EQ(::symlink("sub/made.csv", (d + "/dangling").c_str()), 0);
    EXPECT_TRUE(writeWhole(d + "/dangling", "made"));
    EXPECT_EQ(contents(d + "/sub/made.csv"), "made");

    // Refused and left as they are: a FIFO, a link to a FIFO, a folder, a
    // device node of our own (when we may make one), a link loop.
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("fifo", (d + "/tofifo").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (d + "/loop").c_str()), 0);
    struct Refused {
        std::string name, says;
    };
    std::vector<Refused> refused = {{"fifo", "is a FIFO, not a regular file"},
                                    {"tofifo", "is a FIFO, not a regular file"},
                                    {"sub", "is a folder, not a regular file"},
                                    {"loop", "Too many levels of symbolic links"}};
    // /dev/null's numbers, on a node in our own folder.
    if (::mknod((d + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        refused.push_back({"null", "is a character device, not a regular file"});
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        struct stat before, after;
        ASSERT_EQ(::lstat((d + "/" + r.name).c_str(), &before), 0);
        const Outcome o = writeWhole(d + "/" + r.name, "x");
        EXPECT_EQ(o.kind, FailureKind::Output);
        EXPECT_NE(o.reason.find(r.says), std::string::npos) << o.reason;
        EXPECT_EQ(o.reason.rfind(d + "/" + r.name + ": ", 0), 0u) << o.reason;
        ASSERT_EQ(::lstat((d + "/" + r.name).c_str(), &after), 0);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_ino, after.st_ino);
    }
    // No temporary left anywhere.
    for (const std::string& folder : {d, d + "/sub"})
        for (const std::string& name : namesIn(folder))
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// The process's umask as /proc/self/status states it: read without setting
// it (the system call reads it only by setting it).
int umaskNow()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<int>(std::strtol(line.c_str() + 6, nullptr, 8));
    return -1;
}

// Outputs written on four threads at once (as four Python threads writing
// axes and NPY files do) never touch the process's umask, and each new file
// gets 0666 less it; a replaced file keeps its own bits.
TEST(OutputFile, ThreadsWritingAtOnceLeaveTheUmaskAndGiveEachFileItsMode)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int mask = umaskNow();
    ASSERT_GE(mask, 0) << "no Umask line in /proc/self/status";
    std::atomic<bool> done{false};
    std::atomic<int> changed{0};
    std::thread watcher([&] {
        while (!done.load())
            if (umaskNow() != mask)
                changed.fetch_add(1);
    });
    constexpr int kThreads = 4, kFiles = 40;
    std::vector<std::thread> writers;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = dir.file("t" + std::to_string(t) + "_" + std::to_string(i));
                if (!writeWhole(name + ".json", "{}") ||
                    !createNpyFile(name + ".npy", 2, 3))
                    failed.fetch_add(1);
            }
        });
    for (std::thread& w : writers)
        w.join();
    done.store(true);
    watcher.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(changed.load(), 0);
    EXPECT_EQ(umaskNow(), mask);
    int files = 0;
    for (const std::string& name : namesIn(dir.path())) {
        if (name == "." || name == "..")
            continue;
        ++files;
        struct stat st;
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(0666 & ~mask)) << name;
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
    EXPECT_EQ(files, 2 * kThreads * kFiles);
}

TEST(OutputFile, NothingAppearsUntilCommitAndAFailureLeavesNothing)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("a.npy");
    {
        OutputFile f(path);
        ASSERT_TRUE(f.open());
        EXPECT_TRUE(f.write("abc", 3));
        struct stat st;
        EXPECT_NE(::stat(path.c_str(), &st), 0);  // only the temporary so far
        EXPECT_EQ(::stat(f.tempPath().c_str(), &st), 0);
        EXPECT_EQ(f.tempPath().rfind(path + ".part", 0), 0u);
    }  // dropped without commit
    EXPECT_EQ(::rmdir(dir.path().c_str()), 0);  // the folder is empty again
    ASSERT_EQ(::mkdir(dir.path().c_str(), 0700), 0);

    // Something put at the name while the file was written is left alone.
    OutputFile f(path);
    ASSERT_TRUE(f.open());
    f.write("abc", 3);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    const Outcome o = f.commit();
    EXPECT_EQ(o.kind, FailureKind::Output);
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// commitAll replaces every file at once and frees the replaced ones after
// the renames: each name then holds the new bytes, a name that did not
// exist is created, and another link to a replaced file keeps its old
// bytes (it is only the name that was replaced).
TEST(OutputFile, CommitAllReplacesEachFileAndLeavesOtherLinksToTheOldOnes)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::string> names = {"a.npy", "b.npy", "c.json"};
    for (const std::string& n : {names[0], names[1]})
        ASSERT_TRUE(testwav::writeFile(dir.file(n), std::vector<std::uint8_t>(100000, 'o')));
    ASSERT_EQ(::link(dir.file("a.npy").c_str(), dir.file("kept").c_str()), 0);
    std::vector<std::unique_ptr<OutputFile>> files;
    std::vector<OutputFile*> order;
    for (const std::string& n : names) {
        files.push_back(std::make_unique<OutputFile>(dir.file(n)));
        ASSERT_TRUE(files.back()->open());
        const std::string text = "new " + n;
        ASSERT_TRUE(files.back()->write(text.data(), text.size()));
        order.push_back(files.back().get());
    }
    ASSERT_TRUE(commitAll(order));
    for (const std::string& n : names)
        EXPECT_EQ(contents(dir.file(n)), "new " + n);
    EXPECT_EQ(contents(dir.file("kept")), std::string(100000, 'o'));
    std::vector<std::string> left;
    if (DIR* d = ::opendir(dir.path().c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                left.push_back(e->d_name);
        ::closedir(d);
    }
    EXPECT_EQ(left.size(), 4u);  // no temporary left
}

// The width rule: at most maxColumns columns, each the loudest of the
// blocks it covers.
TEST(ColumnPicture, NarrowsLongRunsToTheLoudestOfEachColumn)
{
    EXPECT_EQ(ColumnPicture::blocksPerColumnFor(8192, 8192), 1);
    EXPECT_EQ(ColumnPicture::blocksPerColumnFor(8193, 8192), 2);
    EXPECT_EQ(ColumnPicture::columnsFor(8193, 2), 4097);
    EXPECT_EQ(ColumnPicture::blocksPerColumnFor(413374, 8192), 51);
    EXPECT_LE(ColumnPicture::columnsFor(413374, 51), 8192);
    EXPECT_GT(ColumnPicture::columnsFor(413374, 50), 8192);

    // Five blocks, two a column: columns {0,1}, {2,3}, {4}. Two bins of a
    // three-bin row from bin 1 on.
    spectromap::BinRange bins;
    bins.low = 1;
    bins.high = 3;
    ColumnPicture pic(5, 2, bins, -100.0, 0.0);
    ASSERT_TRUE(pic.allocate());
    EXPECT_EQ(pic.width(), 3);
    EXPECT_EQ(pic.height(), 2);
    const double rows[5][3] = {{0, -100, -50}, {0, -20, -90}, {0, -100, -100},
                               {0, -100, 0},   {0, -60, -40}};
    for (int b = 0; b < 5; ++b)
        pic.addRow(b, rows[b]);
    const std::vector<unsigned char>& px = pic.image();
    // Top row is bin 2, bottom row bin 1.
    const auto grey = [](double db) { return spectromap::greyOf(db, -100.0, 0.0); };
    EXPECT_EQ(px[3 + 0], grey(-20));   // bin 1, blocks 0-1
    EXPECT_EQ(px[0 + 0], grey(-50));   // bin 2, blocks 0-1
    EXPECT_EQ(px[3 + 1], grey(-100));  // bin 1, blocks 2-3
    EXPECT_EQ(px[0 + 1], grey(0));     // bin 2, blocks 2-3
    EXPECT_EQ(px[3 + 2], grey(-60));   // bin 1, block 4
    EXPECT_EQ(px[0 + 2], grey(-40));
}

// Two frames (black, then white) over four columns: the columns take
// frame positions 0, 0.5, 1, 1.5; the last two read the last frame.
// Rows: bins 0 .. 3 of 4 at 8000 Hz over 0 .. 4000 Hz on 4 rows.
TEST(BilinearPicture, InterpolatesFramesAndBinsAsTheWindow)
{
    const std::vector<double> black = {-160.0, -160.0, -160.0, -160.0};
    const std::vector<double> ramp = {-160.0, -80.0, 0.0, 0.0};
    BilinearPicture r(4, 4, 2, 4, 8000, 0, 4000, -160.0, 0.0);
    r.addRow(black.data());
    r.addRow(ramp.data());
    const std::vector<unsigned char>& img = r.image();
    ASSERT_EQ(img.size(), 16u);
    const auto at = [&](int x, int yFromBottom) {
        return img[(3 - yFromBottom) * 4 + x];
    };
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(at(0, y), 0) << y;  // frame 0 only
    EXPECT_EQ(at(2, 0), 0);
    EXPECT_EQ(at(2, 1), 127);  // bin 1: -80 dB
    EXPECT_EQ(at(2, 2), 255);
    EXPECT_EQ(at(3, 3), 255);  // bin 3 interpolates towards the last bin
    EXPECT_EQ(at(1, 1), 63);   // halfway between frames: -120 dB
}

TEST(NpyHeader, IsAlignedAndDescribesFloat32Rows)
{
    const std::vector<std::uint8_t> h = npyHeader(413000, 464);
    ASSERT_GE(h.size(), 64u);
    EXPECT_EQ(h.size() % 64, 0u);
    EXPECT_EQ(h[0], 0x93);
    EXPECT_EQ(std::string(h.begin() + 1, h.begin() + 6), "NUMPY");
    EXPECT_EQ(h[6], 1);
    EXPECT_EQ(h[7], 0);
    EXPECT_EQ(h[8] | (h[9] << 8), static_cast<int>(h.size()) - 10);
    const std::string dict(h.begin() + 10, h.end());
    EXPECT_EQ(dict.rfind("{'descr': '<f4', 'fortran_order': False, 'shape': (413000, 464), }", 0),
              0u);
    EXPECT_EQ(dict.back(), '\n');
    EXPECT_EQ(npyRowOffset(413000, 464, 2), h.size() + 2 * 464 * 4);
}

float floatAt(const std::string& bytes, std::size_t offset)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
    const std::uint32_t u =
        p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Rows in order, rows at an offset through the writer, and chunks written
// into a finished array by others: the same file.
TEST(NpyWriter, ChunksAtAnOffsetGiveTheSameArrayAsRowsInOrder)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int rows = 5, cols = 3;
    std::vector<double> values(rows * cols);
    for (int i = 0; i < rows * cols; ++i)
        values[i] = -1.5 * i + 0.1;

    OutputFile inOrder(dir.file("a.npy"));
    ASSERT_TRUE(inOrder.open());
    NpyWriter a(inOrder, rows, cols);
    ASSERT_TRUE(a.begin());
    for (int r = 0; r < rows; ++r)
        ASSERT_TRUE(a.writeRow(values.data() + r * cols));
    ASSERT_TRUE(inOrder.commit());

    OutputFile placed(dir.file("b.npy"));
    ASSERT_TRUE(placed.open());
    NpyWriter b(placed, rows, cols);
    ASSERT_TRUE(b.begin());
    ASSERT_TRUE(b.writeRowsAt(3, values.data() + 3 * cols, 2));  // rows 3-4 first
    ASSERT_TRUE(b.writeRowsAt(0, values.data(), 3));
    EXPECT_FALSE(b.writeRowsAt(4, values.data(), 2));  // beyond the array
    EXPECT_TRUE(placed.failed());

    ASSERT_TRUE(createNpyFile(dir.file("c.npy"), rows, cols));
    ASSERT_TRUE(writeNpyRowsAt(dir.file("c.npy"), rows, cols, 2, values.data() + 2 * cols, 3));
    ASSERT_TRUE(writeNpyRowsAt(dir.file("c.npy"), rows, cols, 0, values.data(), 2));
    // A file of another shape is refused.
    EXPECT_EQ(writeNpyRowsAt(dir.file("c.npy"), rows, cols + 1, 0, values.data(), 1).kind,
              FailureKind::Output);

    const std::string want = contents(dir.file("a.npy"));
    ASSERT_EQ(want.size(), npyRowOffset(rows, cols, rows));
    EXPECT_EQ(contents(dir.file("c.npy")), want);
    for (int i = 0; i < rows * cols; ++i)
        EXPECT_EQ(floatAt(want, npyHeader(rows, cols).size() + 4 * i),
                  static_cast<float>(values[i]));
}

// The arrays' rows placed by several threads at once, in chunks out of
// order, give the files of the rows written in order; the pictures still
// take the rows in order. A placement that cannot be written is reported.
TEST(SpectrogramOutputs, RowsPlacedByThreadsGiveTheBytesOfRowsInOrder)
{
    testwav::TempDir dir;
    ASSERT_TRUE(dir.ok());
    AnalysisOptions options;
    options.ssftSize = 256;
    options.interval = 16;
    options.freqLow = 300;
    options.freqHigh = 5000;
    const std::int64_t blocks = 203;
    const int h = options.ssftSize / 2;
    const SpectrogramAxes axes = spectrogramAxesOf(options, "1", "in.wav", 22050, 4000, 0, blocks);
    // Rows laid out as the run's chunks hold them: hamming, ssft, plain.
    std::vector<double> rows(static_cast<std::size_t>(3 * h * blocks));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = -0.37 * static_cast<double>(i % 977) + 1e-3 * static_cast<double>(i % 13);
    const auto at = [&](std::int64_t b) {
        return rows.data() + 3 * h * b;
    };
    const char* const suffixes[] = {"-ssft.npy",  "-plain.npy",   "-hamming.npy", "-ssft.png",
                                    "-plain.png", "-hamming.png", ".json"};

    SpectrogramOutputOptions inOrder;
    inOrder.prefix = dir.file("a");
    inOrder.npy = true;
    {
        SpectrogramOutputs out(inOrder, axes);
        ASSERT_TRUE(out.open());
        for (std::int64_t b = 0; b < blocks; ++b)
            ASSERT_TRUE(out.row(b, at(b) + h, at(b) + 2 * h, at(b)));
        ASSERT_TRUE(out.finish());
        ASSERT_TRUE(out.commit());
    }
    SpectrogramOutputOptions placed = inOrder;
    placed.prefix = dir.file("b");
    {
        SpectrogramOutputs out(placed, axes);
        ASSERT_TRUE(out.open());
        out.placeArrays();
        // Chunks of 16 blocks, last chunk first, over three threads.
        std::atomic<std::int64_t> next{0};
        std::atomic<bool> ok{true};
        const std::int64_t chunks = (blocks + 15) / 16;
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (std::int64_t c; (c = next.fetch_add(1)) < chunks;) {
                    const std::int64_t first = (chunks - 1 - c) * 16;
                    const int count = static_cast<int>(std::min<std::int64_t>(16, blocks - first));
                    if (!out.placeRows(first, count, 3 * h, at(first) + h, at(first) + 2 * h,
                                       at(first)))
                        ok = false;
                }
            });
        for (std::thread& t : threads)
            t.join();
        ASSERT_TRUE(ok.load());
        for (std::int64_t b = 0; b < blocks; ++b)
            ASSERT_TRUE(out.row(b, at(b) + h, at(b) + 2 * h, at(b)));
        ASSERT_TRUE(out.finish());
        ASSERT_TRUE(out.commit());
    }
    for (const char* suffix : suffixes) {
        SCOPED_TRACE(suffix);
        const std::string a = contents(inOrder.prefix + suffix);
        std::string b = contents(placed.prefix + suffix);
        if (std::string(suffix) == ".json") {
            // The axes name their own files.
            for (std::size_t p; (p = b.find("b-")) != std::string::npos;)
                b.replace(p, 2, "a-");
        }
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
    }

    // Rows beyond the array are refused and the failure names the file.
    SpectrogramOutputOptions bad = inOrder;
    bad.prefix = dir.file("c");
    SpectrogramOutputs out(bad, axes);
    ASSERT_TRUE(out.open());
    out.placeArrays();
    EXPECT_FALSE(out.placeRows(blocks - 2, 4, 3 * h, at(0) + h, at(0) + 2 * h, at(0)));
    EXPECT_EQ(out.outcome().kind, FailureKind::Output);
    EXPECT_NE(out.outcome().reason.find(bad.prefix + "-ssft.npy"), std::string::npos)
        << out.outcome().reason;
}

// The axes file holds the frequency of every kept bin, the same doubles as
// the CSV's frequency_hz, and the run's numbers.
TEST(AxesJson, NumbersReadBackAndMatchTheCsvColumn)
{
    SpectrogramAxes a;
    a.version = "9.1";
    a.input = "take \"3\".flac";
    a.sampleRate = 22050;
    a.frames = 30000;
    a.ssftSize = 1024;
    a.interval = 128;
    a.noise = 0.00001;
    a.freqLow = 100;
    a.freqHigh = 5000;
    a.dbLow = -120.0;
    a.dbHigh = 0.0;
    a.startSample = 2205;
    a.blocks = 100;
    a.arrays[0] = "g-ssft.npy";
    a.pictures[2] = "g-hamming.png";
    a.pictureWidth = 100;
    a.pictureHeight = 223;
    a.blocksPerColumn = 1;
    const nlohmann::json j = nlohmann::json::parse(spectrogramAxesJson(a));
    EXPECT_EQ(j["input"], a.input);
    EXPECT_EQ(j["version"], "9.1");
    EXPECT_EQ(j["sample_rate_hz"], 22050);
    EXPECT_EQ(j["frames"], 30000);
    EXPECT_EQ(j["blocks"], 100);
    EXPECT_EQ(j["first_block_start_s"].get<double>(), 0.1);
    EXPECT_EQ(j["hop_s"].get<double>(), 128.0 / 22050);
    EXPECT_EQ(j["options"]["ssft_size"], 1024);
    EXPECT_EQ(j["options"]["noise"].get<double>(), 0.00001);
    EXPECT_EQ(j["options"]["freq_range_hz"], nlohmann::json({100, 5000}));
    EXPECT_EQ(j["arrays"], nlohmann::json({{"ssft", "g-ssft.npy"}}));
    EXPECT_EQ(j["pictures"]["files"], nlohmann::json({{"hamming", "g-hamming.png"}}));
    for (const char* kind : {"plain", "hamming", "ssft"})
        EXPECT_TRUE(j["levels"][kind].is_string()) << kind;

    const std::vector<double> hz = axesFrequencies(22050, 1024, 100, 5000);
    ASSERT_EQ(hz.size(), j["frequency_hz"].size());
    ASSERT_EQ(hz.size(), 232u - 4u);  // bins 4 .. 231 of 512 at 21.53 Hz
    std::vector<double> zeros(hz.size(), 0.0);
    std::istringstream csv(spectraCsv(hz.data(), zeros.data(), zeros.data(), zeros.data(),
                                      hz.size()));
    std::string line;
    std::getline(csv, line);
    for (std::size_t i = 0; i < hz.size(); ++i) {
        ASSERT_TRUE(std::getline(csv, line));
        const double fromCsv = std::stod(line.substr(0, line.find(',')));
        EXPECT_EQ(j["frequency_hz"][i].get<double>(), fromCsv) << i;
        EXPECT_EQ(fromCsv, hz[i]) << i;
    }
}

}  // namespace

// Pictures scaled to a --size smaller than the rows: each pixel the
// loudest of the blocks and bins it covers.
namespace {

using namespace quorvel;

// Rows of `bins` values at -160 dB with the cells `loud` (frame, bin) at
// 0 dB, through a picture of w x h over 0 .. rate/2.
std::vector<unsigned char> sizedPicture(int w, int h, int frames, int bins, int rate,
                                        const std::vector<std::pair<int, int>>& loud)
{
    BilinearPicture pic(w, h, frames, bins, rate, 0, rate / 2, -160.0, 0.0);
    std::vector<double> row(bins);
    for (int f = 0; f < frames; ++f) {
        std::fill(row.begin(), row.end(), -160.0);
        for (const auto& c : loud)
            if (c.first == f)
                row[c.second] = 0.0;
        pic.addRow(row.data());
    }
    return pic.image();
}

// A 1 kHz line (bin 93 of 2048 at 44.1 kHz, one bin wide) in 300 blocks,
// drawn 120 x 100: every column still shows it at full white, on the one
// picture row whose bins hold bin 93, and nothing else lights up. A click
// (one block, every bin) in 1000 blocks drawn 7 columns wide: its column
// all white, the others black.
TEST(SizedPicture, KeepsANarrowLineAndAClickAtFullBrightness)
{
    std::vector<std::pair<int, int>> line;
    for (int f = 0; f < 300; ++f)
        line.emplace_back(f, 93);
    const std::vector<unsigned char> img = sizedPicture(120, 100, 300, 2048, 44100, line);
    ASSERT_EQ(img.size(), 120u * 100u);
    // 2048 bins over 100 rows: row j covers bins [20.48 j, 20.48 (j + 1)).
    const int rowOfLine = 4;  // bins 81.92 .. 102.4
    for (int x = 0; x < 120; ++x) {
        for (int j = 0; j < 100; ++j)
            EXPECT_EQ(img[(99 - j) * 120 + x], j == rowOfLine ? 255 : 0) << x << " " << j;
    }

    std::vector<std::pair<int, int>> click;
    for (int k = 0; k < 64; ++k)
        click.emplace_back(617, k);
    const std::vector<unsigned char> c = sizedPicture(7, 16, 1000, 64, 8000, click);
    // Column x covers blocks [1000 x / 7, 1000 (x + 1) / 7): block 617 is in column 4.
    for (int x = 0; x < 7; ++x)
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(c[(15 - j) * 7 + x], x == 4 ? 255 : 0) << x << " " << j;
}

// One loud cell in both directions at once, on a block and a bin that lie
// on a boundary between two pixels' spans: every pixel whose span touches
// it shows it, no other pixel does.
TEST(SizedPicture, PoolsBothDirectionsAtSpanBoundaries)
{
    // 200 blocks onto 80 columns: 2.5 blocks a column, block 5 is shared by
    // columns 2 ([5, 7.5)) ... and column 1 ([2.5, 5)) does not touch it.
    // 1000 bins of 8000 Hz onto 400 rows: 2.5 bins a row, bin 7 in rows 2
    // ([5, 7.5)) and 3 ([7.5, 10)).
    const std::vector<unsigned char> img = sizedPicture(80, 400, 200, 1000, 8000, {{5, 7}});
    for (int x = 0; x < 80; ++x) {
        for (int j = 0; j < 400; ++j) {
            const bool lit = x == 2 && (j == 2 || j == 3);
            ASSERT_EQ(img[(399 - j) * 80 + x], lit ? 255 : 0) << x << " " << j;
        }
    }
    // Block 7 lies in columns 2 ([5, 7.5)) and 3 ([7.5, 10)).
    const std::vector<unsigned char> two = sizedPicture(80, 400, 200, 1000, 8000, {{7, 5}});
    EXPECT_EQ(two[(399 - 2) * 80 + 2], 255);
    EXPECT_EQ(two[(399 - 2) * 80 + 3], 255);
    EXPECT_EQ(two[(399 - 2) * 80 + 4], 0);
    EXPECT_EQ(two[(399 - 2) * 80 + 1], 0);
}

// Where the size divides the blocks evenly and keeps one row per bin, the
// sized picture is the narrowed picture of ColumnPicture, byte for byte.
TEST(SizedPicture, EqualsTheNarrowedColumnsWhereBothApply)
{
    const int frames = 120, bins = 64, rate = 8000;
    spectromap::BinRange all = spectromap::binRange(rate, bins, 0, rate / 2);
    ColumnPicture columns(frames, 4, all, -100.0, 0.0);
    ASSERT_TRUE(columns.allocate());
    BilinearPicture sized(frames / 4, bins, frames, bins, rate, 0, rate / 2, -100.0, 0.0);
    std::vector<double> row(bins);
    std::uint32_t seed = 11u;
    for (int f = 0; f < frames; ++f) {
        for (double& v : row) {
            seed = seed * 1664525u + 1013904223u;
            v = -100.0 * static_cast<double>(seed >> 8) / 16777216.0;
        }
        columns.addRow(f, row.data());
        sized.addRow(row.data());
    }
    ASSERT_EQ(columns.width(), sized.width());
    EXPECT_EQ(columns.image(), sized.image());
}

// The centre of block 0 beside its start, every earlier key unchanged.
TEST(AxesJson, GivesTheFirstBlockCentre)
{
    SpectrogramAxes a;
    a.sampleRate = 22050;
    a.frames = 30000;
    a.ssftSize = 1024;
    a.interval = 128;
    a.startSample = 2205;
    a.blocks = 100;
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(spectrogramAxesJson(a));
    EXPECT_EQ(j["first_block_start_s"].get<double>(), 2205.0 / 22050);
    EXPECT_EQ(j["first_block_centre_s"].get<double>(), (2205.0 + 512.0) / 22050);
    EXPECT_EQ(j["block_length_s"].get<double>(), 1024.0 / 22050);
    std::vector<std::string> keys;
    for (const auto& item : j.items())
        keys.push_back(item.key());
    const std::vector<std::string> want = {
        "format", "format_version", "version", "input", "sample_rate_hz", "frames", "options",
        "first_block_start_s", "first_block_start_sample", "first_block_centre_s", "hop_s",
        "hop_samples", "block_length_s", "blocks", "frequency_hz", "levels"};
    EXPECT_EQ(keys, want);
}

}  // namespace
