// TIFF through libtiff: read from memory, every layout libtiff decodes (strips or tiles, samples
// interleaved or in planes, any compression it has), written interleaved in strips.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/picture_codecs.h"

namespace quorvane_run {

namespace {

// A block (strip or tile) larger than this is refused before anything is allocated for it.
constexpr uint64_t kMaximumBlockBytes = uint64_t(1) << 28;

// libtiff's messages for one file: the first error is kept as the reason, warnings dropped.
// Returning 1 keeps libtiff from calling its process-wide handlers as well.
struct TiffMessages {
    std::string error;
    int errorCount = 0;
};

int OnTiffError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
    auto* messages = static_cast<TiffMessages*>(user);
    ++messages->errorCount;
    if (messages->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages->error = OneLine(text);
    }
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The per-file handlers, with libtiff's process-wide ones silenced for what reaches them
// without a file (nothing of libtiff's may reach standard error).
struct TiffOptions {
    // Owned here and freed by the destructor, which is why copying is deleted: two copies would
    // free it twice. The handlers keep the `messages` pointer, so that object must outlive the
    // TIFF handle opened with these options.
    TIFFOpenOptions* options;
    explicit TiffOptions(TiffMessages* messages) : options(TIFFOpenOptionsAlloc()) {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFOpenOptionsSetErrorHandlerExtR(options, OnTiffError, messages);
        TIFFOpenOptionsSetWarningHandlerExtR(options, OnTiffWarning, messages);
        // Caps a single allocation inside libtiff at the block limit, 2^28 = 268435456 bytes, so a
        // forged size in a tag makes libtiff report an error instead of reserving the memory.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(kMaximumBlockBytes));
    }
    ~TiffOptions() { TIFFOpenOptionsFree(options); }
    TiffOptions(const TiffOptions&) = delete;
    TiffOptions& operator=(const TiffOptions&) = delete;
};

// Closes the handle on whichever return is taken. Code that calls TIFFClose itself must set `tiff`
// to null first, or the handle is closed twice.
struct TiffCloser {
    TIFF* tiff;
    ~TiffCloser() {
        if (tiff != nullptr) TIFFClose(tiff);
    }
};

// The file in memory, as libtiff's client procedures see it.
struct MemoryFile {
    // Borrowed from the caller of DecodeTiff, and must stay valid until the handle is closed.
    const uint8_t* data;
    uint64_t size;
    // May lie beyond `size` after a seek; ReadMemory checks for that.
    uint64_t offset;
};

// Gives a short count at the end of the data, and 0 from there on. With size 100 and offset 90, a
// request for 20 copies 10 bytes and leaves the offset at 100. The test for offset >= size has to
// come before the subtraction, which is unsigned and would otherwise wrap to a huge count.
tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t count) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (count <= 0 || file->offset >= file->size) return 0;
    const uint64_t available = std::min<uint64_t>(uint64_t(count), file->size - file->offset);
    std::memcpy(buffer, file->data + file->offset, size_t(available));
    file->offset += available;
    return tmsize_t(available);
}

// The client interface wants a write procedure, but DecodeTiff opens for reading; 0 says that
// nothing was written.
tmsize_t WriteMemory(thandle_t, void*, tmsize_t) { return 0; }

// Any `whence` other than SEEK_CUR and SEEK_END counts from the start. With size 100, SEEK_END and
// a step of -8 arrive as 100 + (2^64 - 8), which wraps to 92. The position is not checked against
// the size here.
toff_t SeekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    // toff_t is unsigned: a step back arrives as its two's complement and wraps as intended.
    const uint64_t base = whence == SEEK_CUR ? file->offset : whence == SEEK_END ? file->size : 0;
    file->offset = base + offset;
    return file->offset;
}

// Nothing to release: the bytes belong to the caller and the MemoryFile is a local of DecodeTiff.
int CloseMemory(thandle_t) { return 0; }
toff_t MemorySize(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }

// Hands libtiff the caller's buffer itself, without a copy; returning 1 says the mapping
// succeeded. The const is cast away only because the procedure's signature has a plain pointer.
int MapMemory(thandle_t handle, void** base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<uint8_t*>(file->data);
    *size = file->size;
    return 1;
}

// Nothing to undo, since MapMemory created no mapping of its own.
void UnmapMemory(thandle_t, void*, toff_t) {}

// The layout of the first directory's samples, once checked.
struct TiffLayout {
    uint32_t width = 0, height = 0;
    int samplesPerPixel = 1;
    int depth = 8;           // 8, 16 or kFloatDepth: the picture's
    int bits = 8;            // bits per stored sample: 1 (bilevel, read as 0 and 255), 8, 16, 32
    bool whiteIsZero = false;
    bool planes = false;     // one plane per sample (PLANARCONFIG_SEPARATE)
};

bool CheckLayout(TIFF* tiff, const DecodeLimits& limits, TiffLayout* layout, std::string* problem) {
    uint16_t samplesPerPixel = 1, bitsPerSample = 1, sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, photometric = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout->width) ||
        !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout->height)) {
        *problem = "the picture's size is missing";
        return false;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;

    int colours = 0;
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE: layout->whiteIsZero = true; colours = 1; break;
        case PHOTOMETRIC_MINISBLACK: colours = 1; break;
        case PHOTOMETRIC_RGB: colours = 3; break;
        case PHOTOMETRIC_YCBCR:
            // JPEG-compressed YCbCr, as cameras and scanners write it: libtiff's JPEG codec
            // hands out RGB.
            if (compression == COMPRESSION_JPEG &&
                TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1) {
                colours = 3;
                break;
            }
            [[fallthrough]];
        default:
            *problem = "colour model " + std::to_string(photometric) +
                       " (palette, CMYK, Lab or YCbCr) is not taken: the tool reads gray and RGB";
            return false;
    }
    if (samplesPerPixel < colours || samplesPerPixel > colours + 1) {
        *problem = std::to_string(samplesPerPixel) + " samples per pixel for " +
                   (colours == 1 ? "gray" : "RGB") + ": the tool takes at most one alpha channel";
        return false;
    }
    layout->samplesPerPixel = samplesPerPixel;
    const bool unsignedInteger = sampleFormat == SAMPLEFORMAT_UINT || sampleFormat == SAMPLEFORMAT_VOID;
    if (unsignedInteger && (bitsPerSample == 8 || bitsPerSample == 16)) {
        layout->depth = layout->bits = bitsPerSample;
    } else if (unsignedInteger && bitsPerSample == 1 && samplesPerPixel == 1) {
        layout->depth = 8;  // as a 1-bit PNG reads
        layout->bits = 1;
    } else if (sampleFormat == SAMPLEFORMAT_IEEEFP && bitsPerSample == 32 && !layout->whiteIsZero) {
        layout->depth = kFloatDepth;
        layout->bits = 32;
    } else {
        *problem = std::to_string(bitsPerSample) + "-bit " +
                   (sampleFormat == SAMPLEFORMAT_IEEEFP ? "float"
                    : sampleFormat == SAMPLEFORMAT_INT  ? "signed"
                    : unsignedInteger                   ? "unsigned"
                                                        : "complex") +
                   (layout->whiteIsZero ? " white-is-zero" : "") +
                   " samples are not taken: the tool reads 8- and 16-bit unsigned integers, "
                   "32-bit floats and 1-bit gray";
        return false;
    }
    if (layout->width == 0 || layout->height == 0) {
        *problem = "the picture is empty";
        return false;
    }
    if (double(layout->width) * double(layout->height) > limits.maximumPixels) {
        *problem = TooManyPixels(layout->width, layout->height, limits);
        return false;
    }
    layout->planes = planar == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
    return true;
}

// The profile, orientation, resolution and alpha kind of the directory read.
void ReadMetadata(TIFF* tiff, const TiffLayout& layout, PictureMetadata* metadata) {
    uint32_t profileLength = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile) == 1 && profile != nullptr)
        metadata->iccProfile.assign(static_cast<uint8_t*>(profile),
                                    static_cast<uint8_t*>(profile) + profileLength);
    uint16_t orientation = 0;
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation >= 1 &&
        orientation <= 8)
        metadata->orientation = orientation;
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    // RESUNIT_NONE states an aspect ratio only.
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 1 &&
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) == 1 && x > 0 && y > 0 &&
        std::isfinite(x) && std::isfinite(y) &&
        (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        const double perInch = unit == RESUNIT_INCH ? 1.0 : 2.54;
        metadata->xDpi = x * perInch;
        metadata->yDpi = y * perInch;
    }
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    const bool hasAlpha = layout.samplesPerPixel == 2 || layout.samplesPerPixel == 4;
    if (hasAlpha && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) == 1 &&
        extraCount >= 1 && extraKinds != nullptr)
        metadata->associatedAlpha = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
}

// The number of pages, walking the directories once before any sample is read, so that pages
// whose pixels together pass the tool's limit are refused before anything is allocated; the
// first directory is made current again. A directory that cannot be read fails, its number
// in *failedPage. *rows counts the rows of every page's every plane, for the progress.
bool CountPages(TIFF* tiff, const DecodeLimits& limits, const TiffMessages& messages,
                int* pageCount, int* failedPage, long* rows, std::string* problem) {
    double pixels = 0;
    *pageCount = 0;
    *rows = 0;
    for (bool more = true; more;) {
        ++*pageCount;
        uint32_t width = 0, height = 0;
        uint16_t samplesPerPixel = 1, planar = PLANARCONFIG_CONTIG;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        pixels += double(width) * double(height);
        if (pixels > limits.maximumPixels) {
            if (*pageCount == 1) {
                *problem = TooManyPixels(width, height, limits);
            } else {
                char text[160];
                std::snprintf(text, sizeof text,
                              "its first %d pages together have %.0f pixels, more than the "
                              "tool's limit of %.0f pixels",
                              *pageCount, pixels, limits.maximumPixels);
                *problem = text;
            }
            return false;
        }
        *rows += long(height) * (planar == PLANARCONFIG_SEPARATE ? long(samplesPerPixel) : 1);
        // The end of the chain reads as 0 without an error; a next directory that is there and
        // broken, or a loop, with one.
        const int errorsBefore = messages.errorCount;
        more = TIFFReadDirectory(tiff) == 1;
        if (!more && (messages.errorCount != errorsBefore || !TIFFLastDirectory(tiff))) {
            *failedPage = *pageCount + 1;
            *problem = "its directory cannot be read";
            return false;
        }
    }
    if (TIFFSetDirectory(tiff, 0) == 1) return true;
    *problem = "its first directory cannot be read again";
    return false;
}

// Makes room in the picture for its first `rows` rows. The samples grow as the file's blocks
// arrive, so a file that announces more than it holds fails before its announced size is taken.
void HoldRows(uint32_t rows, Picture* picture) {
    const size_t count = size_t(rows) * size_t(picture->width) * size_t(picture->channels);
    if (picture->IsFloat()) {
        if (picture->floats.size() < count) picture->floats.resize(count);
    } else if (picture->samples.size() < count) {
        picture->samples.resize(count);
    }
}

// Copies a decoded block of `rows` x `columns` pixels (`stride` bytes per stored row) at
// (top, left) into the picture: all samples of a pixel, or the one of `plane`.
//
// The kind of sample is settled once per block, so that each kind is copied by a loop of its
// own. Samples of 1 or 8 bits are whole bytes of 0..255 here, 16-bit ones in the host's order
// (libtiff's), floats as stored; a white-is-zero picture's values are inverted, v ^ maximum
// being maximum - v for a maximum of all ones.
void CopyBlock(const TiffLayout& layout, const uint8_t* block, size_t stride, uint32_t top,
               uint32_t left, uint32_t rows, uint32_t columns, int plane, Picture* picture) {
    HoldRows(top + rows, picture);
    const size_t perPixel = layout.planes ? 1 : size_t(layout.samplesPerPixel);
    // Between two samples of a stored row, in the picture: the next pixel's sample of the same
    // plane, or the pixel's next sample.
    const size_t step = layout.planes ? size_t(picture->channels) : 1;
    const size_t count = size_t(columns) * perPixel;  // samples of a stored row
    const int channel = layout.planes ? plane : 0;
    const uint16_t inversion = layout.whiteIsZero ? uint16_t(picture->MaximumValue()) : 0;
    auto eachRow = [&](auto copyRow) {
        for (uint32_t r = 0; r < rows; ++r)
            copyRow(block + size_t(r) * stride, picture->Index(int(top + r), int(left), channel));
    };
    if (layout.bits == 1) {
        eachRow([&](const uint8_t* row, size_t first) {
            for (size_t c = 0; c < count; ++c) {
                const uint16_t value = ((row[c >> 3] >> (7 - (c & 7))) & 1) != 0 ? 255 : 0;
                picture->samples[first + c * step] = uint16_t(value ^ inversion);
            }
        });
    } else if (layout.depth == kFloatDepth) {
        eachRow([&](const uint8_t* row, size_t first) {
            float* to = picture->floats.data() + first;
            for (size_t i = 0; i < count; ++i) std::memcpy(&to[i * step], row + 4 * i, 4);
        });
    } else if (layout.depth == 16) {
        eachRow([&](const uint8_t* row, size_t first) {
            uint16_t* to = picture->samples.data() + first;
            for (size_t i = 0; i < count; ++i) {
                uint16_t value;
                std::memcpy(&value, row + 2 * i, 2);
                to[i * step] = uint16_t(value ^ inversion);
            }
        });
    } else {
        eachRow([&](const uint8_t* row, size_t first) {
            uint16_t* to = picture->samples.data() + first;
            for (size_t i = 0; i < count; ++i) to[i * step] = uint16_t(row[i] ^ inversion);
        });
    }
}

// The most bytes one stored byte can decode to, for the compressions that bound it: deflate
// packs at most 1032 bytes into one, an LZW code of at least 9 bits gives at most 4096 bytes,
// a PackBits run of 2 bytes 128. 0 for the others (JPEG, LZMA, ZSTD, the fax codes, ...), whose
// tiles only the tool's block limit bounds: a bound of their own would refuse real files.
uint64_t LargestExpansion(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_LZW: return 3641;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;
        default: return 0;
    }
}

// False when the stored data of a tile cannot hold what it must decode to: data beyond the
// file's end, or fewer bytes than its compression needs for the tile. Checked before the
// tile's buffer is taken, so a small file cannot make the tool hold a large tile.
bool TileDataFits(TIFF* tiff, uint32_t tile, uint64_t decodedBytes, uint64_t fileSize) {
    const uint64_t offset = TIFFGetStrileOffset(tiff, tile);
    const uint64_t stored = TIFFGetStrileByteCount(tiff, tile);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    if (stored == 0 || offset > fileSize || stored > fileSize - offset) return false;
    const uint64_t expansion = LargestExpansion(compression);
    return expansion == 0 || stored * expansion >= decodedBytes;
}

bool ReadTiles(TIFF* tiff, const TiffLayout& layout, uint64_t pixelBytes, uint64_t fileSize,
               Picture* picture, std::string* problem) {
    const int planeCount = layout.planes ? layout.samplesPerPixel : 1;
    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight);
    const uint64_t stride = layout.bits == 1 ? (uint64_t(tileWidth) + 7) / 8  // bilevel: gray only
                                             : uint64_t(tileWidth) * pixelBytes;
    const uint64_t needed = stride * tileHeight;
    const tmsize_t tileBytes = TIFFTileSize(tiff);
    if (tileWidth == 0 || tileHeight == 0 || needed > kMaximumBlockBytes || tileBytes <= 0 ||
        uint64_t(tileBytes) < needed) {
        *problem = "its tiles are malformed";
        return false;
    }
    // A row of tiles is decoded whole before the picture takes memory for its rows, so the
    // picture grows by what the file has given, not by what its directory announces.
    std::vector<std::vector<uint8_t>> rowOfTiles;
    for (int plane = 0; plane < planeCount; ++plane)
        for (uint32_t top = 0; top < layout.height; top += tileHeight) {
            rowOfTiles.clear();
            for (uint32_t left = 0; left < layout.width; left += tileWidth) {
                const std::string where = "the tile at column " + std::to_string(left) +
                                          ", row " + std::to_string(top);
                if (!TileDataFits(tiff, TIFFComputeTile(tiff, left, top, 0, uint16_t(plane)),
                                  needed, fileSize)) {
                    *problem = where + " lies beyond the end of the file or is cut short";
                    return false;
                }
                rowOfTiles.emplace_back(size_t(tileBytes));
                if (TIFFReadTile(tiff, rowOfTiles.back().data(), left, top, 0,
                                 uint16_t(plane)) < 0) {
                    *problem = where + " cannot be decoded";
                    return false;
                }
            }
            for (size_t i = 0; i < rowOfTiles.size(); ++i) {
                const uint32_t left = uint32_t(i) * tileWidth;
                CopyBlock(layout, rowOfTiles[i].data(), size_t(stride), top, left,
                          std::min(tileHeight, layout.height - top),
                          std::min(tileWidth, layout.width - left), plane, picture);
            }
            PictureRowProgress().done += long(std::min(tileHeight, layout.height - top));
        }
    return true;
}

// Strips are read a row at a time: libtiff decodes each strip in order from the file's bytes,
// so no buffer beyond one row is needed whatever size a strip announces.
bool ReadStrips(TIFF* tiff, const TiffLayout& layout, Picture* picture, std::string* problem) {
    const int planeCount = layout.planes ? layout.samplesPerPixel : 1;
    const tmsize_t rowBytes = TIFFScanlineSize(tiff);
    const uint64_t pixelBits = uint64_t(layout.planes ? 1 : layout.samplesPerPixel) * layout.bits;
    if (rowBytes <= 0 || uint64_t(rowBytes) * 8 < uint64_t(layout.width) * pixelBits) {
        *problem = "its rows are malformed";
        return false;
    }
    if (uint64_t(rowBytes) > kMaximumBlockBytes) {
        *problem = "a row of " + std::to_string(rowBytes >> 20) + " MiB is more than the tool's "
                   "limit of " + std::to_string(kMaximumBlockBytes >> 20) + " MiB a row";
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int plane = 0; plane < planeCount; ++plane)
        for (uint32_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tiff, row.data(), y, uint16_t(plane)) < 0) {
                *problem = "row " + std::to_string(y) + " cannot be decoded";
                return false;
            }
            CopyBlock(layout, row.data(), row.size(), y, 0, 1, layout.width, plane, picture);
            ++PictureRowProgress().done;
        }
    return true;
}

bool ReadSamples(TIFF* tiff, const TiffLayout& layout, uint64_t fileSize, Picture* picture,
                 std::string* problem) {
    const uint64_t pixelBytes = uint64_t(layout.planes ? 1 : layout.samplesPerPixel) *
                                uint64_t(layout.bits == 1 ? 1 : layout.bits / 8);
    return TIFFIsTiled(tiff) ? ReadTiles(tiff, layout, pixelBytes, fileSize, picture, problem)
                             : ReadStrips(tiff, layout, picture, problem);
}

// The profile, orientation and resolution (in pixels per inch), where the picture states them.
void WriteMetadata(TIFF* tiff, const PictureMetadata& metadata) {
    if (!metadata.iccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, uint32_t(metadata.iccProfile.size()),
                     metadata.iccProfile.data());
    if (metadata.orientation != 0)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, uint16_t(metadata.orientation));
    if (metadata.xDpi > 0 && metadata.yDpi > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(metadata.xDpi));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(metadata.yDpi));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    }
}

// The first page, or with allPages every page in order; pages together hold at most the tool's
// pixel limit. A page that cannot be read fails the whole file: none is dropped.
bool DecodeDirectories(const uint8_t* data, size_t size, const DecodeLimits& limits,
                       bool allPages, std::vector<Picture>* pages, std::string* error) {
    TiffMessages messages;
    TiffOptions options(&messages);
    MemoryFile file{data, size, 0};
    TiffCloser tiff{TIFFClientOpenExt("picture", "r", &file, ReadMemory, WriteMemory, SeekMemory,
                                      CloseMemory, MemorySize, MapMemory, UnmapMemory,
                                      options.options)};
    std::string problem;
    std::vector<Picture> read;
    int pageNumber = 1;  // of the page being read, from 1
    int pageCount = 1;
    long rows = 0;
    bool good = tiff.tiff != nullptr && CountPages(tiff.tiff, limits, messages, &pageCount,
                                                   &pageNumber, &rows, &problem);
    // One progress over the rows of every page.
    PictureRowProgress().Start(good ? rows : 0);
    if (good && !allPages && pageCount > 1) {
        problem =
            "the file holds " + std::to_string(pageCount) + " pages where one picture is read";
        good = false;
    }
    for (; good; ++pageNumber) {
        TiffLayout layout;
        good = CheckLayout(tiff.tiff, limits, &layout, &problem);
        if (good) {
            read.emplace_back();
            Picture& page = read.back();
            page.width = int(layout.width);
            page.height = int(layout.height);
            page.channels = layout.samplesPerPixel;
            page.depth = layout.depth;
            // Room up front for as many samples as the file's bytes could hold uncompressed:
            // all of an uncompressed page, so its rows need no regrowing, and never more than
            // the file. The rows grow from there as the page's blocks arrive.
            const double held =
                layout.bits == 1 ? 8.0 * double(size) : double(size) / (layout.bits / 8);
            const size_t room = size_t(std::min(double(page.SampleCount()), held));
            if (page.IsFloat()) page.floats.reserve(room);
            else page.samples.reserve(room);
            ReadMetadata(tiff.tiff, layout, &page.metadata);
            good = ReadSamples(tiff.tiff, layout, size, &page, &problem);
        }
        if (!good || pageNumber == pageCount) break;
        if (TIFFReadDirectory(tiff.tiff) != 1) {  // the next page's number follows
            problem = "its directory cannot be read";
            good = false;
        }
    }
    if (!good) {
        // libtiff's own reason says most; ours says where.
        const std::string page = pageNumber > 1 ? "page " + std::to_string(pageNumber) + ": " : "";
        *error = !messages.error.empty()
                     ? page + messages.error + (problem.empty() ? "" : " (" + problem + ")")
                 : !problem.empty() ? page + problem
                                    : "not a TIFF file libtiff can open";
        return false;
    }
    *pages = std::move(read);
    return true;
}

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t size, const DecodeLimits& limits, Picture* picture,
                std::string* error) {
    std::vector<Picture> pages;
    if (!DecodeDirectories(data, size, limits, false, &pages, error)) return false;
    *picture = std::move(pages.front());
    return true;
}

bool DecodeTiffPages(const uint8_t* data, size_t size, const DecodeLimits& limits,
                     std::vector<Picture>* pages, std::string* error) {
    return DecodeDirectories(data, size, limits, true, pages, error);
}

namespace {

// One page's directory and samples; `page` counts from 0 of `pageCount`.
bool WritePage(TIFF* tiff, const Picture& picture, TiffCompression compression, size_t page,
               size_t pageCount) {
    const int sampleBytes = picture.IsFloat() ? 4 : picture.depth / 8;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(picture.channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(sampleBytes * 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, picture.IsFloat() ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, picture.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (pageCount > 1) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pageCount));
    }
    if (picture.HasAlpha()) {
        const uint16_t extra[1] = {picture.metadata.associatedAlpha
                                       ? uint16_t(EXTRASAMPLE_ASSOCALPHA)
                                       : uint16_t(EXTRASAMPLE_UNASSALPHA)};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    WriteMetadata(tiff, picture.metadata);
    switch (compression) {
        case TiffCompression::kNone: TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE); break;
        case TiffCompression::kDeflate: TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE); break;
        case TiffCompression::kLzw: TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW); break;
    }
    if (compression != TiffCompression::kNone)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, picture.IsFloat() ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));

    const size_t rowSamples = size_t(picture.width) * size_t(picture.channels);
    std::vector<uint8_t> row(rowSamples * size_t(sampleBytes));
    bool written = true;
    for (int y = 0; y < picture.height && written; ++y, ++PictureRowProgress().done) {
        // Float and 16-bit rows are the picture's own bytes (host order, as libtiff takes them).
        const size_t first = size_t(y) * rowSamples;
        if (picture.IsFloat())
            std::memcpy(row.data(), &picture.floats[first], row.size());
        else if (sampleBytes == 2)
            std::memcpy(row.data(), &picture.samples[first], row.size());
        else
            for (size_t i = 0; i < rowSamples; ++i) row[i] = uint8_t(picture.samples[first + i]);
        written = TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) == 1;
    }
    return written && TIFFWriteDirectory(tiff) == 1;
}

}  // namespace

bool EncodeTiffPages(int descriptor, const std::string& name,
                     const std::vector<const Picture*>& pages, TiffCompression compression,
                     std::string* error, double bigTiffAboveSampleBytes) {
    TiffMessages messages;
    TiffOptions options(&messages);
    double bytes = 0;
    for (const Picture* page : pages)
        bytes += double(page->SampleCount()) * (page->IsFloat() ? 4 : page->depth / 8);
    const char* mode = bytes > bigTiffAboveSampleBytes ? "w8" : "w";
    TIFF* tiff = TIFFFdOpenExt(descriptor, name.c_str(), mode, options.options);
    if (tiff == nullptr) {
        close(descriptor);
        *error = messages.error.empty() ? "libtiff cannot create the file" : messages.error;
        return false;
    }
    TiffCloser closer{tiff};
    long rows = 0;
    for (const Picture* page : pages) rows += page->height;
    PictureRowProgress().Start(rows);  // one progress over every page's rows
    bool written = true;
    for (size_t page = 0; page < pages.size() && written; ++page)
        written = WritePage(tiff, *pages[page], compression, page, pages.size());
    closer.tiff = nullptr;
    TIFFClose(tiff);  // closes the descriptor too
    if (!written || !messages.error.empty()) {
        *error = messages.error.empty() ? "libtiff could not write the samples" : messages.error;
        return false;
    }
    return true;
}

bool EncodeTiff(int descriptor, const std::string& name, const Picture& picture,
                TiffCompression compression, std::string* error, double bigTiffAboveSampleBytes) {
    return EncodeTiffPages(descriptor, name, {&picture}, compression, error,
                           bigTiffAboveSampleBytes);
}

}  // namespace quorvane_run
