/*
 * Runs a list of process requests on a small pool of threads and reports each outcome. Workers
 * take the next request index from a shared atomic counter, so each request runs once. Each result
 * lands in its own slot of a vector, which needs no lock. runOne turns any std::exception into a
 * failed result with a message, so one file's failure leaves the others running. runBatch then
 * counts successes, skips and failures and returns the exit code.
 */
#include "batch_runner.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>

#include "console.h"
#include "errors.h"

namespace ve_cli {
namespace {

std::string nameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

struct JobResult {
    bool failed = false;
    bool skipped = false;
    std::string message;
};

JobResult runOne(const ProcessRequest& request, bool quiet) {
    Messages messages(quiet, nameOf(request.input));
    JobResult result;
    try {
        ProcessOutcome outcome = runProcess(request, messages);
        result.skipped = outcome.skipped;
    } catch (const std::exception& error) {
        // ToolError and UsageError carry ve's message; anything else (out of memory) fails this
        // file only.
        result.failed = true;
        // The text of std::bad_alloc is implementation-defined, so a fixed message is shown
        // instead.
        result.message =
            dynamic_cast<const std::bad_alloc*>(&error) ? "out of memory" : error.what();
        messages.error(result.message);
    }
    return result;
}

}  // namespace

std::string batchOutputPath(const std::string& input, const std::string& folder,
                            const std::optional<OutputType>& type) {
    if (input == "-")
        throw UsageError(
            "with --output-dir every input is a file; standard input (-) has no name "
            "to give its output");
    std::filesystem::path name = std::filesystem::path(input).filename();
    // replace_extension adds the dot itself. Input a/b/song.wav, folder out and a type named flac
    // give out/song.flac; without a type, the name is kept.
    if (type) name.replace_extension(type->name);
    return (std::filesystem::path(folder) / name).string();
}

int runBatch(const std::vector<ProcessRequest>& requests, int jobs, bool quiet) {
    std::vector<JobResult> results(requests.size());
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    auto worker = [&] {
        for (size_t i = next++; i < requests.size(); i = next++) {
            results[i] = runOne(requests[i], quiet);
            // This counter numbers files in the order they finish, not the order they were given.
            size_t finished = ++done;
            if (!quiet && !results[i].failed && !results[i].skipped)
                printToStandardError(fmt::format("ve: [{}/{}] {} -> {}\n", finished,
                                                 requests.size(), requests[i].input,
                                                 requests[i].output));
        }
    };
    // jobs 8 with 3 requests gives 3 threads, and jobs of 0 or below count as 1. With no requests
    // the count is 0 and the worker's loop never runs.
    size_t threads = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), requests.size());
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    // The calling thread is itself one of the workers, so only threads - 1 are started.
    worker();
    for (auto& thread : pool) thread.join();

    size_t failed = 0, skipped = 0;
    std::string failedNames;
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i].skipped) ++skipped;
        if (!results[i].failed) continue;
        ++failed;
        // Names are listed in request order, because results are indexed like requests.
        failedNames += (failedNames.empty() ? "" : ", ") + requests[i].input;
    }
    size_t succeeded = requests.size() - failed - skipped;
    // Quiet runs print the summary only when something failed. Skipped files do not make the exit
    // code a failure.
    if (failed > 0 || !quiet) {
        std::string summary = fmt::format("ve: {} of {} files done", succeeded, requests.size());
        if (skipped > 0) summary += fmt::format(", {} kept as they were (-n)", skipped);
        if (failed > 0) summary += fmt::format(", {} failed: {}", failed, failedNames);
        printToStandardError(summary + "\n");
    }
    return failed > 0 ? kExitFailure : 0;
}

}  // namespace ve_cli
