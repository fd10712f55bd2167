/*
 * Implements ve info. With no files it prints the build's versions, supported rates, engines,
 * back-ends, parameters and formats. With files it prints each one's container, encoding, rate,
 * channels, length and text tags. Each report is built into one string and printed through
 * printToStandardOutput. A file that cannot be read is reported and the rest still run, while a
 * closed output pipe ends the command.
 */
#include "info_command.h"

#include <fmt/format.h>
#include <samplerate.h>
#include <sndfile.h>

#include <cmath>
#include <string>

#include "console.h"
#include "errors.h"
#include "format_catalog.h"
#include "library_facts.h"
#include "sndfile_source.h"
#include "ve.h"

namespace ve_cli {
namespace {

// Joins words into lines that continue under a 15-column label.
std::string wrapped(const std::vector<std::string>& words, const std::string& separator = ", ") {
    // lineLength counts the 15-column label already on the line, so lines wrap at 99 columns
    // including the label.
    std::string text;
    size_t lineLength = 15;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i] + (i + 1 < words.size() ? separator : "");
        // The second test keeps a word wider than the limit from being put after an empty line.
        // Trailing spaces of the separator are trimmed before the break, and the continuation is
        // indented 15 spaces.
        if (lineLength + word.size() > 99 && lineLength > 15) {
            while (!text.empty() && text.back() == ' ') text.pop_back();
            text += "\n               ";
            lineLength = 15;
        }
        text += word;
        lineLength += word.size();
    }
    return text;
}

// The kernels note appears only when the back-end is available and the library names its kernels.
std::string backendLine(ve_backend backend, const char* description) {
    const char* kernels = ve_backend_kernels(backend);
    bool available = ve_backend_available(backend) != 0;
    return fmt::format("  {:<8} {:<50} {}{}\n", ve_backend_name(backend), description,
                       available ? "available" : "not available on this processor",
                       available && kernels ? fmt::format(" ({} kernels)", kernels) : "");
}

void describeBuild() {
    // libsamplerate's version text carries a copyright line; keep only the name and number.
    std::string samplerate = src_get_version();
    // Keeps the text up to the first space; with no space, find gives npos and the whole string
    // stays.
    samplerate = samplerate.substr(0, samplerate.find(' '));
    std::string text = fmt::format("ve {} (libve {}, {}, {})\n\n", VE_TOOL_VERSION,
                                   ve_version_string(), sf_version_string(), samplerate);

    text += fmt::format("Sample rates:  {} (others with --resample)\n", supportedRatesText());
    text +=
        "Engines:       expand (stereo in, stereo out; multichannel: one pair, the rest passed "
        "through),\n"
        "               mono2stereo (mono in, stereo out), enhance (picks by the content)\n\n";

    text += "Back-ends:\n";
    text += backendLine(VE_BACKEND_FLOAT, "32-bit floating point, full resolution");
    text += backendLine(VE_BACKEND_PACKED, "packed 16-bit fixed point (the legacy arithmetic)");
    text += fmt::format(
        "  {:<8} {}\n\n", "auto",
        fmt::format("the {} back-end (the default)", ve_backend_name(automaticBackend())));

    text += "Parameters:\n";
    for (int param = 0; param < ve_param_count(); ++param) {
        const ve_param_info* info = ve_param_get_info(param);
        // Parameter indices without info are skipped.
        if (!info) continue;
        // The default the tool, the plugins, Python and ve live start with.
        text += fmt::format("  {:<20} {} to {} {}, default {}: {}\n", info->name, info->minimum,
                            info->maximum, info->unit, info->product_default, info->help);
    }

    text += fmt::format("\nReads:         {}\n", wrapped(readableFormatNames()));
    std::vector<std::string> writes;
    for (const auto& type : outputTypes()) writes.push_back(type.name);
    text += fmt::format(
        "Writes:        {}\n               (by the output's extension, or "
        "--type)\n",
        wrapped(writes));
    text +=
        "Streams:       - for standard input or output: any readable format in, or raw PCM with "
        "--raw;\n               raw PCM out, or wav, flac, ogg, opus, mp3, au with --type\n";
    printToStandardOutput(text);
}

// Minutes are whole, and seconds keep three decimals padded to six characters: 7500000 frames at
// 48000 Hz are 156.25 s, printed 2:36.250.
std::string duration(int64_t frames, int sampleRate) {
    double seconds = static_cast<double>(frames) / sampleRate;
    int minutes = static_cast<int>(seconds / 60);
    return fmt::format("{}:{:06.3f}", minutes, seconds - 60.0 * minutes);
}

void describeFile(const std::string& path) {
    auto source = SndfileSource::open(path);
    const StreamShape& shape = source->shape();
    std::string text =
        fmt::format("{}: {}, {}, {} Hz, {} channel{}", path == "-" ? "standard input" : path,
                    describeContainer(source->format()), describeSubtype(source->format()),
                    shape.sampleRate, shape.channels, shape.channels == 1 ? "" : "s");
    if (shape.frames != kUnknownLength)
        text +=
            fmt::format(", {} ({} frames)", duration(shape.frames, shape.sampleRate), shape.frames);
    text += "\n";
    static const std::pair<int, const char*> kTags[] = {
        {SF_STR_TITLE, "title"}, {SF_STR_ARTIST, "artist"},   {SF_STR_ALBUM, "album"},
        {SF_STR_DATE, "date"},   {SF_STR_COMMENT, "comment"}, {SF_STR_GENRE, "genre"}};
    // sf_get_string returns null for a tag the file lacks, so only present tags are printed.
    for (const auto& [kind, name] : kTags)
        if (const char* value = sf_get_string(source->handle(), kind))
            text += fmt::format("  {}: {}\n", name, value);
    printToStandardOutput(text);
}

}  // namespace

// Returns 0 when every file was described, kExitFailure when any failed.
int runInfo(const std::vector<std::string>& files) {
    if (files.empty()) {
        describeBuild();
        return 0;
    }
    int code = 0;
    for (const auto& path : files) {
        try {
            describeFile(path);
        } catch (const OutputClosed&) {
            throw;
        } catch (const ToolError& error) {
            Messages(false).error(error.what());
            code = kExitFailure;
        }
    }
    return code;
}

}  // namespace ve_cli
