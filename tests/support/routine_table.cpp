#include "tests/support/routine_table.h"

#include <sstream>

#include "tests/support/fault_trap.h"

namespace testing_support {

uint64_t SampleSource::Next() {
    if (!fromBytes_) return random_.Next();
    if (size_ == 0) return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        // Lowest byte first, wrapping round: an input 1, 2, 3 gives the bytes 1, 2, 3, 1, 2, 3, 1,
        // 2.
        value |= uint64_t(data_[position_]) << (8 * i);
        position_ = (position_ + 1) % size_;
    }
    return value;
}

int64_t FuzzReader::Pick(int64_t low, int64_t high) {
    const uint64_t span = uint64_t(high - low) + 1;
    uint64_t value = 0;
    // One value reads no byte, 256 values read one and 257 read two; reach becomes 0 after eight
    // bytes, which ends the loop.
    for (uint64_t reach = 1; reach < span && reach != 0; reach <<= 8) value = (value << 8) | Byte();
    return low + int64_t(span == 0 ? value : value % span);
}

const RoutineEntry* FindRoutine(const std::string& name) {
    for (const RoutineEntry* entry : Routines())
        if (name == entry->name) return entry;
    return nullptr;
}

std::vector<std::string> RunGuarded(PreparedCall& prepared) {
    std::vector<std::string> problems;
    const TrappedFault fault = CallTrappingFaults(prepared.call);
    if (!fault.happened) {
        prepared.check(problems);
        return problems;
    }
    problems.push_back("access violation: touched " +
                       DescribeFault(prepared.planes, fault.address));
    return problems;
}

std::string DescribeFault(const std::vector<std::unique_ptr<GuardedPlane>>& planes,
                          uintptr_t address) {
    std::string where;
    for (const auto& plane : planes)
        if (plane->Describe(address, &where)) return where;
    std::ostringstream text;
    text << "an address outside every guarded plane, 0x" << std::hex << address;
    return text.str();
}

void DecodeShape(FuzzReader& reader, Request& request, int maxRows, int maxColumns) {
    const uint8_t flags = reader.Byte();
    // Mostly inside the contract; one input in eight tries counts of 0 or below.
    const bool outside = (flags & 7) == 0;
    request.rows = int32_t(reader.Pick(outside ? -2 : 1, maxRows));
    request.columns = int32_t(reader.Pick(outside ? -2 : 1, maxColumns));
    request.sourceBottomUp = (flags & 8) != 0;
    request.destinationBottomUp = (flags & 16) != 0;
    request.roundedStrides = (flags & 32) != 0;
    // Rows padded apart, each plane on its own: a few samples, or past a whole vector.
    if (flags & 64) request.sourcePadding = int(reader.Pick(1, 40));
    if (flags & 128) request.destinationPadding = int(reader.Pick(1, 40));
}

}  // namespace testing_support
