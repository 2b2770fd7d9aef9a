/*
 * Builds a sample rectangle inside a larger inaccessible mapping and tells afterwards where a call
 * strayed. The constructor maps everything without access, opens whole pages for the rows, fills
 * them with the canary and derives the origin from which address() reaches every sample in either
 * row direction. Footprint bytes are filled only after that. Once the routine has run, Describe
 * turns a fault address into a row and column, while CanaryIntact looks for stray writes that
 * landed on open pages and so raised no fault.
 */
#include "tests/support/guarded_plane.h"

#include <cstdlib>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace testing_support {

namespace {

// An empty footprint gets an origin in the middle of this much inaccessible memory.
constexpr size_t kEmptyMappingBytes = size_t(1) << 20;

// An exact multiple stays as it is: with 4096-byte units, 4096 gives 4096 and 4097 gives 8192.
size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// C++ division truncates toward zero, which would put bytes just before a row into that row. Here
// -1 by 64 has quotient 0 and remainder -1, so the result becomes -1. Locate needs this for
// addresses before the footprint's edge.
int64_t FloorDivide(int64_t value, int64_t divisor) {
    int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

uint8_t* MapInaccessible(size_t bytes) {
#if defined(_WIN32)
    // Committed at once, because VirtualProtect can open only committed pages later.
    void* mapping = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
    void* mapping = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) mapping = nullptr;
#endif
    if (mapping == nullptr) std::abort();
    return static_cast<uint8_t*>(mapping);
}

void MakeAccessible(uint8_t* begin, size_t bytes) {
#if defined(_WIN32)
    DWORD previous = 0;
    // VirtualProtect fails without a place for the old protection, so `previous` is passed though
    // its value is not used.
    if (!VirtualProtect(begin, bytes, PAGE_READWRITE, &previous)) std::abort();
#else
    if (mprotect(begin, bytes, PROT_READ | PROT_WRITE) != 0) std::abort();
#endif
}

void Unmap(uint8_t* mapping, size_t bytes) {
#if defined(_WIN32)
    (void)bytes;
    // MEM_RELEASE demands size 0 and the base address that VirtualAlloc returned.
    VirtualFree(mapping, 0, MEM_RELEASE);
#else
    munmap(mapping, bytes);
#endif
}

}  // namespace

const char* PlacementName(GuardPlacement placement) {
    switch (placement) {
        case GuardPlacement::kPlaneStartsAtGuard: return "plane starts at a guard page";
        case GuardPlacement::kPlaneEndsAtGuard: return "plane ends at a guard page";
        case GuardPlacement::kRowsStartAtGuard: return "every row starts at a guard page";
        case GuardPlacement::kRowsEndAtGuard: return "every row ends at a guard page";
    }
    return "?";
}

Footprint RectangleFootprint(int rows, int columns) {
    return MarginFootprint(rows, columns, 0, 0, 0, 0);
}

Footprint MarginFootprint(int rows, int columns, int above, int below, int left, int right) {
    Footprint footprint;
    // Without a rectangle there is nothing to surround, so margins are ignored and the footprint
    // stays empty.
    if (rows <= 0 || columns <= 0) return footprint;
    // A negative margin moves the edge inward: above = -1 makes row 1 the first. Large enough ones
    // leave an empty footprint.
    footprint.firstRow = -above;
    footprint.lastRow = rows - 1 + below;
    footprint.firstColumn = -left;
    footprint.lastColumn = columns - 1 + right;
    return footprint;
}

size_t PageBytes() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return size_t(info.dwPageSize);
#else
    return size_t(sysconf(_SC_PAGESIZE));
#endif
}

int64_t GuardedStride(GuardPlacement placement, size_t rowBytes) {
    if (placement == GuardPlacement::kPlaneStartsAtGuard ||
        placement == GuardPlacement::kPlaneEndsAtGuard)
        return int64_t(rowBytes);
    // With 4096-byte pages a 100-byte row takes 8192 bytes: one page to hold it and one guard
    // page.
    return int64_t(RoundUp(rowBytes, PageBytes()) + PageBytes());
}

GuardedPlane::GuardedPlane(std::string name, size_t sampleBytes, Footprint footprint,
                           GuardPlacement placement, bool bottomUp, int64_t givenStride,
                           uint8_t canary)
    : name_(std::move(name)),
      sampleBytes_(sampleBytes),
      footprint_(footprint),
      placement_(placement),
      bottomUp_(bottomUp),
      canary_(canary) {
    const size_t page = PageBytes();
    if (footprint_.empty()) {
        mappingBytes_ = kEmptyMappingBytes;
        mapping_ = MapInaccessible(mappingBytes_);
        // Leaves 512 KiB of guard on both sides of the pointer. No range is opened, so
        // CanaryIntact has nothing to scan and succeeds.
        origin_ = mapping_ + mappingBytes_ / 2;
        strideBytes_ = givenStride != 0 ? givenStride : int64_t(64 * sampleBytes);
        return;
    }
    const size_t rowBytes = size_t(footprint_.columns()) * sampleBytes_;
    const size_t rows = size_t(footprint_.rows());
    strideBytes_ = givenStride != 0 ? givenStride : GuardedStride(placement, rowBytes);
    // Rejects negative strides too, as the direction comes from bottomUp alone.
    if (strideBytes_ < GuardedStride(placement, rowBytes)) std::abort();

    uint8_t* lowestRow = nullptr;  // first footprint byte of the row at the lowest address
    if (placement == GuardPlacement::kPlaneStartsAtGuard ||
        placement == GuardPlacement::kPlaneEndsAtGuard) {
        // One stride of guard and a page more on either side: a whole row too far still faults.
        const size_t span = (rows - 1) * size_t(strideBytes_) + rowBytes;
        // The span leaves out padding after the last row, so that row's final byte can touch the
        // guard. Three packed 100-byte rows span 300 bytes of a 4096-byte page; ending at the
        // guard, they begin at offset 3796.
        const size_t accessibleBytes = RoundUp(span, page);
        const size_t guardBytes = RoundUp(size_t(strideBytes_), page) + page;
        mappingBytes_ = guardBytes + accessibleBytes + guardBytes;
        mapping_ = MapInaccessible(mappingBytes_);
        accessible_ = new Range[1]{{mapping_ + guardBytes, accessibleBytes}};
        accessibleCount_ = 1;
        lowestRow = placement == GuardPlacement::kPlaneStartsAtGuard
                        ? accessible_[0].begin
                        : accessible_[0].begin + accessibleBytes - span;
    } else {
        // Protection changes by whole pages, so each row's slot must begin on a page boundary.
        if (strideBytes_ % int64_t(page) != 0) std::abort();
        const size_t rowPages = RoundUp(rowBytes, page);
        // The two extra strides are the guard before the first slot and after the last.
        mappingBytes_ = (rows + 2) * size_t(strideBytes_);
        mapping_ = MapInaccessible(mappingBytes_);
        accessible_ = new Range[rows];
        accessibleCount_ = int(rows);
        for (size_t k = 0; k < rows; ++k) {
            uint8_t* slot = mapping_ + (k + 1) * size_t(strideBytes_);
            // A slot gives up its first page as guard when rows start at one, its last page when
            // they end at one. If a shared stride is larger than needed, the surplus stays
            // inaccessible on the row's other side.
            uint8_t* begin = placement == GuardPlacement::kRowsStartAtGuard
                                 ? slot + page
                                 : slot + size_t(strideBytes_) - page - rowPages;
            accessible_[k] = {begin, rowPages};
        }
        lowestRow = placement == GuardPlacement::kRowsStartAtGuard
                        ? accessible_[0].begin
                        : accessible_[0].begin + rowPages - rowBytes;
    }
    for (int k = 0; k < accessibleCount_; ++k) {
        MakeAccessible(accessible_[k].begin, accessible_[k].bytes);
        std::memset(accessible_[k].begin, canary_, accessible_[k].bytes);
    }
    const int lowestRowNumber = bottomUp_ ? footprint_.lastRow : footprint_.firstRow;
    // Solves address(lowestRowNumber, firstColumn) == lowestRow for the origin. Bottom-up rows
    // 0..2 with stride 100 have row 2 lowest, so the origin lies 200 bytes above it.
    origin_ = lowestRow - int64_t(lowestRowNumber) * stride() -
              int64_t(footprint_.firstColumn) * int64_t(sampleBytes_);
}

GuardedPlane::~GuardedPlane() {
    Unmap(mapping_, mappingBytes_);
    delete[] accessible_;
}

void GuardedPlane::FillFootprint(uint8_t fill) {
    if (footprint_.empty()) return;
    // Filling row by row leaves the canary in the stride padding.
    for (int row = footprint_.firstRow; row <= footprint_.lastRow; ++row)
        std::memset(address(row, footprint_.firstColumn), fill,
                    size_t(footprint_.columns()) * sampleBytes_);
}

void GuardedPlane::Locate(uintptr_t address, int64_t* row, int64_t* column) const {
    // Counted from the footprint's left edge, a row's bytes come first and its gap after; a byte
    // in the second half of a gap is nearer to the next row in address order and is told as a
    // column left of that row's footprint.
    const int64_t sampleBytes = int64_t(sampleBytes_);
    const int64_t fromLeftEdge = int64_t(address - reinterpret_cast<uintptr_t>(origin_)) -
                                 int64_t(footprint_.firstColumn) * sampleBytes;
    int64_t rowsInAddressOrder = FloorDivide(fromLeftEdge, strideBytes_);
    int64_t inRow = fromLeftEdge - rowsInAddressOrder * strideBytes_;
    const int64_t rowBytes = int64_t(footprint_.columns()) * sampleBytes;
    // A 100-byte row in an 8192-byte stride has a gap of 8092. Offset 8191 is 8091 into it, past
    // the limit of 4047, so it becomes offset -1 of the next row. Packed rows have no gap and
    // never get here.
    if (inRow >= rowBytes && inRow - rowBytes >= (strideBytes_ - rowBytes) / 2 + 1) {
        ++rowsInAddressOrder;
        inRow -= strideBytes_;
    }
    *row = bottomUp_ ? -rowsInAddressOrder : rowsInAddressOrder;
    *column = footprint_.firstColumn + FloorDivide(inRow, sampleBytes);
}

bool GuardedPlane::InFootprint(uintptr_t address) const {
    if (footprint_.empty()) return false;
    int64_t row, column;
    Locate(address, &row, &column);
    return row >= footprint_.firstRow && row <= footprint_.lastRow &&
           column >= footprint_.firstColumn && column <= footprint_.lastColumn;
}

// Guard pages count as inside the mapping. When the result is false, `where` is left untouched.
bool GuardedPlane::Describe(uintptr_t address, std::string* where) const {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(mapping_);
    if (address < begin || address >= begin + mappingBytes_) return false;
    std::ostringstream text;
    text << name_;
    if (footprint_.empty()) {
        text << " (nothing may be touched): "
             << int64_t(address - reinterpret_cast<uintptr_t>(origin_))
             << " bytes from the pointer passed";
    } else {
        int64_t row, column;
        Locate(address, &row, &column);
        text << ": row " << row << ", column " << column << " (footprint rows "
             << footprint_.firstRow << ".." << footprint_.lastRow << ", columns "
             << footprint_.firstColumn << ".." << footprint_.lastColumn << ", "
             << PlacementName(placement_) << (bottomUp_ ? ", bottom-up" : "") << ")";
    }
    *where = text.str();
    return true;
}

// Stops at the lowest stray byte. A stray write of the canary value itself goes unnoticed.
bool GuardedPlane::CanaryIntact(std::string* where) const {
    for (int k = 0; k < accessibleCount_; ++k) {
        const Range& range = accessible_[k];
        uint64_t canaryWord;
        std::memset(&canaryWord, canary_, sizeof canaryWord);
        for (size_t i = 0; i < range.bytes; ++i) {
            uint64_t word;  // ranges are whole pages: eight bytes at a time where all are canary
            if (i % 8 == 0 && (std::memcpy(&word, range.begin + i, 8), word == canaryWord)) {
                // The loop's own increment adds the eighth byte. A word that differs is checked
                // byte by byte up to the next multiple of eight.
                i += 7;
                continue;
            }
            const uintptr_t address = reinterpret_cast<uintptr_t>(range.begin + i);
            // The cheap comparison comes first, so only changed bytes pay for locating their row
            // and column.
            if (range.begin[i] == canary_ || InFootprint(address)) continue;
            Describe(address, where);
            *where = "written outside the footprint: " + *where;
            return false;
        }
    }
    return true;
}

}  // namespace testing_support
