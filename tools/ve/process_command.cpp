/*
 * Runs one processing job from request to committed output. The input is opened as a libsndfile
 * source or as raw PCM, and a processing rate is chosen, resampling when the back-end cannot run
 * at the file's rate. planChannels picks the engine and routing, and the output is opened after
 * the engine is built. With --normalize a first pass through the same chain only measures; then
 * the file is rewound and the engine reset. The real pass runs runChain, or runOverlappedChain
 * with reader and writer threads, into an OutputStage, and the output file is committed last.
 */
#include "process_command.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sched.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "audio_measurements.h"
#include "background_consumer.h"
#include "background_source.h"
#include "byte_input.h"
#include "channel_routing.h"
#include "engine.h"
#include "errors.h"
#include "frame_stream.h"
#include "library_facts.h"
#include "output_stage.h"
#include "progress.h"
#include "raw_stream.h"
#include "replaying_source.h"
#include "resampling.h"
#include "sndfile_sink.h"
#include "sndfile_source.h"
#include "wav_stream_sink.h"

namespace ve_cli {
namespace {

// Channels whose samples all differ by no more than this (-80 dBFS) are one signal twice.
constexpr float kDualMonoTolerance = 1e-4f;
// Files are read this many frames at a time (fewer system calls); live streams block by block.
// With the reading and writing threads it is also the chunk they hand over: each hand-over may
// wake a thread, and on a virtual machine a wake-up costs over ten microseconds of processor time,
// which at 16384 frames came to a tenth of a whole run's. Larger chunks than this stop paying off
// as they outgrow the caches.
constexpr size_t kFileReadFrames = 65536;

// The plural is used for every count but one, so 1 gives "1 channel" and 0 gives "0 channels".
std::string channelCount(int channels) {
    return fmt::format("{} channel{}", channels, channels == 1 ? "" : "s");
}

// Always signed with one decimal, so 3.04 gives "+3.0". Infinities, such as a matching gain
// against a silent input, get fixed words.
std::string formatDb(double db) {
    if (std::isinf(db)) return db < 0 ? "-inf" : "+inf";
    return fmt::format("{:+.1f}", db);
}

bool isTerminal(int fd) {
    return isatty(fd) != 0;
}

// A failed fstat counts as not regular, so that output is treated as a stream.
bool isRegularFile(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// ---- Input --------------------------------------------------------------------------------

struct OpenedInput {
    // streamIsDualMono may replace this with a ReplayingSource that holds a stream, so the chain
    // reads through source rather than file.
    std::unique_ptr<FrameSource> source;
    SndfileSource* file = nullptr;  // when libsndfile reads it
    int format = 0;                 // libsndfile format word (raw input: its equivalent)
    std::string description;
};

OpenedInput openInput(const ProcessRequest& request) {
    OpenedInput input;
    if (!request.raw) {
        auto file = SndfileSource::open(request.input);
        input.file = file.get();
        input.format = file->format();
        input.description = file->description();
        input.source = std::move(file);
        return input;
    }
    const RawSampleType type = *request.raw;
    // Starts as 16-bit PCM, so S16 needs no line of its own and each other type overrides it. The
    // word lets rawOutputType, integerBitsOf and chooseOutputFormat treat raw input like the
    // matching libsndfile subtype.
    input.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16;
    if (type == RawSampleType::U8) input.format = SF_FORMAT_RAW | SF_FORMAT_PCM_U8;
    if (type == RawSampleType::S8) input.format = SF_FORMAT_RAW | SF_FORMAT_PCM_S8;
    if (type == RawSampleType::S24) input.format = SF_FORMAT_RAW | SF_FORMAT_PCM_24;
    if (type == RawSampleType::S32) input.format = SF_FORMAT_RAW | SF_FORMAT_PCM_32;
    if (type == RawSampleType::F32) input.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT;
    std::unique_ptr<ByteInput> bytes;
    if (request.input == "-") {
        // A terminal would give typed characters rather than audio, and the read would wait on the
        // keyboard.
        if (isTerminal(STDIN_FILENO))
            throw ToolError(
                "standard input is a terminal; pipe audio into ve or name an input file");
        input.description = "standard input";
        bytes = std::make_unique<FdByteInput>(STDIN_FILENO, false, input.description);
    } else {
        input.description = fmt::format("input '{}'", request.input);
        struct stat status {};
        // Checked before open because opening a directory read-only succeeds on POSIX systems;
        // only the later read would fail.
        if (stat(request.input.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            throw ToolError(
                fmt::format("{} is a directory; expected a file of raw PCM", input.description));
        int fd = open(request.input.c_str(), O_RDONLY | O_CLOEXEC);
        // The message names the raw sample type, because a raw file has no header to say what was
        // expected.
        if (fd < 0)
            throw ToolError(fmt::format("cannot read {}: {} (expected a file of raw {} PCM)",
                                        input.description, std::strerror(errno),
                                        rawSampleTypeName(type)));
        bytes = std::make_unique<FdByteInput>(fd, true, input.description);
    }
    // Raw bytes carry neither rate nor channel count, so both come from the command line.
    input.source =
        std::make_unique<RawSource>(std::move(bytes), type, request.rawRate, request.rawChannels);
    return input;
}

// True when the first two channels of every frame are equal within kDualMonoTolerance.
bool framesAreDualMono(const float* frames, size_t count, size_t channels) {
    // Only channels 0 and 1 are compared, so callers pass stereo frames. A count of zero counts as
    // dual mono.
    for (size_t i = 0; i < count; ++i)
        if (std::fabs(frames[i * channels] - frames[i * channels + 1]) > kDualMonoTolerance)
            return false;
    return true;
}

// Stops at the first frame that differs, so real stereo costs next to nothing; leaves the file at
// its start.
bool fileIsDualMono(SndfileSource& file) {
    const size_t channels = static_cast<size_t>(file.shape().channels);
    constexpr size_t kBlock = 4096;
    std::vector<float> block(kBlock * channels);
    bool equal = true;
    // Stops at the first differing block or at the end of the file, so an empty stereo file counts
    // as dual mono.
    while (equal) {
        size_t frames = file.read(block.data(), kBlock);
        if (frames == 0) break;
        equal = framesAreDualMono(block.data(), frames, channels);
    }
    // Without the rewind, the real pass would start where the check stopped and miss the frames it
    // read.
    file.rewind();
    return equal;
}

// How much of a stream may be kept in memory while deciding whether it is dual mono; the rest
// goes to a temporary file. VE_STREAM_HOLD_BYTES changes it (a small machine, or a test that
// should not need minutes of audio to get past it).
size_t streamHoldMemoryBytes() {
    const char* text = std::getenv("VE_STREAM_HOLD_BYTES");
    // An unset or empty variable keeps the default.
    if (!text || !*text) return ReplayingSource::kDefaultMemoryBytes;
    char* end = nullptr;
    errno = 0;
    unsigned long long bytes = std::strtoull(text, &end, 10);
    // strtoull would accept leading spaces or a sign, and would stop early at text such as "64k".
    // The digit and end checks refuse those, and errno catches values too large to hold. "0" and
    // "65536" pass as written.
    if (errno != 0 || *end != '\0' || !std::isdigit(static_cast<unsigned char>(*text)))
        throw UsageError(fmt::format(
            "invalid value '{}' for VE_STREAM_HOLD_BYTES: expected a number of bytes, such as "
            "{} (the default)",
            text, ReplayingSource::kDefaultMemoryBytes));
    return static_cast<size_t>(bytes);
}

// A stream cannot be rewound, so its frames are read ahead and kept while they are dual mono,
// and then delivered again from the first one: the first differing frame ends the look-ahead,
// and a stream that stays dual mono is kept to its end. Either way the engine gets exactly the
// frames the same bytes in a file would give it.
bool streamIsDualMono(OpenedInput& input) {
    // The stream moves into the ReplayingSource, which is put back as input.source below, so the
    // chain later reads the held frames first.
    auto held = std::make_unique<ReplayingSource>(std::move(input.source), input.description,
                                                  streamHoldMemoryBytes());
    const size_t channels = static_cast<size_t>(held->shape().channels);
    bool dualMono = held->holdWhile([channels](const float* frames, size_t count) {
        return framesAreDualMono(frames, count, channels);
    });
    input.source = std::move(held);
    return dualMono;
}

// ---- Engine and channels ------------------------------------------------------------------

struct Plan {
    // The defaults describe the stereo expander; the mono lambda in planChannels switches to
    // mono-to-stereo.
    EngineKind engine = EngineKind::Expander;
    Routing routing;
};

// The order of checks decides the plan. A --channels pair is validated first, then mono input,
// then the mono2stereo command, then dual-mono detection for enhance on two channels. Last comes
// the expander, direct for plain stereo or on a pair. Pairs are 0-based here and shown 1-based in
// messages.
Plan planChannels(const ProcessRequest& request, OpenedInput& input, const Messages& messages) {
    const int channels = input.source->shape().channels;
    const std::string& description = input.description;
    Plan plan;
    plan.routing.inputChannels = channels;
    if (request.channelPair) {
        auto [left, right] = *request.channelPair;
        // --channels 3,4 on stereo gives left 2 and right 3; since 3 >= 2, it is refused as asking
        // for channel 4 of a 2-channel input.
        if (std::max(left, right) >= channels)
            throw UsageError(fmt::format("--channels {},{} asks for channel {} of {}, which has {}",
                                         left + 1, right + 1, std::max(left, right) + 1,
                                         description, channelCount(channels)));
        plan.routing.left = left;
        plan.routing.right = right;
    }
    auto mono = [&plan] {
        plan.engine = EngineKind::MonoToStereo;
        plan.routing.engineChannels = 1;
    };

    // A single channel always goes straight to mono-to-stereo. Any pair other than 1,1 was already
    // refused above, since no channel past the first exists.
    if (channels == 1) {
        if (request.command == ProcessCommand::Expand)
            throw ToolError(
                fmt::format("{} has 1 channel; ve expand takes stereo (2-channel) or "
                            "multichannel input (for mono use ve mono2stereo or ve "
                            "enhance)",
                            description));
        mono();
        plan.routing.kind = RoutingKind::Direct;
        return plan;
    }

    // On stereo the two channels are folded without --channels; with more than two, the pair must
    // be named.
    if (request.command == ProcessCommand::MonoToStereo) {
        if (channels > 2 && !request.channelPair)
            throw ToolError(fmt::format(
                "{} has {}; ve mono2stereo takes mono input, or a pair folded to mono (choose "
                "it with --channels L,R); for stereo and multichannel use ve expand or ve enhance",
                description, channelCount(channels)));
        mono();
        plan.routing.kind = RoutingKind::FoldToMono;
        messages.note(fmt::format(
            "{} has {}; channels {} and {} are folded to mono, (L + R) / 2, "
            "for mono-to-stereo",
            description, channelCount(channels), plan.routing.left + 1, plan.routing.right + 1));
        return plan;
    }

    // Only a seekable libsndfile input is scanned and rewound. Anything else is held by a
    // ReplayingSource while it is checked.
    const bool seekable = input.file && input.file->seekable();
    // Through the short-circuit, detection runs only for enhance on exactly two channels, so no
    // other command reads ahead.
    if (request.command == ProcessCommand::Enhance && channels == 2 &&
        (seekable ? fileIsDualMono(*input.file) : streamIsDualMono(input))) {
        mono();
        plan.routing.kind = RoutingKind::FoldToMono;
        messages.note(
            fmt::format("{} is dual mono (both channels equal), so it goes through "
                        "mono-to-stereo instead of the stereo expander",
                        description));
        return plan;
    }

    plan.engine = EngineKind::Expander;
    // Plain stereo with no pair goes straight in. A named pair, even on stereo, goes through Pair
    // routing.
    if (channels == 2 && !request.channelPair) {
        plan.routing.kind = RoutingKind::Direct;
        return plan;
    }
    plan.routing.kind = RoutingKind::Pair;
    // On stereo, a pair such as 1,1 names one channel twice and is refused.
    if (channels == 2 && plan.routing.left == plan.routing.right)
        throw UsageError("--channels needs two different channels, written L,R");
    messages.note(fmt::format(
        "{} has {}; channels {} and {} go through the stereo expander, the other {} pass "
        "through unchanged",
        description, channelCount(channels), plan.routing.left + 1, plan.routing.right + 1,
        channels - 2));
    return plan;
}

void noteIgnoredOptions(const ProcessRequest& request, const Plan& plan,
                        const std::string& description, const Messages& messages) {
    // There is nothing to note unless the plan ended on mono-to-stereo and expander options were
    // given.
    if (plan.engine != EngineKind::MonoToStereo || request.expanderOptionsGiven.empty()) return;
    std::string names;
    // Names are joined with ", ", and the verb follows the count: "A, B apply only to the stereo
    // expander".
    for (const auto& name : request.expanderOptionsGiven)
        names += (names.empty() ? "" : ", ") + name;
    bool one = request.expanderOptionsGiven.size() == 1;
    messages.note(fmt::format("{} {} only to the stereo expander; ignored for {}", names,
                              one ? "applies" : "apply", description));
}

// A --delay value in the engine's frames. Frames count at the file's rate, as an editor shows
// them; with --resample the engine runs at another rate, where the same time is another number
// of frames (48 frames of a 96 kHz file are 24 at 48 kHz). Milliseconds are converted at the
// engine's rate directly.
long engineDelayFrames(const ExpanderOptions& options, DelayAmount delay, int fileRate,
                       int processingRate) {
    // The left delay's published maximum bounds both sides.
    const long most = static_cast<long>(parameterInfo(VE_PARAM_DELAY_LEFT).maximum);
    if (delay.milliseconds || fileRate == processingRate)
        return delayFrames("--delay", options.delayText, delay, processingRate, most);
    // Frames scale by the rate ratio and round to nearest: 5 frames of a 44100 Hz file are 5.44 at
    // 48000 Hz, so 5.
    const double frames = std::round(delay.value * static_cast<double>(processingRate) / fileRate);
    // Checked after conversion, because the limit is in the engine's frames; a delay within range
    // at the file's rate can exceed it after upsampling.
    if (frames > static_cast<double>(most))
        throw UsageError(fmt::format(
            "invalid value '{}' for --delay: {} frames at {} Hz are {:.0f} frames at the {} Hz "
            "the engine runs at; the most is {} frames",
            options.delayText, delay.value, fileRate, frames, processingRate, most));
    return static_cast<long>(frames);
}

ExpanderSettings expanderSettings(const ProcessRequest& request, int fileRate, int processingRate) {
    ExpanderSettings settings;
    const ExpanderOptions& options = request.expander;
    settings.spreadDb = options.spreadDb;
    settings.centerDb = options.centerDb;
    settings.scaleLeftDb = options.scaleLeftDb;
    settings.scaleRightDb = options.scaleRightDb;
    settings.sectionTable = options.sectionTable;
    settings.controls = options.controls;
    // Without --delay the settings keep their own delays; otherwise each side is converted
    // separately.
    if (options.delay) {
        settings.delayLeft = static_cast<uint32_t>(
            engineDelayFrames(options, options.delay->first, fileRate, processingRate));
        settings.delayRight = static_cast<uint32_t>(
            engineDelayFrames(options, options.delay->second, fileRate, processingRate));
    }
    return settings;
}

// ---- Output -------------------------------------------------------------------------------

struct OpenedOutput {
    // Declared before sink, so the sink is destroyed first. It stops writing before the OutputFile
    // closes its descriptor and removes an uncommitted temporary file.
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<FrameSink> sink;
    std::string description;
    bool stream = false;  // written front to back (pipe, FIFO, device)
    // Stays 0 for raw output on standard output, which has no container.
    int format = 0;
};

RawSampleType rawOutputType(const ProcessRequest& request, int inputFormat) {
    // An explicit sample format wins, but it must have a raw equivalent. Next comes the raw
    // input's own type, then the input subtype's raw equivalent. Otherwise float subtypes give
    // 32-bit float and all others 16-bit.
    if (request.outputSubtype) {
        if (auto type = rawSampleTypeForSubtype(*request.outputSubtype)) return *type;
        throw UsageError(fmt::format(
            "raw output on standard output carries {} samples; --output-format {} needs an "
            "output file, or a container on standard output with --type",
            rawSampleTypeNames(), describeSubtype(*request.outputSubtype)));
    }
    if (request.raw) return *request.raw;
    if (auto type = rawSampleTypeForSubtype(inputFormat)) return *type;
    return isFloatSubtype(inputFormat) ? RawSampleType::F32 : RawSampleType::S16;
}

OutputType outputTypeOf(const ProcessRequest& request, const std::string& path, int inputFormat,
                        bool device) {
    if (request.outputType) return *request.outputType;
    std::string extension = extensionOf(path);
    if (auto type = outputTypeFromName(extension)) return *type;
    // Only devices and FIFOs without an extension get a default. The input's container is reused
    // when outputTypes has an entry for it without a set subtype and it can be written front to
    // back; otherwise the output is WAV.
    if (device && extension.empty()) {
        // A FIFO or a device named without an extension: the input's container when it can be
        // written front to back, else WAV.
        int major = inputFormat & SF_FORMAT_TYPEMASK;
        for (const auto& type : outputTypes())
            if (type.major == major && !type.subtype &&
                (major == SF_FORMAT_WAV || sndfileCanStream(major)))
                return type;
        return *outputTypeFromName("wav");
    }
    // A regular file without an extension is refused rather than guessed.
    if (extension.empty())
        throw UsageError(fmt::format(
            "output '{}' has no extension to tell its format; add one ({}) or give --type", path,
            outputTypeNames()));
    // The hint suggests a conversion route only for a few well-known containers that libsndfile
    // cannot write.
    std::string hint =
        extension == "m4a" || extension == "aac" || extension == "mp4" || extension == "wma"
            ? fmt::format(
                  " (libsndfile cannot write .{}; write .flac or .wav and "
                  "convert that, e.g. with ffmpeg)",
                  extension)
            : "";
    throw UsageError(
        fmt::format("output '{}' has the unknown extension .{}{}; ve writes {}; or "
                    "give the format with --type",
                    path, extension, hint, outputTypeNames()));
}

std::unique_ptr<FrameSink> streamSink(int fd, const std::string& description, int format,
                                      int sampleRate, int channels, SNDFILE* metadataFrom,
                                      std::optional<double> compression) {
    const int major = format & SF_FORMAT_TYPEMASK;
    // WAV on a pipe goes to WavStreamSink, which holds only the listed sample formats; others are
    // refused before anything is written.
    if (major == SF_FORMAT_WAV) {
        if (!wavStreamCanHold(format))
            throw UsageError(fmt::format(
                "WAV on a pipe carries u8, s16, s24, s32, float or double samples, not {}; "
                "choose one with --output-format, or write to a file",
                describeSubtype(format)));
        return std::make_unique<WavStreamSink>(fd, description, format, sampleRate, channels);
    }
    // Other containers go to libsndfile only if it can write them without seeking.
    if (!sndfileCanStream(format))
        throw UsageError(fmt::format(
            "{} files need an output ve can seek in, not a pipe; on a pipe ve writes wav, flac, "
            "ogg, opus, mp3, au or raw",
            describeContainer(format)));
    return std::make_unique<SndfileSink>(fd, false, description, format, sampleRate, channels,
                                         metadataFrom, compression);
}

OpenedOutput openOutput(const ProcessRequest& request, const OpenedInput& input, int channels,
                        int sampleRate, const Messages& messages) {
    OpenedOutput output;
    // Handed to the sinks as metadataFrom; it is null for raw input.
    SNDFILE* metadata = input.file ? input.file->handle() : nullptr;
    if (request.output == "-") {
        output.description = "standard output";
        if (isTerminal(STDOUT_FILENO))
            throw ToolError(
                "standard output is a terminal; pipe ve's output into a player or name an "
                "output file");
        // Standard output redirected to a regular file can be seeked, so any container is written
        // as to a file.
        const bool seekable = isRegularFile(STDOUT_FILENO);
        // Without --type, standard output carries headerless samples of the type rawOutputType
        // chooses.
        if (!request.outputType) {
            output.stream = !seekable;
            output.sink = std::make_unique<RawSink>(STDOUT_FILENO, output.description,
                                                    rawOutputType(request, input.format), channels);
            return output;
        }
        output.format = chooseOutputFormat(*request.outputType, input.format, request.outputSubtype,
                                           channels, sampleRate);
        output.stream = !seekable;
        if (seekable)
            output.sink = std::make_unique<SndfileSink>(STDOUT_FILENO, true, output.description,
                                                        output.format, sampleRate, channels,
                                                        metadata, request.compression);
        else
            output.sink = streamSink(STDOUT_FILENO, output.description, output.format, sampleRate,
                                     channels, metadata, request.compression);
        return output;
    }

    struct stat status {};
    // A path that exists and is neither a regular file nor a folder is a device or FIFO. A folder
    // is left for OutputFile to refuse.
    const bool device = stat(request.output.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
                        !S_ISDIR(status.st_mode);
    OutputType type = outputTypeOf(request, request.output, input.format, device);
    // Type and format are settled before the OutputFile is made, so a usage error here creates no
    // temporary file.
    output.format =
        chooseOutputFormat(type, input.format, request.outputSubtype, channels, sampleRate);
    if (request.compression) {
        int major = output.format & SF_FORMAT_TYPEMASK;
        // This is only a note: the value still reaches the sink.
        if (major != SF_FORMAT_FLAC && major != SF_FORMAT_OGG && major != SF_FORMAT_MPEG)
            messages.note(
                fmt::format("--compression applies to FLAC, Ogg and MP3 outputs; {} "
                            "files are not compressed",
                            describeContainer(output.format)));
    }
    output.file = std::make_unique<OutputFile>(request.output, request.existing);
    output.description = output.file->description();
    // OutputFile reports FIFOs and character devices as unseekable and block devices as seekable.
    // The unseekable ones take the stream sinks.
    output.stream = !output.file->seekable();
    if (output.stream)
        output.sink = streamSink(output.file->fd(), output.description, output.format, sampleRate,
                                 channels, metadata, request.compression);
    else
        output.sink = std::make_unique<SndfileSink>(output.file->fd(), true, output.description,
                                                    output.format, sampleRate, channels, metadata,
                                                    request.compression);
    return output;
}

// ---- The chain ----------------------------------------------------------------------------

// Passes frames through and measures them on the way.
class MeteredSource final : public FrameSource {
  public:
    MeteredSource(FrameSource& inner, AudioMeter* meter) : inner_(inner), meter_(meter) {}
    const StreamShape& shape() const override { return inner_.shape(); }
    // The meter sees frames as read, before any resampling, because runChain wraps the input
    // before the ResamplingSource.
    size_t read(float* frames, size_t maxFrames) override {
        size_t got = inner_.read(frames, maxFrames);
        // A null meter or an empty read adds nothing to the measurement.
        if (meter_ && got > 0) meter_->add(frames, got);
        return got;
    }
    int64_t framesRead() const override { return inner_.framesRead(); }

  private:
    FrameSource& inner_;
    AudioMeter* meter_;
};

// The end of a measuring pass: frames are measured, not written.
class MeasuringConsumer final : public FrameConsumer {
  public:
    explicit MeasuringConsumer(AudioMeter& meter) : meter_(meter) {}
    // In a measuring pass this gets what the output stage would get, after any resampling back.
    // finish has nothing to flush.
    void consume(float* frames, size_t count) override { meter_.add(frames, count); }
    void finish() override {}

  private:
    AudioMeter& meter_;
};

// The cores this process may run on (taskset, a container's CPU set), not all the machine has.
unsigned coresToRunOn() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the affinity mask. If the call fails, hardware_concurrency is used, which may return
    // 0; then the overlap test below keeps everything on one thread.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

// Gathers a whole block unless the input ends first. The packed back-end's output depends on
// where calls begin, so whole blocks put those boundaries at the same places however the input
// arrives: a pipe gives the same output as the file, at the cost of at most one block of delay.
size_t readBlock(FrameSource& source, float* block, size_t blockFrames) {
    const size_t channels = static_cast<size_t>(source.shape().channels);
    size_t filled = 0;
    // Keeps reading until the block is full, so only the end of the input returns less. A pipe
    // giving 1000 frames per read fills a 4096-frame block in five reads, the last taking 96.
    while (filled < blockFrames) {
        size_t got = source.read(block + filled * channels, blockFrames - filled);
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

struct ChainSettings {
    int processingRate = 0;
    Routing routing;
    size_t blockFrames = 1024;
    // One read fills blockFrames * blocksPerRead frames; the engine still takes them blockFrames
    // at a time.
    size_t blocksPerRead = 1;
};

// One pass over the input: (resampling) -> channels -> engine -> channels -> (resampling back)
// -> consumer, which is finished at the end. The output is exactly as long as the input.
void runChain(FrameSource& input, Engine& engine, const ChainSettings& settings,
              FrameConsumer& consumer, AudioMeter* inputMeter, Progress& progress) {
    // Wrapped first, so the input meter measures at the input's own rate.
    MeteredSource metered(input, inputMeter);
    const int inputRate = input.shape().sampleRate;
    const bool resampling = settings.processingRate != inputRate;
    std::unique_ptr<ResamplingSource> resampledIn;
    std::unique_ptr<ResamplingConsumer> resampledOut;
    FrameSource* source = &metered;
    FrameConsumer* target = &consumer;
    if (resampling) {
        resampledIn = std::make_unique<ResamplingSource>(metered, settings.processingRate);
        // Resamples back to the input rate with the routed output's channel count.
        resampledOut = std::make_unique<ResamplingConsumer>(
            consumer, settings.routing.outputChannels(), settings.processingRate, inputRate);
        source = resampledIn.get();
        target = resampledOut.get();
    }
    ChannelRouter router(settings.routing, engine.latency());

    const size_t inChannels = static_cast<size_t>(source->shape().channels);
    const size_t chunkFrames = settings.blockFrames * settings.blocksPerRead;
    std::vector<float> in(chunkFrames * inChannels);
    // Room for two channels per frame, whatever the input carries.
    std::vector<float> engineOut(settings.blockFrames * 2);
    while (size_t frames = readBlock(*source, in.data(), chunkFrames)) {
        // Each chunk is cut into blockFrames slices; only the input's last slice can be shorter.
        for (size_t at = 0; at < frames; at += settings.blockFrames) {
            size_t count = std::min(settings.blockFrames, frames - at);
            const float* block = in.data() + at * inChannels;
            engine.process(router.engineInput(block, count), engineOut.data(), count);
            target->consume(router.output(block, engineOut.data(), count), count);
        }
        // Progress counts frames of the original input, not of the resampled stream.
        progress.update(input.framesRead());
    }
    // With resampling, the tail is cut or completed against the input's frame count, which keeps
    // the output exactly as long as the input.
    if (resampledOut)
        resampledOut->finishWithLength(input.framesRead());
    else
        target->finish();
}

// The same pass when reading and writing run on threads of their own (no resampling, the
// engine's output is the output): blocks are processed where the reader left them and written
// where the writer takes them, with no copy in between.
void runOverlappedChain(BackgroundSource& input, Engine& engine, const ChainSettings& settings,
                        BackgroundConsumer& output, Progress& progress) {
    ChannelRouter router(settings.routing, engine.latency());
    const size_t inChannels = static_cast<size_t>(input.shape().channels);
    size_t frames = 0;
    // view gives the next chunk and sets its frame count; it returns null at the end.
    while (const float* chunk = input.view(frames)) {
        for (size_t at = 0; at < frames; at += settings.blockFrames) {
            size_t count = std::min(settings.blockFrames, frames - at);
            const float* block = chunk + at * inChannels;
            // The engine writes straight into the space claim returns, and commit hands those
            // frames to the writer.
            float* out = output.claim(count);
            // The router's output step is skipped here, so this path only serves routings whose
            // output is the engine's output.
            engine.process(router.engineInput(block, count), out, count);
            output.commit(count);
        }
        progress.update(input.framesRead());
    }
    output.finish();
}

// ---- Levels -------------------------------------------------------------------------------

struct LevelPlan {
    float gainDb = 0;
};

// The gain that brings the processed output to the input's peak or loudness without clipping.
float matchingGain(const ProcessRequest& request, const AudioMeasurement& in,
                   const AudioMeasurement& out, const OpenedOutput& output,
                   const Messages& messages) {
    // Silent output leaves the gain at 0 dB and avoids dividing by a zero peak.
    if (out.peak <= 0) return 0;
    const int bits = output.sink->resolution().integerBits;
    const bool clips = bits > 0 || output.sink->resolution().clipsAtFullScale;
    // The most the output can hold: the highest integer step still rounds below full scale.
    double fullScale = 1.0;
    // For 16 bits, fullScale is 32767.5 / 32768, about -0.00013 dB.
    if (bits > 0) fullScale = (std::ldexp(1.0, bits - 1) - 0.5) / std::ldexp(1.0, bits - 1);
    // An output peak of 0.5 on 16 bits leaves about +6.02 dB of room.
    double peakRoom = 20.0 * std::log10(fullScale / out.peak);

    double gain = 0;
    if (*request.normalize == NormalizeMode::Peak) {
        gain = 20.0 * std::log10(in.peak / out.peak);
        // Float outputs that do not clip keep the full gain.
        if (clips && gain > peakRoom) gain = peakRoom;
    } else {
        // Falls back to peak matching when either loudness is not finite.
        if (!std::isfinite(in.loudnessLufs) || !std::isfinite(out.loudnessLufs)) {
            messages.note(
                "the input is too short or too quiet to measure its loudness; matching "
                "its peak instead");
            gain = 20.0 * std::log10(in.peak / out.peak);
            if (clips && gain > peakRoom) gain = peakRoom;
        } else {
            // An input at -14 LUFS and an output at -17 LUFS give +3 dB. With 1.2 dB of room and
            // no --limit, the gain stays at 1.2, 1.8 dB short.
            gain = in.loudnessLufs - out.loudnessLufs;
            // With --limit the full gain stands and the limiter holds the peaks.
            if (clips && !request.limitCeilingDb && gain > peakRoom) {
                messages.note(fmt::format(
                    "matching the input's loudness ({:.1f} LUFS) would clip; the output stays "
                    "{:.1f} dB below it (add --limit to match it fully)",
                    in.loudnessLufs, gain - peakRoom));
                gain = peakRoom;
            }
        }
    }
    messages.note(fmt::format("output gain {} dB to match the input's {}", formatDb(gain),
                              *request.normalize == NormalizeMode::Peak ? "peak" : "loudness"));
    return static_cast<float>(gain);
}

void reportLevels(const OutputStage& stage, const OpenedOutput& output, bool stream,
                  const Messages& messages) {
    const ClipReport& clips = stage.clips();
    const double peakDb = clips.peak > 0 ? 20.0 * std::log10(clips.peak) : -INFINITY;
    if (clips.samples > 0) {
        messages.warning(fmt::format(
            "{} samples of {} clipped (peak {} dBFS before clipping); --gain {:.1f} would avoid "
            "that, as would --headroom, --limit or a float output (--output-format float)",
            clips.samples, output.description, formatDb(peakDb), gainAvoidingClips(clips)));
    } else if (clips.floatOutput && clips.peak > 1.0) {
        messages.note(
            fmt::format("{} peaks at {} dBFS, kept unclipped in float; converting it to "
                        "an integer format would clip without --gain {:.1f}",
                        output.description, formatDb(peakDb), gainAvoidingClips(clips)));
    }
    if (const PeakLimiter* limiter = stage.limiter()) {
        // A stream keeps the limiter's delay because alignLimiter is off there, while a file is
        // realigned, so the note differs.
        std::string timing = stream
                                 ? fmt::format("adds {} frames of delay", limiter->latency())
                                 : fmt::format("looks {} frames ahead; the output is kept in time",
                                               limiter->latency());
        std::string action =
            limiter->framesLimited() > 0
                ? fmt::format("reduced the gain on {} frames, by up to {:.1f} dB",
                              limiter->framesLimited(),
                              -20.0 * std::log10(static_cast<double>(limiter->deepestGain())))
                : "never had to act";
        messages.note(fmt::format(
            "limiter at {} dBFS {}; it {}",
            formatDb(20.0 * std::log10(static_cast<double>(limiter->ceiling()))), timing, action));
    }
}

}  // namespace

ProcessOutcome runProcess(const ProcessRequest& request, const Messages& messages) {
    ProcessOutcome outcome;
    // -n is checked before the input is opened, so a kept output costs no reading; standard output
    // is never kept.
    if (request.output != "-" && OutputFile::keptAsItIs(request.output, request.existing)) {
        messages.note(fmt::format("output '{}' exists; kept as it is (-n)", request.output));
        outcome.skipped = true;
        return outcome;
    }
    OpenedInput input = openInput(request);
    const StreamShape shape = input.source->shape();
    // The packed back-end runs at the tabulated rates only; the float one at any rate the
    // library takes.
    const bool packed = request.backend == VE_BACKEND_PACKED;
    int processingRate = shape.sampleRate;
    // The packed back-end needs a tabulated rate and the float one any supported rate. Either way
    // the nearest acceptable rate becomes the processing rate, but only with --resample.
    if (packed ? !rateTabulated(shape.sampleRate) : !rateSupported(shape.sampleRate)) {
        int nearest = packed ? nearestTabulatedRate(shape.sampleRate)
                             : nearestSupportedRate(shape.sampleRate);
        if (!request.resample)
            throw ToolError(fmt::format(
                "{} is sampled at {} Hz; {} takes {}; add --resample to convert to {} Hz and "
                "back{}",
                input.description, shape.sampleRate, packed ? "the packed back-end" : "the engines",
                packed ? tabulatedRatesText() : supportedRatesText(), nearest,
                packed && rateSupported(shape.sampleRate)
                    ? ", or use --backend float, which runs at this rate"
                    : ""));
        processingRate = nearest;
        messages.note(fmt::format("resampling {} Hz to {} Hz for processing and back",
                                  shape.sampleRate, nearest));
    }
    if (request.backend == VE_BACKEND_PACKED && integerBitsOf(input.format) != 16)
        messages.note(
            fmt::format("the packed back-end works on 16-bit samples; {} is rounded "
                        "to 16 bits on its way in",
                        describeSubtype(input.format)));

    if (request.input != "-" && request.output != "-") {
        struct stat in {
        }, out{};
        // Device and inode identify the file itself, so another spelling of the path or a hard
        // link is still caught. Both paths must exist, and only regular files count.
        if (stat(request.input.c_str(), &in) == 0 && stat(request.output.c_str(), &out) == 0 &&
            in.st_dev == out.st_dev && in.st_ino == out.st_ino && S_ISREG(in.st_mode))
            throw ToolError(
                fmt::format("input '{}' and output '{}' are the same file; write the "
                            "result to a different path",
                            request.input, request.output));
    }
    // The rewind before the second pass depends on this check.
    if (request.normalize && !(input.file && input.file->seekable()))
        throw UsageError(
            fmt::format("--normalize and --headroom read the input twice; {} can "
                        "only be read once (give a file)",
                        input.description));

    // Last among the checks: on a stream, choosing the engine can mean reading all of it.
    Plan plan = planChannels(request, input, messages);
    noteIgnoredOptions(request, plan, input.description, messages);
    const uint32_t planned =
        plan.engine == EngineKind::Expander ? VE_ENGINE_EXPANDER : VE_ENGINE_MONO_TO_STEREO;
    // A preset engine of 0 fits either plan.
    if (request.expander.presetEngine != 0 && request.expander.presetEngine != planned)
        throw UsageError(fmt::format(
            "the preset {} is for {}, but {} goes to the {} engine", request.expander.presetPath,
            request.expander.presetEngine == VE_ENGINE_EXPANDER ? "the stereo expander"
                                                                : "mono to stereo",
            input.description, engineName(plan.engine)));

    // The engine runs at the processing rate, and delays given in file frames are converted to it.
    Engine engine(plan.engine, processingRate, request.backend,
                  expanderSettings(request, shape.sampleRate, processingRate));
    const int outputChannels = plan.routing.outputChannels();
    // The output uses the file's rate, since any resampling returns to it; it is opened only once
    // the engine exists.
    OpenedOutput output = openOutput(request, input, outputChannels, shape.sampleRate, messages);

    ChainSettings chain;
    chain.processingRate = processingRate;
    chain.routing = plan.routing;
    chain.blockFrames = request.blockFrames;
    // Only unseekable standard input counts as live; a FIFO named by its path is read in large
    // chunks.
    const bool liveInput = !(input.file && input.file->seekable()) && request.input == "-";
    chain.blocksPerRead =
        liveInput ? 1 : std::max<size_t>(1, kFileReadFrames / request.blockFrames);

    OutputStageSettings stageSettings;
    stageSettings.gainDb = request.gainDb;
    stageSettings.limitCeilingDb = request.limitCeilingDb;
    // Streamed output keeps the limiter's delay rather than dropping and flushing it.
    stageSettings.alignLimiter = !output.stream;

    if (request.normalize) {
        Progress silent(false, shape.sampleRate, shape.frames);
        AudioMeter inputMeter(shape.channels, shape.sampleRate);
        AudioMeter outputMeter(outputChannels, shape.sampleRate);
        MeasuringConsumer measuring(outputMeter);
        // The first pass runs the whole chain, so the gain is matched to exactly what the real
        // pass will produce before the gain is applied.
        runChain(*input.source, engine, chain, measuring, &inputMeter, silent);
        stageSettings.gainDb =
            matchingGain(request, inputMeter.result(), outputMeter.result(), output, messages);
        // The rewind and the reset start the second pass from the same state as the first;
        // input.file exists because of the normalize check above.
        input.file->rewind();
        engine.reset();
    }

    OutputStage stage(*output.sink, outputChannels, shape.sampleRate, stageSettings);
    Progress progress(request.progress && progressWanted(request.quiet), shape.sampleRate,
                      shape.frames);
    // Reading and decoding, and rounding and writing, go to threads of their own when there is
    // a core for them. A live stream keeps the output on this thread, so that each block leaves
    // as soon as it is processed; only a seekable file is read ahead (a read of a pipe may wait
    // for ever, and a thread waiting there could not be stopped).
    const bool overlap = request.overlapOutput && coresToRunOn() > 1;
    const size_t chunkFrames = chain.blockFrames * chain.blocksPerRead;
    std::optional<BackgroundConsumer> background;
    // Live input keeps writing on this thread.
    if (overlap && !liveInput)
        background.emplace(stage, static_cast<size_t>(outputChannels), chunkFrames);
    std::optional<BackgroundSource> readAhead;
    // Only a seekable file is read ahead.
    if (overlap && input.file && input.file->seekable())
        readAhead.emplace(*input.source, chunkFrames);
    // The overlapped pass needs both threads, no resampling and no Pair routing, since it skips
    // the router's output step. Otherwise runChain uses whichever threads exist.
    if (readAhead && background && processingRate == shape.sampleRate &&
        chain.routing.kind != RoutingKind::Pair) {
        runOverlappedChain(*readAhead, engine, chain, *background, progress);
    } else {
        runChain(readAhead ? static_cast<FrameSource&>(*readAhead) : *input.source, engine, chain,
                 background ? static_cast<FrameConsumer&>(*background)
                            : static_cast<FrameConsumer&>(stage),
                 nullptr, progress);
    }
    progress.finish(input.source->framesRead());
    // Committed only after the whole chain has finished. A failed close or rename throws here,
    // before any level report.
    if (output.file) output.file->commit();
    reportLevels(stage, output, output.stream, messages);
    outcome.clippedSamples = stage.clips().samples;
    return outcome;
}

}  // namespace ve_cli
