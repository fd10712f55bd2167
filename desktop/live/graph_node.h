#pragma once
// `ve live` in the PipeWire graph, in the two-stream shape of PipeWire's own filter modules: a
// capture stream that is a virtual sink (media.class Audio/Sink, "Stereo enhancer") and a
// passive playback stream into the real output, in one node.link.group so that the session
// manager never links the node into itself. The playback stream is triggered from the capture
// stream's process callback, so both run in the same graph cycle and nothing waits an extra
// quantum; the only delay added is the engine's own, announced as process latency and added to
// the latency passed between the two streams, so that players keep pictures and sound in step.
//
// The node also watches the "default" metadata: with --default it takes the default sink's place
// (as `wpctl set-default` does, so that playing streams move to it at once) and gives it back
// when it ends, and it follows the output device as it comes and goes.
//
// Everything here runs on the main loop's thread, except the process callbacks.

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/latency-utils.h>

#include <map>
#include <string>

#include "live_processor.h"

namespace ve::live {

struct NodeOptions {
    std::string nodeName = "ve-live";
    std::string description = "Stereo enhancer";
    bool makeDefault = false;
    std::string target;           // --target: the output device's node.name
    std::string previousDefault;  // as stored by an earlier run
};

class GraphNode {
  public:
    class Listener {
      public:
        virtual ~Listener() = default;
        // The connection to PipeWire broke (PipeWire ended or restarted).
        virtual void graphLost() = 0;
        // The default sink before ours took its place, to be kept for later runs.
        virtual void previousDefaultChanged(const std::string& name) = 0;
        // The graph's rate changed; a new engine is on its way to the audio thread.
        virtual void rateChanged(uint32_t rate) = 0;
        // The device the node plays into is another one now ("" while it plays into none).
        virtual void outputChanged(const std::string& device) = 0;
    };

    GraphNode(pw_loop* loop, LiveProcessor& processor, NodeOptions options, Listener& listener);
    ~GraphNode();
    GraphNode(const GraphNode&) = delete;
    GraphNode& operator=(const GraphNode&) = delete;

    // Connects to PipeWire and offers the sink; false with a message when PipeWire cannot be
    // reached.
    bool connect(std::string* error);
    // Gives the default sink back if this node took it and still has it; waits (at most about a
    // second) until PipeWire has taken the change.
    void giveBackDefault();

    bool connected() const { return core_ != nullptr && !lost_; }
    // Builds the engines again with the settings as they are now (auto_mono decides which) and
    // hands them to the audio thread, fading over from the old ones.
    void rebuildEngine();
    // node.name of the device the playback stream is linked to, "" when none.
    std::string outputDevice() const;

  private:
    struct NodeFacts {
        std::string name;
        std::string mediaClass;
    };
    struct LinkFacts {
        uint32_t outputNode = 0;
        uint32_t inputNode = 0;
    };

    bool createStreams(std::string* error);
    void takeDefault();
    void routeOutput();
    bool isSink(const std::string& name) const;
    void checkOutput();
    void onSynced();
    void updateLatency(spa_direction direction);
    void formatChanged(const spa_pod* param);
    void latencyChanged(const spa_pod* param);
    void metadataProperty(uint32_t subject, const char* key, const char* value);

    // PipeWire callbacks.
    static void onCoreDone(void* data, uint32_t id, int seq);
    static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message);
    static void onGlobal(void* data, uint32_t id, uint32_t permissions, const char* type,
                         uint32_t version, const spa_dict* props);
    static void onGlobalRemove(void* data, uint32_t id);
    static int onMetadataProperty(void* data, uint32_t subject, const char* key, const char* type,
                                  const char* value);
    static void onCaptureProcess(void* data);
    static void onPlaybackProcess(void* data);
    static void onCaptureParamChanged(void* data, uint32_t id, const spa_pod* param);
    static void onPlaybackParamChanged(void* data, uint32_t id, const spa_pod* param);
    static void onCollectTimer(void* data, uint64_t expirations);

    pw_loop* loop_;
    LiveProcessor& processor_;
    NodeOptions options_;
    Listener& listener_;

    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_metadata* metadata_ = nullptr;
    pw_stream* capture_ = nullptr;
    pw_stream* playback_ = nullptr;
    spa_hook coreListener_{}, registryListener_{}, metadataListener_{};
    spa_hook captureListener_{}, playbackListener_{};
    spa_source* collectTimer_ = nullptr;
    bool lost_ = false;
    int syncSeq_ = -1;
    bool synced_ = false;
    bool metadataAsked_ = false;
    int giveBackSeq_ = -1;
    bool givenBack_ = false;

    std::map<uint32_t, NodeFacts> nodes_;
    std::map<uint32_t, LinkFacts> links_;
    std::string configuredDefault_;  // default.configured.audio.sink's name, "" when unset
    std::string effectiveDefault_;   // default.audio.sink's name
    bool tookDefault_ = false;
    std::string routedTo_;  // the playback stream's target.object as last set
    uint32_t routedNode_ = SPA_ID_INVALID;
    std::string lastOutput_;

    spa_latency_info latency_[2];
    uint32_t graphRate_ = 0;
    uint32_t engineLatency_ = 0;
};

}  // namespace ve::live
