#include "tools/png_image_data.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "tools/band_threads.h"
#include "tools/picture_files.h"
#include "tools/png_row_filters.h"

namespace quorvane_run {

namespace {

constexpr size_t kDeflateWindowBytes = 32768;

size_t StoredRowBytes(const Picture& picture) {
    return size_t(picture.width) * size_t(picture.channels) * size_t(picture.depth / 8);
}

struct BandStream {
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    size_t filteredBytes = 0;
};

// Filters the band's rows, and the rows before it that give its dictionary, and deflates the
// band's own: a sync flush after every band but the last, which finishes the stream.
bool DeflateBand(const Picture& picture, int level, const RowBand& band, bool last,
                 BandStream* stream) {
    const size_t rowBytes = StoredRowBytes(picture);
    const size_t filteredRowBytes = rowBytes + 1;
    const size_t pixelBytes = size_t(picture.channels) * size_t(picture.depth / 8);
    const bool paeth = level > 0;
    const int dictionaryRows = int(std::min<size_t>(
        size_t(band.firstRow), (kDeflateWindowBytes + filteredRowBytes - 1) / filteredRowBytes));
    const int firstFiltered = band.firstRow - dictionaryRows;
    std::vector<uint8_t> filtered(size_t(dictionaryRows + band.rowCount) * filteredRowBytes);
    std::vector<uint8_t> above(rowBytes, 0), row(rowBytes);
    if (firstFiltered > 0) PackPngRow(picture, firstFiltered - 1, above.data());
    for (int y = firstFiltered; y < band.firstRow + band.rowCount; ++y) {
        PackPngRow(picture, y, row.data());
        FilterPngRow(row.data(), above.data(), rowBytes, pixelBytes, paeth,
                  filtered.data() + size_t(y - firstFiltered) * filteredRowBytes);
        row.swap(above);
    }
    const uint8_t* own = filtered.data() + size_t(dictionaryRows) * filteredRowBytes;
    const size_t ownBytes = size_t(band.rowCount) * filteredRowBytes;

    z_stream z = {};
    // What libpng takes with the same filters: raw deflate (the caller writes the zlib
    // header), a 32 KiB window, and the strategy for filtered data when the rows are filtered.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, paeth ? Z_FILTERED : Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return false;
    bool ok = true;
    if (dictionaryRows > 0) {
        const size_t dictionaryBytes =
            std::min(kDeflateWindowBytes, size_t(dictionaryRows) * filteredRowBytes);
        ok = deflateSetDictionary(&z, own - dictionaryBytes, uInt(dictionaryBytes)) == Z_OK;
    }
    stream->deflated.resize(deflateBound(&z, uLong(ownBytes)) + 64);
    z.next_in = const_cast<Bytef*>(own);
    z.avail_in = uInt(ownBytes);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t written = 0;
    while (ok) {
        z.next_out = stream->deflated.data() + written;
        z.avail_out = uInt(stream->deflated.size() - written);
        const int result = deflate(&z, flush);
        written = stream->deflated.size() - z.avail_out;
        if (result == Z_STREAM_END || (!last && result == Z_OK && z.avail_out > 0)) break;
        if (result != Z_OK && result != Z_BUF_ERROR) ok = false;
        else stream->deflated.resize(stream->deflated.size() * 2);  // bound missed: room
    }
    deflateEnd(&z);
    stream->deflated.resize(written);
    stream->adler = adler32(adler32(0, Z_NULL, 0), own, uInt(ownBytes));
    stream->filteredBytes = ownBytes;
    return ok;
}

// zlib's two header bytes: deflate with a 32 KiB window, no preset dictionary, the level class
// zlib itself writes for `level`, and the check bits that make the pair a multiple of 31.
std::vector<uint8_t> ZlibHeader(int level) {
    const unsigned method = 0x78;
    const unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned flags = levelClass << 6;
    flags += 31 - (method * 256 + flags) % 31;
    return {uint8_t(method), uint8_t(flags)};
}

}  // namespace

void PackPngRow(const Picture& picture, int y, uint8_t* row) {
    const size_t count = size_t(picture.width) * size_t(picture.channels);
    const uint16_t* samples = picture.samples.data() + count * size_t(y);
    if (picture.depth == 16) {
        for (size_t i = 0; i < count; ++i) {
            row[2 * i] = uint8_t(samples[i] >> 8);
            row[2 * i + 1] = uint8_t(samples[i] & 0xFF);
        }
    } else {
        for (size_t i = 0; i < count; ++i) row[i] = uint8_t(samples[i]);
    }
}

bool CompressPngImageData(const Picture& picture, int level, int threads,
                          std::vector<std::vector<uint8_t>>* pieces, std::string* error) {
    const size_t filteredRowBytes = StoredRowBytes(picture) + 1;
    const int rowsPerBand = int(std::clamp<size_t>(kPngBandBytes / filteredRowBytes, 1,
                                                   size_t(std::max(picture.height, 1))));
    const std::vector<RowBand> bands =
        SplitIntoBands(picture.height, (picture.height + rowsPerBand - 1) / rowsPerBand);
    std::vector<BandStream> streams(bands.size());
    std::atomic<bool> failed{false};
    PictureRowProgress().Start(picture.height);
    RunBands(
        bands, threads,
        [&](const RowBand& band) {
            const size_t index = size_t(&band - bands.data());
            if (failed) return;
            if (!DeflateBand(picture, level, band, index + 1 == bands.size(), &streams[index]))
                failed = true;
            PictureRowProgress().done += band.rowCount;
        },
        nullptr);
    if (failed) {
        *error = "zlib could not compress the rows (out of memory)";
        return false;
    }
    pieces->clear();
    pieces->push_back(ZlibHeader(level));
    uLong adler = adler32(0, Z_NULL, 0);
    for (BandStream& stream : streams) {
        adler = adler32_combine(adler, stream.adler, z_off_t(stream.filteredBytes));
        pieces->push_back(std::move(stream.deflated));
    }
    pieces->push_back({uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                       uint8_t(adler)});
    return true;
}

}  // namespace quorvane_run
