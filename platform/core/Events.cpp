#include "platform/core/Events.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;

// The clock is read about every CheckPeriod: the batch of calls between two reads adapts to the rate of the
// calls, so a scan pays a decrement per pixel and a rare caller still gets its events run.
constexpr std::int64_t MaxBatch = 1 << 16;
constexpr auto CheckPeriod = std::chrono::microseconds(500);
constexpr auto ProcessInterval = std::chrono::milliseconds(4);

thread_local std::function<void()> processor;
thread_local std::int64_t yieldsBeforeBatch = 0; // yields counted before the current countdown started
thread_local std::int64_t batchSize = 1;
thread_local std::int64_t nextBatch = 1;
thread_local Clock::time_point lastChecked = Clock::now();
thread_local std::multimap<std::int64_t, std::function<void()>> scheduled; // keyed by yield number
thread_local Clock::time_point lastProcessed = Clock::now();
bool closing = false; // set by the window's thread, read by its scans
thread_local std::uint64_t generation = 0;
thread_local bool inAction = false; // a scheduled action is running

void StartBatch(std::int64_t yieldsNow)
{
    yieldsBeforeBatch = yieldsNow;
    std::int64_t size = nextBatch;
    if (!scheduled.empty())
        size = std::clamp<std::int64_t>(scheduled.begin()->first - yieldsNow, 1, size);
    batchSize = size;
    detail::yieldCountdown = size;
}

std::int64_t YieldsNow()
{
    return yieldsBeforeBatch + (batchSize - detail::yieldCountdown);
}
} // namespace

namespace detail {
constinit thread_local std::int64_t yieldCountdown = 1;

void YieldSlow()
{
    const std::int64_t now = YieldsNow();
    const auto t = Clock::now();
    const std::int64_t calls = batchSize - yieldCountdown;
    const auto elapsed = t - lastChecked;
    lastChecked = t;
    if (elapsed < CheckPeriod / 2)
        nextBatch = std::min(MaxBatch, std::max<std::int64_t>(calls, 1) * 2);
    else if (elapsed > CheckPeriod * 2)
        nextBatch = std::max<std::int64_t>(1, calls / 2);
    // The count is settled before anything runs: what runs here may yield again, a scan started by a click among
    // them, and must find the pump consistent and able to run events in turn.
    StartBatch(now);
    bool ran = false;
    if (!inAction) {
        inAction = true;
        while (!scheduled.empty() && scheduled.begin()->first <= now) {
            auto action = std::move(scheduled.begin()->second);
            scheduled.erase(scheduled.begin());
            action();
            ran = true;
        }
        inAction = false;
    }
    if (processor && t - lastProcessed >= ProcessInterval) {
        lastProcessed = t;
        processor();
        lastProcessed = Clock::now();
        ran = true;
    }
    if (ran) {
        ++generation;
        StartBatch(YieldsNow());
    }
}
} // namespace detail

void SetEventProcessor(std::function<void()> p)
{
    processor = std::move(p);
}

std::int64_t YieldCount()
{
    return YieldsNow();
}

void RunAtYield(std::int64_t n, std::function<void()> action)
{
    const std::int64_t now = YieldsNow();
    scheduled.emplace(now + std::max<std::int64_t>(n, 1), std::move(action));
    StartBatch(now);
}

void ResetYieldBatch()
{
    // Called when the event loop goes idle: whatever yields next is a new caller, whose rate is unknown.
    nextBatch = 1;
    StartBatch(YieldsNow());
}

bool Closing()
{
    return closing;
}
void SetClosing(bool c)
{
    closing = c;
}
std::uint64_t EventGeneration()
{
    return generation;
}

} // namespace platform
