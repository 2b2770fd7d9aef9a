// Picture files in and out: PNG (libpng), TIFF (libtiff) and JPEG (libjpeg). A file's format is
// told by its first bytes when it is read, and by its name's extension when it is written. A
// picture is written through a temporary file beside the target that is renamed into place, so
// a failed run never leaves a partial output. The libraries' warnings are dropped and their
// errors come back as one-line reasons; nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/picture.h"

namespace quorvane_run {

enum class PictureFormat { kPng, kTiff, kJpeg };
enum class TiffCompression { kNone, kDeflate, kLzw };

const char* FormatName(PictureFormat format);  // "PNG", "TIFF", "JPEG"

struct WriteSettings {
    TiffCompression compression = TiffCompression::kNone;  // TIFF only
    int jpegQuality = 92;                                   // JPEG only, 1..100
};

// The largest picture a reader accepts, in pixels.
struct DecodeLimits {
    double maximumPixels = double(1 << 28);
};

// The format the first bytes of a file announce; false for none of the three.
bool FormatFromContent(const uint8_t* data, size_t size, PictureFormat* format);

// The format an output name's extension asks for: .png, .tif or .tiff, .jpg or .jpeg, in any
// case; false for any other name.
bool FormatFromExtension(const std::string& path, PictureFormat* format);
extern const char* const kKnownExtensions;  // ".png, .tif, .tiff, .jpg or .jpeg"

// False with the reason when a file of `format` cannot hold samples of this depth and this many
// channels: PNG holds 8 and 16 bits, JPEG 8-bit gray and RGB, TIFF every picture of the tool.
bool FormatHolds(PictureFormat format, int depth, int channels, std::string* reason);

// Decodes a whole file held in memory, in the format its first bytes announce. The reason on
// failure names no file.
bool DecodePicture(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
                   std::string* error);

// False with a one-line reason naming the file when it is missing, unreadable, of no known
// format, damaged or of a kind the tool does not take, or a TIFF of several pages (see
// ReadPictures). *format (when given) receives the file's format.
bool ReadPicture(const std::string& path, Picture* picture, std::string* error,
                 PictureFormat* format = nullptr);

// Every picture of a file: the one of a PNG or JPEG, every page of a TIFF in order; fails as
// ReadPicture does, a page that cannot be read failing the file.
bool ReadPictures(const std::string& path, std::vector<Picture>* pictures, std::string* error,
                  PictureFormat* format = nullptr);

// Writes the pictures as the pages of one TIFF file, or a single picture in any format, as
// WritePictureInPlace does; false with a reason for several pictures in another format.
bool WritePicturesInPlace(const std::string& path, const std::vector<const Picture*>& pictures,
                          PictureFormat format, const WriteSettings& settings, std::string* error);

// Writes `picture` to path in `format`: first into a temporary file in the same directory, then
// renamed. The picture must be one the format holds (FormatHolds).
bool WritePictureInPlace(const std::string& path, const Picture& picture, PictureFormat format,
                         const WriteSettings& settings, std::string* error);

// A library's message as one line of at most 200 characters.
std::string OneLine(const char* message);

// True when both paths name the same existing file (also through links).
bool SameFile(const std::string& first, const std::string& second);

}  // namespace quorvane_run
