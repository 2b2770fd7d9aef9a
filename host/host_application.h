// The stand-in for the host application: its eight routine tables, the startup record that
// lists them, real memory routines 0, 1 and 3, and recording core routines 0, 1, 3, 5 and 8.
//
// This is the host's side of the interface, written apart from the module: records are laid
// out byte by byte at the offsets the host promises, and tables are plain arrays of 64-bit
// routine addresses. Host routines take no context, so what they record is global; call
// ResetHostLog() before each test.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace host {

constexpr uint32_t TableCode(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// The tables the host offers, in the order the module binds them.
struct HostTableKind {
    uint32_t code;
    int16_t version;
    uint16_t lowestRevision;  // the oldest revision the module takes
    int slotCount;            // slots the module copies
};
enum TableIndex { kBlend, kConvert, kCore, kDisplay, kFilter, kMemory, kPaint, kResample };
constexpr int kTableCount = 8;
extern const std::array<HostTableKind, kTableCount> kHostTableKinds;

// The filter slots the module writes.
enum FilterSlot {
    kSlotMedian8 = 22,
    kSlotMedian16 = 71,
    kSlotConvolve16 = 106,
    kSlotSmoothFloat = 153,
    kSlotSmooth16 = 154,
    kSlotDiffusion = 172,
};

using FilterPlaneRoutine = void (*)(const void* source, void* destination, int32_t rows,
                                    int32_t columns, int32_t sourceStride,
                                    int32_t destinationStride, const void* params);
using FilterDiffusionRoutine = void (*)(float** buffers, const float* data, const float* coefYY,
                                        const float* coefXX, const float* coefXY, int32_t rows,
                                        int32_t columns, int32_t stride, int32_t iterations,
                                        double timeStep, double fidelity, int32_t* indexCell);
using PluginMainRoutine = void (*)(int16_t selector, void* record, void* data, int16_t* result);

// One directory entry as the host lists it.
struct DirectoryEntry {
    uint32_t code;
    int16_t version;
    uint16_t revision;
    uint64_t* table;  // address of the routine table (may point anywhere a test wants)
};

// Everything the host owns. A fresh application has all eight tables in the directory at
// exactly the lowest revisions the module accepts; tests edit `directory` before startup.
struct HostApplication {
    std::array<std::vector<uint64_t>, kTableCount> tables;
    std::vector<DirectoryEntry> directory;
    std::vector<uint64_t> record;  // the startup record, built by BuildStartupRecord

    uint64_t* table(TableIndex index) { return tables[index].data(); }
    FilterPlaneRoutine filter(FilterSlot slot) {
        return reinterpret_cast<FilterPlaneRoutine>(tables[kFilter][slot]);
    }
    FilterDiffusionRoutine diffusion() {
        return reinterpret_cast<FilterDiffusionRoutine>(tables[kFilter][kSlotDiffusion]);
    }
};

void InitHostApplication(HostApplication& host);

// Lays out the startup record from host.directory: 4 unread bytes, entryCount at offset 4,
// 16-byte entries from offset 8. A negative or zero count can be forced with entryCount.
void* BuildStartupRecord(HostApplication& host);
void* BuildStartupRecord(HostApplication& host, int32_t entryCount);

// The address a host routine has in a table.
template <typename Routine>
uint64_t RoutineAddress(Routine routine) {
    return reinterpret_cast<uint64_t>(routine);
}

// What the host's routines saw.
struct CopyBytesCall {
    const void* source;
    void* destination;
    int32_t byteCount;
};
struct CopyRectangleCall {
    const void* source;
    void* destination;
    int16_t rows;
    int16_t bytesPerRow;
    int32_t sourceStride;
    int32_t destinationStride;
};
struct FillCall {
    void* address;
    int32_t byteCount;
    int32_t fillValue;
};
struct LookupCall {
    uint32_t kindCode;
    uint32_t tableCode;
    void** cell;
    bool cellWasNull;
    void* entry;
};
struct Routine3Call {
    void* a;
    intptr_t b;
    int32_t length;
    intptr_t d;
};

// Core routine 5's answer: the result it returns and what it puts into the cell.
struct LookupAnswer {
    intptr_t result = 0;
    void* cellValue = nullptr;
};

struct HostLog {
    std::array<std::atomic<int>, 16> coreCalls{};
    std::array<std::atomic<int>, 4> memoryCalls{};
    std::atomic<int> unexpectedCalls{0};  // any slot the module should never call

    std::mutex mutex;  // guards the argument lists below
    std::vector<CopyBytesCall> copyBytesCalls;
    std::vector<CopyRectangleCall> copyRectangleCalls;
    std::vector<FillCall> fillCalls;
    std::vector<LookupCall> lookupCalls;
    std::vector<Routine3Call> routine3Calls;

    // Set by tests.
    intptr_t routine3Result = 0;
    std::vector<LookupAnswer> lookupAnswers;  // answer i for call i; later calls: failure
    // Run inside the counting core routines (0, 1 and 8) after the count, when set: lets a
    // test look at what the module has written at the moment it calls the host.
    std::array<std::function<void()>, 16> coreCallbacks;
};

HostLog& Log();
void ResetHostLog();

}  // namespace host
