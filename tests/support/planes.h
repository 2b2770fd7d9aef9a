// Sample planes with margins, strides and stride padding, laid out top-down or bottom-up, and
// the seeded random content the tests fill them with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// splitmix64: the same sequence on every platform and standard library.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high].
    int64_t Between(int64_t low, int64_t high) {
        return low + int64_t(Next() % uint64_t(high - low + 1));
    }
};

// rows x columns samples with `margin` samples on every side; each stored row holds
// `padding` samples more after the margin. Row y and column x count from the rectangle's
// top-left; y and x from -margin are valid.
template <typename Sample>
struct Plane {
    int rows = 0, columns = 0, margin = 0, padding = 0;
    bool bottomUp = false;  // rows stored toward lower addresses: the stride is negative
    std::vector<Sample> storage;

    Plane(int rows_, int columns_, int margin_, int padding_, bool bottomUp_, Sample fill)
        : rows(rows_), columns(columns_), margin(margin_), padding(padding_), bottomUp(bottomUp_) {
        storage.assign(size_t(StoredRows()) * size_t(RowLength()), fill);
    }
    int StoredRows() const { return rows + 2 * margin; }
    int RowLength() const { return columns + 2 * margin + padding; }
    size_t Index(int y, int x) const {
        const int storedRow = bottomUp ? StoredRows() - 1 - (y + margin) : y + margin;
        return size_t(storedRow) * size_t(RowLength()) + size_t(x + margin);
    }
    Sample& at(int y, int x) { return storage[Index(y, x)]; }
    Sample at(int y, int x) const { return storage[Index(y, x)]; }
    Sample* origin() { return &at(0, 0); }
    int32_t StrideBytes() const {
        return int32_t((bottomUp ? -1 : 1) * RowLength() * int(sizeof(Sample)));
    }
    // Every stored sample outside the rectangle and its margin.
    template <typename Visit>
    void ForEachPaddingSample(Visit visit) const {
        for (int y = -margin; y < rows + margin; ++y)
            for (int x = columns + margin; x < columns + margin + padding; ++x)
                visit(y, x, at(y, x));
    }
};

}  // namespace testing_support
