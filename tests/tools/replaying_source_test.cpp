// A stream read ahead and delivered again: every frame comes back once, in order, whether it was
// kept in memory, in the temporary file or never kept, however the reads are cut; the temporary
// file has no name anyone could find or leave behind; a folder that cannot take it is named.
#include "replaying_source.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "audio_fixtures.h"
#include "errors.h"

namespace ve_test {
namespace {

using ve_cli::FrameSource;
using ve_cli::ReplayingSource;
using ve_cli::StreamShape;

constexpr size_t kChannels = 2;

// Interleaved frames handed out in pieces of awkward sizes, as a pipe delivers them.
class PiecewiseSource final : public FrameSource {
  public:
    explicit PiecewiseSource(std::vector<float> samples) : samples_(std::move(samples)) {
        shape_.sampleRate = 44100;
        shape_.channels = kChannels;
    }
    const StreamShape& shape() const override { return shape_; }
    size_t read(float* frames, size_t maxFrames) override {
        static constexpr size_t kPieces[] = {1, 5, 4096, 333, 2};
        size_t left = samples_.size() / kChannels - static_cast<size_t>(read_);
        size_t count = std::min({maxFrames, left, kPieces[pieces_++ % 5]});
        std::copy_n(samples_.data() + read_ * kChannels, count * kChannels, frames);
        read_ += static_cast<int64_t>(count);
        return count;
    }
    int64_t framesRead() const override { return read_; }

  private:
    std::vector<float> samples_;
    StreamShape shape_;
    int64_t read_ = 0;
    size_t pieces_ = 0;
};

// Sets an environment variable for one test; ve's temporary folder comes from TMPDIR.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_.empty())
            unsetenv(name_);
        else
            setenv(name_, old_.c_str(), 1);
    }

  private:
    const char* name_;
    std::string old_;
};

// Frame i holds (i, -i): distinct everywhere, so a lost, doubled or swapped frame shows.
std::vector<float> countingFrames(size_t frames) {
    std::vector<float> samples(frames * kChannels);
    for (size_t i = 0; i < frames; ++i) {
        samples[2 * i] = static_cast<float>(i);
        samples[2 * i + 1] = -static_cast<float>(i);
    }
    return samples;
}

std::vector<float> readAll(FrameSource& source) {
    static constexpr size_t kPieces[] = {7, 1, 1024, 3, 4097};
    std::vector<float> all;
    std::vector<float> piece(4097 * kChannels);
    for (size_t round = 0;; ++round) {
        size_t got = source.read(piece.data(), kPieces[round % 5]);
        if (got == 0) break;
        all.insert(all.end(), piece.begin(), piece.begin() + got * kChannels);
    }
    return all;
}

TEST(ReplayingSource, DeliversEveryFrameOnceWhereverItWasKept) {
    constexpr size_t kFrames = 30000;
    constexpr size_t kNever = kFrames;
    struct Case {
        const char* name;
        size_t memoryBytes;
        size_t refusedFrame;  // the first frame the test refuses
        bool wholeStream;     // holdWhile should report reaching the end
        bool spills;
    };
    const Case cases[] = {
        {"FirstFrameDecides", 1 << 20, 0, false, false},
        {"AllInMemory", 1 << 20, kNever, true, false},
        {"PastTheBound", 10000, kNever, true, true},
        {"NothingInMemory", 0, kNever, true, true},
        {"LateDecisionPastTheBound", 10000, 25000, false, true},
        {"DecisionAtTheLastFrame", 10000, kFrames - 1, false, true},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        ScopedVariable tmpdir("TMPDIR", folder.path());
        const std::vector<float> samples = countingFrames(kFrames);
        ReplayingSource source(std::make_unique<PiecewiseSource>(samples), "standard input",
                               c.memoryBytes);
        size_t seen = 0;
        bool whole = source.holdWhile([&](const float* frames, size_t count) {
            EXPECT_EQ(frames[0], static_cast<float>(seen)) << c.name;
            seen += count;
            return !(c.refusedFrame < seen);
        });
        EXPECT_EQ(whole, c.wholeStream) << c.name;
        EXPECT_EQ(source.heldFrames(), static_cast<int64_t>(seen)) << c.name;
        EXPECT_EQ(source.spilledFrames() > 0, c.spills) << c.name;
        EXPECT_TRUE(folder.entries().empty()) << c.name << ": the temporary file has a name";

        EXPECT_EQ(readAll(source), samples) << c.name;
        EXPECT_EQ(source.framesRead(), static_cast<int64_t>(kFrames)) << c.name;
        float spare[2];
        EXPECT_EQ(source.read(spare, 1), 0u) << c.name << ": read past the end";
    }
}

TEST(ReplayingSource, AFolderThatCannotTakeTheRestIsNamed) {
    ScratchFolder folder;
    const std::string missing = folder / "missing";
    ScopedVariable tmpdir("TMPDIR", missing);
    ReplayingSource source(std::make_unique<PiecewiseSource>(countingFrames(20000)),
                           "standard input", 4096);
    try {
        source.holdWhile([](const float*, size_t) { return true; });
        FAIL() << "kept frames past the bound without a temporary file";
    } catch (const ve_cli::ToolError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("standard input"), std::string::npos) << message;
        EXPECT_NE(message.find("'" + missing + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("TMPDIR"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace ve_test
