// ve.Expander: the stereo expander as a Python class.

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

// Owns one ve_expander handle for its whole life and serves as the Handle that settingsText and
// addSettingProperties expect. busy_ makes every call that touches the engine take turns, while
// setting() and enabled() read atomic copies without it. process() passes *this, as the three
// entry-point overrides below, to processStereo together with busy_.
class Expander final : public StereoEntryPoints {
  public:
    Expander(const EngineOptions& options, const py::kwargs& settings)
        : config_(options.config), backend_(options.backend) {
        // Everything is checked before the engine exists, so a refusal leaves nothing behind.
        std::vector<std::pair<int, float>> checked;
        for (const auto& [key, value] : settings) {
            // findSetting searches only VE_ENGINE_EXPANDER's parameters, so a name that belongs
            // only to the mono-to-stereo engine is refused here with a TypeError, just as an
            // unknown name is.
            const int param = findSetting(VE_ENGINE_EXPANDER, "Expander", py::str(key));
            // Delay values are bounded by config_.max_delay as well as by the library's range, so
            // a creation-time delay longer than this engine was configured for is refused before
            // the engine is built.
            checked.emplace_back(param, checkedSetting(param, value, config_.max_delay));
        }
        const int result = ve_expander_create(&config_, &engine_);
        // throwResult never returns, so a failed create leaves the constructor by an exception and
        // the destructor, which would pass engine_ to ve_expander_destroy, never runs.
        if (result != VE_OK) throwResult(result, "cannot create the expander");
        // Front ends start where the library says products start (level match on), then take
        // what was asked for.
        for (int param : productStart(VE_ENGINE_EXPANDER)) {
            // Product starts go in before the checked keywords, so a keyword naming the same
            // parameter overwrites its product start.
            ve_expander_set_param(engine_, param, parameterInfo(param).product_default);
        }
        for (const auto& [param, value] : checked) ve_expander_set_param(engine_, param, value);
        // Settings given at creation hold from the first frame instead of gliding there.
        ve_expander_reset(engine_);
        // The cache is filled from the library only after every set and the reset, so it holds the
        // values the engine actually keeps. It covers every index up to ve_param_count(), not only
        // the expander's parameters.
        for (std::size_t param = 0; param < settings_.size(); ++param) {
            settings_[param] = ve_expander_get_param(engine_, int(param));
        }
    }
    // Copying is deleted, so exactly one object owns engine_ and destroys it once.
    ~Expander() override { ve_expander_destroy(engine_); }
    Expander(const Expander&) = delete;
    Expander& operator=(const Expander&) = delete;

    py::array process(py::handle samples) { return processStereo(*this, busy_, samples); }

    // The values as the library keeps them, copied whenever one is set, so that reading one
    // never waits for a long process() call in another thread.
    float setting(int param) const { return settings_[std::size_t(param)].load(); }
    // checkedSetting runs while the GIL is still held because it reads the Python object. The GIL
    // is released only afterwards, so that waiting for busy_ behind a long process() call does not
    // stall other Python threads. The cache is read back from the library rather than set to
    // `checked`, so it shows what the engine stores.
    void setSetting(int param, py::handle value) {
        const float checked = checkedSetting(param, value, config_.max_delay);
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> turn(busy_);
        ve_expander_set_param(engine_, param, checked);
        settings_[std::size_t(param)] = ve_expander_get_param(engine_, param);
    }

    bool enabled() const { return enabled_; }
    // enabled_ is written under busy_ after the library call. Because it is atomic, enabled() can
    // read it without the lock.
    void setEnabled(bool enabled) {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> turn(busy_);
        ve_expander_set_enabled(engine_, enabled ? 1 : 0);
        enabled_ = enabled;
    }
    // Takes busy_ like the other engine calls, so a reset never lands in the middle of a process()
    // call on another thread.
    void reset() {
        py::gil_scoped_release released;
        const std::lock_guard<std::mutex> turn(busy_);
        ve_expander_reset(engine_);
    }

    const ve_config& config() const { return config_; }
    const std::string& backend() const { return backend_; }
    // Asks the library on every call and takes no lock.
    uint32_t latency() const { return ve_expander_latency(engine_); }

    // At 48000 Hz this gives text such as "ve.Expander(48000, backend='float', table='poles',
    // max_delay=…, smoothing=…, name=value, …)". settingsText starts each item with ", ", so it
    // follows smoothing directly.
    std::string repr() const {
        return "ve.Expander(" + std::to_string(config_.sample_rate) + ", backend='" + backend_ +
               "', table='" + tableName(config_.table) +
               "', max_delay=" + std::to_string(config_.max_delay) +
               ", smoothing=" + numberText(config_.smoothing_ms) +
               settingsText(*this, VE_ENGINE_EXPANDER) + ")";
    }

    // Each of the three overrides forwards its buffers and frame count to one of the library's
    // process forms and returns the library's status code unchanged.
    int planar(const float* const* in, float* const* out, std::size_t frames) override {
        return ve_expander_process(engine_, in, out, frames);
    }
    int interleaved(const float* in, float* out, std::size_t frames) override {
        return ve_expander_process_interleaved(engine_, in, out, frames);
    }
    int interleaved16(const int16_t* in, int16_t* out, std::size_t frames) override {
        return ve_expander_process_s16(engine_, in, out, frames);
    }

  private:
    ve_config config_;
    std::string backend_;
    ve_expander* engine_ = nullptr;
    // Atomic, so it can be read without busy_.
    std::atomic<bool> enabled_ = true;
    // One atomic per library parameter index. A vector of atomics cannot be copied or resized, so
    // it is sized once here from ve_param_count().
    std::vector<std::atomic<float>> settings_ =
        std::vector<std::atomic<float>>(std::size_t(ve_param_count()));
    // Taken by process(), setSetting(), setEnabled() and reset(); setting() and enabled() never
    // take it.
    std::mutex busy_;
};

// Passed as the Python type's docstring.
constexpr const char* kClassDoc = R"(The stereo expander: widens a two-channel signal.

Each output channel is its own input plus a difference signal: the opposite channel high-passed,
minus the channel's own input weighted by `center`, scaled by `spread` and shaped by the table's
filter; each input has its own scale and delay.

Expander(rate, *, backend="float", table="poles", max_delay=None, smoothing=None, **settings)

rate       sample rate in Hz (see ve.rates())
backend    "float" (full resolution, the default; "auto" is the same) or "packed" (the legacy
           packed 16-bit fixed-point arithmetic, at the tabulated rates only)
table      "poles" (pole-pair resonators; the direct path is delayed by `latency` frames) or
           "sections" (one pole-zero section; no delay)
max_delay  the longest input delay in frames this engine will be asked for (default: the
           largest the library offers)
smoothing  milliseconds over which a changed setting glides to its new value (default 10)
settings   any of the settings below, by name; they hold from the first frame

Settings (the names, units and ranges are those of ve.parameters()) are properties; a value set
on the property is reached over the smoothing time, so it can be moved while a stream plays.
A value out of range raises ValueError.)";

constexpr const char* kProcessDoc = R"(process(samples) -> numpy.ndarray

Runs the next stretch of a stream through the engine and returns the result, of the same dtype
and shape as `samples`. The engine keeps its state between calls; with the float back-end, a
stream processed in pieces of any size gives exactly what one call on the whole gives.

samples  stereo audio shaped (frames, 2) or (2, frames) (a (2, 2) array counts as (frames, 2)),
         of dtype float32, float64 or int16:
         - float32 is processed where it lies when each frame's two samples are adjacent or each
           channel is contiguous, without a copy;
         - float64 is converted to float32 for processing and back, so the result has float32
           resolution;
         - int16 goes through the library's 16-bit entry point (x / 32768 in; rounded and
           saturated out); with backend="packed" it gives exactly the legacy library's result.
         Float samples beyond +-1.0 are fine: nothing clips. NaN and infinities count as silence.

The GIL is released while the engine runs; calls on one engine from several threads take turns.
With backend="packed" the result, as the legacy library's, depends on where a stream is cut.)";

}  // namespace

void registerExpander(py::module_& module) {
    py::class_<Expander> cls(module, "Expander", kClassDoc);
    // The arguments arrive as plain handles, so that readEngineOptions does the type and value
    // checks itself. The remaining keywords go to the constructor as settings.
    cls.def(py::init([](py::handle rate, py::handle backend, py::handle table, py::handle maxDelay,
                        py::handle smoothing, const py::kwargs& settings) {
                // readEngineOptions runs before the object exists, so a bad rate, back-end, table,
                // max_delay or smoothing raises before any engine is created.
                return new Expander(readEngineOptions(rate, backend, table, maxDelay, smoothing),
                                    settings);
            }),
            py::arg("rate"), py::kw_only(), py::arg("backend") = "float",
            py::arg("table") = "poles", py::arg("max_delay") = py::none(),
            py::arg("smoothing") = py::none());
    // The process docstring documents the dtypes and layouts that processStereo accepts.
    cls.def("process", &Expander::process, py::arg("samples"), kProcessDoc);
    cls.def("reset", &Expander::reset,
            "Returns the engine to silence at once (as at the start of a new stream); the settings "
            "stay, and any glide ends at its target.");
    cls.def_property("enabled", &Expander::enabled, &Expander::setEnabled,
                     "False bypasses the engine: the output is the input, not delayed. Leaving "
                     "processing clears the signal state.");
    cls.def_property_readonly(
        "rate", [](const Expander& self) { return self.config().sample_rate; },
        "Sample rate in Hz.");
    cls.def_property_readonly("backend", &Expander::backend, "The back-end as it was named.");
    cls.def_property_readonly(
        "table", [](const Expander& self) { return tableName(self.config().table); },
        "The shaping filter: 'poles' or 'sections'.");
    cls.def_property_readonly(
        "max_delay", [](const Expander& self) { return self.config().max_delay; },
        "The longest input delay in frames.");
    cls.def_property_readonly(
        "smoothing", [](const Expander& self) { return self.config().smoothing_ms; },
        "Glide time of setting changes in milliseconds.");
    cls.def_property_readonly("latency", &Expander::latency,
                              "Frames by which the direct path is delayed.");
    cls.def("__repr__", &Expander::repr);
    // Added after the fixed properties, with one property per expander parameter taken from the
    // library's descriptions.
    addSettingProperties(cls, VE_ENGINE_EXPANDER);
}

}  // namespace ve_python
