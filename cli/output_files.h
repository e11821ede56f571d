// Output files of quorvel-export. Every output is first written to a
// temporary file beside its final name ("NAME.partXXXXXX", same folder, so
// the final rename stays on one file system) and renamed only when all
// outputs of the command are complete. A temporary that is not committed is
// removed when its object goes (failure, Ctrl+C), so no partial output is
// ever left under a final name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qexport {

class OutputFile {
public:
    explicit OutputFile(std::string finalPath);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary. False with error() set when it cannot.
    bool open();
    bool write(const void* data, std::size_t bytes);
    bool write(const std::vector<std::uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
    // Rewinds and writes at the start (headers whose sizes are known late).
    bool writeAt(long offset, const void* data, std::size_t bytes);
    // Flushes and closes the temporary; false when a write failed.
    bool close();
    // Renames the closed temporary to the final name.
    bool commit();

    std::FILE* stream() { return file_; }
    const std::string& finalPath() const { return finalPath_; }
    const std::string& tempPath() const { return tempPath_; }
    // "PATH: reason" of the first failure.
    const std::string& error() const { return error_; }
    bool failed() const { return !error_.empty(); }
    // Records a failure (errno value) from a writer of its own; false.
    bool markFailed(int err);

private:
    bool fail(const std::string& path, int err);
    std::string finalPath_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    std::string error_;
};

// Closes every file, then renames every file; "" or the first error.
std::string commitAll(const std::vector<OutputFile*>& files);

// Writes an 8-bit grey PNG (rows top first) to the file's stream. False
// with the file's error set on a failure.
bool writeGreyPng(OutputFile& file, int width, int height, const unsigned char* pixels);

}  // namespace qexport
