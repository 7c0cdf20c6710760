#pragma once

#include <QByteArray>
#include <QImage>
#include <atomic>

namespace io {

// The picture as a lossless PNG without a colour profile, 8-bit RGB, or RGBA where any pixel is not opaque, made for
// speed: the rows are filtered and compressed at the fastest level, a large picture's in stripes on several threads at
// once, each stripe its own image data chunk of the one compressed stream. Empty if it cannot be made, or as soon as
// `cancelled` is set.
QByteArray EncodePngQuickly(const QImage& picture, const std::atomic<bool>* cancelled = nullptr);

} // namespace io
