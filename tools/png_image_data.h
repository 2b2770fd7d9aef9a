// The image data of a PNG (its rows filtered and deflated into one zlib stream) made on several
// threads. The rows are cut into bands of a few MiB, each filtered and deflated on its own; every
// band's compressor starts from the 32 KiB of filtered rows before it as its dictionary, so the
// bands lose little against one stream. The bands end byte-aligned (a sync flush) and follow each
// other behind one zlib header; the checksum of the whole is combined from theirs. The band
// sizes depend on the picture alone, so the stream is the same for every thread count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/picture.h"

namespace quorvane_run {

// The filtered rows of a band take about this many bytes (at least one row).
constexpr size_t kPngBandBytes = size_t(4) << 20;

// The highest zlib level CompressPngImageData takes: the levels whose row filter is one fixed
// filter (none at 0, Paeth at 1 to 3).
constexpr int kBandedPngMaximumLevel = 3;

// Row y's samples as PNG stores them (16-bit ones big-endian), into width x channels x depth / 8
// bytes at `row`.
void PackPngRow(const Picture& picture, int y, uint8_t* row);

// The zlib stream of the picture's rows (8- or 16-bit samples, big-endian as PNG stores them),
// as pieces to be written in order as IDAT chunks. Counts the rows in PictureRowProgress as
// their bands finish. False with the reason when zlib fails (out of memory).
bool CompressPngImageData(const Picture& picture, int level, int threads,
                          std::vector<std::vector<uint8_t>>* pieces, std::string* error);

}  // namespace quorvane_run
