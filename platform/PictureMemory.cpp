/*
 * Allocates picture memory at four bytes a pixel and moves the slow work, freeing large pictures
 * and touching new ones, to one worker thread. Releases and preparations share a first-in,
 * first-out queue, so a preparation waits for the jobs ahead of it. Its result comes back through
 * a state that the job and the PreparedPicture both own, so either may go first.
 */
#include "platform/PictureMemory.h"

#include "platform/Picture.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <sys/mman.h>
#include <thread>

namespace platform {

struct PreparedPicture::State {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    QImage image;
};

namespace {

// Both the alignment and the threshold, 2 MiB: 1024 x 512 pixels at four bytes reach it exactly
// and count as large.
constexpr qsizetype HugePage = qsizetype { 2 } << 20;

void FreePixels(void* data)
{
    std::free(data);
}

QImage AllocateTouchedPicture(QSize size)
{
    QImage image = AllocatePicture(size);
    if (image.isNull())
        return image;
    uchar* bits = image.bits();
    // One write in every 4096 bytes makes the system supply that page; the other bytes are not set
    // here, so whoever takes the picture must fill it.
    for (qsizetype i = 0; i < image.sizeInBytes(); i += 4096)
        bits[i] = 0;
    return image;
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
            // Empty after the wait means stopping, so jobs queued before the end still run.
            if (queue_.empty())
                return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            // The job outlives the relocking below; freeing the pixels here keeps that work
            // outside the mutex, where it would hold up Add.
            job.release = QImage();
            if (job.prepared) {
                QImage image = AllocateTouchedPicture(job.prepare);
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
    // Declared last: the thread starts in the constructor and uses the members above at once.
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
    const qsizetype bytesPerLine = qsizetype { size.width() } * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    if (bytes < HugePage)
        return QImage(size, Picture::Format);
    // Rounded up to a multiple of the alignment for aligned_alloc: 1920 x 1080 needs 8294400 bytes
    // and gets 8388608, four huge pages.
    const qsizetype rounded = (bytes + HugePage - 1) / HugePage * HugePage;
    void* data = std::aligned_alloc(static_cast<std::size_t>(HugePage), static_cast<std::size_t>(rounded));
    if (!data)
        return QImage(size, Picture::Format);
    // Only advice: without huge pages the memory works all the same.
    madvise(data, static_cast<std::size_t>(rounded), MADV_HUGEPAGE);
    return QImage(
        static_cast<uchar*>(data), size.width(), size.height(), bytesPerLine, Picture::Format, FreePixels, data);
}

void ReleaseInBackground(QImage&& image)
{
    // A shared image only loses a reference, which is quick enough to do here.
    if (image.isDetached() && image.sizeInBytes() >= HugePage)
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
    // Moves the image out, so a second call returns a null one.
    return std::move(state_->image);
}

} // namespace platform
