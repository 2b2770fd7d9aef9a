#!/usr/bin/env python3
"""Writes the routine fuzz targets' seeds for their hard cases into tests/fuzz/seeds/<name>/.

Each seed is laid out as the targets read it (routine_fuzz_target.cpp and the decoders in
tests/routine_entries/): a lead byte (guard placement, route), the decoder's kind byte and
picks, the shape (flags, rows, columns, paddings), the routine's last picks, then sample bytes.
A pick in [low, high] takes as few big-endian bytes as the range needs (FuzzReader::Pick).

Every case is written once per route whose name it carries: the filter table (fastest path of
this processor) and the linked entry at SSE2, AVX2 and AVX2+FMA. The float smoothing's
histogram cases are also written for the linked entry with its float-count rows (lead bit 4).

Usage: make_routine_seeds.py [SEEDS_DIRECTORY]   (default: the seeds folder beside this file)
"""
import os
import random
import sys

ROUTES = {"table": 0, "sse2": 1, "avx2": 2, "avx2fma": 3}
FLOAT_COUNT_ROUTES = {"sse2_float_counts": 1 | 4, "avx2fma_float_counts": 3 | 4}
INT_MIN = -(2**31)
INT64_MAX = 2**63 - 1


def pick(value, low, high):
    """The bytes FuzzReader::Pick(low, high) reads as `value`."""
    assert low <= value <= high, (value, low, high)
    span = high - low + 1
    count, reach = 0, 1
    while reach < span and reach < 2**64:
        count += 1
        reach <<= 8
    return (value - low).to_bytes(count, "big") if count else b""


def shape(rows, columns, max_rows, max_columns, source_up=False, destination_up=False,
          rounded=False, source_padding=0, destination_padding=0):
    """DecodeShape: inside the contract (the flags' low bits not all 0)."""
    flags = 1 | (8 if source_up else 0) | (16 if destination_up else 0) | (32 if rounded else 0)
    flags |= (64 if source_padding else 0) | (128 if destination_padding else 0)
    out = bytes([flags]) + pick(rows, 1, max_rows) + pick(columns, 1, max_columns)
    if source_padding:
        out += pick(source_padding, 1, 40)
    if destination_padding:
        out += pick(destination_padding, 1, 40)
    return out


def median(kind, radius, low, high, rows, columns, max_rows, max_columns, content, **flags):
    return (bytes([kind]) + pick(radius, low, high) +
            shape(rows, columns, max_rows, max_columns, **flags) + pick(content, 0, 8))


# Each decoder branch as (kind byte, radius range, largest rows, largest columns).
MEDIAN_BRANCHES = {
    "counters": (1, 126, 130, 2, 3),
    "wide_counters": (17, 131, 200, 1, 1),
    "runs": (33, 11, 14, 3, 140),
    "strips": (49, 0, 10, 2, 1100),
    "wide": (2, 0, 9, 2, 560),
    "tall": (3, 1, 10, 70, 12),
    "middle": (4, 13, 40, 2, 12),
    "large": (5, 41, 127, 1, 4),
    "small": (6, 0, 12, 10, 70),  # 6 x 30 above radius 6
}


def median_case(branch, radius, rows, columns, content=0, **flags):
    kind, low, high, max_rows, max_columns = MEDIAN_BRANCHES[branch]
    if branch == "small" and radius > 6:
        max_rows, max_columns = 6, 30
    return median(kind, radius, low, high, rows, columns, max_rows, max_columns, content, **flags)


def median_cases(sixteen_bit):
    # Contents: 0 random, 1 two values, 2 extremes, 3 block borders, 8 above full scale.
    cases = {
        "r5_tiles_rows4_columns40": median_case("small", 5, 4, 40, 3),
        "r6_histograms_rows4_columns40": median_case("small", 6, 4, 40, 1),
        "r8_rows5_columns23": median_case("small", 8, 5, 23, 2, source_up=True),
        "r9_rows6_columns29": median_case("small", 9, 6, 29, 3, destination_up=True),
        "r10_rows5_columns30": median_case("small", 10, 5, 30, 0, source_padding=17),
        "r12_run_columns130": median_case("runs", 12, 2, 130, 2),
        "r13_run_columns140": median_case("runs", 13, 3, 140, 0, rounded=True),
        "r3_strip_columns1025": median_case("strips", 3, 2, 1025, 1),
        "r4_strip_columns1024": median_case("strips", 4, 1, 1024, 0, destination_padding=33),
        "r3_strip_columns507": median_case("wide", 3, 2, 507, 0),
        "r9_strip_columns495": median_case("wide", 9, 2, 495, 2),
        "r7_tall_rows33": median_case("tall", 7, 33, 12, 3),
        "r2_tall_rows70": median_case("tall", 2, 70, 9, 1, rounded=True),
        "r15_rows2_columns12": median_case("middle", 15, 2, 12, 0),
        "r40_rows2_columns11": median_case("middle", 40, 2, 11, 2, source_up=True),
        "r127_rows1_columns4": median_case("large", 127, 1, 4, 3),
        "r64_rows1_columns3": median_case("large", 64, 1, 3, 0, source_padding=5,
                                          destination_padding=9),
        "r128_rows2_columns3": median_case("counters", 128, 2, 3, 2),
        "r200_rows1_columns1": median_case("wide_counters", 200, 1, 1, 0),
    }
    if sixteen_bit:
        cases["r8_above_full_scale"] = median_case("small", 8, 6, 29, 8, rounded=True)
    return cases


SMOOTH16_BRANCHES = {  # kind, radius range, largest rows, largest columns
    "ring": (1, 6, 32, 4, 40),
    "ring_end": (2, 30, 40, 3, 24),
    "blocks": (3, 41, 160, 2, 3),
    "tiles": (4, 1, 8, 3, 600),
    "small": (5, 1, 5, 6, 24),
}


def smooth16_case(branch, radius, rows, columns, weights, samples, **flags):
    kind, low, high, max_rows, max_columns = SMOOTH16_BRANCHES[branch]
    # Weights and samples kinds: one byte each covers them (range_smooth16_tables.h).
    return (bytes([kind]) + pick(radius, low, high) +
            shape(rows, columns, max_rows, max_columns, **flags) + bytes([weights, samples]))


def smooth16_cases():
    return {
        "r1_index_blocks_columns17": smooth16_case("small", 1, 5, 17, 0, 0),
        "r2_ring_columns24": smooth16_case("small", 2, 6, 24, 1, 1, rounded=True),
        "r6_ring_rows4_columns37": smooth16_case("ring", 6, 4, 37, 2, 2),
        "r17_ring_rows3_columns29": smooth16_case("ring", 17, 3, 29, 3, 3, source_up=True),
        "r32_ring_rows2_columns21": smooth16_case("ring_end", 32, 2, 21, 4, 0),
        "r33_blocks_rows2_columns19": smooth16_case("ring_end", 33, 2, 19, 5, 1,
                                                    destination_up=True),
        "r40_blocks_rows3_columns9": smooth16_case("ring_end", 40, 3, 9, 6, 2,
                                                   source_padding=11),
        "r100_blocks_rows1_columns3": smooth16_case("blocks", 100, 1, 3, 0, 3),
        "r3_second_tile_columns257": smooth16_case("tiles", 3, 2, 257, 1, 0),
        "r8_third_tile_columns600": smooth16_case("tiles", 8, 3, 600, 2, 1,
                                                  destination_padding=40),
        "r1_tiles_columns513": smooth16_case("tiles", 1, 1, 513, 3, 2, rounded=True),
    }


FLOAT_BRANCHES = {  # kind, radius range, largest rows, largest columns
    "histogram": (1, 15, 48, 2, 24),
    "direct": (2, 7, 14, 4, 30),
    "large": (35, 49, 200, 1, 2),
    "small": (4, 1, 6, 6, 24),
}
THRESHOLDS = [25, 102, 255, 1, 60, 1000, 0, -3, -1, INT64_MAX, -(2**63), 1 << 20]


def float_case(branch, radius, rows, columns, threshold, content, **flags):
    kind, low, high, max_rows, max_columns = FLOAT_BRANCHES[branch]
    if threshold in THRESHOLDS:
        option = bytes([0]) + pick(THRESHOLDS.index(threshold), 0, 11)
    elif -16 <= threshold <= 4095:
        option = bytes([2]) + pick(threshold, -16, 4095)
    else:
        option = bytes([1]) + (threshold % 2**64).to_bytes(8, "big")
    return (bytes([kind]) + pick(radius, low, high) +
            shape(rows, columns, max_rows, max_columns, **flags) + option + pick(content, 0, 12))


def float_cases():
    return {
        "r7_direct_rows4_columns30": float_case("direct", 7, 4, 30, 102, 0),
        "r14_direct_rows3_columns17": float_case("direct", 14, 3, 17, 60, 6, source_up=True),
        "r15_histogram_rows2_columns24": float_case("histogram", 15, 2, 24, 255, 8),
        "r19_histogram_rows2_columns23": float_case("histogram", 19, 2, 23, 25, 11),
        "r40_histogram_columns24": float_case("histogram", 40, 1, 24, 1000, 9, rounded=True),
        "r41_integer_counts_columns21": float_case("histogram", 41, 2, 21, 3000, 2,
                                                   destination_padding=7),
        "r48_integer_counts_threshold_max": float_case("histogram", 48, 1, 9, INT64_MAX, 10),
        "r20_threshold_min": float_case("histogram", 20, 2, 12, -(2**63), 0),
        "r3_threshold_huge": float_case("small", 3, 5, 24, 2**62 + 12345, 4),
        "r2_threshold0": float_case("small", 2, 6, 19, 0, 7, source_padding=3),
        "r200_rows1_columns2": float_case("large", 200, 1, 2, 102, 0),
    }


# Convolution kinds of the request's size (convolution_entry.cpp): 14 disc, 15 box, 16 random
# weights, 17 zero runs, 18 repeated row, 19 declared empty; divisor kinds 0..6.
def convolution_case(kernel, divisor, kernel_rows, kernel_columns, rows, columns, content,
                     kind=3, seed=12345, **flags):
    large = kind % 16 == 1
    out = bytes([kind]) + pick(kernel, 0, 19) + pick(divisor, 0, 6) + pick(seed, 0, 2**32 - 1)
    if kernel == 19:
        out += pick(kernel_rows, -3, 3) + pick(kernel_columns, -3, 3)
    elif kernel >= 14:
        out += pick(kernel_rows, 1, 41 if large else 15)
        out += pick(kernel_columns, 1, 101 if large else 25)
    max_rows, max_columns = (3, 1100) if kind % 8 == 0 else (24, 20) if kind % 8 == 2 else (10, 40)
    return out + shape(rows, columns, max_rows, max_columns, **flags) + pick(content, 0, 3)


def convolution_cases():
    return {
        "disc13_rows10": convolution_case(14, 0, 13, 13, 10, 33, 0),
        "box9x21_prefetch_rows24": convolution_case(15, 1, 9, 21, 24, 20, 1, kind=2),
        "random_15x25": convolution_case(16, 0, 15, 25, 6, 40, 0, rounded=True),
        "random_41x101": convolution_case(16, 3, 41, 101, 3, 17, 3, kind=17),
        "zero_runs_7x13": convolution_case(17, 5, 7, 13, 9, 31, 2, source_up=True),
        "repeated_row_15x25_rows24": convolution_case(18, 0, 15, 25, 24, 19, 0, kind=2),
        "repeated_row_largest_divisor": convolution_case(18, 3, 6, 25, 8, 37, 1,
                                                         destination_padding=13),
        "repeated_row_columns513": convolution_case(18, 0, 4, 9, 2, 513, 0, kind=0),
        "disc5_columns1025": convolution_case(14, 0, 5, 5, 1, 1025, 0, kind=0),
        "box3x3_columns1024": convolution_case(15, 6, 3, 3, 3, 1024, 3, kind=0,
                                               source_padding=21),
        "declared_empty_rows0": convolution_case(19, 0, 0, 3, 4, 9, 0),
        "declared_empty_divisor0": convolution_case(19, 4, 2, 3, 4, 9, 1, destination_up=True),
        "random_sparse_prefetch_rows24": convolution_case(4, 1, 0, 0, 24, 20, 0, kind=2),
    }


def diffusion_case(steps, rows, columns, factors, content, cell, kind=2, **flags):
    wide = kind % 8 == 1
    out = bytes([kind]) + pick(steps, 1, 4)
    out += shape(rows, columns, 3 if wide else 8, 100 if wide else 24, **flags)
    return out + bytes([factors]) + pick(content, 0, 4) + pick(cell, 0, 3)


def diffusion_cases():
    return {
        "columns100_steps2": diffusion_case(2, 3, 100, 0, 0, 0, kind=1),
        "columns17_padded": diffusion_case(1, 5, 17, 1, 1, 1, source_padding=19),
        "columns9_bottom_up_padded": diffusion_case(3, 8, 9, 2, 2, 0, source_up=True,
                                                    source_padding=1),
        "columns33_bottom_up": diffusion_case(4, 2, 33, 3, 3, 2, kind=9, source_up=True),
    }


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds")
    rng = random.Random(3434)
    float_count_rng = random.Random(3435)
    families = {
        "median8": median_cases(False),
        "median16": median_cases(True),
        "smooth16": smooth16_cases(),
        "smooth_float": float_cases(),
        "convolution": convolution_cases(),
        "diffusion": diffusion_cases(),
    }
    for name, cases in families.items():
        folder = os.path.join(root, name)
        os.makedirs(folder, exist_ok=True)
        for case, body in cases.items():
            samples = bytes(rng.randrange(256) for _ in range(96))
            for route, number in ROUTES.items():
                placement = rng.randrange(4)
                lead = bytes([placement | number << 2])
                with open(os.path.join(folder, f"{route}_{case}"), "wb") as seed:
                    seed.write(lead + body + samples)
            # Their own random numbers, so that the seeds above stay as they were.
            histogram = body[0] % 4 == 1 or body[0] % 32 == 3
            if name != "smooth_float" or not histogram:
                continue
            for route, number in FLOAT_COUNT_ROUTES.items():
                lead = bytes([float_count_rng.randrange(4) | number << 2])
                with open(os.path.join(folder, f"{route}_{case}"), "wb") as seed:
                    seed.write(lead + body + samples)


if __name__ == "__main__":
    main()
