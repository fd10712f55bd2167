// ve live as a desktop user meets it, in a private PipeWire graph with WirePlumber, a session
// bus and a null sink for the sound card: a player that names no target is heard through the
// enhancer as `ve expand` renders the same file; switched off, the card gets the player's own
// samples; settings persist; a stop gives the default back; a PipeWire restart is survived; and
// after a SIGKILL the card still hears the player.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/desktop/live/private_graph.h"
#include "tests/dsp/libve/music_signals.h"
#include "ve.h"

namespace ve::live::testing {
namespace {

namespace fs = std::filesystem;
const std::string kVe = VE_PROGRAM;

struct Audio {
    uint32_t rate = 0;
    std::vector<float> samples;  // interleaved stereo
    size_t frames() const { return samples.size() / 2; }
};

Audio readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    Audio audio;
    if (file == nullptr || info.channels != 2) {
        if (file) sf_close(file);
        return audio;
    }
    audio.rate = uint32_t(info.samplerate);
    audio.samples.resize(size_t(info.frames) * 2);
    audio.samples.resize(size_t(sf_readf_float(file, audio.samples.data(), info.frames)) * 2);
    sf_close(file);
    return audio;
}

// Mastered music, peaking just below full scale, as a 16-bit file; returns it as float.
Audio writeMusic(const std::string& path, uint32_t rate, double seconds, uint32_t seed) {
    // The right channel from another draw, 7 ms later, as spaced microphones give it: a real
    // stereo mix, never near dual mono (which ve live would rightly widen with the
    // mono-to-stereo engine instead; the material's partials share their frequencies, so two
    // draws alone can stay almost in phase for seconds).
    const size_t frames = size_t(seconds * rate), shift = rate / 143;
    auto music = ve::testing::musicLike(frames, rate, 0.98, seed);
    const auto other = ve::testing::musicLike(frames + shift, rate, 0.98, seed + 7919);
    std::copy(other.right.begin(), other.right.begin() + frames, music.right.begin());
    std::rotate(music.right.begin(), music.right.begin() + (frames - shift), music.right.end());
    std::vector<short> pcm(music.left.size() * 2);
    Audio audio{rate, std::vector<float>(pcm.size())};
    for (size_t t = 0; t < music.left.size(); ++t) {
        pcm[2 * t] = short(std::lround(music.left[t] * 32767.0f));
        pcm[2 * t + 1] = short(std::lround(music.right[t] * 32767.0f));
        audio.samples[2 * t] = float(pcm[2 * t]) / 32768.0f;
        audio.samples[2 * t + 1] = float(pcm[2 * t + 1]) / 32768.0f;
    }
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_short(file, pcm.data(), sf_count_t(music.left.size()));
    sf_close(file);
    return audio;
}

// The residual of the recording against the reference, in dB below the reference, where the
// reference fits best (the recording starts with silence before the player).
struct Match {
    size_t offset = 0;
    double residualDb = 0.0;
};

Match bestMatch(const Audio& recorded, const Audio& reference, size_t compareFrames) {
    Match match;
    double best = INFINITY;
    const size_t probe = std::min<size_t>(4096, compareFrames);
    for (size_t offset = 0; offset + compareFrames <= recorded.frames(); ++offset) {
        double difference = 0.0;
        for (size_t i = 0; i < 2 * probe && difference < best; ++i) {
            const double d = double(recorded.samples[2 * offset + i]) - reference.samples[i];
            difference += d * d;
        }
        if (difference < best) {
            best = difference;
            match.offset = offset;
        }
    }
    double difference = 0.0, energy = 0.0;
    for (size_t i = 0; i < 2 * compareFrames && 2 * match.offset + i < recorded.samples.size();
         ++i) {
        const double d = double(recorded.samples[2 * match.offset + i]) - reference.samples[i];
        difference += d * d;
        energy += double(reference.samples[i]) * reference.samples[i];
    }
    match.residualDb = difference == 0.0 ? -400.0 : 10.0 * std::log10(difference / energy);
    return match;
}

double rmsDb(const Audio& audio) {
    double energy = 1e-30;
    for (float s : audio.samples) energy += double(s) * s;
    return 10.0 * std::log10(energy / std::max<size_t>(audio.samples.size(), 1));
}

class LiveGraphTest : public ::testing::Test {
  protected:
    void start(uint32_t rate, uint32_t quantum = 0) {
        graph_ = std::make_unique<PrivateGraph>(rate, quantum);
        std::string why;
        ASSERT_TRUE(graph_->ready(&why)) << why;
        dir_ = graph_->folder().string();
    }
    pid_t startLive(const std::string& options = "--default") {
        const pid_t pid = graph_->spawn(kVe + " live " + options, dir_ + "/live.log");
        EXPECT_TRUE(PrivateGraph::waitFor([&] { return status().value("connected", false); }, 10))
            << log();
        if (options.find("--default") != std::string::npos) {
            EXPECT_TRUE(PrivateGraph::waitFor([&] { return defaultSink() == "ve-live"; }, 10))
                << graph_->run("pw-metadata 0").output << log();
        }
        return pid;
    }
    nlohmann::json status() {
        const CommandResult result = graph_->run(kVe + " live status --json");
        if (result.exitCode != 0) return nlohmann::json::object();
        auto json = nlohmann::json::parse(result.output, nullptr, false);
        return json.is_discarded() ? nlohmann::json::object() : json;
    }
    std::string metadataName(const std::string& key) {
        const std::string text = graph_->run("pw-metadata 0 " + key).output;
        const auto at = text.find("value:'");
        if (at == std::string::npos) return "";
        auto json = nlohmann::json::parse(text.substr(at + 7, text.find('\'', at + 7) - at - 7),
                                          nullptr, false);
        return json.is_object() ? json.value("name", "") : "";
    }
    std::string defaultSink() { return metadataName("default.audio.sink"); }
    std::string log() { return graph_->run("cat " + dir_ + "/live.log").output; }
    // Plays a file with a player that names no target, recording what the card receives.
    Audio playAndRecord(const std::string& file, uint32_t rate) {
        const std::string out = dir_ + "/recorded.wav";
        fs::remove(out);
        const pid_t recorder = graph_->startRecording(out, rate);
        const CommandResult played = graph_->run("pw-play " + file);
        EXPECT_EQ(played.exitCode, 0) << played.output;
        graph_->stopRecording(recorder);
        return readAudio(out);
    }

    std::unique_ptr<PrivateGraph> graph_;
    std::string dir_;
};

TEST_F(LiveGraphTest, PlayersAreHeardAsVeExpandRendersThemAndOffGivesTheirOwnSamples) {
    // Graph rates from a CD's to a studio's, and quanta from small to PipeWire's largest. At
    // quanta below 256 on this kind of machine (no real-time priority) pw-play and pw-record
    // themselves drop periods, with or without ve live in the path: there the recording only
    // shows that sound passes and the node runs at that quantum.
    const struct {
        uint32_t rate, quantum;
        bool exact;
    } graphs[] = {{48000, 0, true},    {96000, 0, true},  {44100, 1024, true},
                  {88200, 8192, true}, {192000, 0, true}, {48000, 32, false}};
    for (const auto [rate, quantum, exact] : graphs) {
        SCOPED_TRACE(::testing::Message() << "graph at " << rate << " Hz, quantum " << quantum);
        start(rate, quantum);
        pid_t live = startLive();
        const std::string in = dir_ + "/music.wav", reference = dir_ + "/expanded.wav";
        const Audio input = writeMusic(in, rate, 2.0, rate);
        const CommandResult expanded =
            graph_->run(kVe + " expand " + in + " " + reference + " --output-format float -q");
        ASSERT_EQ(expanded.exitCode, 0) << expanded.output;
        const Audio expected = readAudio(reference);

        Audio recorded = playAndRecord(in, rate);
        ASSERT_EQ(recorded.rate, rate);
        // pw-play alters the last, partial period as it drains.
        const size_t compared = input.frames() - 8192;
        if (exact && bestMatch(recorded, expected, compared).residualDb >= -60.0) {
            // pw-play and pw-record have no real-time priority here and now and then drop a
            // period under load. Once more, with a fresh ve live (its level match remembers
            // what it heard, ve expand starts afresh).
            std::printf("graph at %u Hz: a recording did not match; once more\n", rate);
            graph_->end(live, SIGTERM);
            live = startLive();
            recorded = playAndRecord(in, rate);
        }
        if (!exact) {
            EXPECT_GT(rmsDb(recorded), -40.0);
            EXPECT_EQ(status().value("quantum", 0u), quantum);
            graph_->end(live, SIGTERM);
            graph_.reset();
            continue;
        }
        const Match on = bestMatch(recorded, expected, compared);
        EXPECT_LT(on.residualDb, -60.0) << "offset " << on.offset << log();
        // ...and it is the enhancer's sound, not the player's own.
        EXPECT_GT(bestMatch(recorded, input, compared).residualDb, -30.0);

        const nlohmann::json facts = status();
        ve_config config;
        ve_config_init(&config, rate);
        // Both engines run (auto_mono is on): the later one's latency.
        uint32_t latency = 0, monoLatency = 0;
        ve_latency(VE_ENGINE_EXPANDER, &config, &latency);
        ve_latency(VE_ENGINE_MONO_TO_STEREO, &config, &monoLatency);
        latency = std::max(latency, monoLatency);
        EXPECT_EQ(facts.value("rate", 0u), rate) << facts.dump();
        EXPECT_EQ(facts.value("latency_frames", 0u), latency) << facts.dump();
        EXPECT_EQ(facts.value("output_device", ""), "null-sink") << facts.dump();
        if (quantum != 0) {
            EXPECT_EQ(facts.value("quantum", 0u), quantum) << facts.dump();
        }

        ASSERT_EQ(graph_->run(kVe + " live set enabled=off").exitCode, 0);
        Audio dry = playAndRecord(in, rate);
        if (bestMatch(dry, input, compared).residualDb >= -200.0) dry = playAndRecord(in, rate);
        const Match off = bestMatch(dry, input, compared);
        EXPECT_LT(off.residualDb, -200.0) << "offset " << off.offset;  // the same bits

        EXPECT_EQ(graph_->run(kVe + " live stop").exitCode, 0);
        int exit = 0;
        waitpid(live, &exit, 0);
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << log();
        graph_.reset();
    }
}

TEST_F(LiveGraphTest, SettingsPersistRefusalsChangeNothingAndStopGivesTheDefaultBack) {
    start(48000);
    const pid_t live = startLive();
    EXPECT_EQ(graph_->run(kVe + " live set width=150 bass_mono=on").exitCode, 0);

    struct Refusal {
        const char* arguments;
        const char* message;
    };
    const Refusal refusals[] = {
        {"set width=500", "expected a number from 0 to 200 %"},
        {"set widht=120", "unknown setting 'widht'; the settings are enabled"},
        {"set enabled=maybe", "expected on or off"},
        {"set width=120 bass=2", "expected a number from 40 to 300 Hz"},
        {"set width", "has no value"},
        {"preset loud", "no preset called 'loud'; the presets are"},
        {"preset voice", "is for mono to stereo"},
    };
    for (const Refusal& refusal : refusals) {
        const CommandResult result = graph_->run(kVe + " live " + refusal.arguments);
        EXPECT_NE(result.exitCode, 0) << refusal.arguments;
        EXPECT_NE(result.output.find(refusal.message), std::string::npos)
            << refusal.arguments << ": " << result.output;
    }
    // Over the bus as well, where nothing checks before the service does.
    const CommandResult busSet = graph_->run(
        "gdbus call --session --dest org.ve.Live --object-path /org/ve/Live --method "
        "org.freedesktop.DBus.Properties.Set org.ve.Live width '<250.0>'");
    EXPECT_NE(busSet.exitCode, 0);
    EXPECT_NE(busSet.output.find("expected a number from 0 to 200"), std::string::npos)
        << busSet.output;
    nlohmann::json facts = status();
    EXPECT_EQ(facts["settings"].value("width", 0.0), 150.0) << facts.dump();
    EXPECT_EQ(facts["settings"].value("bass", 0.0), 75.0);

    // A second one is told so and ends.
    const CommandResult second = graph_->run(kVe + " live");
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.output.find("already running"), std::string::npos) << second.output;

    EXPECT_EQ(graph_->run(kVe + " live stop").exitCode, 0);
    int exit = 0;
    waitpid(live, &exit, 0);
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return defaultSink() == "null-sink"; }, 5));
    // The card in use before is named as the default again.
    EXPECT_EQ(metadataName("default.configured.audio.sink"), "null-sink");
    EXPECT_NE(graph_->run(kVe + " live status").exitCode, 0);

    const pid_t again = startLive("");
    facts = status();
    EXPECT_EQ(facts["settings"].value("width", 0.0), 150.0) << facts.dump();
    EXPECT_EQ(facts["settings"].value("bass_mono", false), true);
    EXPECT_EQ(defaultSink(), "null-sink");  // not asked for, not taken
    EXPECT_EQ(graph_->run(kVe + " live preset wide").exitCode, 0);
    EXPECT_EQ(status().value("preset", ""), "wide");
    graph_->end(again, SIGTERM);
    EXPECT_NE(
        graph_->run("cat " + dir_ + "/config/ve/live.json").output.find("\"preset\": \"wide\""),
        std::string::npos);
}

TEST_F(LiveGraphTest, APipeWireRestartIsSurvivedAndAfterAKillTheCardStillHearsThePlayer) {
    start(48000);
    const pid_t live = startLive();
    graph_->stopPipeWire();
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return !status().value("connected", true); }, 5));
    graph_->startPipeWire();
    EXPECT_TRUE(PrivateGraph::waitFor(
        [&] { return status().value("connected", false) && defaultSink() == "ve-live"; }, 15))
        << log();
    EXPECT_NE(log().find("connected to PipeWire again"), std::string::npos);

    const std::string in = dir_ + "/long.wav";
    writeMusic(in, 48000, 8.0, 3);
    const pid_t player = graph_->spawn("pw-play " + in, dir_ + "/player.log");
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return status().value("flowing", false); }, 5));
    graph_->end(live, SIGKILL);
    // The session manager moves the player back to the card by itself.
    PrivateGraph::waitFor([&] { return defaultSink() == "null-sink"; }, 5);
    const std::string out = dir_ + "/after-kill.wav";
    const pid_t recorder = graph_->startRecording(out, 48000);
    usleep(1500 * 1000);
    graph_->stopRecording(recorder);
    EXPECT_GT(rmsDb(readAudio(out)), -40.0) << graph_->run("pw-link -l").output;
    graph_->end(player, SIGTERM);
}

TEST_F(LiveGraphTest, TheOutputFollowsTheDeviceAsItComesGoesAndIsChosen) {
    start(48000);
    // A second card, plugged in and chosen as the default before ve live starts.
    const std::string usb =
        "pw-cli -m create-node adapter '{ factory.name=support.null-audio-sink "
        "node.name=usb-sink node.description=USB media.class=Audio/Sink audio.position=[FL FR] }'";
    pid_t card = graph_->spawn(usb, dir_ + "/usb.log");
    ASSERT_TRUE(PrivateGraph::waitFor(
        [&] { return graph_->run("pw-cli ls Node").output.find("usb-sink") != std::string::npos; },
        5));
    const CommandResult chosen = graph_->run(
        "wpctl set-default $(pw-cli ls Node | grep -B5 'node.name = \"usb-sink\"' | "
        "grep -o 'id [0-9]*' | head -1 | cut -d' ' -f2)");
    ASSERT_EQ(chosen.exitCode, 0) << chosen.output;
    ASSERT_TRUE(PrivateGraph::waitFor([&] { return defaultSink() == "usb-sink"; }, 5));
    const pid_t live = startLive();
    auto output = [&] { return status().value("output_device", std::string()); };
    // Into the card that was the default, not the one of highest priority.
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return output() == "usb-sink"; }, 5)) << output();
    graph_->end(card, SIGTERM);  // unplugged
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return output() == "null-sink"; }, 5)) << output();
    card = graph_->spawn(usb, dir_ + "/usb.log");  // and back
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return output() == "usb-sink"; }, 5)) << output();
    // The user picks the other card in the desktop's settings: ve live plays into it and stays
    // the default.
    graph_->run(
        "wpctl set-default $(pw-cli ls Node | grep -B5 'node.name = \"null-sink\"' | "
        "grep -o 'id [0-9]*' | head -1 | cut -d' ' -f2)");
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return output() == "null-sink"; }, 5)) << output();
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return defaultSink() == "ve-live"; }, 5));
    // SIGTERM is a clean stop: the chosen card is the default again.
    const int exit = graph_->end(live, SIGTERM);
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << log();
    EXPECT_TRUE(PrivateGraph::waitFor([&] { return defaultSink() == "null-sink"; }, 5));
    graph_->end(card, SIGTERM);
}

TEST_F(LiveGraphTest, VolumeAndMuteOfTheSinkAndANewGraphRateApply) {
    start(0);
    {
        // Several rates allowed: the graph follows each file's rate.
        std::ofstream(graph_->folder() / "config" / "pipewire" / "pipewire.conf.d" / "rates.conf")
            << "context.properties = { default.clock.allowed-rates = [ 44100 48000 ] }\n";
    }
    graph_->stopPipeWire();
    graph_->startPipeWire();
    std::string why;
    ASSERT_TRUE(graph_->ready(&why)) << why;
    const pid_t live = startLive();
    const std::string at48 = dir_ + "/48.wav", at44 = dir_ + "/44.wav";
    writeMusic(at48, 48000, 1.5, 1);
    writeMusic(at44, 44100, 1.5, 2);
    // The graph starts at 48 kHz for the first file. Only the player runs: a recorder at one
    // rate followed by one at another is itself a source of resampled sound.
    ASSERT_EQ(graph_->run("pw-play " + at48).exitCode, 0);
    EXPECT_EQ(status().value("rate", 0u), 48000u);
    // PipeWire changes the graph's rate only once the graph has gone idle; a player that comes
    // while it still runs is resampled to the old rate instead. Wait until the session manager
    // has suspended the card (about 5 s).
    auto cardState = [&] {
        auto dump = nlohmann::json::parse(graph_->run("pw-dump").output, nullptr, false);
        if (dump.is_array())
            for (const auto& object : dump)
                if (object.value("type", "") == "PipeWire:Interface:Node" &&
                    object["info"]["props"].value("node.name", "") == "null-sink")
                    return object["info"].value("state", std::string());
        return std::string();
    };
    ASSERT_TRUE(PrivateGraph::waitFor([&] { return cardState() == "suspended"; }, 15))
        << cardState();
    const Audio recorded44 = playAndRecord(at44, 44100);
    EXPECT_EQ(status().value("rate", 0u), 44100u) << log();
    // The engine runs at the new rate: its latency is the one the library gives at 44.1 kHz.
    // (The sound itself at each rate is compared with ve expand, to -60 dB, in graphs clocked
    // at that rate from the start; see the first test.)
    ve_config config;
    ve_config_init(&config, 44100);
    uint32_t expander = 0, mono = 0;
    ve_latency(VE_ENGINE_EXPANDER, &config, &expander);
    ve_latency(VE_ENGINE_MONO_TO_STEREO, &config, &mono);
    EXPECT_EQ(status().value("latency_frames", 0u), std::max(expander, mono));
    EXPECT_GT(rmsDb(recorded44), -30.0);

    // The desktop's volume keys change the default sink's volume: ours.
    const double full = rmsDb(recorded44);
    ASSERT_EQ(graph_->run("wpctl set-volume @DEFAULT_AUDIO_SINK@ 0.5").exitCode, 0);
    const double half = rmsDb(playAndRecord(at44, 44100));
    // wpctl's 0.5 is cubic: 0.125, 18 dB down.
    // (The level match follows the quieter input over a second or so: within 1 dB.)
    EXPECT_NEAR(full - half, 18.06, 1.0) << full << " " << half;
    ASSERT_EQ(graph_->run("wpctl set-mute @DEFAULT_AUDIO_SINK@ 1").exitCode, 0);
    EXPECT_LT(rmsDb(playAndRecord(at44, 44100)), -120.0);
    graph_->end(live, SIGTERM);
}

// The delay from a sink's input (its monitor) to the card (the null sink's monitor), recorded in
// one stream so both sides share each graph cycle; frames, or -1 when no click came through.
long clickDelay(PrivateGraph& graph, const std::string& dir, const std::string& sink,
                const std::string& click) {
    const std::string out = dir + "/delay-" + sink + ".wav";
    const pid_t recorder = graph.spawn(
        "pw-record --channels 2 --channel-map AUX0,AUX1 --format f32 --rate 48000 "
        "-P '{ node.autoconnect = false, node.name = delay-recorder }' " +
            out,
        dir + "/delay.log");
    PrivateGraph::waitFor(
        [&] {
            return graph.run("pw-link -i").output.find("delay-recorder:input_AUX1") !=
                   std::string::npos;
        },
        5);
    graph.run("pw-link " + sink + ":monitor_FL delay-recorder:input_AUX0");
    graph.run("pw-link null-sink:monitor_FL delay-recorder:input_AUX1");
    graph.run("pw-play --target " + sink + " " + click);
    graph.end(recorder, SIGINT);
    SF_INFO info{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    std::vector<float> samples(size_t(info.frames) * 2);
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    long in = -1, at = -1;
    for (size_t t = 0; t < samples.size() / 2; ++t) {
        if (in < 0 && std::abs(samples[2 * t]) > 0.25f) in = long(t);
        if (at < 0 && std::abs(samples[2 * t + 1]) > 0.25f) at = long(t);
    }
    return in < 0 || at < 0 ? -1 : at - in;
}

TEST_F(LiveGraphTest, AClickArrivesAtExactlyTheAnnouncedLatency) {
    start(48000);
    startLive("");
    ASSERT_EQ(graph_->run(kVe + " live set enabled=off").exitCode, 0);
    // PipeWire's own loopback beside it, adding nothing: the graph's structural delay between the
    // two monitors, measured the same way.
    graph_->spawn(
        "pw-loopback --capture-props='media.class=Audio/Sink node.name=plain-sink' "
        "--playback-props='node.passive=true node.target=null-sink'",
        dir_ + "/loopback.log");
    ASSERT_TRUE(PrivateGraph::waitFor(
        [&] {
            return graph_->run("pw-link -o").output.find("plain-sink:monitor_FL") !=
                   std::string::npos;
        },
        5));
    // A click at 0.3 s in half a second of silence, as 16-bit samples.
    const std::string click = dir_ + "/click.wav";
    {
        std::vector<short> pcm(48000, 0);
        pcm[2 * 14400] = pcm[2 * 14400 + 1] = 30000;
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(click.c_str(), SFM_WRITE, &info);
        sf_writef_short(file, pcm.data(), 24000);
        sf_close(file);
    }
    const long plain = clickDelay(*graph_, dir_, "plain-sink", click);
    const long ours = clickDelay(*graph_, dir_, "ve-live", click);
    ASSERT_GE(plain, 0);
    ASSERT_GE(ours, 0);
    EXPECT_EQ(ours - plain, long(status().value("latency_frames", 0u)))
        << "through ve live " << ours << ", through a plain loopback " << plain;
    EXPECT_GT(status().value("latency_frames", 0u), 0u);
}

// A second card of the test's own, "usb-sink", for as long as the returned process runs.
pid_t plugCard(PrivateGraph& graph, const std::string& dir) {
    const pid_t card = graph.spawn(
        "pw-cli -m create-node adapter '{ factory.name=support.null-audio-sink "
        "node.name=usb-sink node.description=USB media.class=Audio/Sink audio.position=[FL FR] }'",
        dir + "/usb.log");
    PrivateGraph::waitFor(
        [&] { return graph.run("pw-cli ls Node").output.find("usb-sink") != std::string::npos; },
        5);
    return card;
}

void chooseDefault(PrivateGraph& graph, const std::string& card) {
    graph.run("wpctl set-default $(pw-cli ls Node | grep -B5 'node.name = \"" + card +
              "\"' | grep -o 'id [0-9]*' | head -1 | cut -d' ' -f2)");
}

TEST_F(LiveGraphTest, EachCardKeepsItsOwnSettingsAcrossRestarts) {
    start(48000);
    const pid_t card = plugCard(*graph_, dir_);
    chooseDefault(*graph_, "usb-sink");
    pid_t live = startLive();
    auto device = [&] { return status().value("device", std::string()); };
    auto width = [&] { return status()["settings"].value("width", 0.0); };
    ASSERT_TRUE(PrivateGraph::waitFor([&] { return device() == "usb-sink"; }, 5)) << log();
    EXPECT_EQ(status().value("device_settings", ""), "global");
    ASSERT_EQ(graph_->run(kVe + " live set width=80").exitCode, 0);
    EXPECT_EQ(status().value("device_settings", ""), "own");

    // Headphones to speakers: the other card starts from the global settings.
    chooseDefault(*graph_, "null-sink");
    ASSERT_TRUE(PrivateGraph::waitFor([&] { return device() == "null-sink"; }, 1.5)) << log();
    EXPECT_EQ(width(), 100.0);
    EXPECT_EQ(status().value("device_settings", ""), "global");
    ASSERT_EQ(graph_->run(kVe + " live set width=170").exitCode, 0);
    // Another card's own settings, from here.
    const CommandResult other = graph_->run(kVe + " live set --device usb-sink mix=50");
    EXPECT_EQ(other.exitCode, 0) << other.output;
    EXPECT_EQ(status()["settings"].value("mix", 0.0), 100.0);  // not this card's

    graph_->end(live, SIGTERM);
    live = startLive();
    ASSERT_TRUE(PrivateGraph::waitFor([&] { return device() == "null-sink"; }, 5)) << log();
    EXPECT_EQ(width(), 170.0);
    chooseDefault(*graph_, "usb-sink");
    // Within a second of the move.
    ASSERT_TRUE(PrivateGraph::waitFor([&] { return device() == "usb-sink"; }, 1.0)) << log();
    const nlohmann::json facts = status();
    EXPECT_EQ(facts["settings"].value("width", 0.0), 80.0) << facts.dump();
    EXPECT_EQ(facts["settings"].value("mix", 0.0), 50.0) << facts.dump();
    EXPECT_EQ(facts.value("device_settings", ""), "own");
    graph_->end(live, SIGTERM);
    graph_->end(card, SIGTERM);
}

// The least-squares gain of b onto a over the frames given, and the residual after it, in dB
// below a: how alike two signals are in shape, whatever their levels.
double residualAfterGainFit(const Audio& a, size_t aFrom, const Audio& b, size_t bFrom,
                            size_t frames) {
    double ab = 0.0, bb = 0.0, aa = 0.0;
    for (size_t i = 0; i < 2 * frames; ++i) {
        const double x = a.samples[2 * aFrom + i], y = b.samples[2 * bFrom + i];
        ab += x * y;
        bb += y * y;
        aa += x * x;
    }
    const double gain = bb > 0.0 ? ab / bb : 0.0;
    double residual = 0.0;
    for (size_t i = 0; i < 2 * frames; ++i) {
        const double d = a.samples[2 * aFrom + i] - gain * b.samples[2 * bFrom + i];
        residual += d * d;
    }
    return 10.0 * std::log10(residual / aa + 1e-30);
}

TEST_F(LiveGraphTest, DualMonoIsHeardAsVeMono2StereoRendersItAndStereoGoesBack) {
    start(48000);
    startLive();
    const uint32_t rate = 48000;
    // Three seconds of one channel twice, then three of a stereo mix, in one file.
    const auto mono = ve::testing::musicLike(3 * rate, rate, 0.9, 5);
    auto stereo = ve::testing::musicLike(3 * rate, rate, 0.9, 6);
    stereo.right = ve::testing::musicLike(3 * rate, rate, 0.9, 7).right;
    std::vector<short> pcm, monoPcm;
    for (size_t t = 0; t < 3 * rate; ++t) {
        const short m = short(std::lround(mono.left[t] * 32767.0f));
        pcm.insert(pcm.end(), {m, m});
        monoPcm.push_back(m);
    }
    for (size_t t = 0; t < 3 * rate; ++t)
        pcm.insert(pcm.end(), {short(std::lround(stereo.left[t] * 32767.0f)),
                               short(std::lround(stereo.right[t] * 32767.0f))});
    auto writePcm = [&](const std::string& path, int channels, const std::vector<short>& data) {
        SF_INFO info{};
        info.samplerate = int(rate);
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        sf_writef_short(file, data.data(), sf_count_t(data.size() / channels));
        sf_close(file);
    };
    const std::string both = dir_ + "/mono-then-stereo.wav", alone = dir_ + "/mono.wav";
    writePcm(both, 2, pcm);
    writePcm(alone, 1, monoPcm);
    ASSERT_EQ(graph_
                  ->run(kVe + " mono2stereo " + alone + " " + dir_ +
                        "/widened.wav --output-format float -q")
                  .exitCode,
              0);
    ASSERT_EQ(
        graph_->run(kVe + " expand " + both + " " + dir_ + "/expanded.wav --output-format float -q")
            .exitCode,
        0);
    const Audio widened = readAudio(dir_ + "/widened.wav");
    const Audio expanded = readAudio(dir_ + "/expanded.wav");

    const Audio recorded = playAndRecord(both, rate);
    ASSERT_GT(recorded.frames(), 6 * rate);
    // The player's start in the recording: where the stereo part lines up with ve expand.
    Audio stereoPart{rate, std::vector<float>(expanded.samples.begin() + 2 * (3 * rate + rate / 2),
                                              expanded.samples.end())};
    const Match back = bestMatch(recorded, stereoPart, 2 * rate - 8192);
    EXPECT_LT(back.residualDb, -60.0) << "the stereo part is the expander's again";
    const long start = long(back.offset) - long(3 * rate + rate / 2);
    ASSERT_GE(start, 0);
    // From one second in (the detector has decided and the fade is over) to the end of the
    // dual mono, the shape of ve mono2stereo's rendering of the mono file; compared at the
    // offsets around the player's start, as the two engines' latencies differ.
    double best = 0.0;
    for (long shift = -64; shift <= 64; ++shift)
        best = std::min(best, residualAfterGainFit(recorded, size_t(start + long(rate) + shift),
                                                   widened, rate, 3 * rate / 2));
    EXPECT_LT(best, -30.0);
    // ...and not the expander's sound of it.
    double expanderLike = 0.0;
    for (long shift = -64; shift <= 64; ++shift)
        expanderLike = std::min(expanderLike,
                                residualAfterGainFit(recorded, size_t(start + long(rate) + shift),
                                                     expanded, rate, 3 * rate / 2));
    EXPECT_GT(expanderLike, -20.0);
    std::printf(
        "dual mono against ve mono2stereo: %.1f dB after a gain fit; against ve expand: "
        "%.1f dB\n",
        best, expanderLike);
    EXPECT_EQ(status().value("active_engine", ""), "expander");
}

TEST_F(LiveGraphTest, NothingIsSpentWhileNothingPlays) {
    start(48000);
    const pid_t live = startLive();
    const std::string in = dir_ + "/short.wav";
    writeMusic(in, 48000, 0.5, 9);
    playAndRecord(in, 48000);
    // The session manager suspends the idle card after a few seconds; then the graph stops.
    usleep(7 * 1000 * 1000);
    auto cpuTicks = [&] {
        std::ifstream stat("/proc/" + std::to_string(live) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) utime = std::stol(field);
            if (i == 15) stime = std::stol(field);
        }
        return utime + stime;
    };
    auto wakeups = [&] {
        long total = 0;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(live) + "/task")) {
            std::ifstream status(task.path() / "status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    };
    const long ticks = cpuTicks(), switches = wakeups();
    usleep(10 * 1000 * 1000);
    const double seconds = double(cpuTicks() - ticks) / double(sysconf(_SC_CLK_TCK));
    EXPECT_LT(seconds, 0.05) << "over 0.5 % of a core while idle";
    std::printf("idle: %.3f s of processor time and %ld wake-ups in 10 s\n", seconds,
                wakeups() - switches);
    EXPECT_LE(wakeups() - switches, 2) << "woke while nothing played";
    // The bus still answers.
    EXPECT_TRUE(status().value("connected", false));
}

TEST_F(LiveGraphTest, WithoutPipeWireItSaysSoAndFails) {
    start(0);
    graph_->stopPipeWire();
    const CommandResult result = graph_->run(kVe + " live");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("cannot reach PipeWire"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace ve::live::testing
