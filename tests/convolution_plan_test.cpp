// The convolution's plan: which method and code paths serve each request, for kernels of
// every kind the plan tells apart and for requests without outputs, on every instruction-set
// level. The methods are chosen by what the kernel is and by the size of its sums; a change of
// those rules fails here until this table follows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "base/cpu_dispatch.h"
#include "convolution/convolution_plan.h"
#include "convolution/uniform_rows.h"
#include "host/sparse_kernel.h"
#include "tests/convolution_test_kernels.h"

namespace {

using M = ConvolutionMethod;

// The steps each computing method names on each level: the change-list step or the column-sum
// row, and for the narrow change lists the output step as well.
struct MethodPaths {
    M method;
    const char* sse2Path;
    const char* avx2Path;
    const char* sse2Output;  // null where the method has no output step
    const char* avx2Output;
};

constexpr MethodPaths kMethodPaths[] = {
    {M::kChangeLists, "sse2", "avx2", nullptr, nullptr},
    {M::kNarrowChangeLists, "sse2", "avx2", "output_sse2", "output_avx2"},
    {M::kColumnSums, "sse2", "avx2", nullptr, nullptr},
    {M::kWideColumnSums, "plain", "plain", nullptr, nullptr},
    {M::kHostCopy, "host_copy", "host_copy", nullptr, nullptr},
    {M::kNothing, "none", "none", nullptr, nullptr},
    {M::kRowClearsOnly, "none", "none", nullptr, nullptr},
};

bool SameName(const char* a, const char* b) {
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

// The plan of `kernel` for a request of rows x columns, on all three levels.
void ExpectPlan(const char* name, const SparseKernel& kernel, int32_t rows, int32_t columns,
                M expected) {
    const MethodPaths* paths = nullptr;
    for (const MethodPaths& entry : kMethodPaths)
        if (entry.method == expected) paths = &entry;
    ASSERT_NE(paths, nullptr);
    for (Isa isa : {Isa::kSse2, Isa::kAvx2, Isa::kAvx2Fma}) {
        SCOPED_TRACE(::testing::Message() << name << ", " << rows << " x " << columns << ", "
                                          << IsaName(isa));
        const ConvolutionPlan plan = PlanConvolution(kernel, rows, columns, isa);
        const bool wide = IsaIncludes(isa, Isa::kAvx2);
        EXPECT_STREQ(ConvolutionMethodName(plan.method), ConvolutionMethodName(expected));
        EXPECT_STREQ(plan.pathName, wide ? paths->avx2Path : paths->sse2Path);
        const char* output = wide ? paths->avx2Output : paths->sse2Output;
        EXPECT_TRUE(SameName(plan.outputPathName, output))
            << (plan.outputPathName ? plan.outputPathName : "(none)") << " against "
            << (output ? output : "(none)");
        // Each step the method calls is set, and nothing else.
        EXPECT_EQ(plan.changeListStep != nullptr,
                  expected == M::kChangeLists || expected == M::kNarrowChangeLists);
        EXPECT_EQ(plan.narrowRowOutput != nullptr, expected == M::kNarrowChangeLists);
        EXPECT_EQ(plan.columnSumRowStep != nullptr, expected == M::kColumnSums);
    }
}

// Boxes and repeated rows go by column sums, 32 bits wide while no sum can reach 2^32;
// anything that breaks the rows' likeness falls back to the change lists, whose output step is
// 32 bits wide only while every list follows the weights and no sum can reach 2^32.
TEST(ConvolutionPlan, NamesTheMethodAndPathsOfEveryKernel) {
    struct Case {
        const char* name;
        M expected;
        void (*make)(host::SparseKernel&);
    };
    // 2^32 - 1 = 65535 x 65537: a row of weights summing to 65537 reaches it exactly with
    // divisor 1 (half 0), and passes it with divisor 2 (half 1).
    static const std::vector<uint8_t> limitRow = [] {
        std::vector<uint8_t> row(257, 255);
        row.push_back(2);
        return row;
    }();
    const Case cases[] = {
        {"box1x1", M::kColumnSums, [](host::SparseKernel& k) { host::MakeBoxKernel(k, 1, 1); }},
        {"box3x3", M::kColumnSums, [](host::SparseKernel& k) { host::MakeBoxKernel(k, 3, 3); }},
        {"box4x6", M::kColumnSums, [](host::SparseKernel& k) { host::MakeBoxKernel(k, 4, 6); }},
        {"box127", M::kColumnSums,
         [](host::SparseKernel& k) { host::MakeBoxKernel(k, 127, 127); }},
        {"repeated_row", M::kColumnSums,
         [](host::SparseKernel& k) { MakeRepeatedRowKernel(k, 5, {0, 1, 3, 3, 1, 0}, 40); }},
        {"sum_reaches_2_32_minus_1", M::kColumnSums,
         [](host::SparseKernel& k) { MakeRepeatedRowKernel(k, 1, limitRow, 1); }},
        {"sum_reaches_2_32", M::kWideColumnSums,
         [](host::SparseKernel& k) { MakeRepeatedRowKernel(k, 1, limitRow, 2); }},
        {"box127_weights255", M::kWideColumnSums,
         [](host::SparseKernel& k) {
             MakeRepeatedRowKernel(k, 127, std::vector<uint8_t>(127, 255), 255u * 127 * 127);
         }},
        {"largest_divisor", M::kWideColumnSums,
         [](host::SparseKernel& k) {
             MakeRepeatedRowKernel(k, 3, std::vector<uint8_t>(50, 255), UINT32_MAX);
         }},
        {"disc9", M::kNarrowChangeLists,
         [](host::SparseKernel& k) { host::MakeDiscKernel(k, 9); }},
        {"disc127_weights255", M::kChangeLists,
         [](host::SparseKernel& k) {
             host::MakeDiscKernel(k, 127);
             for (uint8_t& weight : k.weights) weight = weight != 0 ? 255 : 0;
             host::BuildSparseKernel(k);
         }},
        {"one_row_weight_altered", M::kNarrowChangeLists,
         [](host::SparseKernel& k) {
             host::MakeBoxKernel(k, 4, 5);
             k.weights[size_t(2) * 5 + 3] = 2;
             host::BuildSparseKernel(k);
         }},
        {"one_weight_altered_under_the_box_list", M::kChangeLists,
         [](host::SparseKernel& k) {
             host::MakeBoxKernel(k, 4, 5);
             k.weights[size_t(3) * 5 + 1] = 7;  // the lists still say box
         }},
        {"one_row_list_disagrees", M::kChangeLists,
         [](host::SparseKernel& k) {
             host::MakeBoxKernel(k, 4, 5);
             k.changes[size_t(3) * 5 + 4] = 2;  // row 3's closing change: +2 instead of +1
         }},
        {"one_row_list_shorter", M::kChangeLists,
         [](host::SparseKernel& k) {
             host::MakeBoxKernel(k, 3, 3);
             k.changes[size_t(1) * 5] = 1;  // row 1 lists one pair, its second pair is read
                                            // as row 2's count
         }},
        {"zero_weight_inside_the_span", M::kNarrowChangeLists,
         [](host::SparseKernel& k) { MakeRepeatedRowKernel(k, 3, {1, 0, 1}, 6); }},
        {"negative_count_for_a_row_without_weights", M::kChangeLists,
         [](host::SparseKernel& k) {
             MakeRepeatedRowKernel(k, 3, {1, 1}, 6);
             k.weights[2] = k.weights[3] = 0;  // row 1 holds none
             host::BuildSparseKernel(k);
             k.changes[5] = -1;  // its list: count -1, which holds no pairs either
         }},
        {"wider_than_the_column_sums_take", M::kNarrowChangeLists,
         [](host::SparseKernel& k) {
             MakeRepeatedRowKernel(k, 2, std::vector<uint8_t>(kWidestUniformKernel + 1, 1), 1);
         }},
    };
    for (const Case& c : cases) {
        host::SparseKernel kernel;
        c.make(kernel);
        ExpectPlan(c.name, ModuleKernelOf(kernel.record), 1, 1, c.expected);
        ExpectPlan(c.name, ModuleKernelOf(kernel.record), 2048, 513, c.expected);
    }
}

// An empty kernel is copied whatever the request; a request without outputs reads no more of
// the kernel than its sizes and divisor: nothing for no rows or negative columns, the row
// clears alone for 0 columns.
TEST(ConvolutionPlan, EmptyKernelsAndRequestsWithoutOutputs) {
    host::SparseKernel box;
    host::MakeBoxKernel(box, 3, 3);
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Shape {
        int32_t rows, columns;
        M forBox;
    };
    const Shape shapes[] = {
        {5, 7, M::kColumnSums},   {0, 7, M::kNothing},      {-1, 7, M::kNothing},
        {kMin, 7, M::kNothing},   {5, -1, M::kNothing},     {5, kMin, M::kNothing},
        {5, 0, M::kRowClearsOnly}, {0, 0, M::kNothing},
    };
    for (const Shape& shape : shapes) {
        ExpectPlan("box3x3", ModuleKernelOf(box.record), shape.rows, shape.columns, shape.forBox);
        for (int which = 0; which < 3; ++which) {
            SparseKernel empty = ModuleKernelOf(box.record);
            if (which == 0) empty.kernelColumns = 0;
            if (which == 1) empty.kernelRows = -2;
            if (which == 2) empty.divisor = 0;
            // Only the sizes and the divisor are read: the rest points nowhere.
            empty.weights = nullptr;
            empty.spans = nullptr;
            empty.changes = nullptr;
            ExpectPlan("empty", empty, shape.rows, shape.columns, M::kHostCopy);
        }
    }
}

}  // namespace
