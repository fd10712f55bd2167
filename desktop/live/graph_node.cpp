/*
 * Puts a virtual stereo sink and a passive playback stream into the PipeWire graph, both in one
 * link group. When the capture stream has data it triggers the playback stream, and the playback
 * callback runs the newest capture buffer through the processor. Registry events keep maps of
 * nodes and links and bind the "default" metadata. From these the node makes itself the default
 * sink, points its output at the sink it displaced, and gives that sink back before exit. connect
 * must come first. A core sync round trip, or two once metadata is bound, marks the graph state as
 * known before takeDefault runs. Format changes rebuild the engine at the graph rate and republish
 * latencies, and a timer lets the processor collect engines it no longer uses.
 */
#include "graph_node.h"

#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace ve::live {
namespace {

// Only the configured key is ever written here; the other is only read, into effectiveDefault_.
constexpr const char* kConfiguredSinkKey = "default.configured.audio.sink";
constexpr const char* kDefaultSinkKey = "default.audio.sink";

// This is a base table with only the version set; connect copies it and fills in the callbacks.
const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    return events;
}();

// Returns the "name" string of a JSON object: {"name":"x"} gives "x". A null value, unparsable
// text (parsing does not throw here) or a missing or non-string name gives "".
std::string nameInJson(const char* value) {
    if (value == nullptr) return "";
    auto json = nlohmann::json::parse(value, nullptr, false);
    if (json.is_object() && json.contains("name") && json["name"].is_string())
        return json["name"].get<std::string>();
    return "";
}

std::string nameAsJson(const std::string& name) {
    // "x" becomes {"name":"x"}, the form nameInJson reads back.
    return nlohmann::json{{"name", name}}.dump();
}

// Accepts null props, which some globals arrive with.
const char* lookup(const spa_dict* props, const char* key) {
    return props == nullptr ? nullptr : spa_dict_lookup(props, key);
}

// Planar float stereo at whatever rate the graph runs.
const spa_pod* stereoFormat(spa_pod_builder* builder) {
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32P;
    info.channels = 2;
    // These channel positions match the "FL,FR" audio.position given to both streams.
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    return spa_format_audio_raw_build(builder, SPA_PARAM_EnumFormat, &info);
}

}  // namespace

GraphNode::GraphNode(pw_loop* loop, LiveProcessor& processor, NodeOptions options,
                     Listener& listener)
    : loop_(loop), processor_(processor), options_(std::move(options)), listener_(listener) {
    // Each direction starts from a default latency, so updateLatency has a value before any
    // latency parameter arrives.
    latency_[SPA_DIRECTION_INPUT] = SPA_LATENCY_INFO(SPA_DIRECTION_INPUT);
    latency_[SPA_DIRECTION_OUTPUT] = SPA_LATENCY_INFO(SPA_DIRECTION_OUTPUT);
}

GraphNode::~GraphNode() {
    // The collect timer goes first, because its callback uses the processor and this loop.
    if (collectTimer_ != nullptr) pw_loop_destroy_source(loop_, collectTimer_);
    // Both streams are deactivated before either is destroyed.
    if (capture_ != nullptr) pw_stream_set_active(capture_, false);
    if (playback_ != nullptr) pw_stream_set_active(playback_, false);
    if (capture_ != nullptr) pw_stream_destroy(capture_);
    if (playback_ != nullptr) pw_stream_destroy(playback_);
    if (metadata_ != nullptr) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata_));
    if (registry_ != nullptr) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    if (core_ != nullptr) pw_core_disconnect(core_);
    // The audio thread belongs to the context: once it is gone, so are the engines' users.
    if (context_ != nullptr) pw_context_destroy(context_);
    processor_.clear();
}

bool GraphNode::connect(std::string* error) {
    // Every failure returns with the objects made so far still set; the destructor null-checks
    // each member, so it cleans up after a partial connect.
    context_ = pw_context_new(loop_, nullptr, 0);
    if (context_ == nullptr) {
        *error = std::string("cannot set up PipeWire: ") + std::strerror(errno);
        return false;
    }
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_ == nullptr) {
        *error = std::string("cannot reach PipeWire (") + std::strerror(errno) +
                 "); is it running for this user? (systemctl --user status pipewire)";
        return false;
    }
    // PipeWire keeps a pointer to the events table, so it must outlive the listener. A
    // function-local static is built once and shared by every GraphNode.
    static const pw_core_events coreEvents = [] {
        pw_core_events events = kCoreEvents;
        events.done = &GraphNode::onCoreDone;
        events.error = &GraphNode::onCoreError;
        return events;
    }();
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);

    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = &GraphNode::onGlobal;
        events.global_remove = &GraphNode::onGlobalRemove;
        return events;
    }();
    // Existing globals arrive afterwards through onGlobal; the sync at the end reports done only
    // after they have been delivered.
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);

    if (!createStreams(error)) return false;
    // The timer is created unarmed; rebuildEngine arms it.
    collectTimer_ = pw_loop_add_timer(loop_, &GraphNode::onCollectTimer, this);
    // onCoreDone compares each done against syncSeq_ to know when the initial state is in.
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    return true;
}

bool GraphNode::createStreams(std::string* error) {
    // The process id makes the group unique per process: node name "ve" in process 1234 gives
    // "ve-1234". Both streams share it as node group and link group.
    const std::string group = options_.nodeName + "-" + std::to_string(getpid());
    // The capture stream is the Audio/Sink that applications play into. Resampling is disabled, so
    // it runs at the graph rate that formatChanged reads.
    pw_properties* captureProps = pw_properties_new(
        PW_KEY_MEDIA_CLASS, "Audio/Sink", PW_KEY_NODE_NAME, options_.nodeName.c_str(),
        PW_KEY_NODE_DESCRIPTION, options_.description.c_str(), PW_KEY_MEDIA_NAME,
        options_.description.c_str(), PW_KEY_NODE_GROUP, group.c_str(), PW_KEY_NODE_LINK_GROUP,
        group.c_str(), PW_KEY_NODE_VIRTUAL, "true", "resample.disable", "true",
        PW_KEY_AUDIO_CHANNELS, "2", SPA_KEY_AUDIO_POSITION, "FL,FR", nullptr);
    const std::string outputName = options_.nodeName + ".output";
    const std::string outputDescription = options_.description + " output";
    pw_properties* playbackProps = pw_properties_new(
        PW_KEY_NODE_NAME, outputName.c_str(), PW_KEY_NODE_DESCRIPTION, outputDescription.c_str(),
        PW_KEY_MEDIA_NAME, outputDescription.c_str(), PW_KEY_NODE_GROUP, group.c_str(),
        PW_KEY_NODE_LINK_GROUP, group.c_str(), PW_KEY_NODE_PASSIVE, "true", "resample.disable",
        "true", PW_KEY_AUDIO_CHANNELS, "2", SPA_KEY_AUDIO_POSITION, "FL,FR", nullptr);
    // The target can only be given here; routeOutput does nothing when one is set.
    if (!options_.target.empty())
        pw_properties_set(playbackProps, PW_KEY_TARGET_OBJECT, options_.target.c_str());

    capture_ = pw_stream_new(core_, options_.description.c_str(), captureProps);
    playback_ = pw_stream_new(core_, outputDescription.c_str(), playbackProps);
    // Either stream may be null here; any stream that was created is destroyed later by the
    // destructor.
    if (capture_ == nullptr || playback_ == nullptr) {
        *error = std::string("cannot create the node's streams: ") + std::strerror(errno);
        return false;
    }
    static const pw_stream_events captureEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.process = &GraphNode::onCaptureProcess;
        events.param_changed = &GraphNode::onCaptureParamChanged;
        return events;
    }();
    static const pw_stream_events playbackEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.process = &GraphNode::onPlaybackProcess;
        events.param_changed = &GraphNode::onPlaybackParamChanged;
        return events;
    }();
    pw_stream_add_listener(capture_, &captureListener_, &captureEvents, this);
    pw_stream_add_listener(playback_, &playbackListener_, &playbackEvents, this);

    // The playback stream first, so that it is active before the capture stream triggers it.
    uint8_t buffer[1024];
    // The builder writes into buffer, and params points into it. It is rebuilt before the capture
    // connect, so each connect gets a format built for it alone.
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1] = {stereoFormat(&builder)};
    // With TRIGGER, the playback stream runs only when onCaptureProcess calls
    // pw_stream_trigger_process. RT_PROCESS makes both process callbacks run on the audio thread.
    int result =
        pw_stream_connect(playback_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                          PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_TRIGGER),
                          params, 1);
    if (result >= 0) {
        builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        params[0] = stereoFormat(&builder);
        result = pw_stream_connect(
            capture_, PW_DIRECTION_INPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                            PW_STREAM_FLAG_RT_PROCESS),
            params, 1);
    }
    if (result < 0) {
        *error = std::string("cannot connect the node's streams: ") + std::strerror(-result);
        return false;
    }
    return true;
}

// ---- The default sink ---------------------------------------------------------------------

void GraphNode::onSynced() {
    synced_ = true;
    if (options_.makeDefault) takeDefault();
}

void GraphNode::takeDefault() {
    // With no metadata bound yet, nothing is done. If metadata appears later, onGlobal re-syncs,
    // and onSynced calls this again.
    if (metadata_ == nullptr) return;
    // Our own name as "the previous default" would make a stop keep us there: that is what a
    // run after a crash finds, and then the earlier run's record holds the real one.
    // With nothing configured, the sink in use is the one to give back, named: the session
    // manager remembers every sink that was once the default, ours too, and would otherwise
    // pick ours again whenever it reappears.
    std::string previous = options_.previousDefault;
    // Worked cases: a configured "speakers" gives previous "speakers". A configured value equal to
    // our own name keeps options_.previousDefault. Nothing configured with an effective "phones"
    // gives "phones".
    if (!configuredDefault_.empty() && configuredDefault_ != options_.nodeName)
        previous = configuredDefault_;
    else if (configuredDefault_.empty() && !effectiveDefault_.empty() &&
             effectiveDefault_ != options_.nodeName)
        previous = effectiveDefault_;
    // The listener is told only when the remembered sink changes, or when ours is not yet the
    // configured default.
    if (previous != options_.previousDefault || configuredDefault_ != options_.nodeName) {
        options_.previousDefault = previous;
        listener_.previousDefaultChanged(previous);
    }
    // Writes {"name":<our node>} as the configured sink. The echo through metadataProperty later
    // sets configuredDefault_.
    pw_metadata_set_property(metadata_, PW_ID_CORE, kConfiguredSinkKey, "Spa:String:JSON",
                             nameAsJson(options_.nodeName).c_str());
    tookDefault_ = true;
    // Routing comes after tookDefault_ is set, so the playback stream is pointed at the sink just
    // remembered.
    routeOutput();
}

void GraphNode::routeOutput() {
    // --target is fixed at the stream's creation. Otherwise, while this node is the default,
    // the session manager cannot pick the output by "the default" (that is us) and would take
    // the sink with the highest priority: name the one the user had instead. When that device
    // goes, the session manager falls back to another by itself, and comes back to it when it
    // returns.
    if (!options_.target.empty() || metadata_ == nullptr || playback_ == nullptr) return;
    // Our playback node has no id until PipeWire creates it; onGlobal retries when a node appears.
    const uint32_t self = pw_stream_get_node_id(playback_);
    if (self == SPA_ID_INVALID) return;
    const std::string wanted = tookDefault_ ? options_.previousDefault : std::string();
    // When the target and the node are unchanged, nothing is rewritten, so the many node globals
    // do not each cause a metadata write.
    if (wanted == routedTo_ && self == routedNode_) return;
    // A null type and value remove target.object for our node, leaving the choice to the session
    // manager.
    pw_metadata_set_property(metadata_, self, "target.object",
                             wanted.empty() ? nullptr : "Spa:String",
                             wanted.empty() ? nullptr : wanted.c_str());
    routedTo_ = wanted;
    routedNode_ = self;
}

void GraphNode::giveBackDefault() {
    // The default is given back only if we set it and it still names us; a sink the user has since
    // chosen is left alone.
    if (!tookDefault_ || metadata_ == nullptr || !connected() ||
        configuredDefault_ != options_.nodeName)
        return;
    // With no remembered sink the key is removed, and the session manager picks a default itself.
    if (options_.previousDefault.empty())
        pw_metadata_set_property(metadata_, PW_ID_CORE, kConfiguredSinkKey, nullptr, nullptr);
    else
        pw_metadata_set_property(metadata_, PW_ID_CORE, kConfiguredSinkKey, "Spa:String:JSON",
                                 nameAsJson(options_.previousDefault).c_str());
    tookDefault_ = false;
    routeOutput();
    // The main loop has ended by now: turn it by hand until PipeWire confirms.
    giveBackSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    givenBack_ = false;
    pw_loop_enter(loop_);
    // At most 100 turns of 10 ms, about one second. The loop stops early when the done for
    // giveBackSeq_ arrives or the connection is lost.
    for (int i = 0; i < 100 && !givenBack_ && !lost_; ++i) pw_loop_iterate(loop_, 10);
    pw_loop_leave(loop_);
}

void GraphNode::metadataProperty(uint32_t subject, const char* key, const char* value) {
    // Only global keys are followed; per-node properties such as target.object are ignored.
    if (subject != PW_ID_CORE) return;
    // A null key means the metadata was cleared as a whole.
    if (key == nullptr) {
        configuredDefault_.clear();
        effectiveDefault_.clear();
    } else if (std::strcmp(key, kConfiguredSinkKey) == 0) {
        configuredDefault_ = nameInJson(value);
        // The user chose another output (in the desktop's sound settings, or wpctl) while ours
        // was the default: play into that one, and stay in front of it.
        if (tookDefault_ && synced_ && !configuredDefault_.empty() &&
            configuredDefault_ != options_.nodeName && isSink(configuredDefault_)) {
            pw_log_info("ve live: the output is now %s", configuredDefault_.c_str());
            takeDefault();
        }
    } else if (std::strcmp(key, kDefaultSinkKey) == 0) {
        effectiveDefault_ = nameInJson(value);
    }
}

void GraphNode::checkOutput() {
    // Links come and go one at a time while the session manager moves the output: "" in between
    // is no device change, only the moment between two devices.
    const std::string now = outputDevice();
    if (now.empty() || now == lastOutput_) return;
    lastOutput_ = now;
    listener_.outputChanged(now);
}

bool GraphNode::isSink(const std::string& name) const {
    // This is a linear scan over every known node.
    for (const auto& [id, node] : nodes_)
        if (node.name == name && node.mediaClass == "Audio/Sink") return true;
    return false;
}

std::string GraphNode::outputDevice() const {
    if (playback_ == nullptr) return "";
    const uint32_t self = pw_stream_get_node_id(playback_);
    // Takes the first link leaving our playback node whose input node is known and returns that
    // node's name; other links are skipped.
    for (const auto& [id, link] : links_) {
        if (link.outputNode != self) continue;
        auto node = nodes_.find(link.inputNode);
        if (node != nodes_.end()) return node->second.name;
    }
    return "";
}

// ---- Format and latency -------------------------------------------------------------------

void GraphNode::formatChanged(const spa_pod* param) {
    spa_audio_info_raw info{};
    // An unparsable format, or a rate of 0, leaves everything as it is.
    if (param == nullptr || spa_format_audio_raw_parse(param, &info) < 0 || info.rate == 0) return;
    // A renegotiation at an unchanged rate, say 48000 after 48000, keeps the running engine.
    if (info.rate == graphRate_) return;
    graphRate_ = info.rate;
    rebuildEngine();
    listener_.rateChanged(info.rate);
}

void GraphNode::rebuildEngine() {
    if (graphRate_ == 0) return;
    std::string why;
    // The engine is built on the main loop at the graph rate. offer hands it to the processor, and
    // any engine it replaces is gathered later through collect.
    auto engine = LiveEngine::create(graphRate_, processor_.mailbox(), &why);
    if (engine == nullptr) {
        // Sound still passes, unprocessed, rather than stopping.
        pw_log_warn("ve live: %s; passing the sound through", why.c_str());
        engineLatency_ = 0;
    } else {
        engineLatency_ = engine->latency();
    }
    // A null engine is offered too, so the processor passes sound through unchanged.
    processor_.offer(std::move(engine));
    // First fires after 20 ms and then every 20 ms, until onCollectTimer disarms it.
    timespec soon{0, 20 * 1000 * 1000};
    pw_loop_update_timer(loop_, collectTimer_, &soon, &soon, false);
    updateLatency(SPA_DIRECTION_INPUT);
    updateLatency(SPA_DIRECTION_OUTPUT);
}

void GraphNode::updateLatency(spa_direction direction) {
    pw_stream* stream = direction == SPA_DIRECTION_OUTPUT ? playback_ : capture_;
    if (stream == nullptr) return;
    spa_process_latency_info process{};
    // The engine's latency in frames becomes the process latency. It is added onto the latency
    // seen in this direction, and both values are published on that stream.
    process.rate = engineLatency_;
    spa_latency_info latency = latency_[direction];
    spa_process_latency_info_add(&process, &latency);
    uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    params[0] = spa_latency_build(&builder, SPA_PARAM_Latency, &latency);
    params[1] = spa_process_latency_build(&builder, SPA_PARAM_ProcessLatency, &process);
    pw_stream_update_params(stream, params, 2);
}

// ---- Callbacks ----------------------------------------------------------------------------

void GraphNode::onCoreDone(void* data, uint32_t id, int seq) {
    auto* self = static_cast<GraphNode*>(data);
    if (id != PW_ID_CORE) return;
    // Checked before the synced_ test, because the give-back sync comes long after the initial
    // sync.
    if (seq == self->giveBackSeq_) self->givenBack_ = true;
    if (seq != self->syncSeq_ || self->synced_) return;
    // On the first done with metadata bound, one more sync is sent so the metadata's properties
    // arrive before onSynced. Without metadata, onSynced runs at once.
    if (!self->metadataAsked_ && self->metadata_ != nullptr) {
        // One more round trip, for the metadata's properties.
        self->metadataAsked_ = true;
        self->syncSeq_ = pw_core_sync(self->core_, PW_ID_CORE, 0);
        return;
    }
    self->onSynced();
}

void GraphNode::onCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<GraphNode*>(data);
    // EPIPE on the core means the connection is gone. It is reported to the listener once; other
    // errors are only logged.
    if (id == PW_ID_CORE && res == -EPIPE && !self->lost_) {
        self->lost_ = true;
        self->listener_.graphLost();
        return;
    }
    pw_log_info("ve live: PipeWire reports on object %u: %s", id,
                message != nullptr ? message : "");
}

void GraphNode::onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                         const spa_dict* props) {
    auto* self = static_cast<GraphNode*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* name = lookup(props, PW_KEY_NODE_NAME);
        const char* mediaClass = lookup(props, PW_KEY_MEDIA_CLASS);
        self->nodes_[id] = {name != nullptr ? name : "", mediaClass != nullptr ? mediaClass : ""};
        // Routing before sync would act on a partial picture.
        if (self->synced_) self->routeOutput();  // our playback node may have just appeared
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        const char* output = lookup(props, PW_KEY_LINK_OUTPUT_NODE);
        const char* input = lookup(props, PW_KEY_LINK_INPUT_NODE);
        if (output != nullptr && input != nullptr) {
            // Link endpoints arrive as decimal id strings.
            self->links_[id] = {uint32_t(std::strtoul(output, nullptr, 10)),
                                uint32_t(std::strtoul(input, nullptr, 10))};
            self->checkOutput();
        }
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && self->metadata_ == nullptr) {
        const char* name = lookup(props, PW_KEY_METADATA_NAME);
        if (name == nullptr || std::strcmp(name, "default") != 0) return;
        self->metadata_ = static_cast<pw_metadata*>(
            pw_registry_bind(self->registry_, id, type, PW_VERSION_METADATA, 0));
        if (self->metadata_ == nullptr) return;
        static const pw_metadata_events metadataEvents = [] {
            pw_metadata_events events{};
            events.version = PW_VERSION_METADATA_EVENTS;
            events.property = &GraphNode::onMetadataProperty;
            return events;
        }();
        pw_metadata_add_listener(self->metadata_, &self->metadataListener_, &metadataEvents, self);
        // A default metadata that appears late (the session manager started after us).
        if (self->synced_ && self->options_.makeDefault) {
            // synced_ is reset and metadataAsked_ is set, so the next done calls onSynced after a
            // single round trip with the new metadata's values.
            self->synced_ = false;
            self->metadataAsked_ = true;
            self->syncSeq_ = pw_core_sync(self->core_, PW_ID_CORE, 0);
        }
    }
}

void GraphNode::onGlobalRemove(void* data, uint32_t id) {
    auto* self = static_cast<GraphNode*>(data);
    self->nodes_.erase(id);
    // nodes_ is erased for any id, but the output is rechecked only when a link went away.
    if (self->links_.erase(id) != 0) self->checkOutput();
}

int GraphNode::onMetadataProperty(void* data, uint32_t subject, const char* key, const char*,
                                  const char* value) {
    static_cast<GraphNode*>(data)->metadataProperty(subject, key, value);
    return 0;
}

void GraphNode::onCaptureParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* self = static_cast<GraphNode*>(data);
    if (id == SPA_PARAM_Format) {
        self->formatChanged(param);
    } else if (id == SPA_PARAM_Latency) {
        self->latencyChanged(param);
    }
}

void GraphNode::onPlaybackParamChanged(void* data, uint32_t id, const spa_pod* param) {
    // Only latency is taken from the playback stream; the format that sets the engine's rate comes
    // from the capture stream.
    if (id == SPA_PARAM_Latency) static_cast<GraphNode*>(data)->latencyChanged(param);
}

void GraphNode::latencyChanged(const spa_pod* param) {
    spa_latency_info latency{};
    if (param == nullptr || spa_latency_parse(param, &latency) < 0) return;
    // The parsed direction indexes the two-entry latency_ table.
    latency_[latency.direction] = latency;
    updateLatency(latency.direction);
}

void GraphNode::onCollectTimer(void* data, uint64_t) {
    auto* self = static_cast<GraphNode*>(data);
    // collect returning false means nothing is left to gather, so the timer is disarmed until the
    // next rebuild.
    if (!self->processor_.collect())
        pw_loop_update_timer(self->loop_, self->collectTimer_, nullptr, nullptr, false);
}

// ---- The audio thread ---------------------------------------------------------------------

void GraphNode::onCaptureProcess(void* data) {
    auto* self = static_cast<GraphNode*>(data);
    // Each capture cycle triggers the playback stream. If that fails, every queued capture buffer
    // is handed straight back, so they keep circulating.
    if (pw_stream_trigger_process(self->playback_) < 0) {
        // The playback side cannot run (not linked yet): drop what arrived.
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->capture_))
            pw_stream_queue_buffer(self->capture_, buffer);
    }
}

void GraphNode::onPlaybackProcess(void* data) {
    auto* self = static_cast<GraphNode*>(data);
    pw_buffer* in = nullptr;
    // Only the newest capture buffer is kept and older ones are requeued at once, so a backlog
    // does not add latency.
    while (pw_buffer* next = pw_stream_dequeue_buffer(self->capture_)) {
        if (in != nullptr) pw_stream_queue_buffer(self->capture_, in);
        in = next;
    }
    pw_buffer* out = pw_stream_dequeue_buffer(self->playback_);
    if (out != nullptr && out->buffer->n_datas >= 2) {
        spa_data* outData = out->buffer->datas;
        // The frame count starts from the smaller output plane's capacity in floats: maxsize 4096
        // bytes gives 1024 frames.
        uint32_t frames = std::min(outData[0].maxsize, outData[1].maxsize) / sizeof(float);
        const float* source[2] = {nullptr, nullptr};
        if (in != nullptr && in->buffer->n_datas >= 2) {
            for (int ch = 0; ch < 2; ++ch) {
                spa_data& d = in->buffer->datas[ch];
                // Offset and size are clamped to the buffer. With maxsize 4096 and an offset of
                // 5000, the offset becomes 4096 and the size 0, so 0 frames are processed.
                const uint32_t offset = std::min(d.chunk->offset, d.maxsize);
                const uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
                source[ch] = SPA_PTROFF(d.data, offset, const float);
                frames = std::min<uint32_t>(frames, size / sizeof(float));
            }
        } else {
            // With no input, the stream's requested count is used when it is nonzero.
            frames =
                std::min<uint32_t>(frames, out->requested != 0 ? uint32_t(out->requested) : frames);
        }
        float* target[2] = {static_cast<float*>(outData[0].data),
                            static_cast<float*>(outData[1].data)};
        if (source[0] != nullptr && source[1] != nullptr && target[0] && target[1]) {
            self->processor_.process(source, target, frames);
        } else if (target[0] && target[1]) {
            // Without input, silence is written so the output never replays stale data.
            std::memset(target[0], 0, frames * sizeof(float));
            std::memset(target[1], 0, frames * sizeof(float));
        }
        for (int ch = 0; ch < 2; ++ch) {
            // Each plane is described as packed floats from offset 0.
            outData[ch].chunk->offset = 0;
            outData[ch].chunk->size = frames * sizeof(float);
            outData[ch].chunk->stride = sizeof(float);
        }
    }
    // Both buffers go back to their streams on every path.
    if (in != nullptr) pw_stream_queue_buffer(self->capture_, in);
    if (out != nullptr) pw_stream_queue_buffer(self->playback_, out);
}

}  // namespace ve::live
