/*
 * Writes a file under a temporary name and moves it into place once its bytes are complete. open()
 * resolves links to find the target and creates the temporary beside it, write() and writeAt()
 * fill it through a buffered stream, and commit() closes it, resolves the name again and renames.
 * The first failure is kept in outcome_ and stops later writes and the rename; the destructor then
 * removes the temporary. commitAll() runs this ending over several files, closing all of them
 * before it renames the first.
 */
#include "writers/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <cstring>
#include <new>

#include "signal/unique_tag.h"

namespace quorvel {

namespace {

const char* kindOfNode(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The slash stays in the result, so a relative link can be appended directly: "out/a.json"
    // gives "out/", and "a.json" gives "", the current folder.
    if (slash == std::string::npos)
        return "";
    return path.substr(0, slash + 1);
}

}  // namespace

int createExclusive(const std::string& prefix, const std::string& suffix, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + uniqueTag() + suffix;
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            name = candidate;
            return fd;
        }
        // Only a taken name is worth another try; a missing folder or a full disk would fail the
        // same way under any tag.
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

Outcome resolveOutputPath(const std::string& path, std::string& target)
{
    std::string at = path;
    // The limit ends a chain of links that loops, which is then reported as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        // lstat looks at the link itself where stat would follow it, so each hop is seen. A link
        // whose target does not exist ends here with ENOENT, and that missing target becomes the
        // file to create.
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                target = at;
                return Outcome::success();
            }
            return Outcome::failure(FailureKind::Output, path + ": " + std::strerror(errno));
        }
        if (S_ISREG(st.st_mode)) {
            target = at;
            return Outcome::success();
        }
        if (!S_ISLNK(st.st_mode))
            return Outcome::failure(FailureKind::Output,
                                    path + ": " + (at == path ? "" : at + " ") + "is " +
                                        kindOfNode(st.st_mode) +
                                        ", not a regular file; left as it is");
        // For a link, st_size is the length of its text, but some file systems, such as /proc,
        // report 0, hence the 255. readlink adds no terminating zero, so the string is built from
        // the count n.
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size() - 1);
        if (n < 0)
            return Outcome::failure(FailureKind::Output, path + ": " + std::strerror(errno));
        const std::string link(buf.data(), static_cast<std::size_t>(n));
        // A relative link counts from the folder holding the link, not from the working directory:
        // "out/a.json" pointing at "b/c.json" leads to "out/b/c.json".
        at = !link.empty() && link[0] == '/' ? link : folderOf(at) + link;
    }
    return Outcome::failure(FailureKind::Output, path + ": " + std::strerror(ELOOP));
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
    if (!committed_ && !tempPath_.empty())
        ::unlink(tempPath_.c_str());
}

bool OutputFile::fail(FailureKind kind, const std::string& why)
{
    // Later errors are often consequences of the first, so only the first is kept.
    if (outcome_.ok())
        outcome_ = Outcome::failure(kind, why);
    return false;
}

bool OutputFile::markFailed(int err)
{
    return fail(err == ENOMEM ? FailureKind::NoMemory : FailureKind::Output,
                path_ + ": " + std::strerror(err));
}

Outcome OutputFile::open()
{
    // A repeated call creates no second temporary; it returns the recorded failure, or success.
    if (file_ || !tempPath_.empty() || failed())
        return failed() ? outcome_ : Outcome::success();
    Outcome where = resolveOutputPath(path_, target_);
    if (!where) {
        fail(where.kind, where.reason);
        return outcome_;
    }
    // The temporary is created with mode 0666 so that the kernel applies
    // the process's umask to it, as to any new file; a replaced file then
    // gets its own permission bits back. The umask is never read: it is
    // process-wide, and setting it to read it races with other threads.
    bool keepMode = false;
    mode_t mode = 0;
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0) {
        keepMode = true;
        mode = st.st_mode & 07777;
    }
    std::string name;
    const int fd = createExclusive(target_ + ".part", "", name);
    if (fd < 0) {
        markFailed(errno);
        return outcome_;
    }
    tempPath_ = name;
    if (keepMode)
        ::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        markFailed(err);
        return outcome_;
    }
    // Rows arrive a few kilobytes at a time; a larger buffer than stdio's
    // page-sized default writes them in far fewer calls. Without memory for
    // it stdio keeps its own.
    try {
        // 1 << 18 is 256 KiB. setvbuf has to come before any other operation on the stream, and
        // the buffer must stay in place until fclose.
        buffer_.resize(1 << 18);
        std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    } catch (const std::bad_alloc&) {
        buffer_.clear();
    }
    return outcome_;
}

bool OutputFile::write(const void* data, std::size_t bytes)
{
    if (!file_ || failed())
        return false;
    if (bytes > 0 && std::fwrite(data, 1, bytes, file_) != bytes)
        return markFailed(errno ? errno : EIO);
    return true;
}

bool OutputFile::writeAt(std::uint64_t offset, const void* data, std::size_t bytes)
{
    if (!file_ || failed())
        return false;
    if (offset > static_cast<std::uint64_t>(INT64_MAX) ||
        ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
        return markFailed(errno ? errno : EOVERFLOW);
    if (!write(data, bytes))
        return false;
    // Back to the end, so that a following write() appends instead of overwriting what lies after
    // this range.
    if (::fseeko(file_, 0, SEEK_END) != 0)
        return markFailed(errno);
    return true;
}

Outcome OutputFile::close()
{
    if (!file_)
        return outcome_;
    std::FILE* f = file_;
    // Cleared before the close, so that neither the destructor nor a second close() touches the
    // stream again, and further writes return false.
    file_ = nullptr;
    errno = 0;
    const bool flushed = std::fflush(f) == 0;
    // Saved before fclose, which may change errno, so the reason reported is that of the flush.
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed)
        markFailed(err ? err : (errno ? errno : EIO));
    return outcome_;
}

Outcome OutputFile::commit(int* replaced)
{
    if (replaced)
        *replaced = -1;
    // Buffered bytes may fail to reach the disk only now, so this comes before the rename, while
    // the old file still stands.
    if (!close())
        return outcome_;
    if (committed_)
        return outcome_;
    if (tempPath_.empty()) {
        fail(FailureKind::Output, path_ + ": not opened");
        return outcome_;
    }
    // Something may have appeared at the name since open().
    std::string now;
    Outcome where = resolveOutputPath(path_, now);
    if (!where) {
        fail(where.kind, where.reason);
        return outcome_;
    }
    // A link pointed elsewhere since open() would make the rename replace a file the name no
    // longer leads to.
    if (now != target_) {
        fail(FailureKind::Output, path_ + ": changed while it was written; left as it is");
        return outcome_;
    }
    // A reference to what stands at the name now; nothing where nothing does.
    const int old = replaced ? ::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (std::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        markFailed(errno);
        if (old >= 0)
            ::close(old);
        return outcome_;
    }
    // From here the destructor leaves the path alone, and another commit() returns the outcome
    // without renaming again.
    committed_ = true;
    if (replaced)
        *replaced = old;
    return outcome_;
}

namespace {

// Closes the descriptors at once, each on a thread of its own (here where
// no thread can be had), and returns when all are closed.
void closeAtOnce(const std::vector<int>& fds)
{
    std::vector<std::thread> threads;
    for (const int fd : fds) {
        if (fd < 0)
            continue;
        try {
            threads.emplace_back([fd] { ::close(fd); });
        } catch (const std::exception&) {
            ::close(fd);
        }
    }
    // A std::thread destroyed while still joinable ends the program, so each one is joined before
    // the vector goes.
    for (std::thread& t : threads)
        t.join();
}

}  // namespace

Outcome commitAll(const std::vector<OutputFile*>& files)
{
    // A full disk met while closing the last file thus leaves every final name untouched, those of
    // the earlier files included.
    for (OutputFile* f : files)
        if (Outcome o = f->close(); !o)
            return o;
    std::vector<int> replaced;
    Outcome result = Outcome::success();
    try {
        replaced.reserve(files.size());
    } catch (const std::bad_alloc&) {
        // Each replaced file then goes with its rename.
    }
    for (OutputFile* f : files) {
        int old = -1;
        // A descriptor is asked for only when there is reserved room for it, so push_back cannot
        // throw and lose it. After a failed reserve the capacity is 0 and commit() gets null.
        result = f->commit(replaced.capacity() > replaced.size() ? &old : nullptr);
        if (old >= 0)
            replaced.push_back(old);
        // Files already renamed stay in place; the remaining ones are not renamed.
        if (!result)
            break;
    }
    // Reached after a failed commit too, so the descriptors gathered up to then are closed.
    closeAtOnce(replaced);
    return result;
}

}  // namespace quorvel
