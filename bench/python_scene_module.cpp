// quorvane_bench_scene: the benchmarks' photograph-like scene (bench/bench_scene.cpp) as numpy
// arrays, so bench/python_peers.py times the binding and its peers on the pictures the C++
// benchmarks use. Built beside the package, never installed.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>

#include "bench/bench_scene.h"

namespace py = pybind11;

namespace {

// The scene's rectangle, without the margin the C++ benchmarks keep around it.
template <typename Sample>
py::array_t<Sample> Rectangle(const bench::ScenePlane<Sample>& plane) {
    py::array_t<Sample> array({plane.rows, plane.columns});
    Sample* target = array.mutable_data();
    for (int y = 0; y < plane.rows; ++y)
        std::memcpy(target + size_t(y) * size_t(plane.columns), &plane.storage[plane.Index(y, 0)],
                    size_t(plane.columns) * sizeof(Sample));
    return array;
}

}  // namespace

PYBIND11_MODULE(quorvane_bench_scene, m) {
    m.doc() = "The benchmarks' scene: scene8() 0..255, scene16() 0..32768, scene_float() 0..1.";
    m.def("scene8", [] { return Rectangle(bench::Scene8()); });
    m.def("scene16", [] { return Rectangle(bench::Scene16()); });
    m.def("scene_float", [] { return Rectangle(bench::SceneFloat()); });
}
