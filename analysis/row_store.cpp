// The stores of a run's raw rows; see row_store.h.
#include "analysis/row_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "analysis/spectrogram_run.h"
#include "analysis/zeroed_doubles.h"
#include "signal/unique_tag.h"

namespace quorvel {

namespace {

// Keeps fixed-size records of doubles, addressed by block number, behind the RowStore interface in
// anonymous memory, a nameless spill file or a named file of kept rows. The run's choice tries
// memory within a byte budget first and falls back to the spill file. A kept file starts with a
// header encoded from a KeptRange; the writer fills a temporary and renames it on commit, and
// opening encodes the expected range again and compares the headers byte for byte. The file stores
// move their bytes through one helper using explicit offsets, so threads share a descriptor
// without sharing a file position.
constexpr std::size_t kHeaderBytes = 128;
// Initialised char by char, so there is no terminator and sizeof is exactly 8, which puts the next
// header field at offset 8.
constexpr char kMagic[8] = {'Q', 'V', 'K', 'E', 'P', 'T', '\0', '\1'};
// Stored in the machine's own byte order: a machine of the opposite order reads 0x04030201, and
// openKeptRows refuses the file before it interprets any other field.
constexpr std::uint32_t kByteOrder = 0x01020304u;

// Whole transfers of bytes at an offset, EINTR retried; the errno of a
// failure (EIO for a short file), 0 on success.
int transfer(int fd, bool out, unsigned char* p, std::size_t left, off_t offset)
{
    while (left > 0) {
        const ssize_t done = out ? ::pwrite(fd, p, left, offset) : ::pread(fd, p, left, offset);
        if (done < 0 && errno == EINTR)
            continue;
        // Never returns 0 here, because callers take 0 as success.
        if (done < 0)
            return errno ? errno : EIO;
        // A transfer of zero bytes sets no errno, and retrying it could loop forever, so an error
        // is chosen: no space for a write, end of file for a read.
        if (done == 0)
            return out ? ENOSPC : EIO;
        p += done;
        offset += done;
        left -= static_cast<std::size_t>(done);
    }
    return 0;
}

// The store's memory is given back in regions of 2 MiB.
constexpr std::size_t kRegionBytes = std::size_t(1) << 21;

// Records in anonymous memory of their own (page-aligned; the regions are
// counted from its start). The pages are not touched here: the workers
// fault them in as they write their records, in parallel (a zeroing
// std::vector would touch them all on this thread).
//
// Records are released by the chunk, in any order, but the memory goes
// back by whole regions, once every byte of a region has been released:
// each madvise stops every thread of the process to flush its mappings,
// and a region takes fewer of them than the chunks it holds (three at N
// 4096 and 0 .. 5000 Hz). Huge pages (MADV_HUGEPAGE) for the regions
// measured no better: the virtual machine's host backs a huge page first
// touched at a cost that varies from run to run by more than the faults
// saved.
class MemoryRowStore : public RowStore {
public:
    // The initialisers depend on the order in which the fields are declared: memory_ must be moved
    // in before base_ and bytes_ are taken from it, and regions_ must be known before the counters
    // are allocated. The region count rounds up, so 3 MiB of records give two regions, the last of
    // 1 MiB.
    MemoryRowStore(run_detail::ZeroedDoubles memory, int bins)
        : memory_(std::move(memory)),
          base_(memory_.data()),
          bytes_(memory_.size() * sizeof(double)),
          values_(rowRecordValues(bins)),
          regions_((bytes_ + kRegionBytes - 1) / kRegionBytes),
          released_(new std::atomic<std::size_t>[regions_])
    {
        for (std::size_t r = 0; r < regions_; ++r)
            released_[r].store(0, std::memory_order_relaxed);
    }
    bool write(std::int64_t at, int n, const double* records) override
    {
        // No lock is taken, since distinct records occupy disjoint bytes; two threads must not use
        // the same record at once if one of them writes.
        std::memcpy(base_ + values_ * at, records, sizeof(double) * values_ * n);
        return true;
    }
    bool read(std::int64_t at, int n, double* records) const override
    {
        std::memcpy(records, base_ + values_ * at, sizeof(double) * values_ * n);
        return true;
    }
    double* recordsAt(std::int64_t at) override { return base_ + values_ * at; }
    // Splits the released byte range over the regions it touches and adds each part to that
    // region's counter. With 10 bins a record is 34 doubles, 272 bytes, so record 7710 starts at
    // byte 2097120: releasing it adds 32 bytes to region 0 and 240 to region 1. Once a region is
    // given back its records are lost, so none of them may be read afterwards.
    void release(std::int64_t at, int n) override
    {
        const std::size_t begin = sizeof(double) * values_ * static_cast<std::size_t>(at);
        const std::size_t end = std::min(bytes_, begin + sizeof(double) * values_ * n);
        for (std::size_t r = begin / kRegionBytes; r * kRegionBytes < end; ++r) {
            const std::size_t from = std::max(begin, r * kRegionBytes);
            const std::size_t to = std::min(end, (r + 1) * kRegionBytes);
            // The last region may be shorter than 2 MiB; comparing it with the full size would
            // keep it from ever completing.
            const std::size_t size = std::min(bytes_, (r + 1) * kRegionBytes) - r * kRegionBytes;
            // The thread that completes the region gives it back, after
            // every other thread has read its part (acquire-release).
            if (released_[r].fetch_add(to - from, std::memory_order_acq_rel) + (to - from) == size)
                ::madvise(reinterpret_cast<char*>(base_) + r * kRegionBytes, size, MADV_DONTNEED);
        }
    }

private:
    run_detail::ZeroedDoubles memory_;
    double* base_;
    std::size_t bytes_;
    std::size_t values_;
    std::size_t regions_;
    std::unique_ptr<std::atomic<std::size_t>[]> released_;  // bytes released of each region
};

// Records at base + at * record bytes of a file this object owns.
class FileRowStore : public RowStore {
public:
    // Takes the record size in doubles, whereas KeptRowReader takes it in bytes. The object owns
    // fd from here on and closes it in its destructor.
    FileRowStore(int fd, std::size_t values) : fd_(fd), bytes_(sizeof(double) * values) {}
    ~FileRowStore() override { ::close(fd_); }
    bool write(std::int64_t at, int n, const double* records) override
    {
        // The const_cast is there because transfer has one pointer type for both directions; when
        // writing, it only reads from the buffer.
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

// Records of a file of kept rows, after its header.
class KeptRowReader : public RowStore {
public:
    KeptRowReader(int fd, std::size_t recordBytes) : fd_(fd), bytes_(recordBytes) {}
    ~KeptRowReader() override { ::close(fd_); }
    // The descriptor is opened read-only by openKeptRows, so a write is reported as failed without
    // being tried.
    bool write(std::int64_t, int, const double*) override { return false; }
    bool read(std::int64_t at, int n, double* records) const override
    {
        return transfer(fd_, false, reinterpret_cast<unsigned char*>(records), bytes_ * n,
                        static_cast<off_t>(kHeaderBytes) +
                            static_cast<off_t>(at) * static_cast<off_t>(bytes_)) == 0;
    }

private:
    int fd_;
    std::size_t bytes_;
};

template <class T>
void put(unsigned char* header, std::size_t at, T value)
{
    // Copying with memcpy puts no alignment demand on the byte buffer and avoids reading it
    // through a pointer of another type.
    std::memcpy(header + at, &value, sizeof value);
}
template <class T>
T get(const unsigned char* header, std::size_t at)
{
    T value;
    std::memcpy(&value, header + at, sizeof value);
    return value;
}

// Fixed-width fields at fixed offsets, the last ending at byte 72. decode must use the same
// offsets and types, so a change to one has to be made in both.
void encode(const KeptRange& r, std::size_t recordBytes, unsigned char* h)
{
    // openKeptRows compares all 128 bytes, so the unused ones from 72 on must be the same in every
    // header; without the zeroing they would hold whatever was on the stack.
    std::memset(h, 0, kHeaderBytes);
    std::memcpy(h, kMagic, sizeof kMagic);
    put<std::uint32_t>(h, 8, kByteOrder);
    put<std::int32_t>(h, 12, r.ssftSize);
    put<std::int64_t>(h, 16, r.start);
    put<std::int64_t>(h, 24, r.blocks);
    put<std::int32_t>(h, 32, r.interval);
    put<float>(h, 36, r.noise);
    put<std::int64_t>(h, 40, r.first);
    put<std::int64_t>(h, 48, r.count);
    put<std::int32_t>(h, 56, r.low);
    put<std::int32_t>(h, 60, r.high);
    put<std::uint64_t>(h, 64, recordBytes);
}

// The ends are exclusive: first 100 and count 50 read "blocks 100 to 150", and block 150 is not in
// the file.
std::string describe(const KeptRange& r)
{
    return "blocks " + std::to_string(r.first) + " to " + std::to_string(r.first + r.count) +
           ", bins " + std::to_string(r.low) + " to " + std::to_string(r.high) + " of a run of " +
           std::to_string(r.blocks) + " blocks of " + std::to_string(r.ssftSize) +
           " samples every " + std::to_string(r.interval) + " from sample " +
           std::to_string(r.start);
}

// Checks neither the magic nor the byte order, so the caller must have done so before the fields
// mean anything.
KeptRange decode(const unsigned char* h)
{
    KeptRange r;
    r.ssftSize = get<std::int32_t>(h, 12);
    r.start = get<std::int64_t>(h, 16);
    r.blocks = get<std::int64_t>(h, 24);
    r.interval = get<std::int32_t>(h, 32);
    r.noise = get<float>(h, 36);
    r.first = get<std::int64_t>(h, 40);
    r.count = get<std::int64_t>(h, 48);
    r.low = get<std::int32_t>(h, 56);
    r.high = get<std::int32_t>(h, 60);
    return r;
}

}  // namespace

std::unique_ptr<RowStore> makeMemoryRowStore(int bins, std::int64_t blocks)
{
    // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing;
    // the sign is tested first because a negative count would become a huge unsigned one.
    if (blocks <= 0 ||
        static_cast<std::uint64_t>(blocks) >
            std::numeric_limits<std::size_t>::max() / sizeof(double) / rowRecordValues(bins))
        return nullptr;
    run_detail::ZeroedDoubles memory;
    if (!memory.allocate(rowRecordValues(bins) * static_cast<std::size_t>(blocks)))
        return nullptr;
    // Both the object and its region counters are allocated here; running out becomes null, which
    // lets makeRunRowStore go on to a spill file.
    try {
        return std::make_unique<MemoryRowStore>(std::move(memory), bins);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// With 8 GiB physical and 1 GiB available, the eighth is 1 GiB and the half 512 MiB, so the budget
// is 512 MiB. With 64 GiB and 40 GiB they are 8 and 20 GiB, and the 2 GiB cap decides. An unknown
// available figure just drops that limit, while unknown physical memory gives 0, which sends the
// records to a file.
std::int64_t defaultRowMemoryBudget()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const long physical = ::sysconf(_SC_PHYS_PAGES);
    const long available = ::sysconf(_SC_AVPHYS_PAGES);
    if (page <= 0 || physical <= 0)
        return 0;
    double budget = static_cast<double>(physical) * static_cast<double>(page) / 8.0;
    if (available > 0)
        budget = std::min(budget, static_cast<double>(available) * static_cast<double>(page) / 2.0);
    return static_cast<std::int64_t>(std::min(budget, 2.0 * 1024 * 1024 * 1024));
}

std::unique_ptr<RowStore> makeRunRowStore(std::int64_t memoryBudget, const std::string& folder,
                                          int bins, std::int64_t blocks)
{
    if (blocks <= 0)
        return nullptr;
    const std::int64_t budget = memoryBudget < 0 ? defaultRowMemoryBudget() : memoryBudget;
    // Computed in double so that a large block count cannot overflow. For 1000 bins a record is
    // 3004 doubles, 24032 bytes; 100000 blocks take about 2.4e9 bytes, more than the 2 GiB cap,
    // and so spill. A record has at least four doubles, so a budget of 0 never admits memory.
    const double bytes =
        static_cast<double>(sizeof(double) * rowRecordValues(bins)) * static_cast<double>(blocks);
    if (bytes <= static_cast<double>(budget))
        if (std::unique_ptr<RowStore> memory = makeMemoryRowStore(bins, blocks))
            return memory;
    return makeSpillRowStore(folder, bins, blocks);
}

std::unique_ptr<RowStore> makeSpillRowStore(const std::string& where, int bins,
                                            std::int64_t blocks)
{
    return makeSpillStore(where, rowRecordValues(bins), blocks);
}

std::unique_ptr<RowStore> makeSpillStore(const std::string& where, std::size_t values,
                                         std::int64_t blocks)
{
    std::string folder = where;
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp && *tmp ? tmp : "/tmp";
    }
    // Two tests in sequence: this one lets the record size fit std::int64_t, and the next divides
    // by that size so that the product of blocks and bytes fits too.
    if (values == 0 || values > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) /
                                    sizeof(double))
        return nullptr;
    const std::int64_t per = static_cast<std::int64_t>(sizeof(double) * values);
    if (blocks <= 0 || blocks > std::numeric_limits<std::int64_t>::max() / per)
        return nullptr;
    const std::int64_t bytes = blocks * per;
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0)
        return nullptr;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize.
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
        // mkostemp replaces the X's in place, so name must be a writable string, and the unlink
        // after it sees the name really used. The open descriptor keeps the nameless file alive.
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0)
        return nullptr;
    try {
        // The store owns fd only once it exists; if its allocation throws, nobody else would close
        // the descriptor, so the handler does.
        return std::make_unique<FileRowStore>(fd, values);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return nullptr;
    }
}

// The plan fields copied here are those a kept file is matched on: a later run whose start,
// blocks, ssftSize, interval or noise differs is refused by openKeptRows.
KeptRange keptRangeOf(const RunPlan& plan, std::int64_t first, std::int64_t count, int low,
                      int high)
{
    KeptRange r;
    r.start = plan.start;
    r.blocks = plan.blocks;
    r.ssftSize = plan.ssftSize;
    r.interval = plan.interval;
    r.noise = plan.noise;
    r.first = first;
    r.count = count;
    r.low = low;
    r.high = high;
    return r;
}

// Also cleans up after a failure inside create, where the half-made writer is dropped with its
// temporary already on disk.
KeptRowWriter::~KeptRowWriter()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temp_.empty())
        ::unlink(temp_.c_str());
}

Outcome KeptRowWriter::create(const std::string& path, const KeptRange& range,
                              std::unique_ptr<KeptRowWriter>& out)
{
    // The constructor is private, out of reach of make_unique; the nothrow form turns lack of
    // memory into an Outcome.
    std::unique_ptr<KeptRowWriter> w(new (std::nothrow) KeptRowWriter);
    if (!w)
        return Outcome::failure(FailureKind::NoMemory, "not enough memory for the analysis");
    w->path_ = path;
    w->recordBytes_ = sizeof(double) * rowRecordValues(range.high - range.low);
    // A name of our own beside the final one (same file system, so the
    // rename is atomic), created exclusively with 0666 for the umask to
    // apply.
    int err = EEXIST;
    // err starts as EEXIST to let the first attempt in. Only a name already taken is tried again,
    // with a new tag; another error, such as a missing folder, ends the loop at once.
    for (int attempt = 0; attempt < 100 && w->fd_ < 0 && err == EEXIST; ++attempt) {
        const std::string name = path + "." + uniqueTag() + ".tmp";
        w->fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // temp_ is set only for a file created here, so the destructor cannot unlink one that
        // belongs to someone else.
        if (w->fd_ >= 0)
            w->temp_ = name;
        else
            err = errno;
    }
    if (w->fd_ < 0)
        return Outcome::failure(FailureKind::Output, path + ": " + std::strerror(err));
    unsigned char header[kHeaderBytes];
    encode(range, w->recordBytes_, header);
    if (const int e = transfer(w->fd_, true, header, kHeaderBytes, 0); e != 0)
        return Outcome::failure(FailureKind::Output, path + ": " + std::strerror(e));
    // out is assigned only after the header is written, so on failure the caller's pointer is left
    // as it was.
    out = std::move(w);
    return Outcome::success();
}

bool KeptRowWriter::write(std::int64_t at, int n, const double* records)
{
    // With 272-byte records, record 3 goes to byte 128 + 3 * 272 = 944. The place depends only on
    // the record number, so records may arrive in any order.
    const int e =
        transfer(fd_, true, reinterpret_cast<unsigned char*>(const_cast<double*>(records)),
                 recordBytes_ * n,
                 static_cast<off_t>(kHeaderBytes) + static_cast<off_t>(at) * static_cast<off_t>(recordBytes_));
    // Several threads may fail at once; the exchange succeeds only while error_ is 0, so the first
    // errno is kept for commit to report.
    if (e != 0) {
        int none = 0;
        error_.compare_exchange_strong(none, e);
    }
    return e == 0;
}

bool KeptRowWriter::read(std::int64_t at, int n, double* records) const
{
    return transfer(fd_, false, reinterpret_cast<unsigned char*>(records), recordBytes_ * n,
                    static_cast<off_t>(kHeaderBytes) +
                        static_cast<off_t>(at) * static_cast<off_t>(recordBytes_)) == 0;
}

// Call it after the last write has returned, since it closes the descriptor. Each step runs only
// if all before it succeeded, so a failed record write or flush never reaches the rename and
// whatever was at the path stays there.
Outcome KeptRowWriter::commit()
{
    if (committed_)
        return Outcome::success();
    int e = error_.load();
    // On disk before it appears under its name: after a crash a file at
    // the name is still complete.
    if (e == 0 && ::fdatasync(fd_) != 0)
        e = errno;
    if (e == 0 && ::close(fd_) != 0)
        e = errno;
    fd_ = -1;
    if (e == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0)
        e = errno;
    if (e != 0)
        return Outcome::failure(FailureKind::Output,
                                path_ + ": the kept rows could not be written: " +
                                    std::strerror(e));
    committed_ = true;
    return Outcome::success();
}

Outcome openKeptRows(const std::string& path, const KeptRange& expected,
                     std::unique_ptr<RowStore>& out)
{
    const auto refuse = [&](const std::string& why) {
        return Outcome::failure(FailureKind::Input, path + ": " + why);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return refuse(std::strerror(errno));
    // Closes the descriptor on each early return below, until the reader takes it over.
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return refuse(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse("not a regular file");
    unsigned char header[kHeaderBytes];
    // The order matters: the size is tested before the read, and the header's bytes are looked at
    // only once the read has filled them.
    if (st.st_size < static_cast<off_t>(kHeaderBytes) ||
        transfer(fd, false, header, kHeaderBytes, 0) != 0 ||
        std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        get<std::uint32_t>(header, 8) != kByteOrder)
        return refuse("not a file of kept rows");
    const std::size_t recordBytes = sizeof(double) * rowRecordValues(expected.high - expected.low);
    unsigned char want[kHeaderBytes];
    encode(expected, recordBytes, want);
    // This covers the record size and the zero tail as well as the range. The noise is compared by
    // its bits, so 0.0f and -0.0f count as different.
    if (std::memcmp(header, want, kHeaderBytes) != 0)
        return refuse("holds the kept rows of " + describe(decode(header)) + ", not of " +
                      describe(expected));
    // For 50 records of 272 bytes the file must have 128 + 13600 = 13728 bytes. Asking for
    // equality refuses a truncated file and one with extra bytes at the end.
    const double size = static_cast<double>(kHeaderBytes) +
                        static_cast<double>(expected.count) * static_cast<double>(recordBytes);
    if (static_cast<double>(st.st_size) != size)
        return refuse("has " + std::to_string(st.st_size) + " bytes, not the " +
                      std::to_string(static_cast<std::int64_t>(size)) + " of its rows");
    try {
        out = std::make_unique<KeptRowReader>(fd, recordBytes);
    } catch (const std::bad_alloc&) {
        return Outcome::failure(FailureKind::NoMemory, "not enough memory for the analysis");
    }
    // The reader now owns fd; without this the closer would close it on return, and the reader
    // would be left with a dead descriptor.
    closer.fd = -1;
    return Outcome::success();
}

}  // namespace quorvel
