#include "tools/convolution_kernels.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quorvane_run {

const char* const kKernelChoiceAllowed =
    "box:W, box:WxH or disc:D with sides in 1..1023, or up to 1023 rows of up to 1023 weights "
    "in 0..255 such as 1,2,1;2,4,2;1,2,1";

namespace {

// A whole number in low..high written in decimal digits alone.
bool ParseDigits(const std::string& text, long low, long high, long* value) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return *value >= low && *value <= high;
}

// A word from the user's text as a message shows it: at most 20 characters, anything but
// printable ASCII as '?'.
std::string Shown(const std::string& word) {
    std::string shown;
    for (char c : word.substr(0, 20))
        shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return "'" + shown + (word.size() > 20 ? "...'" : "'");
}

std::string Plural(size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The weights of one row: words split by commas and spaces, at most one comma between two
// weights. False with the reason; `where` names the row ("row 2", "line 5").
bool ParseWeightRow(const std::string& text, const std::string& where, std::vector<uint8_t>* row,
                    std::string* reason) {
    row->clear();
    bool commaSinceWeight = true;  // a comma before the first weight is one too many
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == ',') {
            if (commaSinceWeight) {
                *reason = where + " has a comma with no weight before it";
                return false;
            }
            commaSinceWeight = true;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && std::strchr(" \t\r,", text[end]) == nullptr) ++end;
        const std::string word = text.substr(i, end - i);
        long weight = 0;
        if (!ParseDigits(word, 0, 255, &weight)) {
            *reason = where + " holds " + Shown(word) + ": weights are whole numbers in 0..255";
            return false;
        }
        if (row->size() == size_t(kMaximumKernelSide)) {
            *reason = where + " has more than " + std::to_string(kMaximumKernelSide) +
                      " weights, the most a kernel row takes";
            return false;
        }
        row->push_back(uint8_t(weight));
        commaSinceWeight = false;
        i = end;
    }
    if (!row->empty() && commaSinceWeight) {
        *reason = where + " ends with a comma";
        return false;
    }
    return true;
}

// Appends a parsed row to the kernel: every row as long as the first, at most
// kMaximumKernelSide rows.
bool AddRow(const std::vector<uint8_t>& row, const std::string& where,
            const std::string& firstWhere, KernelChoice* kernel, std::string* reason) {
    if (kernel->rows == kMaximumKernelSide) {
        *reason = "more than " + std::to_string(kMaximumKernelSide) +
                  " rows of weights, the most a kernel takes";
        return false;
    }
    if (kernel->rows > 0 && int(row.size()) != kernel->columns) {
        *reason = where + " has " + Plural(row.size(), "weight") + ", " + firstWhere + " has " +
                  std::to_string(kernel->columns) + ": every row needs as many";
        return false;
    }
    kernel->columns = int(row.size());
    kernel->weights.insert(kernel->weights.end(), row.begin(), row.end());
    ++kernel->rows;
    return true;
}

bool ParseInlineRows(const std::string& text, KernelChoice* kernel, std::string* reason) {
    KernelChoice parsed;
    parsed.shape = KernelShape::kWeights;
    parsed.rows = parsed.columns = 0;
    std::vector<uint8_t> row;
    size_t start = 0;
    for (int number = 1;; ++number) {
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string where = "row " + std::to_string(number);
        if (!ParseWeightRow(text.substr(start, end - start), where, &row, reason)) return false;
        if (row.empty()) {
            *reason = where + " has no weight";
            return false;
        }
        if (!AddRow(row, where, "row 1", &parsed, reason)) return false;
        if (end == text.size()) break;
        start = end + 1;
    }
    *kernel = std::move(parsed);
    return true;
}

// "box:W", "box:WxH" or "disc:D".
bool ParseShape(const std::string& text, KernelChoice* kernel) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string shape = text.substr(0, colon), size = text.substr(colon + 1);
    long columns = 0, rows = 0;
    if (shape == "disc") {
        if (!ParseDigits(size, 1, kMaximumKernelSide, &columns)) return false;
        *kernel = KernelChoice{KernelShape::kDisc, int(columns), int(columns), {}};
        return true;
    }
    if (shape != "box") return false;
    const size_t times = size.find('x');
    if (!ParseDigits(size.substr(0, times), 1, kMaximumKernelSide, &columns)) return false;
    rows = columns;
    if (times != std::string::npos &&
        !ParseDigits(size.substr(times + 1), 1, kMaximumKernelSide, &rows))
        return false;
    *kernel = KernelChoice{KernelShape::kBox, int(columns), int(rows), {}};
    return true;
}

// Rows of weights are written with digits, separators and spaces alone; anything else is read
// as a shape, so that "box:3x" and "star:5" are told what a shape may be.
bool WrittenAsRows(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && std::strchr(",; \t", c) == nullptr)
            return false;
    return true;
}

}  // namespace

bool ParseKernelChoice(const std::string& text, KernelChoice* kernel, std::string* reason) {
    if (WrittenAsRows(text)) return ParseInlineRows(text, kernel, reason);
    if (ParseShape(text, kernel)) return true;
    *reason = std::string("must be ") + kKernelChoiceAllowed;
    return false;
}

std::string KernelChoiceText(const KernelChoice& kernel) {
    std::string text;
    switch (kernel.shape) {
        case KernelShape::kDisc:
            text.append("disc:").append(std::to_string(kernel.columns));
            break;
        case KernelShape::kBox:
            text.append("box:").append(std::to_string(kernel.columns));
            if (kernel.rows != kernel.columns) text.append("x").append(std::to_string(kernel.rows));
            break;
        case KernelShape::kWeights:
            for (size_t i = 0; i < kernel.weights.size(); ++i) {
                if (i != 0) text += i % size_t(kernel.columns) == 0 ? ';' : ',';
                text.append(std::to_string(kernel.weights[i]));
            }
            break;
    }
    return text;
}

bool ReadKernelFile(const std::string& path, KernelChoice* kernel, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = "cannot open kernel file " + path + ": " + std::strerror(errno);
        return false;
    }
    // Read one byte past the cap, so that a larger file (or an endless one) is told apart.
    std::string text(kMaximumKernelFileBytes + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        *error = "cannot read kernel file " + path + ": " + std::strerror(readError);
        return false;
    }
    if (got > kMaximumKernelFileBytes) {
        *error = "kernel file " + path + " holds more than " +
                 std::to_string(kMaximumKernelFileBytes >> 20) +
                 " MiB, far more than a kernel of 1023 x 1023 weights takes";
        return false;
    }
    text.resize(got);

    KernelChoice parsed;
    parsed.shape = KernelShape::kWeights;
    parsed.rows = parsed.columns = 0;
    std::string firstWhere, reason;
    std::vector<uint8_t> row;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        line = line.substr(0, line.find('#'));
        start = end + 1;
        const std::string where = "line " + std::to_string(number);
        if (!ParseWeightRow(line, where, &row, &reason)) {
            *error = "kernel file " + path + ": " + reason;
            return false;
        }
        if (row.empty()) continue;
        if (firstWhere.empty()) firstWhere = where;
        if (!AddRow(row, where, firstWhere, &parsed, &reason)) {
            *error = "kernel file " + path + ": " + reason;
            return false;
        }
    }
    if (parsed.rows == 0) {
        *error = "kernel file " + path + " holds no weights (one row of weights per line)";
        return false;
    }
    *kernel = std::move(parsed);
    return true;
}

void BuildKernel(const KernelChoice& choice, uint32_t divisor, host::SparseKernel* kernel) {
    switch (choice.shape) {
        case KernelShape::kDisc:
            host::MakeDiscKernel(*kernel, choice.columns);
            break;
        case KernelShape::kBox:
            host::MakeBoxKernel(*kernel, choice.rows, choice.columns);
            break;
        case KernelShape::kWeights:
            kernel->rows = choice.rows;
            kernel->columns = choice.columns;
            kernel->weights = choice.weights;
            kernel->divisor = uint32_t(WeightSum(choice));
            host::BuildSparseKernel(*kernel);
            break;
    }
    if (divisor != 0) kernel->record.divisor = kernel->divisor = divisor;
}

uint64_t WeightSum(const KernelChoice& kernel) {
    switch (kernel.shape) {
        case KernelShape::kBox:
            return uint64_t(kernel.rows) * uint64_t(kernel.columns);
        case KernelShape::kDisc: {
            host::SparseKernel disc;
            host::MakeDiscKernel(disc, kernel.columns);
            return disc.divisor;
        }
        case KernelShape::kWeights: {
            uint64_t sum = 0;
            for (uint8_t weight : kernel.weights) sum += weight;
            return sum;
        }
    }
    return 0;
}

namespace {

uint64_t LargestResult(uint64_t weightSum, uint64_t divisor) {
    return (weightSum * kLargestRoutineSample + divisor / 2) / divisor;
}

}  // namespace

uint64_t SmallestDivisor(uint64_t weightSum) {
    // The largest result falls as the divisor grows (the half divisor added for rounding grows
    // by 1/2 a step while the sum's share falls by far more), so the first divisor that keeps
    // it within kLargestResult is found by halving the range.
    uint64_t low = 1, high = uint64_t(UINT32_MAX);
    if (LargestResult(weightSum, high) > kLargestResult) return high + 1;  // none does
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (LargestResult(weightSum, middle) <= kLargestResult) high = middle;
        else low = middle + 1;
    }
    return low;
}

bool CheckKernelDivisor(const KernelChoice& kernel, uint32_t divisor, std::string* error) {
    const uint64_t sum = WeightSum(kernel);
    if (sum == 0 && divisor == 0) {
        *error = "the kernel's weights are all 0, so the sum of the weights cannot be its divisor "
                 "(the routine would copy the picture): give --divisor";
        return false;
    }
    const uint64_t used = divisor != 0 ? divisor : sum;
    const uint64_t smallest = SmallestDivisor(sum);
    if (used >= smallest) return true;
    *error = "--divisor " + std::to_string(used) +
             " is too small for the kernel's weights, which sum to " + std::to_string(sum) +
             ": a result could pass 65535, the most a 16-bit sample holds; the divisor must be "
             "at least " +
             std::to_string(smallest);
    return false;
}

}  // namespace quorvane_run
