// ve.MonoToStereo: the mono-to-stereo engine as a Python class.

#include <pybind11/pybind11.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "array_processing.h"
#include "engine_options.h"
#include "engine_settings.h"
#include "library_facts.h"
#include "python_values.h"

namespace ve_python {
namespace {

// Owns one ve_mono_to_stereo handle and serves as the Handle for the shared settings templates.
// busy_ makes the engine calls take turns, while atomic copies let setting() and enabled() read
// without it. process() passes *this, as three mono-in entry points, to processMonoIn along with
// busy_.
class MonoToStereo final : public MonoInEntryPoints {
  public:
    // Construction follows a strict order. Every keyword is validated before the engine exists,
    // then the product starts are applied, then the keywords (so keywords win), then a reset so
    // the values hold from the first frame. Last, every parameter is copied into the cache.
    MonoToStereo(const EngineOptions& options, const py::kwargs& settings)
        : config_(options.config), backend_(options.backend) {
        std::vector<std::pair<int, float>> checked;
        for (const auto& [key, value] : settings) {
            // Only this engine's parameters are accepted; the class name given here appears in
            // findSetting's TypeError.
            const int param = findSetting(VE_ENGINE_MONO_TO_STEREO, "MonoToStereo", py::str(key));
            // config_.max_delay is whatever readEngineOptions produces for None, because the
            // registered constructor never passes a max_delay.
            checked.emplace_back(param, checkedSetting(param, value, config_.max_delay));
        }
        const int result = ve_mono_to_stereo_create(&config_, &engine_);
        // throwResult never returns, so a failed create leaves by an exception and the destructor
        // never runs.
        if (result != VE_OK) throwResult(result, "cannot create the mono-to-stereo engine");
        for (int param : productStart(VE_ENGINE_MONO_TO_STEREO)) {
            ve_mono_to_stereo_set_param(engine_, param, parameterInfo(param).product_default);
        }
        for (const auto& [param, value] : checked) {
            ve_mono_to_stereo_set_param(engine_, param, value);
        }
        ve_mono_to_stereo_reset(engine_);
        // Reads back every parameter index the library counts, after the reset, so the cache
        // matches what the engine holds.
        for (std::size_t param = 0; param < settings_.size(); ++param) {
            settings_[param] = ve_mono_to_stereo_get_param(engine_, int(param));
        }
    }
    ~MonoToStereo() override { ve_mono_to_stereo_destroy(engine_); }
    MonoToStereo(const MonoToStereo&) = delete;
    MonoToStereo& operator=(const MonoToStereo&) = delete;

    // channelsFirst only chooses the output layout, (frames, 2) or (2, frames); the input is
    // always one channel.
    py::array process(py::handle samples, bool channelsFirst) {
        return processMonoIn(*this, busy_, samples, channelsFirst);
    }

    // The values as the library keeps them, copied whenever one is set, so that reading one
    // never waits for a long process() call in another thread.
    float setting(int param) const { return settings_[std::size_t(param)].load(); }
    // The value is checked with the GIL held, then the GIL is released before waiting for busy_.
    // The cache stores the library's read-back value, not `checked`.
    void setSetting(int param, py::handle value) {
        const float checked = checkedSetting(param, value, config_.max_delay);
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> turn(busy_);
        ve_mono_to_stereo_set_param(engine_, param, checked);
        settings_[std::size_t(param)] = ve_mono_to_stereo_get_param(engine_, param);
    }

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> turn(busy_);
        ve_mono_to_stereo_set_enabled(engine_, enabled ? 1 : 0);
        // Written under busy_ after the library call; enabled() reads it atomically without the
        // lock.
        enabled_ = enabled;
    }
    void reset() {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> turn(busy_);
        ve_mono_to_stereo_reset(engine_);
    }

    const ve_config& config() const { return config_; }
    const std::string& backend() const { return backend_; }
    // Asks the library on each call, without busy_.
    uint32_t latency() const { return ve_mono_to_stereo_latency(engine_); }

    // Gives text such as "ve.MonoToStereo(44100, backend='float', name=value, …)". Unlike
    // Expander's repr, it leaves out the table, max_delay and smoothing.
    std::string repr() const {
        return "ve.MonoToStereo(" + std::to_string(config_.sample_rate) + ", backend='" + backend_ +
               "'" + settingsText(*this, VE_ENGINE_MONO_TO_STEREO) + ")";
    }

    // Takes one input channel and two output channel pointers, and returns the library's status
    // code.
    int planar(const float* in, float* const* out, std::size_t frames) override {
        return ve_mono_to_stereo_process(engine_, in, out, frames);
    }
    int interleaved(const float* in, float* out, std::size_t frames) override {
        return ve_mono_to_stereo_process_interleaved(engine_, in, out, frames);
    }
    int interleaved16(const int16_t* in, int16_t* out, std::size_t frames) override {
        return ve_mono_to_stereo_process_s16(engine_, in, out, frames);
    }

  private:
    ve_config config_;
    std::string backend_;
    ve_mono_to_stereo* engine_ = nullptr;
    // Atomic, so it can be read without taking busy_.
    std::atomic<bool> enabled_ = true;
    // One atomic per library parameter index, sized once because atomics cannot be moved.
    std::vector<std::atomic<float>> settings_ =
        std::vector<std::atomic<float>>(std::size_t(ve_param_count()));
    std::mutex busy_;
};

constexpr const char* kClassDoc = R"(Mono to stereo: turns one channel into two.

With level_match on (the default here) both outputs are the input filtered alike with opposite
phase turns, centred and each as loud as the input; with level_match=0 the legacy form: the left
output through a decorrelating filter, the right output the input delayed by its latency.

MonoToStereo(rate, *, backend="float", smoothing=None, **settings)

rate       sample rate in Hz (see ve.rates())
backend    "float" (full resolution, the default; "auto" is the same) or "packed" (the legacy
           packed 16-bit fixed-point arithmetic, at the tabulated rates only)
smoothing  milliseconds over which a changed setting glides to its new value (default 10)
settings   settings of this engine from ve.parameters(), by name)";

constexpr const char* kProcessDoc = R"(process(samples, channels_first=False) -> numpy.ndarray

Runs the next stretch of a mono stream through the engine and returns stereo audio of the same
dtype, shaped (frames, 2), or (2, frames) with channels_first=True. The engine keeps its state
between calls.

samples  mono audio shaped (frames,), of dtype float32, float64 or int16. float32 is read
         where it lies when contiguous; float64 is converted to float32 for processing and back
         (float32 resolution); int16 goes through the library's 16-bit entry point (rounded and
         saturated out). NaN and infinities count as silence.

The GIL is released while the engine runs; calls on one engine from several threads take turns.)";

}  // namespace

void registerMonoToStereo(py::module_& module) {
    py::class_<MonoToStereo> cls(module, "MonoToStereo", kClassDoc);
    cls.def(py::init([](py::handle rate, py::handle backend, py::handle smoothing,
                        const py::kwargs& settings) {
                // The Python constructor offers no table or max_delay, so "poles" and None are
                // passed. readEngineOptions still checks the rate, back-end and smoothing.
                return new MonoToStereo(
                    readEngineOptions(rate, backend, py::str("poles"), py::none(), smoothing),
                    settings);
            }),
            py::arg("rate"), py::kw_only(), py::arg("backend") = "float",
            py::arg("smoothing") = py::none());
    cls.def("process", &MonoToStereo::process, py::arg("samples"),
            py::arg("channels_first") = false, kProcessDoc);
    cls.def("reset", &MonoToStereo::reset,
            "Returns the engine to silence at once (as at the start of a new stream).");
    cls.def_property("enabled", &MonoToStereo::enabled, &MonoToStereo::setEnabled,
                     "False bypasses the engine: the mono input on both channels.");
    cls.def_property_readonly(
        "rate", [](const MonoToStereo& self) { return self.config().sample_rate; },
        "Sample rate in Hz.");
    cls.def_property_readonly("backend", &MonoToStereo::backend, "The back-end as it was named.");
    cls.def_property_readonly(
        "smoothing", [](const MonoToStereo& self) { return self.config().smoothing_ms; },
        "Glide time of setting changes in milliseconds.");
    cls.def_property_readonly("latency", &MonoToStereo::latency,
                              "Frames by which the right output (and the filter) is delayed.");
    cls.def("__repr__", &MonoToStereo::repr);
    // One property per mono-to-stereo parameter, added after the fixed ones.
    addSettingProperties(cls, VE_ENGINE_MONO_TO_STEREO);
}

}  // namespace ve_python
