#include "writers/npy_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "signal/byte_order.h"

namespace quorvel {

std::vector<std::uint8_t> npyHeader(std::int64_t rows, std::int64_t cols)
{
    std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (" +
                       std::to_string(rows) + ", " + std::to_string(cols) + "), }";
    // magic (6) + version (2) + length (2) + dict + padding + "\n"
    const std::size_t unpadded = 10 + dict.size() + 1;
    // Rounds up to the next multiple of 64. Shape (100, 513) gives a dict of 63 bytes, so 74
    // unpadded bytes become 128 with 54 blanks.
    const std::size_t total = (unpadded + 63) / 64 * 64;
    dict.append(total - unpadded, ' ');
    dict.push_back('\n');
    std::vector<std::uint8_t> h = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0};
    // The length field counts the dict with its blanks and line feed, 118 in that example, but not
    // the ten bytes before it.
    byteorder::appendLe16(h, static_cast<std::uint16_t>(dict.size()));
    h.insert(h.end(), dict.begin(), dict.end());
    return h;
}

// With row equal to rows this is the size of the whole file, which writeNpyRowsAt uses as a check.
// Row 2 of 513 columns starts at 128 + 2 * 513 * 4 = 4232.
std::uint64_t npyRowOffset(std::int64_t rows, std::int64_t cols, std::int64_t row)
{
    return npyHeader(rows, cols).size() +
           static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(cols) * 4u;
}

// On a little-endian machine the floats are stored as they are, a loop the
// compiler turns into vector conversions; elsewhere byte by byte.
void toFloat32Le(const double* values, std::int64_t count, std::uint8_t* out)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const float f = static_cast<float>(values[i]);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(out + 4 * i, &f, 4);
#else
        std::uint32_t u;
        std::memcpy(&u, &f, 4);
        byteorder::putLe32(out + 4 * i, u);
#endif
    }
}

namespace {

void toFloat32Le(const double* values, std::int64_t count, std::vector<std::uint8_t>& bytes)
{
    bytes.resize(static_cast<std::size_t>(count) * 4);
    quorvel::toFloat32Le(values, count, bytes.data());
}

}  // namespace

// Only a reference to the file is kept, so the file must outlive the writer.
NpyWriter::NpyWriter(OutputFile& file, std::int64_t rows, std::int64_t cols)
    : file_(file), rows_(rows), cols_(cols)
{
}

bool NpyWriter::begin()
{
    // Every block of the array is allocated before anything is written: a
    // disk without room for the array fails here, before the run, rather
    // than at the end of it. And with no block left to allocate later
    // (ext4's delayed allocation), replacing an older array at commit no
    // longer makes the file system write this one out first, which took
    // some 15 ms for the three arrays of a minute. Where the file system
    // cannot preallocate, the writes allocate as they go.
    if (file_.stream() && rows_ > 0 && cols_ > 0) {
        const std::uint64_t bytes = npyRowOffset(rows_, cols_, rows_);
        const int fd = ::fileno(file_.stream());
        while (bytes <= static_cast<std::uint64_t>(INT64_MAX) &&
               ::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) != 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                return file_.markFailed(errno);
            break;  // not supported here
        }
    }
    if (!file_.write(npyHeader(rows_, cols_)))
        return false;
    // The header on its way to the file before any row is placed beside
    // the stream.
    if (std::fflush(file_.stream()) != 0)
        return file_.markFailed(errno ? errno : EIO);
    fd_ = ::fileno(file_.stream());
    return true;
}

int NpyWriter::placeRows(std::int64_t firstRow, const double* values, std::size_t stride,
                         std::int64_t count) const
{
    if (fd_ < 0 || firstRow < 0 || count < 0 || firstRow + count > rows_)
        return EINVAL;
    // One buffer per thread, kept: a chunk of rows at a time.
    thread_local std::vector<std::uint8_t> bytes;
    const std::size_t rowBytes = static_cast<std::size_t>(cols_) * 4;
    bytes.resize(rowBytes * static_cast<std::size_t>(count));
    for (std::int64_t r = 0; r < count; ++r)
        toFloat32Le(values + static_cast<std::size_t>(r) * stride, cols_,
                    bytes.data() + rowBytes * static_cast<std::size_t>(r));
    const std::uint64_t at = npyRowOffset(rows_, cols_, firstRow);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno ? errno : EIO;
        if (n == 0)
            return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

bool NpyWriter::writeRow(const double* values)
{
    toFloat32Le(values, cols_, bytes_);
    return file_.write(bytes_);
}

bool NpyWriter::writeRowsAt(std::int64_t firstRow, const double* values, std::int64_t count)
{
    // Rows outside the declared shape would make the data disagree with the header, so they mark
    // the whole file as failed.
    if (firstRow < 0 || count < 0 || firstRow + count > rows_)
        return file_.markFailed(EINVAL);
    toFloat32Le(values, count * cols_, bytes_);
    return file_.writeAt(npyRowOffset(rows_, cols_, firstRow), bytes_.data(), bytes_.size());
}

Outcome createNpyFile(const std::string& path, std::int64_t rows, std::int64_t cols)
{
    OutputFile file(path);
    if (Outcome o = file.open(); !o)
        return o;
    NpyWriter npy(file, rows, cols);
    // The results of begin and writeRow can be ignored because a failure stays recorded in the
    // file: it ends the loop and commit returns it.
    npy.begin();
    const std::vector<double> zeros(static_cast<std::size_t>(cols), 0.0);
    for (std::int64_t r = 0; r < rows && !file.failed(); ++r)
        npy.writeRow(zeros.data());
    return file.commit();
}

Outcome writeNpyRowsAt(const std::string& path, std::int64_t rows, std::int64_t cols,
                       std::int64_t firstRow, const double* values, std::int64_t count)
{
    auto failure = [&](int err) {
        return Outcome::failure(FailureKind::Output, path + ": " + std::strerror(err));
    };
    if (firstRow < 0 || count < 0 || firstRow + count > rows)
        return Outcome::failure(FailureKind::Output,
                                path + ": rows " + std::to_string(firstRow) + " to " +
                                    std::to_string(firstRow + count) + " lie outside " +
                                    std::to_string(rows) + " rows");
    // Opened for reading too, because the header is compared before anything is written.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return failure(errno);
    const std::vector<std::uint8_t> header = npyHeader(rows, cols);
    std::vector<std::uint8_t> found(header.size());
    struct stat st;
    // The size and every header byte must match, so an array of the same shape whose header is
    // padded differently is refused as well.
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      static_cast<std::uint64_t>(st.st_size) == npyRowOffset(rows, cols, rows) &&
                      ::pread(fd, found.data(), found.size(), 0) ==
                          static_cast<ssize_t>(found.size()) &&
                      found == header;
    if (!same) {
        ::close(fd);
        return Outcome::failure(FailureKind::Output,
                                path + ": not a float32 array of shape (" + std::to_string(rows) +
                                    ", " + std::to_string(cols) + ")");
    }
    std::vector<std::uint8_t> bytes;
    toFloat32Le(values, count * cols, bytes);
    std::uint64_t at = npyRowOffset(rows, cols, firstRow);
    std::size_t done = 0;
    // pwrite may store only part of the bytes, so the loop goes on from done. Each call carries
    // its own offset and the file position plays no part.
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(at + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since close may overwrite errno.
            const int err = errno;
            ::close(fd);
            return failure(err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return failure(errno);
    return Outcome::success();
}

}  // namespace quorvel
