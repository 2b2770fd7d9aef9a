// Picture files in and out: PNG (libpng), TIFF (libtiff) and JPEG (libjpeg). A file's format is
// told by its first bytes when it is read, and by its name's extension when it is written. A
// picture is written through a temporary file beside the target that is renamed into place, so
// a failed run never leaves a partial output. The libraries' warnings are dropped and their
// errors come back as one-line reasons; nothing is printed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/picture.h"

namespace quorvane_run {

enum class PictureFormat { kPng, kTiff, kJpeg };
enum class TiffCompression { kNone, kDeflate, kLzw };

const char* FormatName(PictureFormat format);  // "PNG", "TIFF", "JPEG"

// zlib's level for PNG files when none is asked for. Measured on 8000 x 6000 RGB pictures (a
// noisy one and its median), with the Paeth filter: level 2 writes four to seven times faster
// than zlib's default (6) with the adaptive filters, for 20 to 40 per cent more bytes.
constexpr int kDefaultPngLevel = 2;

// Classic TIFF addresses 4 GiB: a TIFF whose samples take more bytes than this is written as
// BigTIFF, with room to spare for the directories and the compression's worst case.
constexpr double kBigTiffAboveSampleBytes = 2e9;

struct WriteSettings {
    TiffCompression compression = TiffCompression::kNone;  // TIFF only
    int jpegQuality = 92;                                   // JPEG only, 1..100
    int pngLevel = kDefaultPngLevel;                        // PNG only: zlib's level, 0..9
    int threads = 1;  // PNG only: the threads that compress the rows (the tool's --threads)
    // TIFF only. The tool keeps the default; the tests lower it to write small pictures as
    // BigTIFF.
    double bigTiffAboveSampleBytes = kBigTiffAboveSampleBytes;
};

// The largest picture a reader accepts, in pixels.
struct DecodeLimits {
    double maximumPixels = double(1 << 28);
};

// The reason a reader gives for a picture of more pixels than `limits` take, naming the limit.
std::string TooManyPixels(double width, double height, const DecodeLimits& limits);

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

// "-", the name that stands for standard input (read) and standard output (written).
extern const char* const kStandardStream;
// The most the tool reads from standard input: the samples of the largest picture it takes
// (2^28 RGBA pixels of float samples), uncompressed, with room for a header and metadata.
constexpr size_t kMaximumInputBytes = (size_t(1) << 32) + (size_t(64) << 20);
// A file name as messages give it: "standard input" or "standard output" for "-".
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

// False with a one-line reason naming the file when it is missing, unreadable, of no known
// format, damaged or of a kind the tool does not take, or a TIFF of several pages (see
// ReadPictures). *format (when given) receives the file's format. The path "-" reads standard
// input to its end (at most kMaximumInputBytes).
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
// renamed. The picture must be one the format holds (FormatHolds). SIGINT or SIGTERM during the
// write removes the temporary file before the signal ends the process. The path "-" writes to
// standard output, once the whole file is encoded (in memory).
bool WritePictureInPlace(const std::string& path, const Picture& picture, PictureFormat format,
                         const WriteSettings& settings, std::string* error);

// The rows of the picture file being read or written, for a progress bar on another thread:
// `total` is set once the file's size is known, `done` counts rows as they are decoded or
// encoded. Readers and writers reset both when they start.
struct RowProgress {
    std::atomic<long> total{0};
    std::atomic<long> done{0};
    void Start(long rows) {
        done = 0;
        total = rows;
    }
};
RowProgress& PictureRowProgress();

// A library's message as one line of at most 200 characters.
std::string OneLine(const char* message);

// True when both paths name the same existing file (also through links).
bool SameFile(const std::string& first, const std::string& second);

}  // namespace quorvane_run
