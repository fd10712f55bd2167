#pragma once
// numpy arrays of samples as the engines see them: which type, which shape, where each channel's
// samples lie, and new arrays for the results.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

namespace ve_python {

namespace py = pybind11;

enum class SampleType { kFloat32, kFloat64, kInt16 };

// `samples` as a numpy array; TypeError when it is something else.
py::array requireArray(py::handle samples);

// The type of the samples; TypeError naming the accepted types otherwise.
SampleType sampleTypeOf(const py::array& array);

std::size_t sampleSize(SampleType type);

// One channel: frame i lies at base + i * step bytes.
struct Channel {
    char* base = nullptr;
    py::ssize_t step = 0;
};

struct StereoBuffer {
    Channel left;
    Channel right;
    py::ssize_t frames = 0;
    std::size_t sampleSize = 0;

    // Left, right, left, right... with no gaps: what the interleaved entry points take.
    bool interleaved() const;
    // Each channel contiguous on its own: what the planar entry points take.
    bool planar() const;
};

struct MonoBuffer {
    Channel samples;
    py::ssize_t frames = 0;
    std::size_t sampleSize = 0;

    bool contiguous() const;
};

// The orientation of stereo samples: shape (2, frames) is channels first, (frames, 2) frames
// first. ValueError for any other shape; a (2, 2) array counts as frames first.
bool channelsFirstOf(const py::array& array);

// The channels of a stereo array of the given orientation.
StereoBuffer stereoBuffer(const py::array& array, bool channelsFirst);

// The samples of a mono array; ValueError unless it is one-dimensional.
MonoBuffer monoBuffer(const py::array& array);

// A new stereo array of `frames` frames in the given orientation, its samples interleaved or
// planar in memory.
py::array newStereoArray(SampleType type, py::ssize_t frames, bool channelsFirst, bool interleaved);

}  // namespace ve_python
