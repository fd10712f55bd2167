// Fuzz target for the LV2 plugins under a hostile host. A small host in this process instantiates
// either plugin at any sample rate, with or without a worker (whose schedule and respond calls it
// may refuse), and then follows the input: control values of any float (NaN, out of range),
// ports connected to fresh exactly sized buffers, in place or left unconnected, run() with any
// block length from 0 to 8192, deactivate and activate again.
//
// Checked: no sanitizer finding; an instance exists exactly for the rates the library supports;
// run() and the delivery of worker responses never touch the heap; audio outputs are finite; the
// latency port holds a latency the library gives for this rate; the meters stay in their ranges;
// after the calls, two seconds of silence with every control at its default come out silent.

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dsp/analysis/stereo_meter.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/signals.h"
#include "plugins/lv2/block_regrouper.h"
#include "plugins/lv2/plugin_ports.h"
#include "ve.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

using ve::fuzz::FuzzInput;

// ---- Heap use on the audio thread --------------------------------------------------------------

thread_local bool audioThread = false;
long audioThreadHeapCalls = 0;

void mallocHook(const volatile void*, std::size_t) {
    if (audioThread) ++audioThreadHeapCalls;
}
void freeHook(const volatile void* pointer) {
    if (audioThread && pointer != nullptr) ++audioThreadHeapCalls;
}
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);

struct AudioThread {
    AudioThread() { audioThread = true; }
    ~AudioThread() { audioThread = false; }
};

// ---- Host features -----------------------------------------------------------------------------

// Fixed-size storage: nothing the plugin can call from run() allocates on the host side either.
class Host {
  public:
    enum class Worker { kNone, kDeferred };

    explicit Host(Worker worker) : worker_(worker) {
        map_ = {this, &Host::map};
        log_ = {this, &Host::logPrintf, &Host::logVprintf};
        schedule_ = {this, &Host::schedule};
        mapFeature_ = {LV2_URID__map, &map_};
        logFeature_ = {LV2_LOG__log, &log_};
        scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
        features_.push_back(&mapFeature_);
        features_.push_back(&logFeature_);
        if (worker == Worker::kDeferred) features_.push_back(&scheduleFeature_);
        features_.push_back(nullptr);
    }

    const LV2_Feature* const* features() const { return features_.data(); }
    bool hasWorker() const { return worker_ == Worker::kDeferred; }
    void refuseSchedules(int n) { refusedSchedules_ = n; }
    void refuseResponds(int n) { refusedResponds_ = n; }
    void bind(const LV2_Descriptor* descriptor, LV2_Handle instance) {
        instance_ = instance;
        interface_ = descriptor->extension_data != nullptr
                         ? static_cast<const LV2_Worker_Interface*>(
                               descriptor->extension_data(LV2_WORKER__interface))
                         : nullptr;
    }

    // One audio cycle: responses first, then run(), with the heap watched; then the jobs, as a
    // worker thread would run them between cycles.
    void cycle(const LV2_Descriptor* descriptor, uint32_t frames) {
        {
            AudioThread audio;
            deliverResponses();
            descriptor->run(instance_, frames);
        }
        runJobs();
    }

    // Jobs and responses until none is left (a plugin waits for its engine in between).
    void settle() {
        for (int i = 0; i < 8 && (jobs_.count > 0 || responses_.count > 0); ++i) {
            runJobs();
            AudioThread audio;
            deliverResponses();
        }
    }

  private:
    struct Queue {
        static constexpr uint32_t kMaxMessage = 256;
        struct Message {
            uint32_t size;
            unsigned char data[kMaxMessage];
        };
        std::array<Message, 32> messages{};
        std::size_t count = 0;
        bool push(uint32_t size, const void* data) {
            if (count == messages.size() || size > kMaxMessage) return false;
            messages[count].size = size;
            std::memcpy(messages[count].data, data, size);
            ++count;
            return true;
        }
    };

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* host = static_cast<Host*>(handle);
        for (std::size_t i = 0; i < host->uris_.size(); ++i) {
            if (host->uris_[i] == uri) return LV2_URID(i + 1);
        }
        host->uris_.emplace_back(uri);
        return LV2_URID(host->uris_.size());
    }
    static int logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = logVprintf(handle, type, format, args);
        va_end(args);
        return n;
    }
    static int logVprintf(LV2_Log_Handle, LV2_URID, const char* format, va_list args) {
        char text[512];
        return std::vsnprintf(text, sizeof text, format, args);
    }
    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data) {
        auto* host = static_cast<Host*>(handle);
        if (host->refusedSchedules_ > 0) {
            --host->refusedSchedules_;
            return LV2_WORKER_ERR_NO_SPACE;
        }
        return host->jobs_.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
        auto* host = static_cast<Host*>(handle);
        if (host->refusedResponds_ > 0) {
            --host->refusedResponds_;
            return LV2_WORKER_ERR_NO_SPACE;
        }
        return host->responses_.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
    }

    void runJobs() {
        if (interface_ == nullptr) return;
        Queue jobs = jobs_;
        jobs_.count = 0;
        for (std::size_t i = 0; i < jobs.count; ++i) {
            interface_->work(instance_, &Host::respond, this, jobs.messages[i].size,
                             jobs.messages[i].data);
        }
    }
    void deliverResponses() {
        if (interface_ == nullptr) return;
        Queue responses = responses_;
        responses_.count = 0;
        for (std::size_t i = 0; i < responses.count; ++i) {
            interface_->work_response(instance_, responses.messages[i].size,
                                      responses.messages[i].data);
        }
        if (interface_->end_run != nullptr) interface_->end_run(instance_);
    }

    Worker worker_;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_Log_Log log_{};
    LV2_Worker_Schedule schedule_{};
    LV2_Feature mapFeature_{}, logFeature_{}, scheduleFeature_{};
    std::vector<const LV2_Feature*> features_;
    LV2_Handle instance_ = nullptr;
    const LV2_Worker_Interface* interface_ = nullptr;
    Queue jobs_, responses_;
    int refusedSchedules_ = 0;
    int refusedResponds_ = 0;
};

// ---- The plugins' ports ------------------------------------------------------------------------

struct Layout {
    const char* uri;
    std::vector<uint32_t> audioIn, audioOut;
    uint32_t controlFirst, portCount, enabled, latency;
    std::vector<uint32_t> correlations, widths;
    uint32_t engine;  // VE_ENGINE_*
    std::vector<ve::lv2::ParameterPort> parameterPorts;
};

Layout expanderLayout() {
    namespace p = ve::lv2::expander_port;
    return {
        ve::lv2::kStereoExpanderUri,
        {p::kInLeft, p::kInRight},
        {p::kOutLeft, p::kOutRight},
        p::kEnabled,
        p::kCount,
        p::kEnabled,
        p::kLatency,
        {p::kInputCorrelation, p::kOutputCorrelation},
        {p::kInputWidth, p::kOutputWidth},
        VE_ENGINE_EXPANDER,
        {std::begin(ve::lv2::kExpanderParameterPorts), std::end(ve::lv2::kExpanderParameterPorts)}};
}

Layout monoToStereoLayout() {
    namespace p = ve::lv2::mono_to_stereo_port;
    return {ve::lv2::kMonoToStereoUri,
            {p::kIn},
            {p::kOutLeft, p::kOutRight},
            p::kEnabled,
            p::kCount,
            p::kEnabled,
            p::kLatency,
            {p::kOutputCorrelation},
            {p::kOutputWidth},
            VE_ENGINE_MONO_TO_STEREO,
            {std::begin(ve::lv2::kMonoToStereoParameterPorts),
             std::end(ve::lv2::kMonoToStereoParameterPorts)}};
}

const LV2_Descriptor* descriptorFor(const char* uri) {
    for (uint32_t i = 0;; ++i) {
        const LV2_Descriptor* d = lv2_descriptor(i);
        if (d == nullptr || std::strcmp(d->URI, uri) == 0) return d;
    }
}

// The latencies the library gives an engine of this kind at this rate, over tables and
// back-ends; the expander plugin adds the frames it groups the packed back-end's input into.
std::vector<uint32_t> possibleLatencies(uint32_t engine, uint32_t rate) {
    std::vector<uint32_t> latencies;
    for (int backend : {VE_BACKEND_FLOAT, VE_BACKEND_PACKED}) {
        for (int table : {VE_TABLE_POLES, VE_TABLE_SECTIONS}) {
            ve_config config;
            ve_config_init(&config, rate);
            config.backend = backend;
            config.table = table;
            uint32_t frames = 0;
            if (ve_latency(engine, &config, &frames) != VE_OK) continue;
            const bool grouped = engine == VE_ENGINE_EXPANDER && backend == VE_BACKEND_PACKED;
            latencies.push_back(frames + (grouped ? ve::lv2::BlockRegrouper::kGroupFrames : 0));
        }
    }
    return latencies;
}

bool isWholeSupportedRate(double rate) {
    return rate >= 1.0 && rate <= 4294967295.0 && rate == std::floor(rate) &&
           ve_rate_supported(uint32_t(rate)) == 1;
}

constexpr double kRates[] = {44100, 48000, 88200,  96000,  8000,   11025, 12000,  16000,   22050,
                             24000, 32000, 176400, 192000, 384000, 0,     -48000, 44100.5, 1e12};

// One instance and the buffers its ports are connected to.
class Session {
  public:
    Session(FuzzInput& in, const Layout& layout, const LV2_Descriptor* descriptor, double rate,
            Host& host, LV2_Handle instance)
        : in_(in),
          layout_(layout),
          descriptor_(descriptor),
          rate_(rate),
          host_(host),
          instance_(instance),
          controls_(layout.portCount, 0.0f),
          latencies_(possibleLatencies(layout.engine, uint32_t(rate))) {
        resetControls();
        for (uint32_t p = layout.controlFirst; p < layout.portCount; ++p) {
            descriptor->connect_port(instance, p, &controls_[p]);
        }
    }

    ~Session() {
        if (active_ && descriptor_->deactivate != nullptr) descriptor_->deactivate(instance_);
        descriptor_->cleanup(instance_);
    }

    void step() {
        switch (in_.choice(8)) {
            case 0:
            case 1:
            case 2:
                run(in_.frames(8192), true);
                break;
            case 3:
            case 4: {
                const uint32_t port =
                    layout_.controlFirst + in_.choice(layout_.portCount - layout_.controlFirst);
                controls_[port] = in_.flag() ? float(in_.choice(4)) : in_.anyFloat();
                break;
            }
            case 5:
                toggleActivation();
                break;
            case 6: {
                // A control port left unconnected (hosts may, for ports they do not know).
                const uint32_t port =
                    layout_.controlFirst + in_.choice(layout_.portCount - layout_.controlFirst);
                const bool connect = in_.flag();
                descriptor_->connect_port(instance_, port, connect ? &controls_[port] : nullptr);
                if (connect)
                    disconnected_ &= ~(1ull << port);
                else
                    disconnected_ |= 1ull << port;
                break;
            }
            default:
                if (host_.hasWorker()) {
                    host_.refuseSchedules(in_.choice(3));
                    host_.refuseResponds(in_.choice(3));
                }
                break;
        }
    }

    // Every control back at its default and connected, bypass off, then silence: after the
    // settings' ramps and two seconds, the output is below -96 dBFS.
    void checkRecovery() {
        resetControls();
        for (uint32_t p = layout_.controlFirst; p < layout_.portCount; ++p) {
            descriptor_->connect_port(instance_, p, &controls_[p]);
        }
        disconnected_ = 0;
        host_.refuseSchedules(0);
        host_.refuseResponds(0);
        if (!active_) toggleActivation();
        const uint32_t rate = uint32_t(rate_);
        const uint64_t total = 2ull * rate + rate / 10 + 96000;
        bool silent = false;
        for (uint64_t done = 0; done < total; done += 4096) {
            host_.settle();
            silent = run(4096, false);
            if (silent && done >= uint64_t(rate) / 10 + 8192) break;
        }
        VE_FUZZ_CHECK(silent);
    }

  private:
    void resetControls() {
        for (uint32_t p = layout_.controlFirst; p < layout_.portCount; ++p) controls_[p] = 0.0f;
        controls_[layout_.enabled] = 1.0f;
        // The ports of library parameters start at the library's defaults.
        for (const ve::lv2::ParameterPort& port : layout_.parameterPorts) {
            controls_[port.port] = ve_param_get_info(port.param)->default_value;
        }
    }

    void toggleActivation() {
        if (active_) {
            if (descriptor_->deactivate != nullptr) descriptor_->deactivate(instance_);
        } else if (descriptor_->activate != nullptr) {
            descriptor_->activate(instance_);
        }
        active_ = !active_;
    }

    // One run() on freshly allocated, exactly sized buffers (so that the address sanitizer sees
    // any access beyond `frames`), in place or not, with the fuzz input's material or silence.
    // Returns whether the output was below -96 dBFS.
    bool run(uint32_t frames, bool material) {
        if (!active_) return false;
        const std::size_t size = std::max<std::size_t>(frames, 1);
        std::vector<std::vector<float>> inputs(layout_.audioIn.size(), std::vector<float>(size));
        std::vector<std::vector<float>> outputs(layout_.audioOut.size(), std::vector<float>(size));
        if (material) {
            std::vector<int16_t> base(size);
            const float scale = in_.flag() ? 1.0f / 32768 : (in_.flag() ? 8.0f / 32768 : 1e20f);
            for (auto& channel : inputs) {
                ve::fuzz::fillSignal16(in_, base.data(), size);
                for (std::size_t i = 0; i < size; ++i) channel[i] = float(base[i]) * scale;
                if (in_.choice(4) == 0) channel[in_.integral<uint16_t>() % size] = in_.anyFloat();
            }
        }
        const bool inPlace = material && in_.flag();
        const std::vector<std::vector<float>> original = inputs;
        for (std::size_t c = 0; c < inputs.size(); ++c) {
            descriptor_->connect_port(instance_, layout_.audioIn[c], inputs[c].data());
        }
        for (std::size_t c = 0; c < outputs.size(); ++c) {
            float* buffer = inPlace && c < inputs.size() ? inputs[c].data() : outputs[c].data();
            descriptor_->connect_port(instance_, layout_.audioOut[c], buffer);
        }

        const long heapCallsBefore = audioThreadHeapCalls;
        host_.cycle(descriptor_, frames);
        VE_FUZZ_CHECK(audioThreadHeapCalls == heapCallsBefore);

        bool silent = true;
        for (std::size_t c = 0; c < outputs.size(); ++c) {
            const std::vector<float>& out = inPlace && c < inputs.size() ? inputs[c] : outputs[c];
            // The engines take non-finite input as silence, but bypass passes the input on as it
            // is (also in a crossfade's dry part), so only there may the output repeat it.
            const std::vector<float>& dry = original[std::min(c, original.size() - 1)];
            for (uint32_t i = 0; i < frames; ++i) {
                VE_FUZZ_CHECK(std::isfinite(out[i]) || !std::isfinite(dry[i]));
                silent = silent && std::fabs(out[i]) <= 1.0f / 65536;
            }
        }
        checkReadings();
        // The buffers go away: the next run connects new ones.
        for (uint32_t port : layout_.audioIn) descriptor_->connect_port(instance_, port, nullptr);
        for (uint32_t port : layout_.audioOut) descriptor_->connect_port(instance_, port, nullptr);
        return silent;
    }

    void checkReadings() const {
        if ((disconnected_ & (1ull << layout_.latency)) == 0) {
            const float latency = controls_[layout_.latency];
            VE_FUZZ_CHECK(std::find(latencies_.begin(), latencies_.end(), uint32_t(latency)) !=
                              latencies_.end() &&
                          latency == std::floor(latency));
        }
        for (uint32_t port : layout_.correlations) {
            if ((disconnected_ & (1ull << port)) != 0) continue;
            VE_FUZZ_CHECK(controls_[port] >= -1.0f && controls_[port] <= 1.0f);
        }
        for (uint32_t port : layout_.widths) {
            if ((disconnected_ & (1ull << port)) != 0) continue;
            VE_FUZZ_CHECK(controls_[port] >= ve::meter::StereoMeter::kWidthMinimumDb &&
                          controls_[port] <= ve::meter::StereoMeter::kWidthMaximumDb);
        }
    }

    FuzzInput& in_;
    const Layout& layout_;
    const LV2_Descriptor* descriptor_;
    double rate_;
    Host& host_;
    LV2_Handle instance_;
    std::vector<float> controls_;
    std::vector<uint32_t> latencies_;
    bool active_ = false;
    uint64_t disconnected_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    VE_FUZZ_CHECK(hooksInstalled != 0);
    FuzzInput in(data, size);
    static const Layout layouts[] = {expanderLayout(), monoToStereoLayout()};
    const Layout& layout = layouts[in.choice(2)];
    const LV2_Descriptor* descriptor = descriptorFor(layout.uri);
    VE_FUZZ_CHECK(descriptor != nullptr);
    const double rate = in.choice(4) != 0 ? kRates[in.choice(sizeof(kRates) / sizeof(kRates[0]))]
                                          : double(in.integral<int32_t>()) / (1 + in.choice(4));

    Host host(in.flag() ? Host::Worker::kNone : Host::Worker::kDeferred);
    LV2_Handle instance =
        descriptor->instantiate(descriptor, rate, "/nonexistent/ve.lv2/", host.features());
    VE_FUZZ_CHECK((instance != nullptr) == isWholeSupportedRate(rate));
    if (instance == nullptr) return 0;
    host.bind(descriptor, instance);

    Session session(in, layout, descriptor, rate, host, instance);
    for (int call = 0; call < 48 && !in.empty(); ++call) session.step();
    session.checkRecovery();
    return 0;
}
