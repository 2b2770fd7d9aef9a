#include "base/host_rectangle_copy.h"

#include "base/host_calls.h"

namespace {

constexpr int64_t kLargestCount = 32767;  // what a signed 16-bit count holds

void CopyPiece(const uint8_t* source, uint8_t* destination, int64_t rows, int64_t bytesPerRow,
               int32_t sourceStride, int32_t destinationStride) {
    reinterpret_cast<MemoryCopyRectangle>(HostMemoryTable()[kMemoryCopyRectangle])(
        source, destination, int16_t(rows), int16_t(bytesPerRow), sourceStride,
        destinationStride);
}

}  // namespace

void CopyRectangleThroughHost(const void* source, void* destination, int32_t rows,
                              int32_t columns, int32_t sampleBytes, int32_t sourceStride,
                              int32_t destinationStride) {
    int64_t rowCount = rows < 0 ? 0 : rows;
    int64_t bytesPerRow = int64_t(columns) * sampleBytes;
    if (bytesPerRow < 0) bytesPerRow = 0;
    const auto* sourceBytes = static_cast<const uint8_t*>(source);
    auto* destinationBytes = static_cast<uint8_t*>(destination);
    if (rowCount <= kLargestCount && bytesPerRow <= kLargestCount) {
        CopyPiece(sourceBytes, destinationBytes, rowCount, bytesPerRow, sourceStride,
                  destinationStride);
        return;
    }
    // Pieces: bands of rows, each cut into strips of whole samples. Every band and strip is
    // visited at least once, so an empty side still gives the calls of the other.
    const int64_t stripBytes = (kLargestCount / sampleBytes) * sampleBytes;
    int64_t bandStart = 0;
    do {
        int64_t bandRows = rowCount - bandStart < kLargestCount ? rowCount - bandStart
                                                                : kLargestCount;
        int64_t stripStart = 0;
        do {
            int64_t stripWidth = bytesPerRow - stripStart < stripBytes ? bytesPerRow - stripStart
                                                                       : stripBytes;
            CopyPiece(sourceBytes + bandStart * sourceStride + stripStart,
                      destinationBytes + bandStart * destinationStride + stripStart, bandRows,
                      stripWidth, sourceStride, destinationStride);
            stripStart += stripWidth;
        } while (stripStart < bytesPerRow);
        bandStart += bandRows;
    } while (bandStart < rowCount);
}
