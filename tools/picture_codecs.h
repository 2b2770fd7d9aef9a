// The three file formats, each through its library; used by picture_files.cpp, and by the
// readers' fuzz target, which writes what it read back through the encoders. Decoders read a
// whole file held in memory and give the library's reason on failure; encoders take over an
// open file descriptor (and close it), writing the picture as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/picture.h"
#include "tools/picture_files.h"

namespace quorvane_run {

bool DecodePng(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
               std::string* error);
bool DecodeTiff(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
                std::string* error);
// Every page of a TIFF, in order (DecodeTiff refuses a file of more than one).
bool DecodeTiffPages(const uint8_t* data, size_t size, const DecodeLimits& limits,
                     std::vector<Picture>* pages, std::string* error);
bool DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
                std::string* error);

// Up to level 3 the rows are compressed in bands on `threads` threads at once; from level 4
// libpng's own writer packs them on one.
bool EncodePng(int descriptor, const Picture& picture, int level, std::string* error,
               int threads = 1);
// BigTIFF when the samples of all pages take more than bigTiffAboveSampleBytes bytes.
bool EncodeTiff(int descriptor, const std::string& name, const Picture& picture,
                TiffCompression compression, std::string* error,
                double bigTiffAboveSampleBytes = kBigTiffAboveSampleBytes);
// The pictures as the pages of one TIFF file, in order.
bool EncodeTiffPages(int descriptor, const std::string& name,
                     const std::vector<const Picture*>& pages, TiffCompression compression,
                     std::string* error,
                     double bigTiffAboveSampleBytes = kBigTiffAboveSampleBytes);
bool EncodeJpeg(int descriptor, const Picture& picture, int quality, std::string* error);

}  // namespace quorvane_run
