#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Every thread has a pump of its own, so that pictures can be scanned on several threads at once, each exactly as the
// window's one thread scans. Only the thread that registers an event processor runs events. The pump lives in the
// executable, so its state is reached directly, not through the dynamic loader's lookup for shared libraries.
namespace detail {
[[gnu::tls_model("initial-exec")]] extern constinit thread_local std::int64_t yieldCountdown;
void YieldSlow();
} // namespace detail

// Lets pending window events run. The scans call it after every pixel, so the common case is one decrement: only
// every few thousand calls does the slow path read the clock, and it runs the event loop once a few milliseconds have
// passed since it last did.
inline void DoEvents()
{
    if (--detail::yieldCountdown <= 0)
        detail::YieldSlow();
}

// How many further calls of DoEvents are certain to return without running anything. A loop may do that much work
// and then account for it with DoEvents(count): the same as count single calls, as long as count <= this budget + 1.
inline std::int64_t YieldBudget()
{
    return detail::yieldCountdown - 1;
}

inline void DoEvents(std::int64_t count)
{
    detail::yieldCountdown -= count;
    if (detail::yieldCountdown <= 0)
        detail::YieldSlow();
}

// The event loop the slow path runs; the application registers Qt's. Without one, DoEvents only keeps count.
void SetEventProcessor(std::function<void()> processor);

// The event loop went idle; the next DoEvents reads the clock.
void ResetYieldBatch();

// Number of yields since start-up; a test seam for running an action at an exact pixel of a scan.
std::int64_t YieldCount();

// Runs action inside the n-th call of DoEvents from now (1: the next call), before the events of that yield.
void RunAtYield(std::int64_t n, std::function<void()> action);

// Set once the main window has been closed: loops that yield stop at their next yield and touch nothing more.
bool Closing();
void SetClosing(bool closing);

// Incremented whenever the slow path ran events or an action: anything fetched before (a surface's pixels) must be
// fetched again.
std::uint64_t EventGeneration();

} // namespace platform
