// The stores of a run's raw rows; see row_store.h.
#include "analysis/row_store.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>


namespace quorvel {

namespace {

// Whole transfers of bytes at an offset, EINTR retried; the errno of a
// failure (EIO for a short file), 0 on success.
int transfer(int fd, bool out, unsigned char* p, std::size_t left, off_t offset)
{
    while (left > 0) {
        const ssize_t done = out ? ::pwrite(fd, p, left, offset) : ::pread(fd, p, left, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return errno ? errno : EIO;
        if (done == 0)
            return out ? ENOSPC : EIO;
        p += done;
        offset += done;
        left -= static_cast<std::size_t>(done);
    }
    return 0;
}

class MemoryRowStore : public RowStore {
public:
    MemoryRowStore(int bins, std::int64_t blocks)
        : values_(rowRecordValues(bins)), records_(values_ * static_cast<std::size_t>(blocks))
    {
    }
    bool write(std::int64_t at, int n, const double* records) override
    {
        std::copy(records, records + values_ * n, records_.begin() + values_ * at);
        return true;
    }
    bool read(std::int64_t at, int n, double* records) const override
    {
        std::copy(records_.begin() + values_ * at, records_.begin() + values_ * (at + n), records);
        return true;
    }

private:
    std::size_t values_;
    std::vector<double> records_;
};

// Records at base + at * record bytes of a file this object owns.
class FileRowStore : public RowStore {
public:
    FileRowStore(int fd, int bins) : fd_(fd), bytes_(sizeof(double) * rowRecordValues(bins)) {}
    ~FileRowStore() override { ::close(fd_); }
    bool write(std::int64_t at, int n, const double* records) override
    {
        return transfer(fd_, true, reinterpret_cast<unsigned char*>(const_cast<double*>(records)),
                        bytes_ * n, static_cast<off_t>(at) * static_cast<off_t>(bytes_)) == 0;
    }
    bool read(std::int64_t at, int n, double* records) const override
    {
        return transfer(fd_, false, reinterpret_cast<unsigned char*>(records), bytes_ * n,
                        static_cast<off_t>(at) * static_cast<off_t>(bytes_)) == 0;
    }

private:
    int fd_;
    std::size_t bytes_;
};

}  // namespace

std::unique_ptr<RowStore> makeMemoryRowStore(int bins, std::int64_t blocks)
{
    if (blocks < 0 ||
        static_cast<std::uint64_t>(blocks) >
            std::numeric_limits<std::size_t>::max() / sizeof(double) / rowRecordValues(bins))
        return nullptr;
    try {
        return std::make_unique<MemoryRowStore>(bins, blocks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<RowStore> makeSpillRowStore(const std::string& where, int bins,
                                            std::int64_t blocks)
{
    std::string folder = where;
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
    }
    const std::int64_t per = static_cast<std::int64_t>(sizeof(double) * rowRecordValues(bins));
    if (blocks <= 0 || blocks > std::numeric_limits<std::int64_t>::max() / per)
        return nullptr;
    const std::int64_t bytes = blocks * per;
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0)
        return nullptr;
    const double room = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
    if (room < 2.0 * static_cast<double>(bytes))
        return nullptr;
    int fd = -1;
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // File systems without unnamed files: a named one, unlinked at once.
        std::string name = folder + "/.quorvel-run-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0)
        return nullptr;
    try {
        return std::make_unique<FileRowStore>(fd, bins);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return nullptr;
    }
}

}  // namespace quorvel
