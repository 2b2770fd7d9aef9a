// The parameter records the host fills for the module's filters, laid out at the byte offsets
// the host promises.
#pragma once

#include <cstdint>
#include <cstring>

namespace host {

// Filter slots 22 and 71: the radius at byte offset 8; the first 8 bytes are not the median's.
struct MedianParamsRecord {
    uint8_t unused[8];
    int32_t radius;
};
static_assert(sizeof(MedianParamsRecord) == 12);

inline MedianParamsRecord MakeMedianParams(int32_t radius) {
    MedianParamsRecord record;
    std::memset(record.unused, 0xEE, sizeof record.unused);  // a pattern the routine must not read
    record.radius = radius;
    return record;
}

}  // namespace host
