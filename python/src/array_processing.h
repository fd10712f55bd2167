#pragma once
// Runs an engine over numpy arrays: picks the library entry point that reads the caller's memory
// as it lies, converts what no entry point takes (float64, strided or misaligned samples) through
// small scratch blocks, and releases the GIL while the engine runs.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ve_python {

namespace py = pybind11;

// The entry points of a two-channel engine (ve_expander_process...).
class StereoEntryPoints {
  public:
    virtual ~StereoEntryPoints() = default;
    virtual int planar(const float* const* in, float* const* out, std::size_t frames) = 0;
    virtual int interleaved(const float* in, float* out, std::size_t frames) = 0;
    virtual int interleaved16(const int16_t* in, int16_t* out, std::size_t frames) = 0;
};

// The entry points of a one-channel-in, two-channels-out engine (ve_mono_to_stereo_process...).
class MonoInEntryPoints {
  public:
    virtual ~MonoInEntryPoints() = default;
    virtual int planar(const float* in, float* const* out, std::size_t frames) = 0;
    virtual int interleaved(const float* in, float* out, std::size_t frames) = 0;
    virtual int interleaved16(const int16_t* in, int16_t* out, std::size_t frames) = 0;
};

// The engine's output for stereo `samples`, of the same type and shape; `busy` is held while the
// engine runs, so that calls on one engine from several threads take turns.
py::array processStereo(StereoEntryPoints& engine, std::mutex& busy, py::handle samples);

// The engine's output for mono `samples`: the same type, shaped (frames, 2), or (2, frames) when
// `channelsFirst`.
py::array processMonoIn(MonoInEntryPoints& engine, std::mutex& busy, py::handle samples,
                        bool channelsFirst);

}  // namespace ve_python
