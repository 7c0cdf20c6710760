/*
 * Settles how many threads one picture may use, the number set or else the processor count, and
 * fits it to the work.
 */
#include "platform/memory/PictureThreads.h"

namespace platform {

namespace {

std::atomic<int> threadsPerPicture { 0 }; // 0 until set: the machine's processors

} // namespace

void SetThreadsPerPicture(int threads)
{
    threadsPerPicture = std::max(1, threads);
}

int ThreadsPerPicture()
{
    const int set = threadsPerPicture.load(std::memory_order_relaxed);
    return set > 0 ? set : Processors();
}

int Processors()
{
    static const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return processors;
}

int ThreadsFor(std::int64_t work, std::int64_t perThread, int most)
{
    // 10 units at 4 per thread give 2; fewer than 4 still give 1.
    return static_cast<int>(std::clamp<std::int64_t>(
        work / std::max<std::int64_t>(1, perThread), 1, std::max(1, std::min(most, ThreadsPerPicture()))));
}

} // namespace platform
