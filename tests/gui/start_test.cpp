// `quorvel FILE`: the program started with a file on its command line opens
// the window and then loads the file; a file that cannot be read leaves the
// window open with the failure in the log. Each case needs its own start of
// the application, so this program runs one case per process:
//   start_tests present   starts with a FLAC file written beforehand
//   start_tests missing   starts with a path where no file is
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "tests/cli/sound_files.h"
#include "tests/gui/gui_support.h"

namespace {

std::string g_path;  // the command line's file

// The log texts once the start-up load has written its last line.
std::vector<std::string> LogAfterStart(const char* lastLine)
{
    EXPECT_TRUE(gui::pumpUntil([&] {
        const std::vector<std::string> log = gui::logTextsSince(0);
        return !log.empty() && log.back() == lastLine;
    })) << "the load at start did not finish";
    return gui::logTextsSince(0);
}

}  // namespace

TEST(StartWithFile, LoadsItOnceTheWindowIsUp)
{
    MyFrame* f = gui::frame();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsShown());
    EXPECT_EQ(static_cast<MyApp*>(wxTheApp)->StartFile(), wxString::FromUTF8(g_path.c_str()));
    const std::vector<std::string> log = LogAfterStart("データを表示します。");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], g_path + " を読み込みます。");
    EXPECT_EQ(log[1],
              "FLAC (Free Lossless Audio Codec) / Signed 16 bit PCM (16 ビット、8000 Hz、1 "
              "チャンネル) を 16 ビットのサンプルに変換しました。");
    EXPECT_EQ(log[2], "パラメータを表示します。");
    EXPECT_EQ(f->m_filenametext->GetValue(), wxT("start.flac"));
    EXPECT_EQ(f->m_wavePara->m_sampleFreq, 8000);
    EXPECT_EQ(f->m_wavePara->m_totalLength, 20000);
    EXPECT_NE(f->m_text->GetValue().find(wxT("[SsftSize]=4096 ")), wxString::npos);
}

TEST(StartWithMissingFile, LeavesTheWindowOpenWithTheFailure)
{
    MyFrame* f = gui::frame();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->IsShown());
    EXPECT_TRUE(gui::pumpUntil([] { return gui::logTextsSince(0).size() >= 3; }));
    gui::pump(50);
    const std::vector<std::string> log = gui::logTextsSince(0);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], g_path + " を読み込みます。");
    EXPECT_EQ(log[1], "ファイルの読み込みに失敗しました。");
    EXPECT_EQ(log[2], "理由: No such file or directory");
    // Still the empty window of a fresh start.
    EXPECT_TRUE(f->m_filenametext->GetValue().empty());
    EXPECT_TRUE(f->m_text->GetValue().empty());
    EXPECT_EQ(wxTheApp->GetTopWindow(), f);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode == "present") {
        g_path = gui::tempDir() + "/start.flac";
        if (!testsound::writeShorts(g_path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000,
                                    testsound::testSignal(20000, 8000))) {
            std::fprintf(stderr, "cannot write %s\n", g_path.c_str());
            return 2;
        }
        ::testing::GTEST_FLAG(filter) = "StartWithFile.*";
    } else if (mode == "missing") {
        g_path = gui::tempDir() + "/no-such-recording.flac";
        ::testing::GTEST_FLAG(filter) = "StartWithMissingFile.*";
    } else {
        std::fprintf(stderr, "usage: %s present|missing\n", argv[0]);
        return 2;
    }
    // The program's command line: the file as its one parameter.
    char* args[] = {argv[0], g_path.data(), nullptr};
    return gui::runApplicationTests(2, args);
}
