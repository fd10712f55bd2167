// The bundle in real hosts: lv2info and lv2apply (lilv) and ffmpeg's lv2 filter load it from the
// build tree through LV2_PATH, exactly as they would load an installed plugin. What they write
// must be what the library gives for the same float samples and settings, although lv2apply runs
// the plugin one frame per call and ffmpeg a whole packet.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "plugins/lv2/plugin_ports.h"
#include "tests/plugins/lv2/library_reference.h"
#include "tests/plugins/lv2/test_signals.h"
#include "tests/plugins/lv2/wav_files.h"

namespace ve::lv2::testing {
namespace {

namespace fs = std::filesystem;

// Result of one shell command: its exit status and everything it printed on both streams, in
// order.
struct CommandResult {
    int exitCode;
    std::string output;  // standard output and standard error
};

// Runs the command through popen with standard error joined to standard output, reads until end of
// stream, then decodes the pclose status. A normal exit gives its code. A death by signal gives
// 128 plus the signal number, the way shells report it, so a segmentation fault (signal 11) reads
// as 139. If the shell cannot be started, the result is -1 with a message instead of output.
CommandResult runCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, "cannot start: " + command};
    std::string output;
    char buffer[4096];
    // fread returns 0 at end of stream or on a read error, and either one ends the loop.
    while (size_t length = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, length);
    const int status = pclose(pipe);
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {exitCode, output};
}

// Single-quotes text for the shell, so paths with spaces or other shell characters reach the
// program as one argument. A quote inside cannot be escaped within single quotes, so it becomes
// '\'' (close, escaped quote, reopen). For example, it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

using Controls = std::vector<std::pair<std::string, float>>;

// Maps every expander setting to the control-port symbol that lv2apply and ffmpeg take. The
// integer settings (delays, table, back-end) are passed as floats because LV2 control ports carry
// floats.
Controls controlsFor(const ExpanderSettings& s) {
    return {{"spread", s.spread},
            {"center", s.center},
            {"input_scale_l", s.scaleLeft},
            {"input_scale_r", s.scaleRight},
            {"input_delay_l", static_cast<float>(s.delayLeft)},
            {"input_delay_r", static_cast<float>(s.delayRight)},
            {"shaping", static_cast<float>(s.table)},
            {"backend", static_cast<float>(s.backend)}};
}

// Formats with the stream's default precision, six significant digits, so -4.5 prints as "-4.5"
// and 120.0 as "120".
std::string number(float value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Symbols go unquoted since they are plain identifiers. Each control becomes its own -c option,
// and the plugin URI comes last, after all options.
CommandResult lv2apply(const char* uri, const std::string& in, const std::string& out,
                       const Controls& controls) {
    std::string command = "lv2apply -i " + shellQuoted(in) + " -o " + shellQuoted(out);
    for (const auto& [symbol, value] : controls) command += " -c " + symbol + " " + number(value);
    return runCommand(command + " " + uri);
}

// ffmpeg's filter graph and the filter's option parser each take one level of backslashes, and
// both treat ':' as a separator, so every ':' of the URI becomes "\\:".
std::string ffmpegFilter(const char* uri, const Controls& controls) {
    std::string filter = "lv2=p=";
    for (const char* c = uri; *c != '\0'; ++c)
        filter += *c == ':' ? std::string("\\\\:") : std::string(1, *c);
    // The first control opens the c= option and the rest are joined by '|'. For example, spread
    // -20 and center 0 give ":c=spread=-20|center=0".
    for (size_t i = 0; i < controls.size(); ++i) {
        filter += (i == 0 ? ":c=" : "|") + controls[i].first + "=" + number(controls[i].second);
    }
    return filter;
}

// ffmpeg writing 32-bit float, so that what the plugin output reaches the file unchanged. With
// blockFrames > 0 the plugin gets blocks of exactly that length (the last one shorter); otherwise
// ffmpeg's own, which for WAV input are the demuxer's packets. `before` goes in front of the
// plugin in the filter graph.
CommandResult ffmpeg(const char* uri, const std::string& in, const std::string& out,
                     const Controls& controls, size_t blockFrames = 0,
                     const std::string& before = "") {
    // Filters run left to right, so the final chain is before, then asetnsamples, then the plugin.
    // With p=0, asetnsamples does not pad the last block with silence; that is why the last block
    // can be shorter.
    std::string filters = ffmpegFilter(uri, controls);
    if (blockFrames != 0)
        filters = "asetnsamples=n=" + std::to_string(blockFrames) + ":p=0," + filters;
    if (!before.empty()) filters = before + "," + filters;
    // -nostdin keeps ffmpeg from reading the terminal. -y lets it overwrite the output file, which
    // tests reuse by name. pcm_f32le keeps the samples as 32-bit float.
    return runCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + shellQuoted(in) +
                      " -af " + shellQuoted(filters) + " -c:a pcm_f32le " + shellQuoted(out));
}

// One host test case: the sample rate written into the WAV header, the peak level of the test
// material, and the plugin settings.
struct ExpanderCase {
    const char* name;
    uint32_t rate;
    double peak;
    ExpanderSettings settings;
};

// Frames per channel in most test files.
constexpr size_t kFrames = 20000;

// Shared state for every test in the suite. LV2_PATH is set once and is inherited by every child
// process that runCommand starts. One temporary directory holds all files. Tests reuse names such
// as in.wav and out.wav, and each test overwrites what an earlier one left there.
class HostPrograms : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The final 1 overwrites any LV2_PATH already in the environment, so only the build tree's
        // bundle is found.
        setenv("LV2_PATH", VE_LV2_PATH, 1);
        // mkdtemp fills in the X's in place, which is why the pattern is a writable array and not
        // a string literal.
        char pattern[] = "/tmp/ve-lv2-hosts-XXXXXX";
        directory_ = mkdtemp(pattern);
    }
    // Deletes the directory together with every file the tests wrote into it.
    static void TearDownTestSuite() { fs::remove_all(directory_); }

    static std::string file(const std::string& name) { return (directory_ / name).string(); }

    // Interleaved stereo material with the given peak.
    static std::vector<float> stereoMaterial(size_t frames, double peak = 0.98) {
        // interleave orders the samples frame by frame: left, right, left, right.
        return interleave(makeChannel(frames, 11, peak), makeChannel(frames, 29, peak));
    }

    // The library's output for interleaved stereo, in one call.
    static std::vector<float> expanded(uint32_t rate, const ExpanderSettings& settings,
                                       const std::vector<float>& interleaved) {
        // Samples come in left/right pairs, so half the size is the frame count.
        const size_t frames = interleaved.size() / 2;
        std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
        for (size_t t = 0; t < frames; ++t) {
            left[t] = interleaved[2 * t];
            right[t] = interleaved[2 * t + 1];
        }
        // A single library call over the whole signal. The tests hold that the plugin's float
        // output does not depend on block size, so this one call is the reference for every host.
        LibraryExpander library(rate, settings);
        library.process(left, right, outLeft, outRight, 0, frames);
        return interleave(outLeft, outRight);
    }

    // Reference for the mono-to-stereo plugin: one library call from frame 0, output interleaved
    // like a stereo WAV.
    static std::vector<float> monoToStereo(uint32_t rate, const std::vector<float>& in) {
        std::vector<float> left(in.size()), right(in.size());
        LibraryMonoToStereo library(rate);
        library.process(in, left, right, 0, in.size());
        return interleave(left, right);
    }

    // Declared inline static so no definition outside the class is needed; it holds the one
    // directory the whole suite shares.
    static inline fs::path directory_;
};

// The library's facts as lv2info prints a port's range (the default is where products start).
std::string rangeText(int param) {
    // Uses the same %f format as lv2info, six decimals, with the two tabs that indent port fields.
    // For example, a minimum of -20 prints as "Minimum:     -20.000000". The default shown is the
    // library's product_default.
    const ve_param_info* info = ve_param_get_info(param);
    char text[200];
    std::snprintf(text, sizeof text, "Minimum:     %f\n\t\tMaximum:     %f\n\t\tDefault:     %f\n",
                  info->minimum, info->maximum, info->product_default);
    return text;
}

// The symbols of the ports for the library's later settings, appended after the first ones.
template <size_t N>
std::vector<std::string> withLibrarySettings(std::vector<std::string> symbols,
                                             const ParameterPort (&ports)[N]) {
    for (const ParameterPort& entry : ports) {
        // Only parameters past the first library set are appended. Each one must land on the very
        // next port index after the symbols given, and its symbol must equal the library's
        // parameter name. A mismatch is reported but the symbol is still appended, so later checks
        // still run.
        if (entry.param < VE_PARAM_COUNT_V1) continue;
        EXPECT_EQ(entry.port, symbols.size());
        EXPECT_STREQ(entry.symbol, ve_param_get_info(entry.param)->name);
        symbols.push_back(entry.symbol);
    }
    return symbols;
}

TEST_F(HostPrograms, Lv2infoDescribesBothPluginsWithTheLibrarysRanges) {
    struct Expected {
        const char* uri;
        std::vector<std::string> symbols;
        int enabledPort;
        int latencyPort;
    };
    // The enabled and latency indices point into the symbol lists. In the expander list, "enabled"
    // is entry 4 and "latency" entry 13; in the mono-to-stereo list, they are entries 3 and 4.
    const Expected plugins[] = {
        {kStereoExpanderUri,
         withLibrarySettings(
             {"in_l", "in_r", "out_l", "out_r", "enabled", "spread", "center", "input_scale_l",
              "input_scale_r", "input_delay_l", "input_delay_r", "shaping", "backend", "latency",
              "input_correlation", "output_correlation", "input_width", "output_width"},
             kExpanderParameterPorts),
         4, 13},
        {kMonoToStereoUri,
         withLibrarySettings(
             {"in", "out_l", "out_r", "enabled", "latency", "output_correlation", "output_width"},
             kMonoToStereoParameterPorts),
         3, 4},
    };
    // lv2ls lists the URIs of every plugin it finds on LV2_PATH.
    const CommandResult listing = runCommand("lv2ls");
    std::vector<std::string> expanderSections, monoToStereoSections;
    for (const Expected& plugin : plugins) {
        SCOPED_TRACE(plugin.uri);
        EXPECT_NE(listing.output.find(plugin.uri), std::string::npos) << listing.output;
        const CommandResult info = runCommand(std::string("lv2info ") + plugin.uri);
        ASSERT_EQ(info.exitCode, 0) << info.output;
        const std::string& text = info.output;

        // Each port's section, in index order.
        std::vector<std::string> sections;
        for (size_t i = 0; i < plugin.symbols.size(); ++i) {
            const std::string header = "\tPort " + std::to_string(i) + ":";
            // The trailing colon in the header keeps "\tPort 1:" from matching "\tPort 10:".
            const size_t begin = text.find(header);
            ASSERT_NE(begin, std::string::npos) << header;
            const size_t end = text.find("\tPort " + std::to_string(i + 1) + ":", begin);
            // For the last port, no next header exists. substr with npos as length then takes the
            // rest of the output.
            sections.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
            EXPECT_NE(sections.back().find("Symbol:      " + plugin.symbols[i] + "\n"),
                      std::string::npos)
                << sections.back();
        }
        // No port may follow the expected ones.
        EXPECT_EQ(text.find("\tPort " + std::to_string(plugin.symbols.size()) + ":"),
                  std::string::npos);
        EXPECT_NE(sections[plugin.enabledPort].find("lv2core#enabled"), std::string::npos);
        EXPECT_NE(sections[plugin.latencyPort].find("lv2core#latency"), std::string::npos);
        EXPECT_NE(text.find("reported by port " + std::to_string(plugin.latencyPort)),
                  std::string::npos);
        EXPECT_NE(text.find("lv2core#hardRTCapable"), std::string::npos);
        // Features may only be optional: a Required Features section would stop hosts that lack
        // one from loading the plugin.
        EXPECT_EQ(text.find("Required Features"), std::string::npos)
            << "hosts without a feature must load it";
        (plugin.uri == kStereoExpanderUri ? expanderSections : monoToStereoSections) = sections;
    }
    // Every parameter port's minimum, maximum and default must appear exactly as the library
    // states them.
    for (const ParameterPort& entry : kExpanderParameterPorts) {
        EXPECT_NE(expanderSections[entry.port].find(rangeText(entry.param)), std::string::npos)
            << expanderSections[entry.port] << "library: " << rangeText(entry.param);
    }
    for (const ParameterPort& entry : kMonoToStereoParameterPorts) {
        EXPECT_NE(monoToStereoSections[entry.port].find(rangeText(entry.param)), std::string::npos)
            << monoToStereoSections[entry.port] << "library: " << rangeText(entry.param);
    }
    const std::string expander = runCommand(std::string("lv2info ") + kStereoExpanderUri).output;
    // The worker feature and interface must be listed, as optional, alongside the named scale
    // points of the shaping and back-end ports.
    EXPECT_NE(expander.find("worker#schedule"), std::string::npos);
    EXPECT_NE(expander.find("worker#interface"), std::string::npos);
    for (const char* point :
         {"0 = \"Pole pairs\"", "1 = \"Second-order section\"", "0 = \"Automatic\"",
          "1 = \"Floating point\"", "2 = \"Packed 16-bit\""}) {
        EXPECT_NE(expander.find(point), std::string::npos) << point;
    }
}

TEST_F(HostPrograms, Lv2applyAndFfmpegGiveTheLibrarysFloatOutput) {
    // lv2apply calls run() for every frame, ffmpeg for whole packets or the blocks asetnsamples
    // makes; the output is the same float signal, the library's, bit for bit.
    const ExpanderCase cases[] = {
        {"defaults", 44100, 0.98, {}},
        {"gains and delays, +6 dBFS peaks", 48000, 2.0, {6.0f, -4.5f, -2.0f, 1.5f, 10, 3}},
        {"section table, floating point, -60 dBFS",
         22050,
         0.001,
         {3.0f, 0.0f, 0.0f, 0.0f, 0, 300, VE_TABLE_SECTIONS, VE_BACKEND_FLOAT}},
        // Sessions above the tabulated rates run natively, without resampling.
        {"96 kHz", 96000, 0.98, {4.0f, -2.0f}},
        {"88.2 kHz, section table", 88200, 0.98, {3.0f, 0.0f, 0.0f, 0.0f, 7, 0, VE_TABLE_SECTIONS}},
        {"192 kHz", 192000, 0.98, {}},
    };
    for (const ExpanderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = stereoMaterial(kFrames, c.peak);
        const std::vector<float> reference = expanded(c.rate, c.settings, in);
        // The input file is written as float, so the plugin sees exactly the samples the reference
        // was computed from.
        writeWavFloat(file("in.wav"), static_cast<int>(c.rate), 2, in);

        const CommandResult applied =
            lv2apply(kStereoExpanderUri, file("in.wav"), file("out.wav"), controlsFor(c.settings));
        ASSERT_EQ(applied.exitCode, 0) << applied.output;
        const WavFloat lv2applyOut = readWavFloat(file("out.wav"));
        ASSERT_EQ(lv2applyOut.channels, 2);
        // Vector equality: every sample must match bit for bit, with no tolerance.
        EXPECT_EQ(lv2applyOut.samples, reference) << "lv2apply";

        // Block 0 lets ffmpeg use its demuxer packets. 333 gives a block length that is not a
        // power of two, and 8192 gives long blocks.
        for (size_t block : {0, 333, 8192}) {
            SCOPED_TRACE(::testing::Message() << "ffmpeg, blocks of " << block);
            const CommandResult filtered = ffmpeg(kStereoExpanderUri, file("in.wav"),
                                                  file("out.wav"), controlsFor(c.settings), block);
            ASSERT_EQ(filtered.exitCode, 0) << filtered.output;
            const WavFloat ffmpegOut = readWavFloat(file("out.wav"));
            EXPECT_EQ(ffmpegOut.rate, static_cast<int>(c.rate));
            // Compared with lv2apply's output, which already matched the reference, so each ffmpeg
            // run must match the reference too. out.wav is overwritten on each pass.
            EXPECT_EQ(ffmpegOut.samples, lv2applyOut.samples);
        }
    }
}

TEST_F(HostPrograms, TheToolsOptionsMeanWhatThePluginsPortsMean) {
    // One vocabulary: `ve expand --bass 120` is the plugin's bass=120 (the corner alone), and
    // --bass-mono its bass_mono=1; everything else at the defaults both start with.
    const std::vector<float> in = stereoMaterial(kFrames, 0.98);
    writeWavFloat(file("in.wav"), 48000, 2, in);
    const struct {
        const char* options;
        std::vector<std::pair<std::string, float>> ports;
    } cases[] = {
        {"--bass 120", {{"bass", 120.0f}}},
        {"--bass 120 --bass-mono", {{"bass", 120.0f}, {"bass_mono", 1.0f}}},
        {"--width 160 --mix 80", {{"width", 160.0f}, {"mix", 80.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // The plugin gets only the listed ports; every other port keeps its default.
        const CommandResult applied =
            lv2apply(kStereoExpanderUri, file("in.wav"), file("plugin.wav"), c.ports);
        ASSERT_EQ(applied.exitCode, 0) << applied.output;
        const CommandResult tool =
            runCommand(std::string(VE_TOOL_PATH) + " expand " + shellQuoted(file("in.wav")) + " " +
                       shellQuoted(file("tool.wav")) + " -q " + c.options);
        ASSERT_EQ(tool.exitCode, 0) << tool.output;
        // Both results are read back from float WAV files and must be identical sample for sample.
        EXPECT_EQ(readWavFloat(file("tool.wav")).samples, readWavFloat(file("plugin.wav")).samples);
    }
}

TEST_F(HostPrograms, QuietFilesKeepTheirResolutionAndHotFilesTheirPeaks) {
    // Through 16 bits, a -60 dBFS signal would come out as a few dozen distinct values and peaks
    // of +6 dBFS as 1.0.
    struct Case {
        double peak;
        const char* uri;
        int channels;
    };
    const Case cases[] = {{0.001, kStereoExpanderUri, 2},
                          {2.0, kStereoExpanderUri, 2},
                          {0.001, kMonoToStereoUri, 1},
                          {2.0, kMonoToStereoUri, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.uri << ", peak " << c.peak);
        const std::vector<float> in =
            c.channels == 2 ? stereoMaterial(kFrames, c.peak) : makeChannel(kFrames, 5, c.peak);
        writeWavFloat(file("in.wav"), 44100, c.channels, in);
        const CommandResult result = lv2apply(c.uri, file("in.wav"), file("out.wav"), {});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::vector<float> out = readWavFloat(file("out.wav")).samples;
        ASSERT_EQ(out.size(), 2 * kFrames);
        const std::set<float> distinct(out.begin(), out.end());
        float largest = 0.0f;
        for (float sample : out) largest = std::max(largest, std::abs(sample));
        // More than 10000 distinct values out of 40000 samples; a 16-bit path could not give that
        // at -60 dBFS.
        EXPECT_GT(distinct.size(), kFrames / 2);
        if (c.peak > 1.0) {
            // A peak above 1.2 shows that the +6 dBFS material was not clipped at full scale.
            EXPECT_GT(largest, 1.2f);
        }
        // With no controls passed, the plugin runs at its port defaults, which must match the
        // library's default settings.
        EXPECT_EQ(out, c.channels == 2 ? expanded(44100, {}, in) : monoToStereo(44100, in));
    }
}

TEST_F(HostPrograms, Lv2applyAndFfmpegRunMonoToStereoLikeTheLibrary) {
    const std::vector<float> in = makeChannel(kFrames, 5);
    // Rates on both sides of 48 kHz, including ones above the tabulated rates, each written into
    // the WAV header.
    for (uint32_t rate : {11025u, 44100u, 88200u, 96000u, 176400u}) {
        SCOPED_TRACE(rate);
        const std::vector<float> reference = monoToStereo(rate, in);
        writeWavFloat(file("mono.wav"), static_cast<int>(rate), 1, in);
        CommandResult result = lv2apply(kMonoToStereoUri, file("mono.wav"), file("out.wav"), {});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        WavFloat out = readWavFloat(file("out.wav"));
        ASSERT_EQ(out.channels, 2);
        EXPECT_EQ(out.samples, reference) << "lv2apply";

        // No block size is given, so ffmpeg runs the plugin on its own packets.
        result = ffmpeg(kMonoToStereoUri, file("mono.wav"), file("out.wav"), {});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        out = readWavFloat(file("out.wav"));
        ASSERT_EQ(out.channels, 2);
        EXPECT_EQ(out.samples, reference) << "ffmpeg";
    }
}

// High-frequency energy of x over frames [from, to): the sum of squared second differences.
double highFrequencyEnergy(const std::vector<double>& x, size_t from, size_t to) {
    double energy = 0.0;
    for (size_t t = from + 2; t < to; ++t) {
        const double d2 = x[t] - 2.0 * x[t - 1] + x[t - 2];
        energy += d2 * d2;
    }
    return energy;
}

TEST_F(HostPrograms, SpreadAutomationInFfmpegDoesNotClick) {
    // ffmpeg's asendcmd moves the spread port from -20 to +6 dB in the middle of the stream.
    // The output's change from the old setting's output is compared with the full change faded
    // in linearly over 10 ms from where it starts (smooth) and switched on there at once (click).
    const uint32_t rate = 48000;
    const size_t frames = 24000;
    std::vector<float> left(frames), right(frames);
    for (size_t t = 0; t < frames; ++t) {
        const double time = static_cast<double>(t) / rate;
        left[t] = static_cast<float>(0.9 * std::sin(2 * M_PI * 220.0 * time));
        right[t] = static_cast<float>(0.9 * std::sin(2 * M_PI * 330.0 * time + 1.0));
    }
    const std::vector<float> in = interleave(left, right);
    writeWavFloat(file("tones.wav"), rate, 2, in);
    // asendcmd sends "spread 6" to the lv2 filter at 0.25 s, which is frame 12000 at 48 kHz,
    // halfway through the 24000 frames.
    const CommandResult result = ffmpeg(kStereoExpanderUri, file("tones.wav"), file("out.wav"),
                                        {{"spread", -20.0f}}, 0, "asendcmd=c='0.25 lv2 spread 6'");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<float> out = readWavFloat(file("out.wav")).samples;
    ASSERT_EQ(out.size(), in.size());
    // Both references are computed from frame 0 at one fixed setting: the output before the change
    // and the output the change leads to.
    const std::vector<float> old = expanded(rate, {-20.0f}, in);
    const std::vector<float> wide = expanded(rate, {6.0f}, in);

    // The change starts at the first frame where the left output leaves the old setting's output.
    // Only the left channel is searched.
    size_t changeAt = 0;
    while (changeAt < frames && out[2 * changeAt] == old[2 * changeAt]) ++changeAt;
    // Besides checking the timing, these bounds keep changeAt - 200 from wrapping around below
    // zero.
    ASSERT_GT(changeAt, frames / 4) << "the command must arrive mid-stream";
    ASSERT_LT(changeAt, frames * 3 / 4) << "the command must arrive mid-stream";
    // The ramp is 480 frames (10 ms at 48 kHz). The window runs from 200 frames before the change
    // to 200 after the ramp ends, so for a change at 12000 it covers [11800, 12680).
    const size_t ramp = rate / 100, from = changeAt - 200, to = changeAt + ramp + 200;
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<double> change(frames), smooth(frames), click(frames);
        for (size_t t = 0; t < frames; ++t) {
            const size_t i = 2 * t + channel;
            const double full = static_cast<double>(wide[i]) - old[i];
            const double position =
                t < changeAt ? 0.0 : std::min(1.0, static_cast<double>(t - changeAt + 1) / ramp);
            change[t] = static_cast<double>(out[i]) - old[i];
            smooth[t] = position * full;
            click[t] = t < changeAt ? 0.0 : full;
        }
        const double measured = highFrequencyEnergy(change, from, to);
        const double smoothEnergy = highFrequencyEnergy(smooth, from, to);
        const double clickEnergy = highFrequencyEnergy(click, from, to);
        // Sanity check: the click model must carry over 100 times the smooth model's energy, or
        // the material could not tell the two apart.
        ASSERT_GT(clickEnergy, 100.0 * smoothEnergy);
        // The measured change may carry up to four times the energy of an ideal linear fade, far
        // below the click.
        EXPECT_LT(measured, 4.0 * smoothEnergy)
            << "channel " << channel << ": smooth " << smoothEnergy << ", click " << clickEnergy;
    }
}

TEST_F(HostPrograms, BypassLeavesTheSignalUnchanged) {
    std::vector<float> stereo(2 * 5000), mono(5000);
    for (size_t t = 0; t < mono.size(); ++t) {
        // Peaks near 1.9 and tiny offsets: any clipping, rounding or gain on the bypass path would
        // change some sample.
        mono[t] = 1.9f * std::sin(0.003f * static_cast<float>(t)) + 1e-6f;
        stereo[2 * t] = mono[t];
        stereo[2 * t + 1] = -0.5f * mono[t] + 3e-7f;
    }
    writeWavFloat(file("stereo.wav"), 48000, 2, stereo);
    writeWavFloat(file("mono.wav"), 48000, 1, mono);
    // Spread and input delay are far from neutral, so they would show in the output if bypass did
    // not ignore them.
    const Controls bypassed = {{"enabled", 0.0f}, {"spread", 6.0f}, {"input_delay_l", 30.0f}};
    // Bypassed, the mono plugin copies its input to both outputs.
    const std::vector<float> both = interleave(mono, mono);

    CommandResult result =
        lv2apply(kStereoExpanderUri, file("stereo.wav"), file("out.wav"), bypassed);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readWavFloat(file("out.wav")).samples, stereo);
    result = ffmpeg(kStereoExpanderUri, file("stereo.wav"), file("out.wav"), bypassed);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readWavFloat(file("out.wav")).samples, stereo);

    result = lv2apply(kMonoToStereoUri, file("mono.wav"), file("out.wav"), {{"enabled", 0.0f}});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readWavFloat(file("out.wav")).samples, both);
    result = ffmpeg(kMonoToStereoUri, file("mono.wav"), file("out.wav"), {{"enabled", 0.0f}});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(readWavFloat(file("out.wav")).samples, both);
}

TEST_F(HostPrograms, UnsupportedRatesAreRefusedWithTheReason) {
    // lv2apply and ffmpeg have no log feature: the plugin says why on standard error. (lilv 0.24
    // lv2apply then crashes on the refused instance; later versions exit with an error. Either
    // way it fails and the reason is there.)
    uint32_t lowest = 0, highest = 0;
    // The library's supported rate range; the test rates lie one hertz outside it on each side.
    ve_rate_range(&lowest, &highest);
    for (uint32_t rate : {lowest - 1, highest + 1}) {
        for (const char* uri : {kStereoExpanderUri, kMonoToStereoUri}) {
            SCOPED_TRACE(::testing::Message() << uri << " at " << rate);
            const int channels = std::string(uri) == kStereoExpanderUri ? 2 : 1;
            writeWavFloat(file("odd.wav"), static_cast<int>(rate), channels,
                          std::vector<float>(channels * 2000, 0.25f));
            const std::string reason = "cannot run at " + std::to_string(rate) + " Hz";
            // Removes any earlier out.wav, so a stale file cannot stand in for this run's output.
            fs::remove(file("out.wav"));
            CommandResult result = lv2apply(uri, file("odd.wav"), file("out.wav"), {});
            EXPECT_NE(result.exitCode, 0);
            EXPECT_NE(result.output.find(reason), std::string::npos) << result.output;
            result = ffmpeg(uri, file("odd.wav"), file("out.wav"), {});
            EXPECT_NE(result.exitCode, 0);
            EXPECT_NE(result.output.find(reason), std::string::npos) << result.output;
        }
    }
}

TEST_F(HostPrograms, InstalledBundleIsSelfContained) {
    // `cmake --install` puts the bundle where LV2 hosts look; the binary brings the library with
    // it and shows the host nothing but its entry point.
    const fs::path prefix = directory_ / "prefix";
    // Installs only the lv2 component into a fresh prefix inside the temporary directory.
    const CommandResult install =
        runCommand("cmake --install " + shellQuoted(VE_BUILD_DIR) + " --component lv2 --prefix " +
                   shellQuoted(prefix.string()));
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const fs::path bundle = prefix / VE_LV2_INSTALL_DIR / "ve.lv2";
    for (const char* name :
         {"manifest.ttl", "stereo_expander.ttl", "mono_to_stereo.ttl", "ve_lv2.so"}) {
        EXPECT_TRUE(fs::exists(bundle / name)) << (bundle / name);
    }

    // nm -D --defined-only lists the dynamic symbols the shared object itself defines, one per
    // line, with the name as the last field.
    const CommandResult symbols =
        runCommand("nm -D --defined-only " + shellQuoted((bundle / "ve_lv2.so").string()));
    ASSERT_EQ(symbols.exitCode, 0) << symbols.output;
    std::istringstream lines(symbols.output);
    std::vector<std::string> exported;
    for (std::string line; std::getline(lines, line);)
        exported.push_back(line.substr(line.rfind(' ') + 1));
    // Exactly one exported symbol, the LV2 entry point.
    EXPECT_EQ(exported, std::vector<std::string>{"lv2_descriptor"}) << symbols.output;

    const std::vector<float> in = stereoMaterial(4000);
    writeWavFloat(file("in.wav"), 44100, 2, in);
    // Clearing LD_LIBRARY_PATH keeps the build tree's libraries out of reach, and LV2_PATH points
    // only at the installed bundle. The run succeeds only if the installed binary loads on its
    // own.
    const CommandResult result = runCommand(
        "env -u LD_LIBRARY_PATH LV2_PATH=" + shellQuoted((prefix / VE_LV2_INSTALL_DIR).string()) +
        " lv2apply -i " + shellQuoted(file("in.wav")) + " -o " + shellQuoted(file("out.wav")) +
        " " + kStereoExpanderUri);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // No controls were given, so the output must equal the library's default-settings output.
    EXPECT_EQ(readWavFloat(file("out.wav")).samples, expanded(44100, {}, in));
}

}  // namespace
}  // namespace ve::lv2::testing
