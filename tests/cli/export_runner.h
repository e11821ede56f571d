// Test helper: runs the built quorvel-export in a child process and reads
// back what it left (exit status, stdout, stderr, files, grey PNGs).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/sound_files.h"
#include "tests/wav_fixture.h"

#ifndef QUORVEL_EXPORT_BIN
#error "QUORVEL_EXPORT_BIN must name the built quorvel-export"
#endif

namespace exportrun {

// Exit status (128 + signal when a signal ended it), stdout and stderr.
struct Ran {
    int code = -1;
    std::string out, err;
};

inline std::string readText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Starts the program with args; stdout and stderr go to files in dir.
// With fileSizeLimit (bytes, RLIMIT_FSIZE) no file it writes may grow
// beyond it, as on a disk that is full there: a write or an allocation
// past it fails with EFBIG (SIGXFSZ ignored).
inline pid_t start(const std::vector<std::string>& args, const std::string& dir,
                   long long fileSizeLimit = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit),
                                         static_cast<rlim_t>(fileSizeLimit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        const int out = ::open((dir + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open((dir + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(QUORVEL_EXPORT_BIN));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(QUORVEL_EXPORT_BIN, argv.data());
        ::_exit(127);
    }
    return pid;
}

inline Ran finish(pid_t pid, const std::string& dir)
{
    Ran o;
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = readText(dir + "/.stdout");
    o.err = readText(dir + "/.stderr");
    ::unlink((dir + "/.stdout").c_str());
    ::unlink((dir + "/.stderr").c_str());
    return o;
}

inline Ran run(const std::vector<std::string>& args, const std::string& dir)
{
    return finish(start(args, dir), dir);
}

inline std::vector<std::string> filesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Grey PNG read back with libpng's simplified interface.
inline bool readGreyPng(const std::string& path, int& width, int& height, std::vector<unsigned char>& px)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_GRAY;
    px.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr))
        return false;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}

// A five-second 22.05 kHz test signal as a FLAC in one temporary folder
// and an empty folder for the outputs.
class ExportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(in_.ok());
        ASSERT_TRUE(out_.ok());
        samples_ = testsound::testSignal(30000, 22050, 5);
        flac_ = in_.file("tone.flac");
        ASSERT_TRUE(
            testsound::writeShorts(flac_, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, samples_));
    }
    testwav::TempDir in_, out_;
    std::vector<std::int16_t> samples_;
    std::string flac_;
};

}  // namespace exportrun
