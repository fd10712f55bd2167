/*
 * Runs the demo. It synthesises a stereo mix and a mono melody into 16-bit WAV files and sends
 * each through the same runProcess path as the expand and mono2stereo commands. It then measures
 * all four files and prints a table to standard output. Each input is written before it is
 * processed, and measuring starts only after both jobs finish. With quiet set, the files are still
 * made, but nothing is measured or printed.
 */
#include "demo_command.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "audio_measurements.h"
#include "console.h"
#include "demo_material.h"
#include "errors.h"
#include "library_facts.h"
#include "output_file.h"
#include "output_stage.h"
#include "process_command.h"
#include "sndfile_sink.h"

namespace ve_cli {
namespace {

// Drains the source in 4096-frame blocks through an OutputStage with default settings into a
// 16-bit PCM WAV sink. finish is called before commit so that every frame has gone through the
// stage before the output file is committed.
void writeMaterial(SynthesisedSource& source, const std::string& path) {
    OutputFile output(path, ExistingOutput::ReplaceAlways);
    const StreamShape& shape = source.shape();
    SndfileSink sink(output.fd(), true, output.description(), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                     shape.sampleRate, shape.channels, nullptr, std::nullopt);
    OutputStage stage(sink, shape.channels, shape.sampleRate, OutputStageSettings{});
    constexpr size_t kBlock = 4096;
    std::vector<float> block(kBlock * static_cast<size_t>(shape.channels));
    while (size_t frames = source.read(block.data(), kBlock)) stage.consume(block.data(), frames);
    stage.finish();
    output.commit();
}

// Any earlier demo output is replaced, and the job runs quietly so that its notes do not mix with
// the demo's table.
void process(ProcessCommand command, const std::string& input, const std::string& output,
             const DemoRequest& request) {
    ProcessRequest job;
    job.command = command;
    job.input = input;
    job.output = output;
    job.backend = request.backend;
    job.existing = ExistingOutput::ReplaceAlways;
    job.quiet = true;
    runProcess(job, Messages(true));
}

// Infinite levels print as "-inf" or "+inf"; other values get one decimal, so -3.04 gives "-3.0".
std::string decibels(double value) {
    if (std::isinf(value)) return value < 0 ? "-inf" : "+inf";
    return fmt::format("{:.1f}", value);
}

// These column widths match the header line in runDemo, so each value lines up under its title.
std::string row(const std::string& name, const AudioMeasurement& m) {
    return fmt::format("  {:<22}{:>3}{:>12}{:>11}{:>12}{:>14}{:>14.2f}\n", name, m.channels,
                       decibels(m.peakDbfs), decibels(m.rmsDbfs), decibels(m.loudnessLufs),
                       decibels(m.sideToMidDb), m.correlation);
}

}  // namespace

void runDemo(const DemoRequest& request) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(request.folder, error);
    // is_directory catches the case where no error was reported but the path is still not a
    // folder; the message then blames a file of that name.
    if (error || !fs::is_directory(request.folder))
        throw ToolError(
            fmt::format("cannot create the demo folder '{}': {} (expected a folder "
                        "path ve may create or write to)",
                        request.folder, error ? error.message() : "a file of that name exists"));

    auto path = [&](const char* name) { return (fs::path(request.folder) / name).string(); };
    const std::string stereoIn = path("stereo-input.wav");
    const std::string stereoOut = path("stereo-expanded.wav");
    const std::string monoIn = path("mono-input.wav");
    const std::string monoOut = path("mono-to-stereo.wav");

    StereoMix stereo(request.sampleRate, request.seconds);
    writeMaterial(stereo, stereoIn);
    MonoMelody mono(request.sampleRate, request.seconds);
    writeMaterial(mono, monoIn);

    process(ProcessCommand::Expand, stereoIn, stereoOut, request);
    process(ProcessCommand::MonoToStereo, monoIn, monoOut, request);
    if (request.quiet) return;

    AudioMeasurement before = measureFile(stereoIn);
    AudioMeasurement after = measureFile(stereoOut);
    AudioMeasurement monoBefore = measureFile(monoIn);
    AudioMeasurement monoAfter = measureFile(monoOut);

    // With automatic choice, the header names the back-end that automaticBackend reports instead
    // of the word auto.
    ve_backend backend = request.backend == VE_BACKEND_AUTO ? automaticBackend() : request.backend;
    std::string text = fmt::format(
        "ve demo: {:.1f} s of synthesised audio at {} Hz, {} back-end, written to {}\n\n",
        request.seconds, request.sampleRate, ve_backend_name(backend), request.folder);
    text += fmt::format("  {:<22}{:>3}{:>12}{:>11}{:>12}{:>14}{:>14}\n", "file", "ch", "peak dBFS",
                        "RMS dBFS", "LUFS", "side/mid dB", "correlation");
    text += row("stereo-input.wav", before);
    text += row("stereo-expanded.wav", after);
    text += row("mono-input.wav", monoBefore);
    text += row("mono-to-stereo.wav", monoAfter);
    text +=
        fmt::format("\nStereo expander: side/mid {} dB -> {} dB, correlation {:.2f} -> {:.2f}\n",
                    decibels(before.sideToMidDb), decibels(after.sideToMidDb), before.correlation,
                    after.correlation);
    text += fmt::format("Mono to stereo:  side/mid {} dB -> {} dB, correlation {:.2f} -> {:.2f}\n",
                        decibels(monoBefore.sideToMidDb), decibels(monoAfter.sideToMidDb),
                        monoBefore.correlation, monoAfter.correlation);
    text +=
        "(side/mid: energy of (L-R)/2 over (L+R)/2, higher is wider; correlation: 1 for "
        "mono, lower is wider; the same measures as 've analyze')\n";
    printToStandardOutput(text);
}

}  // namespace ve_cli
