/*
 * Checks numpy sample arrays and describes where their samples lie. The usual order is
 * requireArray, then sampleTypeOf, then channelsFirstOf, then stereoBuffer or monoBuffer. Each
 * buffer points straight into the array's memory, with one byte address and one byte step per
 * channel, so any stride numpy allows can be described. interleaved, planar and contiguous test
 * whether that layout fits the faster entry points. newStereoArray makes result arrays with a
 * chosen orientation and memory layout.
 */
#include "sample_arrays.h"

#include <string>

#include "python_values.h"

namespace ve_python {
namespace {

std::string shapeText(const py::array& array) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < array.ndim(); ++d) {
        if (d > 0) text += ", ";
        text += std::to_string(array.shape(d));
    }
    // Matches Python's tuple text: a 1-D shape prints as "(5,)" and a 2-D shape as "(5, 2)".
    return text + (array.ndim() == 1 ? ",)" : ")");
}

bool aligned(const Channel& channel, std::size_t size) {
    // True when the address is a multiple of the sample size, e.g. a float32 channel starting at
    // an address divisible by 4.
    return reinterpret_cast<std::uintptr_t>(channel.base) % size == 0;
}

// A channel of one frame has no meaningful step (numpy may give it any stride).
bool stepIs(const Channel& channel, py::ssize_t frames, py::ssize_t step) {
    // With zero or one frame, the step is never used, so any stride passes.
    return frames <= 1 || channel.step == step;
}

}  // namespace

py::array requireArray(py::handle samples) {
    if (!py::isinstance<py::array>(samples)) {
        throw py::type_error("expected a numpy array of float32, float64 or int16 samples, got " +
                             std::string(Py_TYPE(samples.ptr())->tp_name));
    }
    return py::reinterpret_borrow<py::array>(samples);
}

SampleType sampleTypeOf(const py::array& array) {
    const py::dtype type = array.dtype();
    // Samples in the other byte order fall through to the message.
    if (type.attr("isnative").cast<bool>()) {
        if (type.kind() == 'f' && type.itemsize() == 4) return SampleType::kFloat32;
        if (type.kind() == 'f' && type.itemsize() == 8) return SampleType::kFloat64;
        if (type.kind() == 'i' && type.itemsize() == 2) return SampleType::kInt16;
    }
    throw py::type_error("unsupported sample type " +
                         py::str(py::handle(type)).cast<std::string>() +
                         ": expected float32, float64 or int16 in the machine's byte order "
                         "(convert with x.astype(numpy.float32))");
}

std::size_t sampleSize(SampleType type) {
    switch (type) {
        case SampleType::kFloat32:
            return sizeof(float);
        case SampleType::kFloat64:
            return sizeof(double);
        case SampleType::kInt16:
            return sizeof(int16_t);
    }
    // Only reached for a value outside the three enumerators.
    return 1;
}

bool StereoBuffer::interleaved() const {
    const auto size = py::ssize_t(sampleSize);
    // For float32: left at base, right at base+4, both stepping 8 bytes. Only left is tested for
    // alignment, because right lies exactly one sample after it.
    return aligned(left, sampleSize) && right.base == left.base + size &&
           stepIs(left, frames, 2 * size) && stepIs(right, frames, 2 * size);
}

bool StereoBuffer::planar() const {
    const auto size = py::ssize_t(sampleSize);
    // Each channel steps by one sample, but the two channels may lie anywhere relative to each
    // other.
    return aligned(left, sampleSize) && aligned(right, sampleSize) && stepIs(left, frames, size) &&
           stepIs(right, frames, size);
}

bool MonoBuffer::contiguous() const {
    return aligned(samples, sampleSize) && stepIs(samples, frames, py::ssize_t(sampleSize));
}

bool channelsFirstOf(const py::array& array) {
    // Tested before the channels-first case, so a (2, 2) array is read as frames first.
    if (array.ndim() == 2 && array.shape(1) == 2) return false;
    if (array.ndim() == 2 && array.shape(0) == 2) return true;
    std::string hint;
    // A 1-D array is probably mono, so the message points to the mono entry point.
    if (array.ndim() == 1) hint = "; for mono samples use MonoToStereo";
    throw py::value_error("expected stereo samples shaped (frames, 2) or (2, frames), got shape " +
                          shapeText(array) + hint);
}

StereoBuffer stereoBuffer(const py::array& array, bool channelsFirst) {
    const int channelAxis = channelsFirst ? 0 : 1;
    const int frameAxis = 1 - channelAxis;
    StereoBuffer buffer;
    buffer.frames = array.shape(frameAxis);
    buffer.sampleSize = std::size_t(array.itemsize());
    // The channels point into the array's own memory; no samples are copied.
    char* data = static_cast<char*>(const_cast<void*>(array.data()));
    buffer.left = {data, array.strides(frameAxis)};
    // The right channel starts one channel-axis stride after the left. For a C-ordered float32
    // (frames, 2) array with strides (8, 4), right is at base+4 with a step of 8. For (2, frames),
    // right is at base+frames*4 with a step of 4.
    buffer.right = {data + array.strides(channelAxis), array.strides(frameAxis)};
    return buffer;
}

MonoBuffer monoBuffer(const py::array& array) {
    if (array.ndim() != 1) {
        std::string hint;
        // A 2-D array with a dimension of 2 is probably stereo, so the message points to the
        // stereo entry point.
        if (array.ndim() == 2 && (array.shape(0) == 2 || array.shape(1) == 2)) {
            hint = "; for stereo samples use Expander";
        }
        throw py::value_error("expected mono samples shaped (frames,), got shape " +
                              shapeText(array) + hint);
    }
    MonoBuffer buffer;
    buffer.frames = array.shape(0);
    buffer.sampleSize = std::size_t(array.itemsize());
    buffer.samples = {static_cast<char*>(const_cast<void*>(array.data())), array.strides(0)};
    return buffer;
}

py::array newStereoArray(SampleType type, py::ssize_t frames, bool channelsFirst,
                         bool interleaved) {
    const auto size = py::ssize_t(sampleSize(type));
    std::vector<py::ssize_t> shape;
    std::vector<py::ssize_t> strides;
    // Interleaved memory has a step of two samples between frames and one between channels;
    // planar memory one sample between frames and a whole channel between channels.
    const py::ssize_t frameStep = interleaved ? 2 * size : size;
    // For 3 float32 frames: interleaved gives a frame step of 8 and a channel step of 4; planar
    // gives a frame step of 4 and a channel step of 12.
    const py::ssize_t channelStep = interleaved ? size : frames * size;
    if (channelsFirst) {
        shape = {2, frames};
        strides = {channelStep, frameStep};
    } else {
        shape = {frames, 2};
        strides = {frameStep, channelStep};
    }
    switch (type) {
        case SampleType::kFloat32:
            // Allocates a new array with exactly these strides, so its layout matches what
            // interleaved() or planar() expects.
            return py::array_t<float>(shape, strides);
        case SampleType::kFloat64:
            return py::array_t<double>(shape, strides);
        case SampleType::kInt16:
            return py::array_t<int16_t>(shape, strides);
    }
    // Only reached for a value outside the three enumerators.
    throw std::logic_error("unknown sample type");
}

}  // namespace ve_python
