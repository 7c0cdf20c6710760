#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

// The most threads that reading or writing one picture keeps busy, the calling thread included: by default as many
// as the machine has processors, of which each step takes the few it gains from. A program that works on several
// pictures at once, one per thread of its own, sets 1, so that every picture is read and written on its calling
// thread alone and the threads do not fight each other's helpers for the processors. Set before any picture is read.
void SetThreadsPerPicture(int threads);
int ThreadsPerPicture();

// The machine's processors, asked of the system once: the C library reads a file for every question.
int Processors();

// The threads worth keeping busy on `work` units of work: one for each `perThread` of them, at least one, and no more
// than `most` or ThreadsPerPicture().
int ThreadsFor(std::int64_t work, std::int64_t perThread, int most);

// `work` on a thread of its own, joined when the result is; where the system has no thread to give, none, and `work`
// is not run.
template<class Work> std::jthread StartHelper(Work&& work)
{
    try {
        return std::jthread(std::forward<Work>(work));
    } catch (const std::system_error&) {
        return {};
    }
}

// Runs work(thread, from, to) on every block of `perBlock` items of [0, count) (the last may hold fewer), on up to
// `threads` threads, the calling one (thread 0) among them, and returns once all are done. Each thread takes the next
// block that none has taken, so one that the machine holds up delays the end by a block at most, and where fewer
// threads can be had those there are do every block. `thread` tells the threads apart, for buffers of their own; a
// thread's blocks come in rising order. Nothing may leave `work` by an exception.
template<class Work> void ForEachBlock(std::int64_t count, std::int64_t perBlock, int threads, const Work& work)
{
    perBlock = std::max<std::int64_t>(1, perBlock);
    const std::int64_t blocks = (count + perBlock - 1) / perBlock;
    std::atomic<std::int64_t> next = 0;
    const auto take = [&](int thread) {
        for (std::int64_t block; (block = next.fetch_add(1, std::memory_order_relaxed)) < blocks;)
            work(thread, block * perBlock, std::min(count, (block + 1) * perBlock));
    };
    // The helpers are held where a lack of memory can be caught; without room for them this thread does every block.
    std::vector<std::jthread> helpers;
    std::size_t wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(blocks - 1, 0, threads - 1));
    try {
        helpers.reserve(wanted);
    } catch (const std::bad_alloc&) {
        wanted = 0;
    }
    for (int thread = 1; helpers.size() < wanted; ++thread) {
        std::jthread helper = StartHelper([&take, thread] { take(thread); });
        if (!helper.joinable())
            break;
        helpers.push_back(std::move(helper));
    }
    take(0);
}

} // namespace platform
