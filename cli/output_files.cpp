/*
 * Writes files under a temporary name and gives them their final name only at the end. The calls
 * go open, write, close, commit; the first failure is kept and makes commit refuse, and the
 * destructor then removes the temporary. Grey PNG pictures go through the same stream, with
 * libpng's errors turned into the file's error.
 */
#include "cli/output_files.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qexport {

OutputFile::OutputFile(std::string finalPath) : finalPath_(std::move(finalPath)) {}

OutputFile::~OutputFile()
{
    if (file_)
        std::fclose(file_);
    // Also covers a failed rename, which leaves committed_ false.
    if (!committed_ && !tempPath_.empty())
        ::unlink(tempPath_.c_str());
}

bool OutputFile::markFailed(int err)
{
    return fail(finalPath_, err);
}

// Later errors are often results of the first, so only the first is kept. Returning false lets
// callers fail in one statement.
bool OutputFile::fail(const std::string& path, int err)
{
    if (error_.empty())
        error_ = path + ": " + std::strerror(err);
    return false;
}

bool OutputFile::open()
{
    std::string templ = finalPath_ + ".partXXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return fail(finalPath_, errno);
    tempPath_ = name.data();
    // mkstemp creates the file for its owner only; give it the permissions
    // a newly created file gets under the process's umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        // The descriptor is still ours when fdopen fails; errno is saved because close may change
        // it.
        const int err = errno;
        ::close(fd);
        return fail(finalPath_, err);
    }
    return true;
}

bool OutputFile::write(const void* data, std::size_t bytes)
{
    if (!file_)
        return false;
    if (bytes > 0 && std::fwrite(data, 1, bytes, file_) != bytes)
        return fail(finalPath_, errno ? errno : EIO);
    return true;
}

bool OutputFile::writeAt(long offset, const void* data, std::size_t bytes)
{
    if (!file_)
        return false;
    if (std::fseek(file_, offset, SEEK_SET) != 0)
        return fail(finalPath_, errno);
    if (!write(data, bytes))
        return false;
    // Back to the end, so that ordinary writes after a patched header append and do not overwrite
    // data.
    if (std::fseek(file_, 0, SEEK_END) != 0)
        return fail(finalPath_, errno);
    return true;
}

bool OutputFile::close()
{
    if (!file_)
        return !failed();
    std::FILE* f = file_;
    // Cleared before fclose, so neither a second close nor the destructor closes the stream again.
    file_ = nullptr;
    errno = 0;
    const bool flushed = std::fflush(f) == 0;
    // Keeps the flush error before fclose can replace it; buffered data may meet a full disk only
    // here.
    const int err = errno;
    const bool closed = std::fclose(f) == 0;
    if (!flushed || !closed)
        return fail(finalPath_, err ? err : (errno ? errno : EIO));
    return true;
}

bool OutputFile::commit()
{
    if (failed() || tempPath_.empty())
        return false;
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
        return fail(finalPath_, errno);
    committed_ = true;
    return true;
}

std::string commitAll(const std::vector<OutputFile*>& files)
{
    // All files are closed before the first is renamed, so a late write error in one leaves every
    // final name untouched.
    for (OutputFile* f : files)
        if (!f->close())
            return f->error();
    for (OutputFile* f : files)
        if (!f->commit())
            return f->error();
    return "";
}

namespace {

// libpng requires that an error handler does not return; this jumps to the setjmp in writeGreyPng.
void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

bool writeGreyPng(OutputFile& file, int width, int height, const unsigned char* pixels)
{
    if (!file.stream())
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return file.markFailed(ENOMEM);
    png_infop info = png_create_info_struct(png);
    // Reached directly when info is null, or by the jump from pngError during any later libpng
    // call.
    if (!info || setjmp(png_jmpbuf(png))) {
        const int err = errno ? errno : EIO;
        png_destroy_write_struct(&png, &info);
        return file.markFailed(err);
    }
    png_init_io(png, file.stream());
    // Lifts libpng's default limit of one million pixels per side, which long recordings can
    // exceed.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The cast keeps the offset out of int: row 50000 of a picture 50000 wide starts at byte
    // 2500000000.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::ferror(file.stream()))
        return file.markFailed(errno ? errno : EIO);
    return true;
}

}  // namespace qexport
