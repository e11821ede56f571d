/*
 * Encodes a grey image through libpng into the stream of an open OutputFile. libpng reports errors
 * by a long jump back into the writing function, which frees the structures and records the
 * failure in the file.
 */
#include "writers/png_writer.h"

#include <png.h>

#include <cerrno>

namespace quorvel {

namespace {

// libpng requires that an error handler does not return, so this jumps to the setjmp point in
// writeGreyPng.
void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

}  // namespace

Outcome writeGreyPng(OutputFile& file, int width, int height, const unsigned char* pixels)
{
    if (file.failed())
        return file.outcome();
    if (!file.stream() || width < 1 || height < 1) {
        file.markFailed(EINVAL);
        return file.outcome();
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png) {
        file.markFailed(ENOMEM);
        return file.outcome();
    }
    png_infop info = png_create_info_struct(png);
    // Reached a second time, with a nonzero setjmp result, when any libpng call below fails.
    if (!info || setjmp(png_jmpbuf(png))) {
        const int err = errno ? errno : EIO;
        png_destroy_write_struct(&png, &info);
        file.markFailed(err);
        return file.outcome();
    }
    png_init_io(png, file.stream());
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The cast comes before the product, so offsets in large pictures do not overflow int.
    for (int y = 0; y < height; ++y)
        png_write_row(png, pixels + static_cast<std::size_t>(y) * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Catches stream errors seen so far; bytes still buffered are checked when the file is closed.
    if (std::ferror(file.stream()))
        file.markFailed(errno ? errno : EIO);
    return file.outcome();
}

}  // namespace quorvel
