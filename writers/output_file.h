// One output file, written whole or not at all. The bytes go to a temporary
// beside the file's final place ("NAME.partXXXXXX" in the same folder, so
// the final rename stays on one file system); commit() renames it over the
// final name. A temporary that is never committed is removed when its
// object goes (a failure, Ctrl+C, a signal that the caller turns into a
// cancel), so no partial output ever sits under a final name.
//
// What may stand at the name:
// - nothing, or a regular file: the file is created or replaced; a new file
//   gets mode 0666 less the process's umask (applied by the kernel; the
//   umask is never read or changed), a replaced file keeps its permission
//   bits;
// - a symbolic link: written through. The file it points at (after every
//   link in the chain) is what gets replaced, and the temporary is made
//   beside that target, as `cp` and `sox` do; the link itself stays;
// - anything else (a folder, a FIFO, a device node, a socket): refused with
//   FailureKind::Output, and left untouched.
// The check is made when the temporary is created and again just before
// the rename.
//
// Failures are reported as a quorvel::Outcome whose reason reads
// "PATH: what went wrong". Not thread-safe; distinct objects are
// independent (no process-wide state).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "signal/outcome.h"

namespace quorvel {

// Where a write to `path` would end up under the rules above: the path
// itself, or the target of its symbolic link(s). Fails (Output) for a path
// whose end is not a regular file or nothing, or for a link loop.
Outcome resolveOutputPath(const std::string& path, std::string& target);

// Creates a new file named prefix + six random characters + suffix with
// O_CREAT | O_EXCL and mode 0666 (the kernel applies the umask), trying
// other names while one exists. The descriptor (read-write, close-on-exec)
// and the name, or -1 with errno set. Safe on any number of threads.
int createExclusive(const std::string& prefix, const std::string& suffix, std::string& name);

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the name and creates the temporary.
    Outcome open();
    // Appends bytes; false once anything failed (outcome() says what).
    bool write(const void* data, std::size_t bytes);
    bool write(const std::vector<std::uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
    // Writes at a byte offset from the start, then goes back to the end.
    bool writeAt(std::uint64_t offset, const void* data, std::size_t bytes);
    // Flushes and closes the temporary.
    Outcome close();
    // Closes if still open, checks the name again and renames the
    // temporary over it. With `replaced`, the file the rename replaces is
    // held open across it (O_PATH), its descriptor put there (-1: none
    // replaced) for the caller to close: the file system frees a replaced
    // file when its last reference goes, and that is then the close, on
    // whatever thread the caller picks, rather than the rename.
    Outcome commit(int* replaced = nullptr);

    // The open temporary (for libraries that write to a FILE*), or null.
    std::FILE* stream() { return file_; }
    // The name as given, and where it will be written (after links).
    const std::string& path() const { return path_; }
    const std::string& targetPath() const { return target_; }
    const std::string& tempPath() const { return tempPath_; }
    // The first failure, or success.
    const Outcome& outcome() const { return outcome_; }
    bool failed() const { return !outcome_.ok(); }
    // Records a failure (an errno value) met by a writer of its own; false.
    bool markFailed(int err);

private:
    bool fail(FailureKind kind, const std::string& why);
    std::string path_;
    std::string target_;
    std::string tempPath_;
    std::vector<char> buffer_;  // the stream's buffer, alive until it is closed
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    Outcome outcome_;
};

// Closes every file, then renames every file in the order given (put the
// file whose presence says "complete" last); success or the first failure.
// The files replaced are freed after the renames, each on a thread of its
// own, at once (a minute's three arrays: some 25 ms of freeing pages and
// blocks, otherwise inside the renames one after the other).
Outcome commitAll(const std::vector<OutputFile*>& files);

}  // namespace quorvel
