// What the medians' bodies require of a set of sample lanes (median_lanes8.h,
// median_lanes16.h): the comparator networks (median_networks.h) and the sorting tiles
// (median_sorting_tiles_body.h) take their lanes as template arguments and state here, as
// concepts, the members they use, so that a lane trait that lacks one or gives it the wrong
// form fails at the trait, not deep inside a body.
#pragma once

#include <concepts>
#include <cstdint>

namespace {

// Sample (the plane's sample type), Vector (a register of kCount samples), Load of kCount
// source samples at any address and Store of kCount output samples at any address, each mapping
// between the samples and the lanes' own form of them. Store may apply any non-decreasing map
// to the medians (the 16-bit median's clamp of samples above 32768 to 32768): a median commutes
// with such a map, so clamping the one output equals clamping every sample of its window.
template <class L>
concept SampleLanes = requires(const typename L::Sample* from, typename L::Sample* to,
                               typename L::Vector v) {
    requires std::unsigned_integral<typename L::Sample>;
    { L::kCount } -> std::convertible_to<int32_t>;
    { L::Load(from) } -> std::same_as<typename L::Vector>;
    L::Store(to, v);
};

// The networks: Order of two vectors and of two scalars (the smaller left in the first, the
// larger in the second), and Scalar, a sample as the networks see it (for the columns a whole
// vector does not cover).
template <class L>
concept NetworkLanes = SampleLanes<L> && requires(typename L::Vector& a, typename L::Vector& b,
                                                  typename L::Sample s, typename L::Sample& x,
                                                  typename L::Sample& y) {
    L::Order(a, b);
    { L::Scalar(s) } -> std::same_as<typename L::Sample>;
    L::Order(x, y);
};

// The tiles: LoadKept and StoreKept of a vector in the lanes' own form, for the scratch runs,
// and Min and Max of two vectors, lane by lane.
template <class L>
concept TileLanes = SampleLanes<L> && requires(const typename L::Sample* from,
                                               typename L::Sample* to, typename L::Vector v) {
    { L::LoadKept(from) } -> std::same_as<typename L::Vector>;
    L::StoreKept(to, v);
    { L::Min(v, v) } -> std::same_as<typename L::Vector>;
    { L::Max(v, v) } -> std::same_as<typename L::Vector>;
};

}  // namespace
