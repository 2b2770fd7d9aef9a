// Filter slot 106, the sparse-kernel convolution: reads the kernel window around every output
// sample (rows -(kh >> 1) to rows - 1 + kh - 1 - (kh >> 1), likewise for columns); an empty
// kernel (kw <= 0, kh <= 0 or divisor 0) hands the rectangle, moved to the kernel's top-left, to
// the host's copy. The kernel's weights, spans and change lists are host memory the routine
// reads, so they lie in guarded planes too, each ending or starting at a guard page.
#include <algorithm>
#include <climits>

#include "host/filter_records.h"
#include "host/sparse_kernel.h"
#include "tests/reference/convolution_reference.h"
#include "tests/routine_entries/routine_entries.h"
#include "tests/support/plane_routine_entry.h"

namespace testing_support {

namespace {

// The host's kernel together with a flag for BuildKernel itself: its first switch sets the flag,
// and its last step acts on it, because the span to be reversed can be edited only after
// host::BuildSparseKernel has run.
struct Kernel {
    host::SparseKernel kernel;
    bool reversedSpan = false;  // one row's span has its start after its end
};

// The kernel of a request, built as the host builds it; the request's seed draws the random
// weights, so the same request always has the same kernel.
void BuildKernel(const Request& request, Kernel& built) {
    // A local source, seeded from the request alone, leaves the source that draws the plane
    // samples untouched. The margins, the parameters and the guarded parameters each build the
    // kernel anew and must get the same one.
    SampleSource samples(request.seed ^ 0x6B65726E656Cull);
    host::SparseKernel& kernel = built.kernel;
    // A draw from 0 to 99 that falls below zeroPercent gives a 0, any other a second draw from 1
    // to 255. With zeroPercent 0 no weight is zero, with 33 about a third are. A size of 0 by 0
    // leaves the list empty.
    auto randomWeights = [&](int rows, int columns, int zeroPercent) {
        kernel.rows = rows;
        kernel.columns = columns;
        kernel.weights.clear();
        for (int i = 0; i < rows * columns; ++i)
            kernel.weights.push_back(
                samples.Between(0, 99) < zeroPercent ? 0 : uint8_t(samples.Between(1, 255)));
    };
    // One row of weights, non-zero from `start` to before `end`, repeated downwards.
    auto repeatedRow = [&](int rows, int columns, int start, int end, int lightest = 1) {
        // The row starts as zeros, so the columns before `start` and from `end` on stay 0 in each
        // repeated copy.
        std::vector<uint8_t> row(size_t(columns), 0);
        for (int m = start; m < end; ++m)
            row[size_t(m)] = uint8_t(samples.Between(lightest, 255));
        kernel.rows = rows;
        kernel.columns = columns;
        kernel.weights.clear();
        for (int k = 0; k < rows; ++k)
            kernel.weights.insert(kernel.weights.end(), row.begin(), row.end());
    };
    switch (ConvolutionKernel(request.parameter)) {
        case kSingleWeight: randomWeights(1, 1, 0); break;
        case kHorizontalBox: host::MakeBoxKernel(kernel, 1, 3); break;
        // The three kinds after kBox3 are built as a full 3 by 3 box as well. Only the size in the
        // record is changed, after the lists have been built, so the record and the lists disagree
        // on purpose.
        case kBox3:
        case kNoColumns:
        case kNoRows:
        case kNegativeColumns: host::MakeBoxKernel(kernel, 3, 3); break;
        case kDisc5: host::MakeDiscKernel(kernel, 5); break;
        case kRandomSparse:
            randomWeights(int(samples.Between(1, 7)), int(samples.Between(1, 9)), 50);
            break;
        case kEvenRandom: randomWeights(4, 6, 10); break;
        case kLongRuns: {
            kernel.rows = 2;
            kernel.columns = int(samples.Between(20, 40));
            kernel.weights.clear();
            for (int k = 0; k < kernel.rows; ++k) {
                uint8_t weight = 0;
                for (int m = 0; m < kernel.columns; ++m) {
                    // A new weight is drawn at columns 0, 9, 18 and so on, which gives runs of
                    // nine equal weights: a row of 20 columns has runs of 9, 9 and 2. A draw of 0
                    // makes a whole run of zeros. Column 0 draws too, so no run carries over from
                    // the row above.
                    if (m % 9 == 0) weight = uint8_t(samples.Between(0, 255));
                    kernel.weights.push_back(weight);
                }
            }
            break;
        }
        case kRowWithoutWeights:
            randomWeights(3, 5, 20);
            // Offset 5 is the start of row 1 in a kernel five columns wide, so the middle one of
            // the three rows loses its weights.
            std::fill_n(kernel.weights.begin() + 5, 5, uint8_t(0));
            built.reversedSpan = true;
            break;
        case kTallColumn: randomWeights(9, 1, 0); break;
        case kUniformRows: {
            const int rows = int(samples.Between(2, 6)), columns = int(samples.Between(3, 12));
            // The non-zero part may leave out the first column, the last one, both or neither. The
            // narrowest row, 3 columns with start 1 and end 2, still holds one weight, so the sum
            // is above 0.
            const int start = int(samples.Between(0, 1));
            repeatedRow(rows, columns, start, columns - int(samples.Between(0, 1)));
            break;
        }
        case kWideUniformRows: {
            const int rows = int(samples.Between(3, 6)), columns = int(samples.Between(60, 80));
            const int start = int(samples.Between(0, 1));
            // With weights of at least 250 the sums grow large: 6 rows of 80 weights of 255 add up
            // to 122400, and times a sample of 65535 that is 8021484000, more than 32 bits hold.
            // The smallest kernel, 3 rows of 58 weights of 250, gives 43500 and a product of
            // 2850772500, already above the signed 32-bit range.
            repeatedRow(rows, columns, start, columns - int(samples.Between(0, 1)), 250);
            break;
        }
        case kDisc: host::MakeDiscKernel(kernel, request.kernelRows); break;
        case kBox: host::MakeBoxKernel(kernel, request.kernelRows, request.kernelColumns); break;
        case kRandomWeights: randomWeights(request.kernelRows, request.kernelColumns, 33); break;
        case kZeroRunsWide: randomWeights(request.kernelRows, request.kernelColumns, 83); break;
        case kRepeatedRow:
            repeatedRow(request.kernelRows, request.kernelColumns, 0, request.kernelColumns);
            break;
        // No weights at all: the sum below is 0, and the sizes the record declares come from the
        // request after the build.
        case kDeclaredEmpty: randomWeights(0, 0, 0); break;
    }
    uint32_t sum = 0;
    for (uint8_t weight : kernel.weights) sum += weight;
    switch (ConvolutionDivisor(request.option)) {
        case kRandomDivisor: kernel.divisor = uint32_t(samples.Between(1, 2000)); break;
        case kDivisorOne: kernel.divisor = 1; break;
        case kLargestDivisor: kernel.divisor = UINT32_MAX; break;
        case kDivisorZero: kernel.divisor = 0; break;
        // For a sum of 300 the divisor is 101, a gain of nearly 3, so bright samples give
        // quotients above 65535 of which the output keeps the low 16 bits. The + 1 keeps the
        // divisor above 0 for small sums.
        case kBelowSum: kernel.divisor = sum / 3 + 1; break;
        // For a sum of 300 the divisor is 607, a gain just under one half. The + 7 keeps it above
        // 0 even when the weights add up to 0.
        case kAboveSum: kernel.divisor = 2 * sum + 7; break;
        // A random kernel may consist of zeros only. The lower limit of 1 keeps its divisor from
        // being 0, which would turn it into an empty kernel and send it to the copy.
        default: kernel.divisor = std::max<uint32_t>(sum, 1); break;
    }
    // Weights, size and divisor must be final here. The changes to the record and the spans follow
    // the build, so that it works from the kernel's true size.
    host::BuildSparseKernel(kernel);
    // The sizes the host declares; a kernel without rows or columns lists nothing.
    switch (ConvolutionKernel(request.parameter)) {
        case kNoColumns: kernel.record.kernelColumns = 0; break;
        case kNoRows: kernel.record.kernelRows = 0; break;
        case kNegativeColumns: kernel.record.kernelColumns = -3; break;
        case kDeclaredEmpty:
            // The weight list of this kind is empty, so unless the divisor is 0 the request must
            // declare at least one size of 0 or less. Otherwise EmptyKernel would be false and the
            // reference would read weights that do not exist.
            kernel.record.kernelRows = request.kernelRows;
            kernel.record.kernelColumns = request.kernelColumns;
            break;
        case kZeroRunsWide:  // spans over the whole rows: zeros read as weights of 0
            for (int k = 0; k < kernel.rows; ++k) {
                // Each row has two entries in spans, its first column at 2k and the column after
                // its last at 2k + 1. Entries 2 and 3, used for the reversed span below, are
                // therefore those of row 1.
                kernel.spans[size_t(2 * k)] = 0;
                kernel.spans[size_t(2 * k + 1)] = kernel.columns;
            }
            break;
        default: break;
    }
    if (built.reversedSpan) {  // row 1 holds no weight: a span [4, 1) holds none either
        kernel.spans[2] = 4;
        kernel.spans[3] = 1;
    }
}

// This looks at the record, whose sizes may differ from the kernel that was built. The margins,
// the reference and the guarded arrays all ask here, so they agree on which kernels are copied.
bool EmptyKernel(const host::SparseKernelRecord& record) {
    return record.kernelColumns <= 0 || record.kernelRows <= 0 || record.divisor == 0;
}

// The kinds that go to the host's copy, which takes the byte strides as they are passed: only
// the others can be given strides with bits to round away.
bool CopiedKind(const Request& request) {
    // The answer comes from the request alone, without building a kernel. A new kind whose record
    // EmptyKernel would call empty has to be listed here too, or its cases could get strides with
    // extra bits that the copy would take literally.
    return request.parameter == kNoColumns || request.parameter == kNoRows ||
           request.parameter == kNegativeColumns || request.parameter == kDeclaredEmpty ||
           request.option == kDivisorZero;
}

// The object has to stay where it was created, because `params` holds the address of its neighbour
// `record`. Both makers therefore allocate it on the heap and hand its ownership to `keep`.
struct ConvolutionParams {
    Kernel kernel;
    host::ConvolutionParamsRecord params;
    // A copy of the built record. The guarded form points its arrays at guarded planes while the
    // vectors in `kernel` remain the source of the data.
    host::SparseKernelRecord record;
};

// The order is top, bottom, left, right. An even size reaches one sample further up or left than
// down or right: a kernel of 4 rows and 6 columns gives 2, 1, 3 and 2.
Margins KernelMargins(int kernelRows, int kernelColumns, bool empty) {
    // The margins of a moved rectangle cancel out in pairs: a 3 by 3 kernel with divisor 0 gives
    // 1, -1, 1, -1, one row up and one column left. The shift rounds down, so -3 columns give a
    // left margin of -2 and a right one of 2, a move of two columns to the right.
    if (empty)  // the copy of the rectangle moved to the kernel's top-left
        return {kernelRows >> 1, -(kernelRows >> 1), kernelColumns >> 1, -(kernelColumns >> 1)};
    return {kernelRows >> 1, kernelRows - 1 - (kernelRows >> 1), kernelColumns >> 1,
            kernelColumns - 1 - (kernelColumns >> 1)};
}

}  // namespace

// Every 16-bit value can be an output, the low 16 bits of a quotient: two fills.
constexpr PlaneRoutineTraits<uint16_t> kConvolutionTraits = {
    .slot = host::kSlotConvolve16,
    .strideUnit = 2,
    .sourceMargins = [](const Request& request) -> std::optional<Margins> {
        // Without output samples there is no kernel window to place, so the request has no source
        // rectangle, whatever its kernel is.
        if (request.rows <= 0 || request.columns <= 0) return std::nullopt;
        Kernel built;
        BuildKernel(request, built);
        // The margins follow the declared sizes in the record, not the rows and columns the kernel
        // was built with.
        const host::SparseKernelRecord& record = built.kernel.record;
        return KernelMargins(record.kernelRows, record.kernelColumns, EmptyKernel(record));
    },
    .writesRectangle =
        [](const Request& request) { return request.rows > 0 && request.columns > 0; },
    .unwrittenByte = [](const Request&) -> std::optional<uint8_t> { return std::nullopt; },
    .drawSample = [](const Request& request, int, int, SampleSource& samples) -> uint16_t {
        // Each content takes one draw per sample and ignores the position. kFewValues gives 0,
        // 10000, 20000 or 30000, and kRandom, which leaves the switch, stays at or below 32768.
        switch (ConvolutionContent(request.content)) {
            case ConvolutionContent::kFullRange: return uint16_t(samples.Between(0, 65535));
            case ConvolutionContent::kFewValues: return uint16_t(samples.Between(0, 3) * 10000);
            case ConvolutionContent::kExtremes: return samples.Between(0, 1) ? 65535 : 0;
            case ConvolutionContent::kRandom:
            case ConvolutionContent::kCount: break;
        }
        return uint16_t(samples.Between(0, 32768));
    },
    .makeParams = [](const Request& request, std::shared_ptr<void>& keep) -> const void* {
        auto params = std::make_shared<ConvolutionParams>();
        BuildKernel(request, params->kernel);
        params->record = params->kernel.kernel.record;
        // The parameters refer to the record by address, so they get the one inside the shared
        // object and not a local copy that would be gone after the return.
        params->params = host::MakeConvolutionParams(&params->record);
        keep = params;
        return &params->params;
    },
    .reference =
        [](const Request& request, const std::function<uint16_t(int, int)>& sourceAt,
           const void* params) {
            // Reading the record back through the parameters gives the reference the same sizes,
            // weights and divisor as the routine. It gets no spans or change lists, so it works
            // from the plain weights alone.
            const auto* record = static_cast<const host::ConvolutionParamsRecord*>(params)->kernel;
            std::vector<uint16_t> expected;
            if (EmptyKernel(*record)) {
                // The same shifts as in KernelMargins, so the copy stays within the footprint: for
                // -3 columns `left` is -2 and column x comes from x + 2.
                const int up = record->kernelRows >> 1, left = record->kernelColumns >> 1;
                for (int y = 0; y < request.rows; ++y)
                    for (int x = 0; x < request.columns; ++x)
                        expected.push_back(sourceAt(y - up, x - left));
                return expected;
            }
            return reference::PlainConvolution(sourceAt, request.rows, request.columns,
                                               record->kernelRows, record->kernelColumns,
                                               record->weights, record->divisor);
        },
    .makeGuardedParams = [](const Request& request, const GuardedPlane&, GuardPlacement placement,
                            SampleSource&, std::shared_ptr<void>& keep,
                            std::vector<std::unique_ptr<GuardedPlane>>& planes) -> const void* {
        // The kernel's arrays in guarded planes; an empty kernel, whose arrays are never read,
        // has them without access rights.
        auto params = std::make_shared<ConvolutionParams>();
        BuildKernel(request, params->kernel);
        params->record = params->kernel.kernel.record;
        const host::SparseKernel& kernel = params->kernel.kernel;
        const bool read = !EmptyKernel(params->record);
        // Each array becomes a plane of one row, with a column per element, so a 3 by 3 kernel has
        // nine weight columns. sampleBytes must be the size of the element type, since the copy
        // takes sampleBytes * count bytes. A footprint without columns is left unfilled.
        auto guard = [&](const char* name, size_t sampleBytes, const void* data, size_t count) {
            const Footprint footprint = RectangleFootprint(1, read ? int(count) : 0);
            auto plane =
                std::make_unique<GuardedPlane>(name, sampleBytes, footprint, placement, false);
            if (!footprint.empty()) std::memcpy(plane->origin(), data, sampleBytes * count);
            // The address is taken before the move empties `plane`. It stays valid afterwards,
            // because only the owning pointer moves into `planes`, not the plane itself.
            const void* at = plane->origin();
            planes.push_back(std::move(plane));
            return at;
        };
        // All three array pointers of the record are replaced, so the routine reads the guarded
        // copies and not the kernel's vectors.
        params->record.weights = static_cast<const uint8_t*>(
            guard("kernel weights", 1, kernel.weights.data(), kernel.weights.size()));
        params->record.spans = static_cast<const int32_t*>(
            guard("kernel spans", 4, kernel.spans.data(), kernel.spans.size()));
        params->record.changes = static_cast<const int16_t*>(
            guard("kernel change lists", 2, kernel.changes.data(), kernel.changes.size()));
        params->params = host::MakeConvolutionParams(&params->record);
        keep = params;
        return &params->params;
    },
};

namespace {

std::vector<Request> ConvolutionCases() {
    using enum ConvolutionContent;
    // The kind of kernel travels in request.parameter and the divisor in request.option. A case
    // that names neither divisor nor content divides by the weight sum and has random samples.
    auto kernel = [](const char* name, int rows, int columns, ConvolutionKernel kind,
                     ConvolutionDivisor divisor = kWeightSum,
                     ConvolutionContent content = kRandom) {
        Request request = MakeRequest(name, rows, columns, kind, content);
        request.option = divisor;
        return request;
    };
    std::vector<Request> cases = {
        kernel("single_weight", 4, 9, kSingleWeight),
        kernel("single_weight_columns1", 4, 1, kSingleWeight),
        kernel("horizontal_box", 3, 17, kHorizontalBox),
        kernel("box3_columns1", 5, 1, kBox3),
        kernel("box3_columns2", 5, 2, kBox3),
        kernel("box3_rows1", 1, 23, kBox3),
        kernel("disc5", 6, 21, kDisc5, kRandomDivisor),
        kernel("random_sparse", 5, 19, kRandomSparse, kWeightSum, kFewValues),
        kernel("random_sparse_above_full_scale", 5, 19, kRandomSparse, kDivisorOne,
               kFullRange),
        kernel("even_kernel", 5, 13, kEvenRandom),
        kernel("long_runs", 3, 30, kLongRuns, kRandomDivisor),
        kernel("row_without_weights", 4, 11, kRowWithoutWeights),
        kernel("tall_column", 3, 6, kTallColumn, kLargestDivisor),
        kernel("uniform_rows", 6, 19, kUniformRows),
        kernel("uniform_rows_columns1", 5, 1, kUniformRows, kRandomDivisor),
        kernel("uniform_rows_rows1", 1, 14, kUniformRows, kDivisorOne, kFullRange),
        Directions(kernel("uniform_rows_bottom_up", 5, 12, kUniformRows), true, true),
        kernel("uniform_rows_columns513", 3, 513, kUniformRows),
        kernel("uniform_rows_largest_divisor", 5, 20, kUniformRows, kLargestDivisor, kFullRange),
        kernel("wide_uniform_rows", 4, 23, kWideUniformRows, kLargestDivisor, kFullRange),
        Directions(kernel("wide_uniform_rows_bottom_up", 3, 9, kWideUniformRows, kLargestDivisor),
                   true, true),
        Directions(kernel("disc5_both_bottom_up", 5, 12, kDisc5), true, true),
        Directions(kernel("even_source_bottom_up", 4, 9, kEvenRandom), true, false),
        // Tiles of 512 columns: the last one of 1 to 512.
        kernel("box3_columns511", 2, 511, kBox3),
        kernel("box3_columns512", 2, 512, kBox3),
        kernel("random_columns513", 2, 513, kRandomSparse),
        kernel("disc5_columns1024", 1, 1024, kDisc5),
        kernel("even_columns1025", 1, 1025, kEvenRandom),
        // Empty kernels: the host's copy of the moved rectangle.
        kernel("no_kernel_columns", 3, 7, kNoColumns),
        kernel("no_kernel_rows", 3, 7, kNoRows),
        kernel("negative_kernel_columns", 3, 7, kNegativeColumns),
        kernel("divisor0", 3, 7, kBox3, kDivisorZero),
        kernel("divisor0_row_bytes_above_32767", 2, 17000, kBox3, kDivisorZero),
        // Nothing to read or write.
        kernel("rows0", 0, 5, kBox3),
        kernel("rows_negative", -2, 5, kBox3),
        kernel("columns0", 4, 0, kBox3),
        kernel("columns_negative", 4, -5, kDisc5),
        kernel("divisor0_columns_negative", 4, -5, kBox3, kDivisorZero),
    };
    // The row count lies above 32767, the largest signed 16-bit value, and a single column keeps
    // the plane small.
    Request tall = kernel("divisor0_rows_above_32767", 33000, 1, kSingleWeight, kDivisorZero);
    tall.rowPlacements = false;
    cases.push_back(tall);
    for (Request& request : cases) {
        // Cases with an odd, positive number of rows get the strides with bits to round away, so
        // the list covers both forms: 5 rows do, 4 rows do not.
        request.roundedStrides = request.rows % 2 == 1 && !CopiedKind(request);
        // The seed depends on the length of the name and the columns: "single_weight" with 9
        // columns gets 13 * 7919 + 9 = 102956. Renaming a case can thus change its random kernel.
        // Negative columns wrap around, which is well defined for unsigned numbers.
        request.seed = request.name.size() * 7919 + uint64_t(request.columns);
    }
    return cases;
}

// Every kind of kernel: those of their own size, and discs, boxes, random weights, zero runs,
// repeated rows and declared-empty kernels of a size the input names, mostly up to 15 x 25,
// rarely up to 41 x 101; rows past the prefetch distance (8 rows), rows across the 512-column
// tiles and beyond 1024 columns; and every divisor kind.
Request DecodeConvolution(FuzzReader& reader) {
    Request request;
    const uint8_t kind = reader.Byte();
    request.parameter = int32_t(reader.Pick(0, kDeclaredEmpty));
    request.option = reader.Pick(0, kDivisorKinds - 1);
    request.seed = uint64_t(reader.Pick(0, UINT32_MAX));
    if (request.parameter == kDeclaredEmpty) {
        request.kernelRows = int(reader.Pick(-3, 3));
        request.kernelColumns = int(reader.Pick(-3, 3));
        // Empty by a size of 0 or below, else by its divisor.
        if (request.kernelRows > 0 && request.kernelColumns > 0) request.option = kDivisorZero;
    } else if (request.parameter >= kKernelsOfTheirOwnSize) {
        const bool large = kind % 16 == 1;
        request.kernelRows = int(reader.Pick(1, large ? 41 : 15));
        request.kernelColumns = int(reader.Pick(1, large ? 101 : 25));
        if (request.parameter == kDisc) request.kernelColumns = request.kernelRows;  // across
    }
    if (kind % 8 == 0)
        DecodeShape(reader, request, 3, 1100);
    else if (kind % 8 == 2)
        DecodeShape(reader, request, 24, 20);
    else
        DecodeShape(reader, request, 10, 40);
    request.roundedStrides &= !CopiedKind(request);
    request.content = int(reader.Pick(0, int(ConvolutionContent::kCount) - 1));
    return request;
}

}  // namespace

// constinit makes the compiler reject an entry that needs code at start-up, so other static
// objects can use it without depending on the order of initialisation.
constinit const RoutineEntry kConvolutionEntry = MakeRoutineEntry<kConvolutionTraits>(
    "convolution", {ConvolutionCases, DecodeConvolution, [] {
                        // At 600 columns the picture spans one full tile of 512 and one of 88.
                        Request request = MakeRequest("picture", 64, 600, kDisc5);
                        request.option = kWeightSum;
                        return request;
                    }});

}  // namespace testing_support
