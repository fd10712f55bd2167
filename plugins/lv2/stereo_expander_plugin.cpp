#include "plugins/lv2/stereo_expander_plugin.h"

#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "dsp/analysis/stereo_meter.h"
#include "plugins/lv2/block_regrouper.h"
#include "plugins/lv2/bypass_fade.h"
#include "plugins/lv2/control_values.h"
#include "plugins/lv2/engine_parking.h"
#include "plugins/lv2/expander_engine.h"
#include "plugins/lv2/host_features.h"
#include "plugins/lv2/library_facts.h"
#include "plugins/lv2/plugin_ports.h"
#include "ve.h"

namespace ve::lv2 {
namespace {

namespace port = expander_port;

// Host blocks of any length are cut into chunks that fit the plugin's own buffers.
constexpr uint32_t kChunkFrames = 1024;

constexpr ControlRange kEnabledRange{0.0f, 1.0f, 1.0f};
constexpr ControlRange kTableRange{0.0f, static_cast<float>(kTableCount - 1), VE_TABLE_POLES};
constexpr ControlRange kBackendRange{0.0f, static_cast<float>(kBackendCount - 1), VE_BACKEND_AUTO};

// The settings an engine changes while it runs, in the library's terms: each is a library
// parameter fed from one port.
constexpr const ParameterPort (&kParameterPorts)[std::size(kExpanderParameterPorts)] =
    kExpanderParameterPorts;
constexpr size_t kParameterCount = std::size(kParameterPorts);

// Messages between run() and the worker. The host copies them byte for byte, so they are plain
// data: an engine crosses as the index of the parking slot that holds it.
struct WorkMessage {
    enum Kind : uint32_t { kOpen = 1, kClose = 2, kOpened = 3, kOpenFailed = 4 };
    Kind kind;
    int32_t slot;
    int32_t result;  // kOpenFailed: the library's reason
    EngineChoice choice;
};

bool readMessage(uint32_t size, const void* data, WorkMessage* message) {
    if (data == nullptr || size != sizeof(WorkMessage)) return false;
    std::memcpy(message, data, sizeof(WorkMessage));
    return true;
}

ve_expander* asEngine(void* parked) {
    return static_cast<ve_expander*>(parked);
}

// Gains and input delays go to the engine as they arrive; the library ramps gains and crossfades
// delays over its smoothing time, so automation neither clicks nor needs memory.
//
// The shaping table and the back-end need another engine:
// - With the host's worker, the engine is created in the worker, where allocating is allowed, and
//   swapped in on the audio thread when it arrives; the retired engine goes back to the worker to
//   be destroyed. Until the swap, the old engine stays in use.
// - Without a worker nothing may be allocated once the plugin runs, so every table/back-end
//   combination gets an engine at instantiation.
// Either way the new engine starts from silence, with the current gains and delays in place.
class StereoExpanderPlugin {
  public:
    StereoExpanderPlugin(uint32_t sampleRate, const LV2_Feature* const* features);
    ~StereoExpanderPlugin();
    StereoExpanderPlugin(const StereoExpanderPlugin&) = delete;
    StereoExpanderPlugin& operator=(const StereoExpanderPlugin&) = delete;

    // Creates the engines. On failure the reason has been reported to the user.
    bool open(double hostRate);

    void connect(uint32_t index, void* data) {
        if (index < port::kCount) ports_[index] = data;
    }
    void activate();
    void run(uint32_t frames);
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           uint32_t size, const void* data);
    LV2_Worker_Status workResponse(uint32_t size, const void* data);

  private:
    const float* control(uint32_t index) const { return static_cast<const float*>(ports_[index]); }
    EngineChoice requestedChoice() const;
    float requestedValue(size_t parameter) const;

    void requestEngine(const EngineChoice& choice);
    void scheduleCloses();
    void switchPreparedEngine(const EngineChoice& choice);
    void attach(ve_expander* engine, const EngineChoice& choice);
    void applySettings();
    void processChunk(uint32_t offset, uint32_t frames);
    void runEngine(const float* const in[2], float* const out[2], uint32_t frames);
    uint32_t latency() const;
    void writeMeters();
    void reportOpenFailure(int result) const;

    const uint32_t rate_;
    const HostFeatures host_;
    const LV2_Worker_Schedule* const worker_;
    void* ports_[port::kCount] = {};
    ControlRange ranges_[kParameterCount];
    bool integer_[kParameterCount];

    ve_expander* engine_ = nullptr;  // the engine run() uses
    EngineChoice engineChoice_;
    float applied_[kParameterCount];  // the values the engine was last given

    // With a worker.
    EngineParking parking_;
    std::atomic<bool> openPending_{false};  // cleared by the worker if it cannot respond
    bool openFailed_ = false;               // failedChoice_ could not be created
    EngineChoice failedChoice_;
    uint32_t unscheduledCloses_ = 0;  // slots whose engine still goes to the worker to destroy

    // Without a worker: [table][backend]; null where the library cannot run the combination.
    ve_expander* prepared_[kTableCount][kBackendCount] = {};

    // The packed back-end's output depends on where calls end: it gets whole groups.
    BlockRegrouper packedGroups_;

    BypassFade fade_;
    // The first block after activation takes the bypass state without a fade.
    bool started_ = false;

    meter::StereoMeter inputMeter_;
    meter::StereoMeter outputMeter_;

    float dry_[2][kChunkFrames];
    float wet_[2][kChunkFrames];
};

StereoExpanderPlugin::StereoExpanderPlugin(uint32_t sampleRate, const LV2_Feature* const* features)
    : rate_(sampleRate), host_(features), worker_(host_.worker()) {
    for (size_t i = 0; i < kParameterCount; ++i) {
        ranges_[i] = parameterRange(kParameterPorts[i].param);
        const ve_param_info* info = ve_param_get_info(kParameterPorts[i].param);
        integer_[i] = info != nullptr && info->integer != 0;
        applied_[i] = ranges_[i].fallback;
    }
}

StereoExpanderPlugin::~StereoExpanderPlugin() {
    if (worker_ != nullptr) {
        ve_expander_destroy(engine_);
        parking_.closeAll([](void* engine) { ve_expander_destroy(asEngine(engine)); });
    } else {
        for (auto& row : prepared_) {
            for (ve_expander* engine : row) ve_expander_destroy(engine);
        }
    }
}

bool StereoExpanderPlugin::open(double hostRate) {
    if (rate_ == 0 || ve_rate_supported(rate_) == 0) {
        host_.error(
            "ve Stereo Expander: cannot run at %.10g Hz; the supported sample rates are %s.\n",
            hostRate, supportedRatesText().c_str());
        return false;
    }
    int result = VE_OK;
    if (worker_ != nullptr) {
        result = createExpander(rate_, EngineChoice{}, &engine_);
    } else {
        for (int32_t table = 0; table < kTableCount; ++table) {
            for (int32_t backend = 0; backend < kBackendCount; ++backend) {
                const int created =
                    createExpander(rate_, EngineChoice{table, backend}, &prepared_[table][backend]);
                // A back-end this processor cannot run is simply not offered; anything else is
                // a reason not to run at all.
                if (created != VE_OK && created != VE_ERROR_UNSUPPORTED_BACKEND) result = created;
            }
        }
        engine_ = prepared_[engineChoice_.table][engineChoice_.backend];
        if (result == VE_OK && engine_ == nullptr) result = VE_ERROR_UNSUPPORTED_BACKEND;
    }
    if (result != VE_OK) {
        host_.error("ve Stereo Expander: cannot create the engine: %s.\n", ve_strerror(result));
        return false;
    }
    fade_.setLength(bypassFadeFrames(rate_));
    inputMeter_.setup(rate_);
    outputMeter_.setup(rate_);
    return true;
}

EngineChoice StereoExpanderPlugin::requestedChoice() const {
    return EngineChoice{readIntegerControl(control(port::kShaping), kTableRange),
                        readIntegerControl(control(port::kBackend), kBackendRange)};
}

float StereoExpanderPlugin::requestedValue(size_t parameter) const {
    const float* value = control(kParameterPorts[parameter].port);
    return integer_[parameter] ? static_cast<float>(readIntegerControl(value, ranges_[parameter]))
                               : readControl(value, ranges_[parameter]);
}

void StereoExpanderPlugin::activate() {
    // activate() is not called on the audio thread, so with a worker the table and back-end the
    // host has already put in the ports get their engine here at once instead of a few blocks
    // late.
    const EngineChoice choice = requestedChoice();
    if (worker_ != nullptr && !openPending_.load(std::memory_order_acquire) &&
        choice != engineChoice_) {
        ve_expander* engine = nullptr;
        if (createExpander(rate_, choice, &engine) == VE_OK) {
            ve_expander_destroy(engine_);
            engine_ = engine;
            engineChoice_ = choice;
        }
    } else if (worker_ == nullptr) {
        switchPreparedEngine(choice);
    }
    // The first block starts at the settings in the ports, not with a ramp from the defaults.
    attach(engine_, engineChoice_);
    inputMeter_.reset();
    outputMeter_.reset();
    started_ = false;
}

void StereoExpanderPlugin::run(uint32_t frames) {
    const EngineChoice choice = requestedChoice();
    if (worker_ != nullptr) {
        scheduleCloses();
        requestEngine(choice);  // a host that runs the worker at once has swapped engines by now
    } else {
        switchPreparedEngine(choice);
    }

    const bool enabled = readControl(control(port::kEnabled), kEnabledRange) > 0.0f;
    if (!started_) {
        // Some hosts (ffmpeg) connect the control ports only after activation: the first block
        // starts at whatever they hold then, without ramps from the values seen before.
        attach(engine_, engineChoice_);
        fade_.jumpTo(enabled);
        started_ = true;
    } else {
        applySettings();
        fade_.setTarget(enabled);
    }

    if (auto* latency = static_cast<float*>(ports_[port::kLatency])) {
        *latency = static_cast<float>(this->latency());
    }
    if (ports_[port::kInLeft] != nullptr && ports_[port::kInRight] != nullptr &&
        ports_[port::kOutLeft] != nullptr && ports_[port::kOutRight] != nullptr) {
        for (uint32_t offset = 0; offset < frames;) {
            const uint32_t chunk = std::min(kChunkFrames, frames - offset);
            processChunk(offset, chunk);
            offset += chunk;
        }
    }
    writeMeters();
}

void StereoExpanderPlugin::writeMeters() {
    const std::pair<uint32_t, float> readings[] = {
        {port::kInputCorrelation, static_cast<float>(inputMeter_.correlation())},
        {port::kOutputCorrelation, static_cast<float>(outputMeter_.correlation())},
        {port::kInputWidth, static_cast<float>(inputMeter_.widthDb())},
        {port::kOutputWidth, static_cast<float>(outputMeter_.widthDb())},
    };
    for (const auto& [index, value] : readings) {
        if (auto* reading = static_cast<float*>(ports_[index])) *reading = value;
    }
}

uint32_t StereoExpanderPlugin::latency() const {
    const uint32_t grouping =
        engineChoice_.backend == VE_BACKEND_PACKED ? BlockRegrouper::kGroupFrames : 0;
    return ve_expander_latency(engine_) + grouping;
}

void StereoExpanderPlugin::runEngine(const float* const in[2], float* const out[2],
                                     uint32_t frames) {
    if (engineChoice_.backend != VE_BACKEND_PACKED) {
        ve_expander_process(engine_, in, out, frames);
        return;
    }
    packedGroups_.process(in, out, frames,
                          [this](const float* const* groupIn, float* const* groupOut, uint32_t n) {
                              ve_expander_process(engine_, groupIn, groupOut, n);
                          });
}

void StereoExpanderPlugin::applySettings() {
    for (size_t i = 0; i < kParameterCount; ++i) {
        const float value = requestedValue(i);
        if (value == applied_[i]) continue;
        ve_expander_set_param(engine_, kParameterPorts[i].param, value);
        applied_[i] = value;
    }
}

void StereoExpanderPlugin::attach(ve_expander* engine, const EngineChoice& choice) {
    engine_ = engine;
    engineChoice_ = choice;
    for (size_t i = 0; i < kParameterCount; ++i) {
        applied_[i] = requestedValue(i);
        ve_expander_set_param(engine_, kParameterPorts[i].param, applied_[i]);
    }
    // Silent signal state, and every ramp at its target: the engine starts as if it had always
    // had the settings in the ports.
    ve_expander_reset(engine_);
    packedGroups_.reset();
}

void StereoExpanderPlugin::requestEngine(const EngineChoice& choice) {
    if (choice == engineChoice_) {
        openFailed_ = false;
        return;
    }
    if (openPending_.load(std::memory_order_acquire)) return;  // one engine at a time
    if (openFailed_ && choice == failedChoice_) return;        // do not retry in every block
    const WorkMessage message{WorkMessage::kOpen, -1, VE_OK, choice};
    // Pending before scheduling: a host may run the worker and deliver its answer inside the call.
    openPending_.store(true, std::memory_order_release);
    if (worker_->schedule_work(worker_->handle, sizeof message, &message) != LV2_WORKER_SUCCESS) {
        openPending_.store(false, std::memory_order_release);  // queue full: next block tries again
    }
}

void StereoExpanderPlugin::scheduleCloses() {
    for (int32_t slot = 0; slot < EngineParking::kSlots; ++slot) {
        const uint32_t bit = 1u << slot;
        if ((unscheduledCloses_ & bit) == 0) continue;
        const WorkMessage message{WorkMessage::kClose, slot, VE_OK, EngineChoice{}};
        if (worker_->schedule_work(worker_->handle, sizeof message, &message) ==
            LV2_WORKER_SUCCESS) {
            unscheduledCloses_ &= ~bit;
        }
    }
}

void StereoExpanderPlugin::reportOpenFailure(int result) const {
    if (result == VE_ERROR_UNSUPPORTED_BACKEND) {
        host_.error(
            "ve Stereo Expander: the chosen back-end cannot run at this sample rate (the packed "
            "one runs at the tabulated rates only) or on this processor; the previous one "
            "stays.\n");
    } else {
        host_.error(
            "ve Stereo Expander: cannot create the engine (%s); the previous settings "
            "stay.\n",
            ve_strerror(result));
    }
}

LV2_Worker_Status StereoExpanderPlugin::work(LV2_Worker_Respond_Function respond,
                                             LV2_Worker_Respond_Handle handle, uint32_t size,
                                             const void* data) {
    WorkMessage message;
    if (!readMessage(size, data, &message)) return LV2_WORKER_ERR_UNKNOWN;
    switch (message.kind) {
        case WorkMessage::kOpen: {
            WorkMessage reply{WorkMessage::kOpenFailed, -1, VE_OK, message.choice};
            ve_expander* engine = nullptr;
            reply.result = createExpander(rate_, message.choice, &engine);
            if (reply.result == VE_OK) {
                reply.slot = parking_.park(engine);
                if (reply.slot >= 0) {
                    reply.kind = WorkMessage::kOpened;
                } else {
                    ve_expander_destroy(engine);
                    reply.result = VE_ERROR_OUT_OF_MEMORY;
                }
            }
            if (reply.kind == WorkMessage::kOpenFailed) reportOpenFailure(reply.result);
            if (respond(handle, sizeof reply, &reply) != LV2_WORKER_SUCCESS) {
                // The answer is lost: take the engine back and let run() ask again.
                if (reply.kind == WorkMessage::kOpened) {
                    ve_expander_destroy(asEngine(parking_.exchange(reply.slot, nullptr)));
                }
                openPending_.store(false, std::memory_order_release);
            }
            return LV2_WORKER_SUCCESS;
        }
        case WorkMessage::kClose:
            ve_expander_destroy(asEngine(parking_.exchange(message.slot, nullptr)));
            return LV2_WORKER_SUCCESS;
        default:
            return LV2_WORKER_ERR_UNKNOWN;
    }
}

LV2_Worker_Status StereoExpanderPlugin::workResponse(uint32_t size, const void* data) {
    WorkMessage message;
    if (!readMessage(size, data, &message)) return LV2_WORKER_ERR_UNKNOWN;
    if (message.kind == WorkMessage::kOpened) {
        // The retired engine takes the new one's place in the parking slot, then is destroyed by
        // the worker (the request goes out at the start of the next block).
        void* incoming = parking_.exchange(message.slot, engine_);
        if (incoming == nullptr) {
            parking_.exchange(message.slot, nullptr);  // nothing was there: keep our engine
        } else {
            attach(asEngine(incoming), message.choice);
            unscheduledCloses_ |= 1u << message.slot;
        }
    } else if (message.kind == WorkMessage::kOpenFailed) {
        openFailed_ = true;
        failedChoice_ = message.choice;
    } else {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    openPending_.store(false, std::memory_order_release);
    return LV2_WORKER_SUCCESS;
}

void StereoExpanderPlugin::switchPreparedEngine(const EngineChoice& choice) {
    if (choice == engineChoice_) return;
    ve_expander* engine = prepared_[choice.table][choice.backend];
    if (engine == nullptr) return;  // the processor cannot run it: the current engine stays
    attach(engine, choice);
}

void StereoExpanderPlugin::processChunk(uint32_t offset, uint32_t frames) {
    // The input is copied first: hosts may hand the same buffer for an input and an output.
    const float* in[2] = {static_cast<const float*>(ports_[port::kInLeft]) + offset,
                          static_cast<const float*>(ports_[port::kInRight]) + offset};
    float* out[2] = {static_cast<float*>(ports_[port::kOutLeft]) + offset,
                     static_cast<float*>(ports_[port::kOutRight]) + offset};
    for (int ch = 0; ch < 2; ++ch) std::copy_n(in[ch], frames, dry_[ch]);
    const float* dry[2] = {dry_[0], dry_[1]};
    inputMeter_.add(dry_[0], dry_[1], frames);

    if (fade_.bypassed()) {
        for (int ch = 0; ch < 2; ++ch) std::copy_n(dry_[ch], frames, out[ch]);
    } else if (fade_.processing()) {
        runEngine(dry, out, frames);
    } else {
        float* wet[2] = {wet_[0], wet_[1]};
        runEngine(dry, wet, frames);
        const float* wetIn[2] = {wet_[0], wet_[1]};
        fade_.mix(wetIn, dry, out, 2, frames);
        // A finished fade to bypass leaves the engine silent, so that enabling it again starts
        // from silence rather than from audio heard before the bypass.
        if (fade_.bypassed()) {
            ve_expander_reset(engine_);
            packedGroups_.reset();
        }
    }
    outputMeter_.add(out[0], out[1], frames);
}

StereoExpanderPlugin* self(LV2_Handle handle) {
    return static_cast<StereoExpanderPlugin*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
    auto* plugin = new (std::nothrow) StereoExpanderPlugin(wholeSampleRate(rate), features);
    if (plugin == nullptr) {
        HostFeatures(features).error("ve Stereo Expander: out of memory.\n");
        return nullptr;
    }
    if (!plugin->open(rate)) {
        delete plugin;
        return nullptr;
    }
    return plugin;
}

void connectPort(LV2_Handle handle, uint32_t index, void* data) {
    self(handle)->connect(index, data);
}
void activate(LV2_Handle handle) {
    self(handle)->activate();
}
void run(LV2_Handle handle, uint32_t frames) {
    self(handle)->run(frames);
}
void cleanup(LV2_Handle handle) {
    delete self(handle);
}

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
    return self(handle)->work(respond, respondHandle, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data) {
    return self(handle)->workResponse(size, data);
}

const void* extensionData(const char* uri) {
    static const LV2_Worker_Interface worker{work, workResponse, nullptr};
    return std::strcmp(uri, LV2_WORKER__interface) == 0 ? &worker : nullptr;
}

const LV2_Descriptor kDescriptor{
    kStereoExpanderUri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData};

}  // namespace

const LV2_Descriptor* stereoExpanderDescriptor() {
    return &kDescriptor;
}

}  // namespace ve::lv2
