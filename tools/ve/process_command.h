// ve expand / mono2stereo / enhance: one input through one engine into one output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "format_catalog.h"
#include "output_file.h"
#include "raw_encoding.h"
#include "value_parsing.h"
#include "ve.h"

namespace ve_cli {

enum class ProcessCommand { Expand, MonoToStereo, Enhance };
enum class NormalizeMode { Peak, Loudness };

struct ExpanderOptions {
    std::optional<float> spreadDb, centerDb, scaleLeftDb, scaleRightDb;
    std::optional<std::pair<DelayAmount, DelayAmount>> delay;
    std::string delayText;  // as written, for messages
    bool sectionTable = false;
    // The library's later settings (width, mix, level match, ...) by ve_param, from the options
    // and the preset; the rest start where products start.
    std::map<int, float> controls;
    uint32_t presetEngine = 0;  // VE_ENGINE_* of the preset read, 0 without one
    std::string presetPath;
};

struct ProcessRequest {
    ProcessCommand command = ProcessCommand::Enhance;
    std::string input;   // path, or "-" for standard input
    std::string output;  // path, or "-" for standard output
    ve_backend backend = VE_BACKEND_AUTO;
    ExpanderOptions expander;
    std::vector<std::string> expanderOptionsGiven;  // for a note when mono input ignores them
    bool resample = false;
    std::optional<RawSampleType> raw;  // the input is headerless PCM of this type
    int rawRate = 0;
    int rawChannels = 0;
    std::optional<std::pair<int, int>> channelPair;  // 0-based, from --channels L,R
    std::optional<OutputType> outputType;            // from --type
    std::optional<int> outputSubtype;                // from --output-format
    std::optional<double> compression;               // from --compression
    float gainDb = 0;
    std::optional<NormalizeMode> normalize;
    std::optional<float> limitCeilingDb;
    ExistingOutput existing = ExistingOutput::Replace;
    bool quiet = false;
    bool progress = true;  // a progress line on a terminal (not in batches)
    size_t blockFrames = 1024;
    // Round and write the output on a second thread while the next blocks are processed (batches
    // that already run several files at once turn it off).
    bool overlapOutput = true;
};

// What a run did, for summaries of batches.
struct ProcessOutcome {
    bool skipped = false;  // -n found the output there and left it
    int64_t clippedSamples = 0;
};

// Runs the whole job, reporting notes and warnings through `messages`. Throws ToolError or
// UsageError; on any failure the output file does not exist afterwards (a previous file of that
// name is left untouched).
ProcessOutcome runProcess(const ProcessRequest& request, const Messages& messages);

}  // namespace ve_cli
