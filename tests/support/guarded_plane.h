// Planes placed so that the bytes just outside a routine's footprint cannot be touched: the
// footprint's first byte before and first byte after lie on a page without access rights, so a
// routine that reads or writes one sample too far faults at once (see fault_trap.h).
//
// A plane's footprint is a block of rows and columns around its origin (row 0, column 0). One
// placement cannot guard every edge of a block with stride padding, so there are four, and the
// suites run each case in all of them:
//   kPlaneStartsAtGuard  the footprint's lowest byte follows a guard page (rows packed)
//   kPlaneEndsAtGuard    its highest byte precedes one (rows packed)
//   kRowsStartAtGuard    every footprint row's first byte follows a guard page
//   kRowsEndAtGuard      every footprint row's last byte precedes one
// In the two row placements rows lie whole pages apart, with a guard page in every gap and one
// stride of guard above and below the plane. Accessible bytes outside the footprint (the rest of
// a page, stride padding) hold a canary that CanaryIntact() checks after the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace testing_support {

enum class GuardPlacement {
    kPlaneStartsAtGuard,
    kPlaneEndsAtGuard,
    kRowsStartAtGuard,
    kRowsEndAtGuard
};
constexpr GuardPlacement kGuardPlacements[] = {
    GuardPlacement::kPlaneStartsAtGuard, GuardPlacement::kPlaneEndsAtGuard,
    GuardPlacement::kRowsStartAtGuard, GuardPlacement::kRowsEndAtGuard};
const char* PlacementName(GuardPlacement placement);

// Rows firstRow..lastRow and columns firstColumn..lastColumn, inclusive, counted from the
// origin. An empty footprint (nothing may be touched) has lastRow < firstRow.
struct Footprint {
    int firstRow = 0, lastRow = -1, firstColumn = 0, lastColumn = -1;
    bool empty() const { return lastRow < firstRow || lastColumn < firstColumn; }
    int rows() const { return empty() ? 0 : lastRow - firstRow + 1; }
    int columns() const { return empty() ? 0 : lastColumn - firstColumn + 1; }
};
// The rectangle itself and the rectangle with margins on its four sides.
Footprint RectangleFootprint(int rows, int columns);
Footprint MarginFootprint(int rows, int columns, int above, int below, int left, int right);

size_t PageBytes();

// The byte stride a row placement needs for rows of rowBytes bytes (a multiple of the page size,
// with a guard page between rows); for the plane placements, rowBytes itself.
int64_t GuardedStride(GuardPlacement placement, size_t rowBytes);

class GuardedPlane {
  public:
    // givenStride 0 chooses GuardedStride(placement, footprint row bytes); a given stride must be
    // at least that (planes that share one stride pass the largest). bottomUp stores rows toward
    // lower addresses: the stride to pass is then negative.
    GuardedPlane(std::string name, size_t sampleBytes, Footprint footprint,
                 GuardPlacement placement, bool bottomUp, int64_t givenStride = 0,
                 uint8_t canary = 0xC3);
    ~GuardedPlane();
    GuardedPlane(const GuardedPlane&) = delete;
    GuardedPlane& operator=(const GuardedPlane&) = delete;

    const std::string& name() const { return name_; }
    const Footprint& footprint() const { return footprint_; }
    // Row 0, column 0; for an empty footprint an address inside a guard page.
    uint8_t* origin() const { return origin_; }
    int64_t stride() const { return bottomUp_ ? -strideBytes_ : strideBytes_; }
    uint8_t* address(int row, int column) const {
        return origin_ + int64_t(row) * stride() + int64_t(column) * int64_t(sampleBytes_);
    }
    template <typename Sample>
    Sample get(int row, int column) const {
        Sample value;
        std::memcpy(&value, address(row, column), sizeof value);
        return value;
    }
    template <typename Sample>
    void set(int row, int column, Sample value) {
        std::memcpy(address(row, column), &value, sizeof value);
    }
    // Sets every footprint sample to the byte pattern `fill`.
    void FillFootprint(uint8_t fill);

    // Where an address lies, if inside this plane's mapping: "source: 1 row below the
    // footprint, column 3" and the like.
    bool Describe(uintptr_t address, std::string* where) const;
    // Every accessible byte outside the footprint still holds the canary; else says where.
    bool CanaryIntact(std::string* where) const;

  private:
    // The row and column an address falls in, counted like the footprint's.
    void Locate(uintptr_t address, int64_t* row, int64_t* column) const;
    bool InFootprint(uintptr_t address) const;

    std::string name_;
    size_t sampleBytes_;
    Footprint footprint_;
    GuardPlacement placement_;
    bool bottomUp_;
    int64_t strideBytes_ = 0;  // its size; the sign comes from bottomUp_
    uint8_t canary_;
    uint8_t* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    uint8_t* origin_ = nullptr;
    // Accessible byte ranges, in address order: one for the plane placements, one per row for
    // the row placements.
    struct Range {
        uint8_t* begin;
        size_t bytes;
    };
    Range* accessible_ = nullptr;
    int accessibleCount_ = 0;
};

}  // namespace testing_support
