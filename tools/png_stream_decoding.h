// The rows of a plain PNG (not interlaced; gray, gray + alpha, RGB or RGBA with 8- or 16-bit
// samples; no transparency entries) decoded without libpng: the file's image data inflated as
// one zlib stream by libdeflate, which inflates about one and a half times as fast as zlib, and
// the rows unfiltered with vector code (libpng as Debian builds it unfilters a byte at a time).
// libpng still reads the header and the chunks before the image data, and every file this
// path finds out of the ordinary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/picture.h"

namespace quorvane_run {

// Decodes the rows of `picture` (its width, height, channels, depth and metadata from the
// chunks before the image data already set) from the chunks at `data + firstImageChunk` on:
// the image data chunks, then the rest up to the end chunk. False, with the picture's samples
// unchanged, for anything out of the ordinary: a checksum that fails, a stream that holds more
// or fewer rows than the header says, an unknown filter, an EXIF block or a critical chunk
// other than the end after the image data, a file without its end chunk, memory refused. The
// caller then reads the file with libpng, which takes what it can and names what is wrong.
bool DecodePlainPngRows(const uint8_t* data, size_t size, size_t firstImageChunk,
                        Picture* picture);

}  // namespace quorvane_run
