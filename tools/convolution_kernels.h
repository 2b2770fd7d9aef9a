// The kernels of the convolve command: a box or a disc of weights 1, or the user's own rows of
// 8-bit weights, given inline (--kernel 1,2,1;2,4,2;1,2,1) or in a small text file
// (--kernel-file), and the checks that hold them to what the convolution routine takes. Every
// refusal is one line that says what is wrong and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/sparse_kernel.h"

namespace quorvane_run {

enum class KernelShape { kBox, kDisc, kWeights };
struct KernelChoice {
    KernelShape shape = KernelShape::kBox;
    int columns = 3, rows = 3;     // a disc has columns = rows = its diameter
    std::vector<uint8_t> weights;  // kWeights: rows x columns, row by row
};

// Sides of every kernel: the routine's change lists hold kernel columns and counts as signed
// 16-bit values, so far wider kernels would fit the record; the tool stops here, where a kernel
// file stays a few megabytes and a kernel's margins a few thousand samples.
constexpr int kMaximumKernelSide = 1023;
// A kernel file is read up to this size and refused beyond it: a file of 1023 rows of 1023
// weights written "255, " takes about 5 MiB.
constexpr size_t kMaximumKernelFileBytes = size_t(8) << 20;
// The largest sample the 16-bit routines get (8-bit and fitted pictures reach it at full
// scale, unchanged 16-bit samples may not pass it), and the largest result a 16-bit sample
// holds: the routine writes the low 16 bits of a larger one.
constexpr uint64_t kLargestRoutineSample = 32768;
constexpr uint64_t kLargestResult = 65535;

// "box:W", "box:WxH" (W columns, H rows), "disc:D", or rows of weights such as
// "1,2,1;2,4,2;1,2,1" (rows split by ';', weights by commas or spaces). False with the reason,
// which names no option: for a text that is no shape and no rows, what is allowed.
bool ParseKernelChoice(const std::string& text, KernelChoice* kernel, std::string* reason);
std::string KernelChoiceText(const KernelChoice& kernel);  // as ParseKernelChoice reads it
extern const char* const kKernelChoiceAllowed;

// A kernel file: one row of weights per line, split by commas or spaces; '#' starts a comment
// that runs to the end of its line, and lines with no weight are skipped. False with a line
// naming the file (and the line of the file, where one is at fault).
bool ReadKernelFile(const std::string& path, KernelChoice* kernel, std::string* error);

// The kernel the routine takes: its weights, spans and change lists, with `divisor` (0: the
// sum of the weights).
void BuildKernel(const KernelChoice& choice, uint32_t divisor, host::SparseKernel* kernel);

uint64_t WeightSum(const KernelChoice& kernel);

// The smallest divisor for weights of this sum with which no result passes kLargestResult:
// (sum x kLargestRoutineSample + divisor / 2) / divisor, the routine's rounding, at most
// kLargestResult.
uint64_t SmallestDivisor(uint64_t weightSum);

// False with a line when the kernel and `divisor` (0: the sum of the weights) cannot run: all
// weights 0 and no divisor given (the routine takes a divisor of 0 for an empty kernel and
// copies the picture instead), or a divisor so small that a result could pass 65535.
bool CheckKernelDivisor(const KernelChoice& kernel, uint32_t divisor, std::string* error);

}  // namespace quorvane_run
