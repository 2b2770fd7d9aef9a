// Kernel tests over a family's table of code paths (base/cpu_dispatch.h): one test instance
// per entry, named after it, and skipped where the processor lacks the entry's instruction set,
// so a path that cannot run here shows as skipped, never as passed.
//
//   class SomePathTest : public testing::TestWithParam<SomeCodePath> {
//       void SetUp() override { QUORVANE_SKIP_UNLESS_CPU_RUNS(GetParam()); }
//   };
//   INSTANTIATE_TEST_SUITE_P(Paths, SomePathTest, testing::ValuesIn(kSomePaths), PathName());
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/cpu_dispatch.h"

#define QUORVANE_SKIP_UNLESS_CPU_RUNS(path)                                                 \
    do {                                                                                    \
        if (!CpuHas((path).isa))                                                            \
            GTEST_SKIP() << "path " << (path).name << " needs " << IsaName((path).isa)      \
                         << ", which this processor lacks";                                 \
    } while (false)

// The instance name: the entry's own name (letters, digits and underscores).
struct PathName {
    template <typename Path>
    std::string operator()(const testing::TestParamInfo<Path>& info) const {
        return info.param.name;
    }
};

template <typename Function>
void PrintTo(const CodePath<Function>& path, std::ostream* out) {
    *out << path.name << " (" << IsaName(path.isa) << ")";
}
