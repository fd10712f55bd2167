/*
 * Loads the plugin binary once, finds a descriptor by URI and hosts one instance of it with a URID
 * map, an optional log and an optional worker. run() arms the allocation counter only around
 * handing worker responses to the plugin and the plugin's own run(), and adds the counted heap use
 * to the host's audio-thread totals. Worker jobs pass through a bounded MessageQueue and are
 * either run right after each run() (deferred) or on a thread that waits on jobsChanged_
 * (threaded). Responses come back through a second queue and reach the plugin at the start of the
 * next run(). mutex_ guards both queues, the in-progress count, the stop flag and the log.
 */
#include "tests/plugins/lv2/test_host.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/dsp/support/counting_allocator.h"

namespace ve::lv2::testing {

using ve::testing::armAllocationCounter;
using ve::testing::countedAllocations;
using ve::testing::countedReleases;
using ve::testing::disarmAllocationCounter;
namespace {

using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);

// The handle is a function-local static, so dlopen runs only once and the library stays loaded. A
// failed load throws, which leaves findPlugin's static unfinished, so the next findPlugin call
// tries the load again. dlsym yields null if the library has no lv2_descriptor, and findPlugin
// checks for that.
DescriptorFunction loadBundle() {
    static void* library = dlopen(VE_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(std::string("cannot load ") + VE_LV2_BINARY);
    return reinterpret_cast<DescriptorFunction>(dlsym(library, "lv2_descriptor"));
}

}  // namespace

// Asks the library for descriptors at index 0, 1, 2 and so on until it returns null, and returns
// the first whose URI matches. Returns null when nothing matches or the entry symbol was missing.
const LV2_Descriptor* findPlugin(const char* uri) {
    static const DescriptorFunction descriptorAt = loadBundle();
    if (descriptorAt == nullptr) return nullptr;
    for (uint32_t i = 0; const LV2_Descriptor* descriptor = descriptorAt(i); ++i) {
        if (std::strcmp(descriptor->URI, uri) == 0) return descriptor;
    }
    return nullptr;
}

// Ring buffer: the new message goes in slot (first_ + count_) modulo the capacity. With capacity
// 4, first_ 3 and count_ 2, it lands in slot 1. A full queue or an oversized message is refused
// and the queue is left as it was. The queue takes no lock of its own, so callers that share it
// across threads hold mutex_.
bool MessageQueue::push(uint32_t size, const void* data) {
    if (count_ == messages_.size() || size > kMaxMessage) return false;
    Message& message = messages_[(first_ + count_) % messages_.size()];
    message.size = size;
    if (size != 0) std::memcpy(message.data, data, size);
    ++count_;
    return true;
}

// data must have room for kMaxMessage bytes, and every caller passes a stack array of exactly that
// size. An empty queue returns false and leaves *size untouched.
bool MessageQueue::pop(uint32_t* size, void* data) {
    if (count_ == 0) return false;
    const Message& message = messages_[first_];
    *size = message.size;
    std::memcpy(data, message.data, message.size);
    first_ = (first_ + 1) % messages_.size();
    --count_;
    return true;
}

// Each feature struct is a member, so the pointers put in features_ stay valid for as long as the
// instance lives. The worker schedule feature is offered only when a worker mode is chosen.
TestHost::TestHost(const char* uri, double sampleRate, HostOptions options) : options_(options) {
    descriptor_ = findPlugin(uri);
    if (descriptor_ == nullptr) throw std::runtime_error(std::string("no plugin ") + uri);

    mapFeatureData_ = {this, &TestHost::map};
    mapFeature_ = {LV2_URID__map, &mapFeatureData_};
    features_.push_back(&mapFeature_);
    if (options_.log) {
        logFeatureData_ = {this, &TestHost::logPrintf, &TestHost::logVprintf};
        logFeature_ = {LV2_LOG__log, &logFeatureData_};
        features_.push_back(&logFeature_);
    }
    if (options_.worker != WorkerMode::kNone) {
        scheduleFeatureData_ = {this, &TestHost::schedule};
        scheduleFeature_ = {LV2_WORKER__schedule, &scheduleFeatureData_};
        features_.push_back(&scheduleFeature_);
    }
    // LV2 feature arrays end with a null entry. It must be pushed before data() is passed on.
    features_.push_back(nullptr);

    instance_ =
        descriptor_->instantiate(descriptor_, sampleRate, VE_LV2_BUNDLE_DIR "/", features_.data());
    // A failed instantiate does not throw. instance_ stays null, no worker thread is started and
    // the destructor skips cleanup.
    if (instance_ == nullptr) return;
    if (options_.worker != WorkerMode::kNone && descriptor_->extension_data != nullptr) {
        workerInterface_ = static_cast<const LV2_Worker_Interface*>(
            descriptor_->extension_data(LV2_WORKER__interface));
    }
    // The thread is started last, after workerInterface_ is set, because workerLoop calls through
    // it.
    if (options_.worker == WorkerMode::kThreaded)
        workerThread_ = std::thread([this] { workerLoop(); });
}

// The worker thread is stopped and joined before cleanup, so no work() call can still be running
// against a freed instance.
TestHost::~TestHost() {
    if (workerThread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopWorker_ = true;
        }
        jobsChanged_.notify_all();
        workerThread_.join();
    }
    if (instance_ != nullptr) descriptor_->cleanup(instance_);
}

void TestHost::connect(uint32_t port, void* data) {
    descriptor_->connect_port(instance_, port, data);
}

void TestHost::activate() {
    if (descriptor_->activate != nullptr) descriptor_->activate(instance_);
}

// Only deliverResponses and the plugin's run() fall between arm and disarm, and the counter counts
// only the arming thread. Deferred jobs run after disarming, so any allocation made by work()
// never counts against the audio side.
void TestHost::run(uint32_t frames) {
    const long allocationsBefore = countedAllocations();
    const long releasesBefore = countedReleases();
    armAllocationCounter();
    deliverResponses();
    descriptor_->run(instance_, frames);
    disarmAllocationCounter();
    allocations_ += countedAllocations() - allocationsBefore;
    releases_ += countedReleases() - releasesBefore;
    frames_ += frames;
    if (options_.worker == WorkerMode::kDeferred) runJobs();
}

// Blocks until the job queue is empty and no job is partway through work(). It does nothing in the
// other modes, where jobs run inside run(). Responses produced meanwhile are handed over on the
// next run().
void TestHost::settleWorker() {
    if (options_.worker != WorkerMode::kThreaded) return;
    std::unique_lock lock(mutex_);
    jobsChanged_.wait(lock, [this] { return jobs_.empty() && jobsInProgress_ == 0; });
}

void TestHost::runJobs() {
    uint32_t size = 0;
    unsigned char data[MessageQueue::kMaxMessage];
    while (jobs_.pop(&size, data))
        workerInterface_->work(instance_, &TestHost::respond, this, size, data);
}

// Each response is popped under the lock, but work_response runs outside it, so the worker thread
// can keep responding meanwhile. lastResponseFrame_ holds the frame count before this block's
// frames are added. end_run is called on every run, even when there were no responses.
void TestHost::deliverResponses() {
    if (workerInterface_ == nullptr) return;
    uint32_t size = 0;
    unsigned char data[MessageQueue::kMaxMessage];
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!responses_.pop(&size, data)) break;
        }
        workerInterface_->work_response(instance_, size, data);
        lastResponseFrame_ = frames_;
    }
    if (workerInterface_->end_run != nullptr) workerInterface_->end_run(instance_);
}

// The lock is held while waiting and popping, and released around work(), because respond() takes
// mutex_ itself. jobsInProgress_ is raised before unlocking, so settleWorker never sees an empty
// queue while a popped job is still unfinished. The stop flag wins over pending jobs, so jobs
// still queued at destruction are dropped.
void TestHost::workerLoop() {
    uint32_t size = 0;
    unsigned char data[MessageQueue::kMaxMessage];
    std::unique_lock lock(mutex_);
    for (;;) {
        jobsChanged_.wait(lock, [this] { return stopWorker_ || !jobs_.empty(); });
        if (stopWorker_) return;
        jobs_.pop(&size, data);
        ++jobsInProgress_;
        lock.unlock();
        workerInterface_->work(instance_, &TestHost::respond, this, size, data);
        lock.lock();
        --jobsInProgress_;
        jobsChanged_.notify_all();
    }
}

// URIDs are 1-based positions in uris_, so 0 is never handed out. The first new URI gets 1, the
// next 2, and a URI seen before gets its old number back.
LV2_URID TestHost::map(LV2_URID_Map_Handle handle, const char* uri) {
    auto* host = static_cast<TestHost*>(handle);
    for (size_t i = 0; i < host->uris_.size(); ++i) {
        if (host->uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    host->uris_.emplace_back(uri);
    return static_cast<LV2_URID>(host->uris_.size());
}

int TestHost::logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int result = logVprintf(handle, type, format, args);
    va_end(args);
    return result;
}

// The text is cut to 1023 characters, but the return value is the untruncated length from
// vsnprintf. The log is appended under the lock because the worker thread may log too.
int TestHost::logVprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
    auto* host = static_cast<TestHost*>(handle);
    char text[1024];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard lock(host->mutex_);
    host->log_.emplace_back(text);
    return length;
}

// refusedSchedules_ makes the next N schedule calls fail before the queue is touched. A full queue
// or an oversized message also gives NO_SPACE. The notify comes after the lock is released.
LV2_Worker_Status TestHost::schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                     const void* data) {
    auto* host = static_cast<TestHost*>(handle);
    if (host->refusedSchedules_ > 0) {
        --host->refusedSchedules_;
        return LV2_WORKER_ERR_NO_SPACE;
    }
    {
        std::lock_guard lock(host->mutex_);
        if (!host->jobs_.push(size, data)) return LV2_WORKER_ERR_NO_SPACE;
    }
    host->jobsChanged_.notify_all();
    return LV2_WORKER_SUCCESS;
}

// Unlike schedule(), the refusal count is checked under the lock, because respond() runs on the
// worker thread.
LV2_Worker_Status TestHost::respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                    const void* data) {
    auto* host = static_cast<TestHost*>(handle);
    std::lock_guard lock(host->mutex_);
    if (host->refusedResponds_ > 0) {
        --host->refusedResponds_;
        return LV2_WORKER_ERR_NO_SPACE;
    }
    return host->responses_.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

}  // namespace ve::lv2::testing
