// The metadata the tool carries from a picture file to its output: the colour profile, the
// orientation, the resolution, EXIF and how alpha is stored. PNG, JPEG and TIFF each hold the
// profile, the orientation and the resolution; what a format cannot hold is said in notes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/picture.h"
#include "tools/picture_files.h"

namespace quorvane_run {

// JPEG's APP1 segment holds 65533 bytes, "Exif\0\0" included.
constexpr size_t kMaximumJpegExifBytes = 65533 - 6;

// The orientation (1..8) IFD0 of an EXIF block states, or 0 where it states none or the block
// is malformed. Every offset is checked against the block.
int ExifOrientation(const uint8_t* block, size_t size);

// The smallest EXIF block that states `orientation` (1..8): a big-endian TIFF header and an
// IFD0 of that one entry.
std::vector<uint8_t> OrientationOnlyExif(int orientation);

// The EXIF block to write into a PNG or JPEG: the picture's own where it fits the format,
// else one that states the orientation alone, or none.
std::vector<uint8_t> ExifToWrite(const PictureMetadata& metadata, PictureFormat format);

// One line per piece of the picture's metadata that a file of `format` cannot keep, for the
// user (empty when everything is kept).
std::vector<std::string> MetadataNotKept(const Picture& picture, PictureFormat format);

}  // namespace quorvane_run
