// 8-bit grey PNG pictures (libpng): width x height greys, rows top first,
// 0 black to 255 white, no interlacing, default compression. The picture
// limits of libpng's reader are lifted for writing so a long run's picture
// is not refused; a caller keeps width*height within what it can hold.
#pragma once

#include "signal/outcome.h"
#include "writers/output_file.h"

namespace quorvel {

// Writes the picture to the open file. On a failure the file's outcome is
// set too, so commit() refuses it.
Outcome writeGreyPng(OutputFile& file, int width, int height, const unsigned char* pixels);

}  // namespace quorvel
