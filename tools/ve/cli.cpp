/*
 * Builds ve's command line with CLI11 and turns what the user typed into validated requests for
 * the processing, analysis, info, presets and demo code. The expand, mono2stereo and enhance
 * commands share one option set, collected as plain text in ProcessOptionTexts; after parsing,
 * makeRequest checks each given option against its range and against the others, then
 * runProcessCommand runs one file or a batch. `ve live` and `ve tray` are handed their arguments
 * before this parser exists. Spelling keeps the arguments so every message names an option the way
 * the user wrote it. Failures travel as exceptions, and runCommandLine turns them into a one-line
 * message and an exit code.
 */
#include "cli.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analyze_command.h"
#include "batch_runner.h"
#include "console.h"
#include "control_options.h"
#include "demo_command.h"
#include "desktop/tray/tray_command.h"
#include "errors.h"
#include "info_command.h"
#include "library_facts.h"
#include "live_command.h"
#include "presets_command.h"
#include "process_command.h"
#include "replaying_source.h"
#include "signal_cleanup.h"
#include "suggestions.h"
#include "value_parsing.h"

namespace ve_cli {
namespace {

// Bounds that ve checks itself; the expander's own parameters take their bounds from the library
// instead, through rangeOf.
constexpr NumberRange kGainRange{-96.0f, 24.0f};
constexpr NumberRange kCeilingRange{-24.0f, 0.0f};
constexpr NumberRange kCompressionRange{0.0f, 1.0f};
constexpr NumberRange kDemoSecondsRange{0.1f, 600.0f};
constexpr CountRange kRateRange{1, 1000000};
constexpr CountRange kChannelRange{1, 256};
constexpr CountRange kBlockRange{1, 65536};
// The job count is capped by kMaxTemporaryFiles, so a batch never runs more files at once than
// that.
constexpr CountRange kJobsRange{1, kMaxTemporaryFiles};
// Shown in the --ceiling help and used as the ceiling when --limit is given without --ceiling.
constexpr float kDefaultCeilingDb = -1.0f;

// Option values arrive as text and are checked by ve itself, so every malformed value gets the
// same kind of message naming the option as the user wrote it and what it accepts.
struct ProcessOptionTexts {
    // Positional names: exactly INPUT OUTPUT, or any number of inputs when --output-dir is given.
    std::vector<std::string> files;
    std::string backend = "auto";
    // Apart from table, these texts are only read when given() reports the option on the command
    // line, so their defaults are never parsed.
    std::string spread, center, scale, delay, table = "poles";
    std::string scaleLeft, scaleRight, delayLeft, delayRight;  // the library's own names
    std::string raw, rate, channels, outputFormat, type, compression, block;
    std::string gain, normalize, ceiling, outputDir, jobs;
    // Flags bound straight to bools; --headroom and --limit are combined with other options in
    // makeRequest.
    bool headroom = false, limit = false;
    bool resample = false, quiet = false, noClobber = false, overwrite = false;
    // Filled by addControlOptions and read by readControlOptions before the options here, so these
    // override a preset.
    ControlOptionTexts controls;
};

// Defaults are kept as text and go through the same parsers as typed values, so they are
// range-checked the same way.
struct DemoOptionTexts {
    std::string folder = "out/demo";
    std::string rate = "44100";
    std::string seconds = "4";
    std::string backend = "auto";
    bool quiet = false;
};

struct AnalyzeOptionTexts {
    std::vector<std::string> files;
    bool json = false;
};

// How the user wrote each option: "-j" or "--jobs", for messages.
class Spelling {
  public:
    // Skips argv[0]; built from the argument list after withOptionalValues has rewritten it.
    Spelling(int argc, char** argv) : args_(argv + 1, argv + argc) {}
    // Collects every long and short name of the option, then scans the arguments in order and
    // returns the first name that matches exactly, as "name=value", or as a short name with its
    // value attached: for "-j4", "-j" is two characters, "-j4" starts with it and its second
    // character is not '-', so "-j" is returned. The arg[1] check keeps a long option from
    // counting as an attached short one. An option the command lacks, or one not found in the
    // arguments, gives back longName unchanged.
    std::string of(const CLI::App* app, const std::string& longName) const {
        const CLI::Option* option = app->get_option_no_throw(longName);
        if (!option) return longName;
        std::vector<std::string> names;
        for (const auto& name : option->get_lnames()) names.push_back("--" + name);
        for (const auto& name : option->get_snames()) names.push_back("-" + name);
        for (const auto& arg : args_)
            for (const auto& name : names)
                if (arg == name || arg.rfind(name + "=", 0) == 0 ||
                    (name.size() == 2 && arg.size() > 2 && arg.rfind(name, 0) == 0 &&
                     arg[1] != '-'))
                    return name;
        return longName;
    }

  private:
    std::vector<std::string> args_;
};

// Produces "MIN to MAX UNIT; default D" from the library's description of a parameter, for help
// texts.
std::string rangeText(const ve_param_info& info) {
    return fmt::format("{} to {} {}; default {}", info.minimum, info.maximum, info.unit,
                       info.product_default);
}

// Turns the library's limits for a parameter into the range that parseNumber enforces.
NumberRange rangeOf(ve_param param) {
    const ve_param_info& info = parameterInfo(param);
    return {info.minimum, info.maximum};
}

// Shared by the process commands and demo. CLI11 accepts any text here; backendFromName checks it
// later, so a bad value gets ve's own message.
void addBackendOption(CLI::App* command, std::string& target) {
    command
        ->add_option("--backend", target,
                     "Arithmetic: float (32-bit floating point, full resolution; the default) "
                     "or packed (the legacy packed 16-bit fixed point); auto picks float. The "
                     "older names fpu and mmx mean float and packed")
        ->type_name("float|packed|auto")
        ->default_str("auto");
}

// mono2stereo passes expanderOptions false and gets no expander options; if one is typed there,
// refuseUnknownOption reports that expand and enhance have it.
void addProcessOptions(CLI::App* command, ProcessOptionTexts& texts, bool expanderOptions) {
    command
        ->add_option("files", texts.files,
                     "INPUT OUTPUT; or, with --output-dir, one or more inputs. - is standard "
                     "input or output")
        ->type_name("FILE...");
    if (expanderOptions) {
        const ve_param_info& spread = parameterInfo(VE_PARAM_SPREAD);
        const ve_param_info& center = parameterInfo(VE_PARAM_CENTER);
        // The --scale and --delay help texts use the left channel's description for both sides.
        const ve_param_info& scale = parameterInfo(VE_PARAM_INPUT_SCALE_LEFT);
        const ve_param_info& delay = parameterInfo(VE_PARAM_DELAY_LEFT);
        command
            ->add_option("--spread", texts.spread,
                         fmt::format("{} ({})", spread.help, rangeText(spread)))
            ->type_name("DB");
        command
            ->add_option("--center", texts.center,
                         fmt::format("{} ({})", center.help, rangeText(center)))
            ->type_name("DB");
        command
            ->add_option("--scale", texts.scale,
                         fmt::format("Input scale of the left and right channel ({} each)",
                                     rangeText(scale)))
            ->type_name("LEFT,RIGHT");
        command
            ->add_option("--delay", texts.delay,
                         fmt::format("Input delay of the left and right channel, in frames (0 "
                                     "to {}) or milliseconds (1.5ms); default 0,0",
                                     delay.maximum))
            ->type_name("LEFT,RIGHT");
        // The library's names for the same settings, one channel each.
        for (auto [option, target, param, type] :
             {std::tuple{"--input-scale-left", &texts.scaleLeft, VE_PARAM_INPUT_SCALE_LEFT, "DB"},
              std::tuple{"--input-scale-right", &texts.scaleRight, VE_PARAM_INPUT_SCALE_RIGHT,
                         "DB"},
              std::tuple{"--delay-left", &texts.delayLeft, VE_PARAM_DELAY_LEFT, "FRAMES"},
              std::tuple{"--delay-right", &texts.delayRight, VE_PARAM_DELAY_RIGHT, "FRAMES"}}) {
            const ve_param_info& info = parameterInfo(param);
            // Picks the extra millisecond hint for the delay options and the combined option that
            // each single-side option cannot be used with.
            const bool delayOption = param == VE_PARAM_DELAY_LEFT || param == VE_PARAM_DELAY_RIGHT;
            // With excludes, CLI11 reports a parse error when, say, --delay-left and --delay
            // appear together, so makeRequest never sees both kinds of spelling at once.
            command
                ->add_option(
                    option, *target,
                    fmt::format("{} ({}{}; the same as one side of {})", info.help, rangeText(info),
                                delayOption ? ", or milliseconds: 1.5ms" : "",
                                delayOption ? "--delay" : "--scale"))
                ->type_name(type)
                ->excludes(delayOption ? "--delay" : "--scale");
        }
        // The only expander option with a non-empty default; makeRequest still reads it only when
        // given.
        command
            ->add_option("--table", texts.table,
                         "Shaping filter: poles (pole-pair table, default) or sections (one "
                         "pole-zero section)")
            ->type_name("poles|sections");
    }
    addControlOptions(command, texts.controls);
    addBackendOption(command, texts.backend);
    command->add_flag("--resample", texts.resample,
                      "Convert an input at a rate the engines do not take to the nearest one "
                      "for processing, and back");
    command
        ->add_option("--raw", texts.raw,
                     fmt::format("The input is headerless little-endian PCM: {}; needs --rate "
                                 "and --channels",
                                 rawSampleTypeNames()))
        ->type_name("TYPE");
    command->add_option("--rate", texts.rate, "Sample rate of raw input in Hz")->type_name("HZ");
    // One option with two meanings: makeRequest treats a value containing a comma as an L,R pair
    // and any other value as a raw channel count.
    command
        ->add_option("--channels", texts.channels,
                     "Channel count of raw input (N); or, for multichannel input, the pair "
                     "to process (L,R, counted from 1; default 1,2), the rest passing through")
        ->type_name("N|L,R");
    command
        ->add_option("-t,--type", texts.type,
                     "Output format, whatever the output's name (wav, flac, mp3, raw, ...; "
                     "see 've info'); with - as output, a container on standard output instead "
                     "of raw samples")
        ->type_name("TYPE");
    command
        ->add_option("--output-format", texts.outputFormat,
                     "Sample encoding of the output: " + subtypeNames() +
                         " (default: the input's when the output can hold it)")
        ->type_name("ENCODING");
    command
        ->add_option("--compression", texts.compression,
                     "Compression of FLAC, Ogg and MP3 outputs, from 0 (best quality, largest) "
                     "to 1 (smallest)")
        ->type_name("LEVEL");
    command
        ->add_option(
            "--gain", texts.gain,
            fmt::format("Output gain in dB ({} to {}; default 0)", kGainRange.min, kGainRange.max))
        ->type_name("DB");
    command
        ->add_option("--normalize", texts.normalize,
                     "Read the input twice and set the output gain so the result has the "
                     "input's peak or loudness (LUFS), without clipping")
        ->type_name("peak|loudness");
    command->add_flag("--headroom", texts.headroom, "The same as --normalize peak");
    command->add_flag("--limit", texts.limit,
                      "Limit peaks to the ceiling with a look-ahead limiter instead of clipping "
                      "them");
    command
        ->add_option("--ceiling", texts.ceiling,
                     fmt::format("The limiter's ceiling in dBFS ({} to {}; default {})",
                                 kCeilingRange.min, kCeilingRange.max, kDefaultCeilingDb))
        ->type_name("DB");
    // The 1 to 65536 in this text matches kBlockRange, which is what parseCount enforces.
    command
        ->add_option("--block", texts.block,
                     "Frames processed per step (1 to 65536; default 1024); a stream's delay "
                     "through ve is at most one block")
        ->type_name("FRAMES");
    command
        ->add_option("-o,--output-dir", texts.outputDir,
                     "Process every FILE into this folder under its own name (created if "
                     "needed)")
        ->type_name("DIR");
    // Accepted only together with --output-dir; runProcessCommand rejects it otherwise.
    command->add_option("-j,--jobs", texts.jobs, "Files processed at once with --output-dir")
        ->type_name("N");
    command->add_flag("-n,--no-clobber", texts.noClobber,
                      "Leave existing output files as they are, and skip their inputs");
    command->add_flag("-y,--overwrite", texts.overwrite,
                      "Replace existing output files, read-only ones too");
    command->add_flag("-q,--quiet", texts.quiet,
                      "Show no progress and no notes (warnings and errors still show)");
}

// Returns false when this command has no option of that name, so makeRequest can ask about
// expander options on mono2stereo without it throwing.
bool given(const CLI::App* app, const char* name) {
    auto* option = app->get_option_no_throw(name);
    return option && option->count() > 0;
}

// Converts the option texts into a ProcessRequest. Each given value is parsed and range-checked,
// with a UsageError naming the option as spelled; then combinations that contradict each other are
// refused. Options that were not given leave the request's fields as the preset or its defaults
// set them.
ProcessRequest makeRequest(ProcessCommand command, const ProcessOptionTexts& texts,
                           const CLI::App* app, const Spelling& spelling) {
    ProcessRequest request;
    request.command = command;
    request.quiet = texts.quiet;
    request.resample = texts.resample;
    // Every message goes through this, so "-t" typed by the user is reported as "-t", not
    // "--type".
    auto name = [&](const char* option) { return spelling.of(app, option); };

    // Always parsed, even when not given, since its text defaults to "auto".
    if (auto backend = backendFromName(texts.backend))
        request.backend = *backend;
    else
        throw UsageError(fmt::format("invalid value '{}' for {}: expected {}", texts.backend,
                                     name("--backend"), backendNamesText()));

    // A preset first: the options below win over it.
    readControlOptions(texts.controls, app, name, request);

    // Takes the range and unit from the library's description of the parameter, so help and checks
    // agree.
    auto number = [&](const char* option, const std::string& text, ve_param param) {
        return parseNumber(name(option), text, rangeOf(param), parameterInfo(param).unit);
    };
    if (given(app, "--spread")) {
        request.expander.spreadDb = number("--spread", texts.spread, VE_PARAM_SPREAD);
        // Each expander setting records the name it was given under in expanderOptionsGiven.
        request.expanderOptionsGiven.push_back(name("--spread"));
    }
    if (given(app, "--center")) {
        request.expander.centerDb = number("--center", texts.center, VE_PARAM_CENTER);
        request.expanderOptionsGiven.push_back(name("--center"));
    }
    if (given(app, "--scale")) {
        auto [left, right] =
            parseNumberPair(name("--scale"), texts.scale, rangeOf(VE_PARAM_INPUT_SCALE_LEFT),
                            parameterInfo(VE_PARAM_INPUT_SCALE_LEFT).unit);
        request.expander.scaleLeftDb = left;
        request.expander.scaleRightDb = right;
        request.expanderOptionsGiven.push_back(name("--scale"));
    }
    // Either side may be given alone; the other side keeps what the preset or the defaults set.
    // The recorded name is the left option's when it was given, otherwise the right's.
    if (given(app, "--input-scale-left") || given(app, "--input-scale-right")) {
        const ve_param_info& info = parameterInfo(VE_PARAM_INPUT_SCALE_LEFT);
        if (given(app, "--input-scale-left"))
            request.expander.scaleLeftDb =
                parseNumber(name("--input-scale-left"), texts.scaleLeft,
                            rangeOf(VE_PARAM_INPUT_SCALE_LEFT), info.unit);
        if (given(app, "--input-scale-right"))
            request.expander.scaleRightDb =
                parseNumber(name("--input-scale-right"), texts.scaleRight,
                            rangeOf(VE_PARAM_INPUT_SCALE_RIGHT), info.unit);
        request.expanderOptionsGiven.push_back(
            name(given(app, "--input-scale-left") ? "--input-scale-left" : "--input-scale-right"));
    }
    // The missing side is filled with "0" so the text can go to the same pair parser as --delay:
    // "--delay-right 1.5ms" becomes "0,1.5ms". Errors name the left option whenever it was given.
    if (given(app, "--delay-left") || given(app, "--delay-right")) {
        // The library's maximum is truncated to whole frames for the delay parser.
        const long most = static_cast<long>(parameterInfo(VE_PARAM_DELAY_LEFT).maximum);
        const std::string left = given(app, "--delay-left") ? texts.delayLeft : "0";
        const std::string right = given(app, "--delay-right") ? texts.delayRight : "0";
        const char* option = given(app, "--delay-left") ? "--delay-left" : "--delay-right";
        request.expander.delay = parseDelayPair(name(option), left + "," + right, most);
        request.expander.delayText = left + "," + right;
        request.expanderOptionsGiven.push_back(name(option));
    }
    // The parse-time exclusion means that at most one of this block and the one above runs.
    if (given(app, "--delay")) {
        long most = static_cast<long>(parameterInfo(VE_PARAM_DELAY_LEFT).maximum);
        request.expander.delay = parseDelayPair(name("--delay"), texts.delay, most);
        request.expander.delayText = texts.delay;
        request.expanderOptionsGiven.push_back(name("--delay"));
    }
    if (given(app, "--table")) {
        if (texts.table != "poles" && texts.table != "sections")
            throw UsageError(fmt::format("invalid value '{}' for {}: expected poles or sections",
                                         texts.table, name("--table")));
        request.expander.sectionTable = texts.table == "sections";
        request.expanderOptionsGiven.push_back(name("--table"));
    }

    // A comma is what makes --channels a pair to process rather than the channel count of raw
    // input.
    bool channelPair = given(app, "--channels") && texts.channels.find(',') != std::string::npos;
    if (channelPair) {
        auto [left, right] =
            parseCountPair(name("--channels"), texts.channels, kChannelRange, "(channel numbers)");
        if (left == right)
            throw UsageError(
                fmt::format("invalid value '{}' for {}: expected two different "
                            "channels, written L,R",
                            texts.channels, name("--channels")));
        // Stored counted from zero: "1,2" becomes {0, 1}.
        request.channelPair = std::pair{static_cast<int>(left) - 1, static_cast<int>(right) - 1};
    }
    // Raw input needs --rate and a plain channel count; a pair given with --raw is refused, since
    // the raw count would be missing.
    if (given(app, "--raw")) {
        request.raw = rawSampleTypeFromName(texts.raw);
        if (!request.raw)
            throw UsageError(fmt::format("invalid value '{}' for {}: expected {} (little-endian)",
                                         texts.raw, name("--raw"), rawSampleTypeNames()));
        if (!given(app, "--rate") || !given(app, "--channels") || channelPair)
            throw UsageError(
                fmt::format("raw input has no header, so {} needs --rate HZ and "
                            "--channels N",
                            name("--raw")));
        request.rawRate =
            static_cast<int>(parseCount(name("--rate"), texts.rate, kRateRange, "Hz"));
        request.rawChannels = static_cast<int>(
            parseCount(name("--channels"), texts.channels, kChannelRange, "channels"));
    } else if (given(app, "--rate") || (given(app, "--channels") && !channelPair)) {
        throw UsageError(fmt::format(
            "{} and --channels N describe raw input; use them together with --raw (files carry "
            "their own rate and channel count; --channels L,R picks a pair to process)",
            given(app, "--rate") ? name("--rate") : std::string("--rate")));
    }

    if (given(app, "--type")) {
        request.outputType = outputTypeFromName(texts.type);
        if (!request.outputType)
            throw UsageError(fmt::format("invalid value '{}' for {}: expected one of {}",
                                         texts.type, name("--type"), outputTypeNames()));
    }
    if (given(app, "--output-format")) {
        request.outputSubtype = subtypeFromName(texts.outputFormat);
        if (!request.outputSubtype)
            throw UsageError(fmt::format("invalid value '{}' for {}: expected one of {}",
                                         texts.outputFormat, name("--output-format"),
                                         subtypeNames()));
    }
    // An empty unit: the level is a bare number from 0 to 1.
    if (given(app, "--compression"))
        request.compression =
            parseNumber(name("--compression"), texts.compression, kCompressionRange, "");
    if (given(app, "--gain"))
        request.gainDb = parseNumber(name("--gain"), texts.gain, kGainRange, "dB");
    // Only the two exact words are accepted; anything else is a usage error.
    if (given(app, "--normalize")) {
        if (texts.normalize == "peak")
            request.normalize = NormalizeMode::Peak;
        else if (texts.normalize == "loudness")
            request.normalize = NormalizeMode::Loudness;
        else
            throw UsageError(fmt::format("invalid value '{}' for {}: expected peak or loudness",
                                         texts.normalize, name("--normalize")));
    }
    // --headroom is taken as --normalize peak, so it conflicts with loudness but not with peak.
    if (texts.headroom) {
        if (request.normalize == NormalizeMode::Loudness)
            throw UsageError(
                "--headroom matches the peak and --normalize loudness the loudness; "
                "choose one");
        request.normalize = NormalizeMode::Peak;
    }
    // Once request.normalize holds a mode, whichever option set it, an explicit --gain is refused,
    // since both would set the output level.
    if (request.normalize && given(app, "--gain"))
        throw UsageError(fmt::format("{} and {} both set the output level; choose one",
                                     name("--gain"),
                                     texts.headroom ? "--headroom" : name("--normalize")));
    // --ceiling alone would have no effect, so it is refused rather than ignored.
    if (given(app, "--ceiling") && !texts.limit)
        throw UsageError(
            fmt::format("{} is the limiter's ceiling; add --limit to use it", name("--ceiling")));
    // A limit without --ceiling uses the default ceiling.
    if (texts.limit)
        request.limitCeilingDb =
            given(app, "--ceiling")
                ? parseNumber(name("--ceiling"), texts.ceiling, kCeilingRange, "dBFS")
                : kDefaultCeilingDb;
    if (given(app, "--block"))
        request.blockFrames =
            static_cast<size_t>(parseCount(name("--block"), texts.block, kBlockRange, "frames"));
    // The two flags contradict each other; with neither, request.existing keeps its default.
    if (texts.noClobber && texts.overwrite)
        throw UsageError(fmt::format("{} keeps existing files and {} replaces them; choose one",
                                     name("--no-clobber"), name("--overwrite")));
    if (texts.noClobber) request.existing = ExistingOutput::Keep;
    if (texts.overwrite) request.existing = ExistingOutput::ReplaceAlways;
    return request;
}

// The default branch covers Enhance and any other value.
std::string commandName(ProcessCommand command) {
    switch (command) {
        case ProcessCommand::Expand:
            return "expand";
        case ProcessCommand::MonoToStereo:
            return "mono2stereo";
        default:
            return "enhance";
    }
}

// One file into one output, or several into a folder.
int runProcessCommand(ProcessCommand command, const ProcessOptionTexts& texts, const CLI::App* app,
                      const Spelling& spelling) {
    // The request is built before files are looked at, so a bad option is reported even when no
    // files were given.
    ProcessRequest base = makeRequest(command, texts, app, spelling);
    const std::string name = commandName(command);
    // When a preset was saved and no files were named, the save is the whole run and ends with 0.
    const bool saved = saveRequestedPreset(
        texts.controls, base, [&](const char* option) { return spelling.of(app, option); });
    if (saved && texts.files.empty()) return 0;
    if (texts.files.empty())
        throw UsageError(
            fmt::format("ve {} needs files: INPUT OUTPUT, or inputs with "
                        "--output-dir DIR",
                        name));
    // Without --output-dir, exactly two names are taken as input and output, and --jobs has
    // nothing to do.
    if (!given(app, "--output-dir")) {
        if (given(app, "--jobs"))
            throw UsageError(fmt::format("{} runs several files at once with --output-dir DIR",
                                         spelling.of(app, "--jobs")));
        if (texts.files.size() != 2)
            throw UsageError(fmt::format(
                "ve {} takes an input and an output, got {} file name{}; for several inputs give "
                "--output-dir DIR",
                name, texts.files.size(), texts.files.size() == 1 ? "" : "s"));
        base.input = texts.files[0];
        base.output = texts.files[1];
        runProcess(base, Messages(base.quiet));
        return 0;
    }

    // One file at a time unless --jobs is given.
    int jobs = given(app, "--jobs") ? static_cast<int>(parseCount(spelling.of(app, "--jobs"),
                                                                  texts.jobs, kJobsRange, "jobs"))
                                    : 1;
    // Any error from create_directories is only used for the message; what counts is whether a
    // folder exists afterwards. The message falls back to a fixed text when the error code is
    // empty.
    std::error_code error;
    std::filesystem::create_directories(texts.outputDir, error);
    if (!std::filesystem::is_directory(texts.outputDir))
        throw ToolError(fmt::format("cannot use '{}' as the output folder: {}", texts.outputDir,
                                    error ? error.message() : "a file of that name exists"));
    // Every input gets a copy of the validated base request with its own output path in the folder
    // and no per-file progress. Output names are collected in a set so that two inputs landing on
    // one path, such as the same input named twice, are refused before any file is written.
    std::vector<ProcessRequest> requests;
    std::set<std::string> outputs;
    for (const auto& input : texts.files) {
        ProcessRequest request = base;
        request.input = input;
        request.output = batchOutputPath(input, texts.outputDir, base.outputType);
        request.progress = false;
        // Several files at once already keep the cores busy.
        request.overlapOutput = jobs == 1;
        if (!outputs.insert(request.output).second)
            throw UsageError(
                fmt::format("two inputs would both be written to '{}'; rename one "
                            "or process them into different folders",
                            request.output));
        requests.push_back(std::move(request));
    }
    // runBatch's result becomes the command's exit code.
    return runBatch(requests, jobs, base.quiet);
}

// The demo's defaults pass through the same checks as typed values. The rate is checked twice:
// first against kRateRange, then against the rates the engines take, which supportedRatesText
// lists in the message.
DemoRequest makeDemoRequest(const DemoOptionTexts& texts, const CLI::App* app,
                            const Spelling& spelling) {
    DemoRequest request;
    request.folder = texts.folder;
    request.quiet = texts.quiet;
    if (auto backend = backendFromName(texts.backend))
        request.backend = *backend;
    else
        throw UsageError(fmt::format("invalid value '{}' for {}: expected {}", texts.backend,
                                     spelling.of(app, "--backend"), backendNamesText()));
    request.sampleRate =
        static_cast<int>(parseCount(spelling.of(app, "--rate"), texts.rate, kRateRange, "Hz"));
    if (!rateSupported(request.sampleRate))
        throw UsageError(fmt::format("invalid value '{}' for {}: expected {}", texts.rate,
                                     spelling.of(app, "--rate"), supportedRatesText()));
    request.seconds =
        parseNumber(spelling.of(app, "--seconds"), texts.seconds, kDemoSecondsRange, "seconds");
    return request;
}

// One line per failure, as for every other error ve reports.
std::string oneLine(std::string text) {
    // Newlines become spaces and trailing spaces are dropped, so "bad value\n" prints as "bad
    // value".
    for (char& c : text)
        if (c == '\n') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// All spellings of this command's options, long with "--" and short with "-", as candidates for
// closestMatch.
std::vector<std::string> optionNames(const CLI::App* app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app->get_options()) {
        for (const auto& name : option->get_lnames()) names.push_back("--" + name);
        for (const auto& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// An option this command does not have: say which command has it, or what was meant.
[[noreturn]] void refuseUnknownOption(const CLI::App& app, const CLI::App* command,
                                      const std::string& argument) {
    // Anything from '=' on is dropped: "--sprd=3" is looked up as "--sprd".
    std::string option = argument.substr(0, argument.find('='));
    std::string where = "ve " + command->get_name();
    std::string subject = "the " + command->get_name() + " command";
    std::vector<std::string> owners;
    // Looks in every other subcommand for an option of that name, to tell the user which command
    // it belongs to.
    for (const CLI::App* other : app.get_subcommands({}))
        if (other != command && other->get_option_no_throw(option))
            owners.push_back(other->get_name());
    if (!owners.empty()) {
        std::string list;
        // Joins the owners as "a", "a and b" or "a, b and c".
        for (size_t i = 0; i < owners.size(); ++i)
            list += (i == 0 ? "" : i + 1 == owners.size() ? " and " : ", ") + owners[i];
        throw UsageError(fmt::format("{} has no option {}; it belongs to {}; see '{} --help'",
                                     subject, option, list, where));
    }
    // Only when no other command has the option is a near spelling from this command suggested.
    if (auto match = closestMatch(option, optionNames(command)))
        throw UsageError(fmt::format("{} has no option {}; did you mean {}? see '{} --help'",
                                     subject, option, *match, where));
    throw UsageError(fmt::format("{} has no option {}; see '{} --help'", subject, option, where));
}

// Prints "ve: " and the exception's text on one line to standard error, then hands back the exit
// code to return.
int report(const std::exception& error, int code) {
    printToStandardError(fmt::format("ve: {}\n", oneLine(error.what())));
    return code;
}

}  // namespace

// Runs one ve command line and returns its exit status: 0 on success, kExitUsage for usage errors,
// kExitFailure for tool errors and lack of memory. Only the exception types caught at the end are
// handled here.
int runCommandLine(int argc, char** argv) {
    // `ve live` has a parser of its own (its service options and its commands).
    if (argc >= 2 && std::string(argv[1]) == "live")
        return ve::live::runLiveCommand(argc - 1, argv + 1);
    // `ve tray` takes no arguments and says so itself, as a desktop notification too.
    if (argc >= 2 && std::string(argv[1]) == "tray")
        return ve::tray::runTrayCommand(argc - 1, argv + 1);
    CLI::App app{"ve: real-time stereo enhancement of audio files and streams", "ve"};
    app.set_version_flag("--version", std::string("ve ") + VE_TOOL_VERSION);
    // Exactly one command is required, so `ve` alone is a parse error.
    app.require_subcommand(1);
    // Each process command binds its own texts, so CLI11 fills only the set of the command that
    // was parsed.
    ProcessOptionTexts expandTexts, monoTexts, enhanceTexts;
    DemoOptionTexts demoTexts;
    AnalyzeOptionTexts analyzeTexts;
    std::vector<std::string> infoFiles;

    auto* expand = app.add_subcommand("expand", "Widen a stereo file or stream");
    addProcessOptions(expand, expandTexts, true);
    expand->footer(
        "Examples:\n"
        "  ve expand live.wav live-wide.wav --spread 3\n"
        "  ve expand in.flac out.flac --center -6 --delay 0,0.5ms\n"
        "  ve expand *.wav --output-dir wide -j 2 --limit\n"
        "  arecord -f S16_LE -r 44100 -c 2 | ve expand - - --raw s16 --rate 44100 --channels 2 "
        "| aplay -f S16_LE -r 44100 -c 2");
    auto* mono = app.add_subcommand("mono2stereo", "Turn a mono file or stream into stereo");
    addProcessOptions(mono, monoTexts, false);
    mono->footer(
        "Examples:\n"
        "  ve mono2stereo interview.wav interview-stereo.wav\n"
        "  arecord -f S16_LE -r 48000 -c 1 | ve mono2stereo - - --raw s16 --rate 48000 "
        "--channels 1 | aplay -f S16_LE -r 48000 -c 2");
    auto* enhance = app.add_subcommand(
        "enhance",
        "Widen stereo input, or turn mono (and dual-mono) input into stereo, whichever the "
        "input is");
    addProcessOptions(enhance, enhanceTexts, true);
    // Shifting by 20 divides the byte count by 1048576, giving whole MiB, rounded down.
    enhance->footer(fmt::format(
        "Examples:\n"
        "  ve enhance song.flac song-wide.flac --headroom\n"
        "  ve enhance old-radio.wav old-radio-stereo.wav --resample\n"
        "  ve enhance song.mp3 -t wav - | aplay\n"
        "\n"
        "On a stream, enhance reads ahead until the channels differ: stereo starts at once, "
        "dual mono is kept (beyond VE_STREAM_HOLD_BYTES, {} MiB unless set, in a temporary file "
        "in $TMPDIR) and processed once it has ended. For live input that must start at once "
        "whatever it holds, use expand or mono2stereo.",
        ReplayingSource::kDefaultMemoryBytes >> 20));
    auto* analyze = app.add_subcommand(
        "analyze",
        "Measure peak, RMS, loudness, stereo width, mono compatibility and clipping of files; "
        "for two files, also the difference");
    // CLI11 itself refuses analyze without files.
    analyze->add_option("files", analyzeTexts.files, "Audio files")
        ->required()
        ->type_name("FILE...");
    analyze->add_flag("--json", analyzeTexts.json, "Print the measurements as JSON");
    analyze->footer(
        "Examples:\n"
        "  ve analyze song.flac\n"
        "  ve analyze song.flac song-wide.flac --json");
    auto* info = app.add_subcommand(
        "info",
        "Without files: rates, back-ends and formats. With files: their format, rate, channels "
        "and length");
    info->add_option("files", infoFiles, "Audio files to describe")->type_name("FILE...");
    auto* demo = app.add_subcommand(
        "demo",
        "Synthesise stereo and mono material, run both engines, write WAV files and a "
        "summary of the stereo width before and after");
    // The positional folder defaults to out/demo when omitted.
    demo->add_option("folder", demoTexts.folder, "Folder for the WAV files (created if needed)")
        ->default_str("out/demo");
    demo->add_option("--rate", demoTexts.rate, "Sample rate in Hz (" + supportedRatesText() + ")")
        ->type_name("HZ")
        ->default_str("44100");
    demo->add_option("--seconds", demoTexts.seconds, "Length of the material (0.1 to 600 s)")
        ->type_name("S")
        ->default_str("4");
    addBackendOption(demo, demoTexts.backend);
    demo->add_flag("-q,--quiet", demoTexts.quiet, "Print no summary");
    auto* presets = app.add_subcommand(
        "presets", "List the presets --preset takes by name: yours and the factory set");
    // Listed for help; its arguments never reach this parser (see the top of this function).
    app.add_subcommand("live",
                       "Put the whole desktop's sound through the stereo expander as a PipeWire "
                       "sink, and control it (status, set, preset, stop); see 've live --help'");
    app.add_subcommand("tray",
                       "Show ve live in the desktop's tray: an icon that switches the enhancement "
                       "and a menu of its switches, presets and width; starts ve live if needed");
    // With extras allowed, an unknown option is left in remaining() rather than failing the parse,
    // so refuseUnknownOption can say which command has it.
    for (CLI::App* command : app.get_subcommands({})) command->allow_extras();
    // Set last: subcommands created after it would repeat it under their own help.
    app.footer("Run 've COMMAND --help' for the options and examples of one command.");

    // A mistyped command would otherwise only be told that a command is required.
    std::vector<std::string> names;
    // Only a first argument that is not an option is checked against the command names, so `ve
    // --version` still reaches the parser.
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    if (argc >= 2 && argv[1][0] != '-' &&
        std::find(names.begin(), names.end(), argv[1]) == names.end()) {
        // The full list goes into the message whether or not a close match is found.
        std::string list = fmt::format("{}", fmt::join(names, ", "));
        auto match = closestMatch(argv[1], names);
        printToStandardError(
            match ? fmt::format("ve: '{}' is not a command; did you mean '{}'? (commands: {})\n",
                                argv[1], *match, list)
                  : fmt::format("ve: '{}' is not a command; the commands are {}; see 've --help'\n",
                                argv[1], list));
        // Returns before parsing, so CLI11's own message about a missing command never appears.
        return kExitUsage;
    }

    // --mono-guard's threshold is optional: a bare one must not take the next file name.
    std::vector<std::string> args = withOptionalValues(argc, argv);
    // The pointers point into the strings in args, which must outlive the parse and Spelling; argc
    // and argv are replaced so that everything after this sees the rewritten list.
    std::vector<char*> argPointers;
    for (std::string& arg : args) argPointers.push_back(arg.data());
    argc = static_cast<int>(argPointers.size());
    argv = argPointers.data();

    // Built from the rewritten arguments, the same list CLI11 parses.
    Spelling spelling(argc, argv);
    try {
        try {
            // Fills the option texts and marks which subcommand was parsed; given() and parsed()
            // depend on this having run.
            app.parse(argc, argv);
        } catch (const CLI::Success& e) {
            // --help and --version arrive as CLI::Success; app.exit prints what they asked for and
            // returns CLI11's status.
            return app.exit(e);
        } catch (const CLI::ParseError& e) {
            // The help hint names the command that was being parsed, such as "ve expand".
            std::string where = "ve";
            for (const auto* sub : app.get_subcommands()) where += " " + sub->get_name();
            printToStandardError(
                fmt::format("ve: {}; see '{} --help'\n", oneLine(e.what()), where));
            return kExitUsage;
        }
        // Any leftover argument starting with '-' and longer than one character is an unknown
        // option; a lone "-" stays, since it names standard input or output.
        for (const CLI::App* command : app.get_subcommands())
            for (const auto& extra : command->remaining())
                if (extra.size() > 1 && extra[0] == '-') refuseUnknownOption(app, command, extra);

        if (expand->parsed())
            return runProcessCommand(ProcessCommand::Expand, expandTexts, expand, spelling);
        if (mono->parsed())
            return runProcessCommand(ProcessCommand::MonoToStereo, monoTexts, mono, spelling);
        if (enhance->parsed())
            return runProcessCommand(ProcessCommand::Enhance, enhanceTexts, enhance, spelling);
        if (analyze->parsed()) return runAnalyze(analyzeTexts.files, analyzeTexts.json);
        if (info->parsed()) return runInfo(infoFiles);
        if (presets->parsed()) return runPresets();
        // The demo is the one command whose run is followed by the shared return 0.
        if (demo->parsed()) runDemo(makeDemoRequest(demoTexts, demo, spelling));
        return 0;
    } catch (const OutputClosed&) {
        // Like any tool whose reader has gone ('ve ... | head'): quiet, with SIGPIPE's status.
        endAsBrokenPipe();
    } catch (const UsageError& e) {
        // Usage errors and tool failures print the same way and differ only in the exit code.
        return report(e, kExitUsage);
    } catch (const ToolError& e) {
        return report(e, kExitFailure);
    } catch (const std::bad_alloc&) {
        // Reported with a fixed text, since building a message could itself need memory.
        printToStandardError("ve: out of memory\n");
        return kExitFailure;
    }
}

}  // namespace ve_cli
