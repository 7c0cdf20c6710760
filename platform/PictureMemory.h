#pragma once

#include <QImage>
#include <QSize>
#include <memory>

namespace platform {

// Pixels for a picture in the working format. A large one is laid out so that the system can back it with huge pages,
// which makes its first touch cheap; where it cannot, it is ordinary memory. Null where there is no memory for it.
QImage AllocatePicture(QSize size);

// Drops this reference. Where it is the last one to a large picture, the pixels are freed on a thread of their own, so
// that the caller, usually about to paint, does not wait for the memory to be returned.
void ReleaseInBackground(QImage&& image);

// A picture allocated, with every page touched so that writing it costs no page faults, on that same thread.
class PreparedPicture {
public:
    // Starts the work.
    explicit PreparedPicture(QSize size);
    QSize Size() const { return size_; }
    // The picture, once it is ready; null where there was no memory for it.
    QImage Take();

    struct State;

private:
    QSize size_;
    std::shared_ptr<State> state_;
};

} // namespace platform
