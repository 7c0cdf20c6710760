#pragma once

#include <QImage>
#include <QSize>
#include <cstddef>
#include <memory>
#include <thread>

namespace platform {

// The working format of every picture: 4 bytes a pixel, red first, opaque.
inline constexpr QImage::Format PictureFormat = QImage::Format_RGBX8888;

// Large pictures are laid out in pages of this size, which the system can back with one huge page each.
inline constexpr std::size_t HugePage = std::size_t { 2 } << 20;

// Pixels for a picture in the working format, not yet set. A large one is aligned to a huge page and asked to be
// backed by them, which makes its first touch cheap; where the system has none, it is ordinary memory. The block is
// aligned by hand rather than by aligned_alloc, which asks the allocator for more than it hands out and so never fits
// where the last picture of the same size was given back: every picture would take fresh memory. Null where the size
// is empty or there is no memory for it.
QImage AllocatePicture(QSize size);

// The kernel clears each page of fresh memory at its first touch, which for a picture of many megabytes costs as much
// as a fast pass over it. This makes the pages of `bytes` at `memory` ready for writing beforehand, a huge page at a
// time from the start on, keeping what is in them, so that a writer may already be writing behind it. Only the huge
// pages that lie wholly inside are made ready; where the kernel cannot, it stops and the writer touches the rest.
void PreparePages(void* memory, std::size_t bytes);

// PreparePages on a thread of its own, ahead of a writer that starts at the same place; the thread is joined when the
// result is. Without a thread to be had, none: the writer touches the pages itself.
std::jthread PreparePagesAhead(void* memory, std::size_t bytes);

// Drops this reference. Where it is the last one to a large picture, the pixels are freed on a thread of their own, so
// that the caller, usually about to paint, does not wait for the memory to be returned.
void ReleaseInBackground(QImage&& image);

// A picture allocated on that same thread, its pages made ready so that writing it costs no page faults: the first
// half beforehand, the rest once it is taken, ahead of a writer starting at the top. Until it is taken, it holds only
// half its memory.
class PreparedPicture {
public:
    // Starts the work.
    explicit PreparedPicture(QSize size);
    QSize Size() const { return size_; }
    // The picture, once its first half is ready; null where there was no memory for it.
    QImage Take();

    struct State;

private:
    QSize size_;
    std::shared_ptr<State> state_;
};

} // namespace platform
