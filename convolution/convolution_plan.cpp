// The sparse-kernel convolution's plan (convolution/convolution_plan.h).
#include "convolution/convolution_plan.h"

bool IsEmptyKernel(const SparseKernel& kernel) {
    return kernel.kernelColumns <= 0 || kernel.kernelRows <= 0 || kernel.divisor == 0;
}

const char* ConvolutionMethodName(ConvolutionMethod method) {
    switch (method) {
        case ConvolutionMethod::kHostCopy: return "host_copy";
        case ConvolutionMethod::kNothing: return "nothing";
        case ConvolutionMethod::kRowClearsOnly: return "row_clears_only";
        case ConvolutionMethod::kChangeLists: return "change_lists";
        case ConvolutionMethod::kNarrowChangeLists: return "narrow_change_lists";
        case ConvolutionMethod::kColumnSums: return "column_sums";
        case ConvolutionMethod::kWideColumnSums: return "wide_column_sums";
    }
    return "unknown";
}

ConvolutionPlan PlanConvolution(const SparseKernel& kernel, int32_t rows, int32_t columns,
                                Isa isa) {
    using M = ConvolutionMethod;
    ConvolutionPlan plan{};
    plan.pathName = "none";
    if (IsEmptyKernel(kernel)) {
        plan.method = M::kHostCopy;
        plan.pathName = "host_copy";
        return plan;
    }
    if (rows <= 0 || columns < 0) {
        plan.method = M::kNothing;
        return plan;
    }
    if (columns == 0) {
        plan.method = M::kRowClearsOnly;
        return plan;
    }
    if (FindUniformRow(kernel, &plan.row)) {
        if (!ColumnSumsFitThirtyTwoBits(kernel, plan.row)) {
            plan.method = M::kWideColumnSums;
            plan.pathName = "plain";
            return plan;
        }
        const ColumnSumRowPath& path = PathFor(kColumnSumRowPaths, isa);
        plan.method = M::kColumnSums;
        plan.pathName = path.name;
        plan.columnSumRowStep = path.function;
        return plan;
    }
    plan.row = UniformRow{};
    const ChangeListPath& step = PathFor(kChangeListPaths, isa);
    plan.method = M::kChangeLists;
    plan.pathName = step.name;
    plan.changeListStep = step.function;
    if (ChangeListsFitThirtyTwoBits(kernel)) {
        const NarrowRowOutputPath& output = PathFor(kNarrowRowOutputPaths, isa);
        plan.method = M::kNarrowChangeLists;
        plan.outputPathName = output.name;
        plan.narrowRowOutput = output.function;
    }
    return plan;
}
