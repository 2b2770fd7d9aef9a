// The module's routines as the robustness suites see them. One entry per routine says how to
// lay out its planes from a request's shape and parameters (its footprint), how to call it
// through the filter table and how to compare the result with its plain reference. The
// guarded-footprint suite, the fuzz targets and the thread suite all run over this table: a
// routine joins all three with its entry in tests/routine_entries/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host_application.h"
#include "tests/support/guarded_plane.h"
#include "tests/support/planes.h"

namespace testing_support {

// One request: its shape, the directions of its planes and the routine's parameters. Each entry
// says what `parameter`, `option` and `content` mean for its routine.
struct Request {
    std::string name;
    int32_t rows = 0, columns = 0;
    int32_t parameter = 0;  // the radius of the windowed routines, for instance
    int64_t option = 0;     // a second parameter (threshold, weight table, divisor)
    int content = 0;        // which kind of samples the planes hold
    bool sourceBottomUp = false, destinationBottomUp = false;
    uint64_t seed = 0;            // draws the routine's own random parameters (a kernel's weights)
    int kernelRows = 0, kernelColumns = 0;  // a kernel's size, for the kinds that take one
    bool roundedStrides = false;  // strides passed with the low bits the routine rounds away
    bool rowPlacements = true;    // false for planes too tall to place a row per page
    // Samples of stride padding after every footprint row of the plane placements (the row
    // placements keep their rows whole pages apart).
    int sourcePadding = 0, destinationPadding = 0;
};

inline Request MakeRequest(const std::string& name, int rows, int columns, int parameter,
                           int content = 0) {
    Request request;
    request.name = name;
    request.rows = rows;
    request.columns = columns;
    request.parameter = parameter;
    request.content = content;
    return request;
}

template <typename Content>
    requires std::is_enum_v<Content>
Request MakeRequest(const std::string& name, int rows, int columns, int parameter,
                    Content content) {
    return MakeRequest(name, rows, columns, parameter, int(content));
}

inline Request Directions(Request request, bool sourceBottomUp, bool destinationBottomUp) {
    request.sourceBottomUp = sourceBottomUp;
    request.destinationBottomUp = destinationBottomUp;
    return request;
}

// The numbers samples are drawn from: seeded random numbers, or a fuzz input's bytes (cycled;
// none at all give zeros).
class SampleSource {
  public:
    explicit SampleSource(uint64_t seed) : random_(seed) {}
    SampleSource(const uint8_t* data, size_t size)
        : random_(0), data_(data), size_(size), fromBytes_(true) {}
    uint64_t Next();
    // In [low, high].
    int64_t Between(int64_t low, int64_t high) {
        return low + int64_t(Next() % uint64_t(high - low + 1));
    }

  private:
    Random random_;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0, position_ = 0;
    bool fromBytes_ = false;
};

// Reads a fuzz input's leading bytes as the request's shape and parameters; an exhausted input
// reads as zeros.
class FuzzReader {
  public:
    FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
    // In [low, high], from as few bytes as the range needs.
    int64_t Pick(int64_t low, int64_t high);
    bool Flag() { return (Byte() & 1) != 0; }
    // Any 64-bit value, from 8 bytes.
    uint64_t Word() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value = (value << 8) | Byte();
        return value;
    }
    // What is left: the samples.
    SampleSource Rest() const { return SampleSource(data_ + position_, size_ - position_); }

  private:
    const uint8_t* data_;
    size_t size_, position_ = 0;
};

// A request laid out in guarded planes, ready to call.
struct PreparedCall {
    std::vector<std::unique_ptr<GuardedPlane>> planes;  // every guarded region, to name a fault
    std::function<void()> call;
    // After a call that did not fault: appends what differs from the reference, what was written
    // outside the footprint and what of the read-only planes changed.
    std::function<void(std::vector<std::string>& problems)> check;
    std::shared_ptr<void> keep;  // parameter records and host tables the call points to
};

// A picture cut into bands of rows whose destinations are disjoint, for the thread suite.
struct BandedPicture {
    std::vector<std::function<void()>> bands;
    std::function<std::vector<uint8_t>()> result;  // the destination's samples, as bytes
    std::shared_ptr<void> keep;
};

struct RoutineEntry {
    const char* name;  // also names the fuzz target: fuzz_<name>
    int slot;          // the filter slot the module writes it into
    // Shapes and parameters for the guarded suite: radii, widths around the routine's tile
    // and vector boundaries, directions, and the inputs outside the contract.
    std::vector<Request> (*guardedCases)();
    // A fuzz input's shape and parameters, out-of-contract ones included.
    Request (*decode)(FuzzReader& reader);
    PreparedCall (*prepare)(host::HostApplication& host, const Request& request,
                            GuardPlacement placement, SampleSource& samples);
    // The thread suite's picture.
    Request (*threadRequest)();
    BandedPicture (*cutIntoBands)(host::HostApplication& host, const Request& request,
                                  int bandCount);
};

// Every routine the module installs, in filter slot order.
const std::vector<const RoutineEntry*>& Routines();
const RoutineEntry* FindRoutine(const std::string& name);

// Calls the prepared request with faults trapped and checks it; returns the problems found
// (none for a sound call).
std::vector<std::string> RunGuarded(PreparedCall& prepared);

// The guarded plane a faulting address lies in, with its row and column, for a problem's text.
std::string DescribeFault(const std::vector<std::unique_ptr<GuardedPlane>>& planes,
                          uintptr_t address);

// Shared decoding for the fuzz targets: rows, columns, the planes' directions, strides with
// rounded-away bits and each plane's padding.
void DecodeShape(FuzzReader& reader, Request& request, int maxRows, int maxColumns);

}  // namespace testing_support
