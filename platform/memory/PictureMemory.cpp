#include "platform/memory/PictureMemory.h"

#include "platform/memory/PictureThreads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <thread>
#include <utility>

namespace platform {

namespace {

// The memory of a large picture, freed once its last holder lets go: the picture, and the thread that makes the rest
// of its pages ready while the picture is already being written.
struct Block {
    void* memory;
    void* pixels;
    std::size_t bytes;
    std::atomic<int> holders { 1 };
};

void FreePixels(void* info)
{
    auto* block = static_cast<Block*>(info);
    if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::free(block->memory);
        delete block;
    }
}

// AllocatePicture, with the block of a large picture held for the caller too; none where it is small or not had.
QImage AllocateHeld(QSize size, Block*& held)
{
    held = nullptr;
    if (size.isEmpty())
        return {};
    const std::size_t rowBytes = static_cast<std::size_t>(size.width()) * 4;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(size.height());
    // Small pictures gain nothing from huge pages and would round up to one.
    if (bytes < HugePage)
        return QImage(size, PictureFormat);
    const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* const memory = std::malloc(rounded + HugePage);
    if (!memory)
        return {};
    void* const pixels
        = reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(memory) + HugePage - 1) / HugePage * HugePage);
    auto* const block = new (std::nothrow) Block { memory, pixels, bytes, 2 };
    if (!block) {
        std::free(memory);
        return {};
    }
    QImage picture(static_cast<uchar*>(pixels), size.width(), size.height(), static_cast<qsizetype>(rowBytes),
        PictureFormat, FreePixels, block);
    if (picture.isNull()) {
        std::free(memory);
        delete block;
        return {};
    }
    ::madvise(pixels, rounded, MADV_HUGEPAGE); // a hint: without it the pages stay small
    held = block;
    return picture;
}

// A prepared picture has its first half made ready beforehand and the rest once it is taken, ahead of the writer,
// which starts at the top: it costs the writer no page faults, yet until taken holds half its memory.
std::size_t ReadyBeforehand(const Block& block)
{
    return block.bytes / 2 / HugePage * HugePage;
}

} // namespace

struct PreparedPicture::State {
    ~State()
    {
        if (rest)
            FreePixels(rest);
    }
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    QImage image;
    Block* rest = nullptr; // held while the pages after the first half are still to be made ready
};

namespace {

// One thread for the slow side of picture memory: it frees what it is handed and prepares what is asked for, in turn,
// and finishes what it holds before the program ends.
class PictureThread {
public:
    struct Job {
        QImage release;
        QSize prepare;
        std::shared_ptr<PreparedPicture::State> prepared;
        Block* rest = nullptr; // its pages after the first half made ready, then let go
    };

    PictureThread()
        : thread_([this] { Run(); })
    {
    }
    ~PictureThread()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    void Add(Job&& job)
    {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job.release = QImage();
            if (job.prepared) {
                Block* held = nullptr;
                QImage image = AllocateHeld(job.prepare, held);
                if (held)
                    PreparePages(held->pixels, ReadyBeforehand(*held));
                const std::lock_guard done(job.prepared->mutex);
                job.prepared->image = std::move(image);
                job.prepared->rest = held;
                job.prepared->done = true;
                job.prepared->ready.notify_all();
            }
            if (job.rest) {
                const std::size_t from = ReadyBeforehand(*job.rest);
                PreparePages(static_cast<char*>(job.rest->pixels) + from, job.rest->bytes - from);
                FreePixels(job.rest);
            }
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

PictureThread& Background()
{
    static PictureThread thread;
    return thread;
}

} // namespace

QImage AllocatePicture(QSize size)
{
    Block* held = nullptr;
    QImage picture = AllocateHeld(size, held);
    if (held)
        FreePixels(held);
    return picture;
}

void PreparePages(void* memory, std::size_t bytes)
{
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t from = (start + HugePage - 1) / HugePage * HugePage;
    const std::uintptr_t to = (start + bytes) / HugePage * HugePage;
    // A huge page at a time, so that a writer following behind finds the pages before it ready.
    for (std::uintptr_t at = from; at < to; at += HugePage) {
        if (::madvise(reinterpret_cast<void*>(at), HugePage, MADV_POPULATE_WRITE) != 0)
            return;
    }
}

std::jthread PreparePagesAhead(void* memory, std::size_t bytes)
{
    if (bytes < 2 * HugePage)
        return {};
    return StartHelper([memory, bytes] { PreparePages(memory, bytes); });
}

void ReleaseInBackground(QImage&& image)
{
    if (image.isDetached() && static_cast<std::size_t>(image.sizeInBytes()) >= HugePage)
        Background().Add({ std::move(image), QSize(), nullptr, nullptr });
    else
        image = QImage();
}

PreparedPicture::PreparedPicture(QSize size)
    : size_(size)
    , state_(std::make_shared<State>())
{
    Background().Add({ QImage(), size, state_, nullptr });
}

QImage PreparedPicture::Take()
{
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [this] { return state_->done; });
    QImage image = std::move(state_->image);
    Block* const rest = std::exchange(state_->rest, nullptr);
    lock.unlock();
    if (rest)
        Background().Add({ QImage(), QSize(), nullptr, rest });
    return image;
}

} // namespace platform
