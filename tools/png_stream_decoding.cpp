#include "tools/png_stream_decoding.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "tools/picture_files.h"
#include "tools/png_row_filters.h"

namespace quorvane_run {

namespace {

uint32_t BigEndian32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

// One chunk of a PNG file: a 4-byte length, a 4-letter type, the data and a CRC over type and
// data.
struct PngChunk {
    const uint8_t* type;
    const uint8_t* data;
    uint32_t length;

    bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
    // A chunk a reader must understand: its type starts with a capital letter.
    bool IsCritical() const { return (type[0] & 0x20) == 0; }
};

// The chunk at *offset, which then moves past it. False when the file ends inside the chunk,
// its length passes PNG's 2^31 - 1, or its CRC fails.
bool NextChunk(const uint8_t* data, size_t size, size_t* offset, PngChunk* chunk) {
    if (*offset > size || size - *offset < 12) return false;
    const uint8_t* at = data + *offset;
    const uint32_t length = BigEndian32(at);
    if (length > 0x7FFFFFFFu || size - *offset - 12 < length) return false;
    if (libdeflate_crc32(0, at + 4, size_t(length) + 4) != BigEndian32(at + 8 + length))
        return false;
    *chunk = PngChunk{at + 4, at + 8, length};
    *offset += size_t(length) + 12;
    return true;
}

// The image data: the run of IDAT chunks at `offset`, joined into `joined` unless the run is a
// single chunk. The chunks after it must reach the end chunk; ancillary ones are skipped, an
// EXIF block among them is left to libpng (it would belong to the picture's metadata).
bool GatherImageData(const uint8_t* data, size_t size, size_t offset, std::vector<uint8_t>* joined,
                     const uint8_t** stream, size_t* streamBytes) {
    PngChunk chunk{};
    std::vector<PngChunk> pieces;
    size_t total = 0;
    for (;;) {
        if (!NextChunk(data, size, &offset, &chunk)) return false;
        if (!chunk.Is("IDAT")) break;
        pieces.push_back(chunk);
        total += chunk.length;
    }
    while (!chunk.Is("IEND")) {
        if (chunk.IsCritical() || chunk.Is("eXIf")) return false;
        if (!NextChunk(data, size, &offset, &chunk)) return false;
    }
    if (pieces.size() == 1) {
        *stream = pieces.front().data;
        *streamBytes = total;
        return true;
    }
    joined->reserve(total);
    for (const PngChunk& piece : pieces)
        joined->insert(joined->end(), piece.data, piece.data + piece.length);
    *stream = joined->data();
    *streamBytes = total;
    return true;
}

// Inflates the zlib stream into exactly `bytes` bytes: a stream that ends short of them, or
// holds more, fails (libpng then decides what the file is worth).
bool InflateExactly(const uint8_t* stream, size_t streamBytes, uint8_t* out, size_t bytes) {
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (inflater == nullptr) return false;
    size_t consumed = 0;  // asked for, so that bytes after the stream are allowed, as libpng does
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        inflater, stream, streamBytes, out, bytes, &consumed, nullptr);
    libdeflate_free_decompressor(inflater);
    return result == LIBDEFLATE_SUCCESS;
}

// A row's samples as the picture holds them, from the bytes PNG stores (16-bit ones big-endian).
void UnpackRow(const uint8_t* row, size_t count, bool sixteenBit, uint16_t* samples) {
    if (sixteenBit) {
        for (size_t i = 0; i < count; ++i)
            samples[i] = uint16_t(row[2 * i] << 8 | row[2 * i + 1]);
    } else {
        for (size_t i = 0; i < count; ++i) samples[i] = row[i];
    }
}

}  // namespace

bool DecodePlainPngRows(const uint8_t* data, size_t size, size_t firstImageChunk,
                        Picture* picture) {
    std::vector<uint8_t> joined;
    const uint8_t* stream = nullptr;
    size_t streamBytes = 0;
    if (!GatherImageData(data, size, firstImageChunk, &joined, &stream, &streamBytes))
        return false;
    const size_t pixelBytes = size_t(picture->channels) * size_t(picture->depth / 8);
    const size_t rowBytes = size_t(picture->width) * pixelBytes;
    const size_t filteredRowBytes = rowBytes + 1;
    const size_t height = size_t(picture->height);
    PictureRowProgress().Start(picture->height);  // rows count as their samples are set
    // Taken without zeroing, and refused rather than thrown: libpng then grows its rows as they
    // arrive, which a file that announces more than it holds needs.
    std::unique_ptr<uint8_t[]> filtered(
        new (std::nothrow) uint8_t[filteredRowBytes * height + kPngUnfilterReadsPast]);
    if (filtered == nullptr ||
        !InflateExactly(stream, streamBytes, filtered.get(), filteredRowBytes * height))
        return false;
    std::vector<uint8_t>().swap(joined);

    // The picture's samples are taken (and zeroed, the pages faulted in: 200 ms for 8000 x 6000
    // RGB) on a thread of their own while the rows are unfiltered in place, once the stream has
    // proved to hold the whole picture.
    const size_t rowSamples = size_t(picture->width) * size_t(picture->channels);
    std::vector<uint16_t> samples;
    bool samplesTaken = true;
    std::thread taking([&] {
        try {
            samples.resize(picture->SampleCount());
        } catch (const std::bad_alloc&) {
            samplesTaken = false;
        }
    });
    const std::vector<uint8_t> zeros(rowBytes + kPngUnfilterReadsPast, 0);  // above the first row
    bool unfiltered = true;
    for (size_t y = 0; y < height && unfiltered; ++y) {
        uint8_t* row = filtered.get() + y * filteredRowBytes;
        const uint8_t* above = y == 0 ? zeros.data() : row - filteredRowBytes + 1;
        unfiltered = UnfilterPngRow(row[0], row + 1, above, rowBytes, pixelBytes);
    }
    taking.join();
    if (!unfiltered || !samplesTaken) return false;
    for (size_t y = 0; y < height; ++y) {
        UnpackRow(filtered.get() + y * filteredRowBytes + 1, rowSamples, picture->depth == 16,
                  samples.data() + y * rowSamples);
        ++PictureRowProgress().done;
    }
    picture->samples = std::move(samples);
    return true;
}

}  // namespace quorvane_run
