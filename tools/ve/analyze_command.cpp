/*
 * Measures each named file and prints the results either as an aligned text table or as one JSON
 * object. One shared table of rows gives each quantity its label, JSON key, extractor and
 * precision, and both printers walk it in the same order. runAnalyze measures the files in turn,
 * reports unreadable ones and hands the rest to table() or json(). Only when exactly two files
 * were measured do both printers add a difference, second minus first, which leaves out channels
 * and sample rate.
 */
#include "analyze_command.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <optional>

#include "audio_measurements.h"
#include "console.h"
#include "errors.h"

namespace ve_cli {
namespace {

struct Measured {
    std::string path;
    AudioMeasurement m;
};

// One reported quantity: decimals sets the precision shown in the table. In JSON, integer rows get
// no decimals and every other row gets one digit more than the table.
struct Row {
    const char* label;  // for people
    const char* key;    // for JSON
    std::function<double(const AudioMeasurement&)> value;
    int decimals;
    bool integer = false;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"channels", "channels", [](const auto& m) { return double(m.channels); }, 0, true},
        {"sample rate (Hz)", "sample_rate", [](const auto& m) { return double(m.sampleRate); }, 0,
         true},
        {"length (s)", "seconds",
         [](const auto& m) { return m.sampleRate > 0 ? double(m.frames) / m.sampleRate : 0.0; }, 3},
        {"peak (dBFS)", "peak_dbfs", [](const auto& m) { return m.peakDbfs; }, 2},
        {"RMS (dBFS)", "rms_dbfs", [](const auto& m) { return m.rmsDbfs; }, 2},
        {"loudness (LUFS)", "loudness_lufs", [](const auto& m) { return m.loudnessLufs; }, 2},
        {"side/mid (dB)", "side_to_mid_db", [](const auto& m) { return m.sideToMidDb; }, 2},
        {"correlation", "correlation", [](const auto& m) { return m.correlation; }, 3},
        {"mono fold (dB)", "mono_fold_db", [](const auto& m) { return m.monoFoldDb; }, 2},
        {"clipped samples", "clipped_samples",
         [](const auto& m) { return double(m.clippedSamples); }, 0, true},
    };
    return table;
}

// Non-finite values are printed as words instead of digits, so a silent file shows -inf in its dB
// rows. A difference of two -inf values is NaN and shows as n/a. With sign set, positive values
// get a plus: 1.5 with 2 decimals gives +1.50.
std::string number(double value, int decimals, bool sign = false) {
    if (std::isnan(value)) return "n/a";
    if (std::isinf(value)) return value < 0 ? "-inf" : "+inf";
    return sign ? fmt::format("{:+.{}f}", value, decimals)
                : fmt::format("{:.{}f}", value, decimals);
}

std::string jsonNumber(double value, int decimals) {
    if (!std::isfinite(value)) return "null";  // JSON has no infinities: -inf dB is silence
    return fmt::format("{:.{}f}", value, decimals);
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += fmt::format("\\{}", static_cast<char>(c));
        else if (c < 0x20)
            out += fmt::format("\\u{:04x}", c);
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

std::string nameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string table(const std::vector<Measured>& files) {
    const bool compare = files.size() == 2;
    // A column is as wide as the longest file name plus two, but at least 12 and at most 28. A
    // 10-character name gives 12. A 40-character name gives 28, and fmt prints that name whole, so
    // it runs past its column.
    size_t width = 12;
    for (const auto& file : files)
        width = std::max(width, std::min<size_t>(nameOf(file.path).size() + 2, 28));
    std::string text = fmt::format("{:<18}", "");
    for (const auto& file : files) text += fmt::format("{:>{}}", nameOf(file.path), width);
    if (compare) text += fmt::format("{:>{}}", "change", width);
    text += "\n";
    for (const auto& row : rows()) {
        text += fmt::format("{:<18}", row.label);
        for (const auto& file : files)
            text += fmt::format("{:>{}}", number(row.value(file.m), row.decimals), width);
        // The keys are const char*, so they are compared as std::string; comparing the pointers
        // themselves would test addresses, not text.
        if (compare && row.key != std::string("channels") &&
            row.key != std::string("sample_rate")) {
            double change = row.value(files[1].m) - row.value(files[0].m);
            text += fmt::format("{:>{}}", number(change, row.decimals, true), width);
        }
        text += "\n";
    }
    text +=
        "\n(side/mid: energy of (L-R)/2 over (L+R)/2, higher is wider; correlation: 1 for mono, "
        "lower is wider;\n mono fold: level change when L and R are summed to mono; clipped: "
        "samples at or beyond full scale)\n";
    return text;
}

std::string json(const std::vector<Measured>& files) {
    // With a non-null path the file's name comes first. The first flag puts a comma between
    // entries but not before the first one.
    auto object = [](const AudioMeasurement& m, const std::string* path) {
        std::string text = "{";
        if (path) text += "\"file\": " + jsonString(*path) + ", ";
        bool first = true;
        for (const auto& row : rows()) {
            if (!first) text += ", ";
            first = false;
            text += fmt::format("\"{}\": {}", row.key,
                                jsonNumber(row.value(m), row.integer ? 0 : row.decimals + 1));
        }
        return text + "}";
    };
    std::string text = "{\"files\": [";
    // Each file's object starts on its own indented line, with a comma before every object but the
    // first.
    for (size_t i = 0; i < files.size(); ++i)
        text += (i ? ",\n  " : "\n  ") + object(files[i].m, &files[i].path);
    text += "\n]";
    if (files.size() == 2) {
        text += ",\n\"difference\": {";
        bool first = true;
        for (const auto& row : rows()) {
            if (row.key == std::string("channels") || row.key == std::string("sample_rate"))
                continue;
            if (!first) text += ", ";
            first = false;
            // As in the table, second minus first. A peak of -6.00 dBFS, then -3.00, gives 3.000
            // here: decimals 2, plus one.
            double change = row.value(files[1].m) - row.value(files[0].m);
            text += fmt::format("\"{}\": {}", row.key,
                                jsonNumber(change, row.integer ? 0 : row.decimals + 1));
        }
        text += "}";
    }
    return text + "}\n";
}

}  // namespace

int runAnalyze(const std::vector<std::string>& files, bool asJson) {
    std::vector<Measured> measured;
    int code = 0;
    for (const auto& path : files) {
        // Only ToolError is caught, logged and turned into the failure code. Any other exception
        // propagates out of runAnalyze and abandons the remaining files.
        try {
            measured.push_back({path, measureFile(path)});
        } catch (const ToolError& error) {
            Messages(false).error(error.what());
            code = kExitFailure;
        }
    }
    // With no readable file nothing is printed, not even an empty table.
    if (!measured.empty()) printToStandardOutput(asJson ? json(measured) : table(measured));
    return code;
}

}  // namespace ve_cli
