#include "platform/memory/PictureMemory.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sys/mman.h>
#include <system_error>
#include <thread>

namespace platform {

struct PreparedPicture::State {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    QImage image;
};

namespace {

void FreePixels(void* block)
{
    std::free(block);
}

// One thread for the slow side of picture memory: it frees what it is handed and prepares what is asked for, in turn,
// and finishes what it holds before the program ends.
class PictureThread {
public:
    struct Job {
        QImage release;
        QSize prepare;
        std::shared_ptr<PreparedPicture::State> prepared;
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
                QImage image = AllocatePicture(job.prepare);
                if (!image.isNull())
                    PreparePages(image.bits(), static_cast<std::size_t>(image.sizeInBytes()));
                const std::lock_guard done(job.prepared->mutex);
                job.prepared->image = std::move(image);
                job.prepared->done = true;
                job.prepared->ready.notify_all();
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
    if (size.isEmpty())
        return {};
    const std::size_t rowBytes = static_cast<std::size_t>(size.width()) * 4;
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(size.height());
    // Small pictures gain nothing from huge pages and would round up to one.
    if (bytes < HugePage)
        return QImage(size, PictureFormat);
    const std::size_t rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* const block = std::malloc(rounded + HugePage);
    if (!block)
        return {};
    void* const pixels
        = reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(block) + HugePage - 1) / HugePage * HugePage);
    QImage picture(static_cast<uchar*>(pixels), size.width(), size.height(), static_cast<qsizetype>(rowBytes),
        PictureFormat, FreePixels, block);
    if (picture.isNull()) {
        std::free(block);
        return {};
    }
    ::madvise(pixels, rounded, MADV_HUGEPAGE); // a hint: without it the pages stay small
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
    try {
        return std::jthread([memory, bytes] { PreparePages(memory, bytes); });
    } catch (const std::system_error&) {
        return {};
    }
}

void ReleaseInBackground(QImage&& image)
{
    if (image.isDetached() && static_cast<std::size_t>(image.sizeInBytes()) >= HugePage)
        Background().Add({ std::move(image), {}, nullptr });
    else
        image = QImage();
}

PreparedPicture::PreparedPicture(QSize size)
    : size_(size)
    , state_(std::make_shared<State>())
{
    Background().Add({ QImage(), size, state_ });
}

QImage PreparedPicture::Take()
{
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [this] { return state_->done; });
    return std::move(state_->image);
}

} // namespace platform
