#include "platform/Drawing.h"

#include "platform/SystemColors.h"
#include "platform/memory/PictureMemory.h"

#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

void Drawing::SetSize(QSize size)
{
    size_ = size;
    if (picture_.IsEmpty())
        Reset();
}

void Drawing::SetPersistent(bool on)
{
    persistent_ = on;
    Reset();
}

void Drawing::SetBackground(color::ColorValue c)
{
    background_ = c;
    if (picture_.IsEmpty())
        Reset();
}

void Drawing::Reset()
{
    // Without a picture the persistent drawing is the bare background, as large as the inner area.
    if (!picture_.IsEmpty())
        return;
    if (!persistent_ || size_.isEmpty()) {
        drawing_ = QImage();
        return;
    }
    if (drawing_.size() != size_)
        drawing_ = QImage(size_, Picture::Format);
    drawing_.fill(ToQColor(background_));
}

namespace {
Surface Writable(QImage& image)
{
    if (image.isNull())
        return {};
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    return { bits, image.width(), image.height(), image.bytesPerLine() / 4 };
}

// Copies the positions from `from` up to `to`, counted row-major as a pass counts them.
void CopyPositions(const Surface& source, const Surface& target, std::int64_t from, std::int64_t to)
{
    const std::int64_t w = source.width;
    while (from < to) {
        const auto y = static_cast<std::int32_t>(from / w);
        const auto x = static_cast<std::int32_t>(from % w);
        const auto count = static_cast<std::int32_t>(std::min(to - from, w - x));
        std::memcpy(target.Row(y) + x, source.Row(y) + x, static_cast<std::size_t>(count) * 4);
        from += count;
    }
}
} // namespace

void Drawing::SetPicture(const Picture& p)
{
    QImage oldPicture = picture_.Image();
    QImage oldDrawing = std::move(drawing_);
    QImage oldStretched = stretched_.Image();
    passPending_ = false;
    picture_ = p;
    stretched_ = Picture();
    paintedWidth_ = paintedHeight_ = 0;
    drawing_ = p.Image();
    for (QImage* old : { &oldPicture, &oldDrawing, &oldStretched })
        KeepOrRelease(std::move(*old));
    PruneRetired();
    if (preparing_ && preparing_->Size() != p.Image().size())
        preparing_.reset();
    // Where no replaced picture is free for the next pass (undo keeps each one), a buffer is made ready meanwhile.
    if (doubleBuffered_ && !p.IsEmpty() && !preparing_ && FreeRetired() == retired_.end())
        preparing_.emplace(p.Image().size());
    if (p.IsEmpty())
        Reset();
}

void Drawing::SetDoubleBuffered(bool on)
{
    doubleBuffered_ = on;
    PruneRetired();
}

bool Drawing::FitsPicture(const QImage& image) const
{
    const QImage& picture = picture_.Image();
    // Either working layout fits: a buffer takes the picture's when it is used.
    return !image.isNull() && image.size() == picture.size()
        && (image.format() == Picture::Format || image.format() == Picture::AlphaFormat)
        && image.bytesPerLine() == picture.bytesPerLine();
}

void Drawing::KeepOrRelease(QImage&& image)
{
    if (image.isNull() || image.constBits() == picture_.Image().constBits())
        return;
    const auto same = [&](const QImage& i) { return i.constBits() == image.constBits(); };
    if (std::any_of(retired_.begin(), retired_.end(), same))
        return;
    if (doubleBuffered_ && FitsPicture(image))
        retired_.push_back(std::move(image));
    else
        ReleaseInBackground(std::move(image));
}

std::vector<QImage>::iterator Drawing::FreeRetired()
{
    return std::find_if(retired_.begin(), retired_.end(), [](const QImage& i) { return i.isDetached(); });
}

void Drawing::PruneRetired()
{
    // Only pictures of the current picture's size are of use, and of those held by nobody else only one is kept; the
    // others are mere shares, which cost nothing until their other holders let go.
    bool freeKept = false;
    for (auto i = retired_.end(); i != retired_.begin();) {
        --i;
        const bool free = i->isDetached();
        if (!doubleBuffered_ || !FitsPicture(*i) || (free && freeKept)) {
            ReleaseInBackground(std::move(*i));
            i = retired_.erase(i);
        } else
            freeKept = freeKept || free;
    }
    while (retired_.size() > MaxRetired) {
        ReleaseInBackground(std::move(retired_.front()));
        retired_.erase(retired_.begin());
    }
}

QImage Drawing::TakeSpare()
{
    // A buffer someone else still holds (a picture being saved, or a step to go back to) is not ours to write.
    PruneRetired();
    if (const auto free = FreeRetired(); free != retired_.end()) {
        QImage target = std::move(*free);
        retired_.erase(free);
        return target;
    }
    QImage target;
    if (preparing_) {
        target = preparing_->Take();
        preparing_.reset();
    }
    if (!FitsPicture(target)) {
        ReleaseInBackground(std::move(target));
        target = AllocatePicture(picture_.Image().size());
    }
    return target;
}

bool Drawing::SharesPicture() const
{
    return !drawing_.isNull() && drawing_.constBits() == picture_.Image().constBits();
}

PassSurface Drawing::DrawingPass()
{
    if (!passPending_ && doubleBuffered_ && !picture_.IsEmpty() && SharesPicture()) {
        QImage target = TakeSpare();
        if (!target.isNull()) {
            // The pass keeps every pixel's alpha, so its result has the picture's layout.
            target.reinterpretAsFormat(picture_.Image().format());
            drawing_ = std::move(target);
            passPending_ = true;
            written_ = PassExtent {};
        }
    }
    if (passPending_)
        return { picture_.ConstSurface(), Writable(drawing_), &written_ };
    const Surface s = DrawingSurface();
    return { s, s, nullptr };
}

void Drawing::CompletePass() const
{
    if (!passPending_)
        return;
    passPending_ = false;
    const Surface source = picture_.ConstSurface();
    const Surface target = Writable(drawing_);
    const std::int64_t all = std::int64_t { source.width } * source.height;
    const std::int64_t begin = written_.begin < 0 ? all : written_.begin;
    const std::int64_t end = written_.begin < 0 ? all : std::max(written_.end, begin);
    CopyPositions(source, target, 0, begin);
    CopyPositions(source, target, end, all);
}

Picture Drawing::Image() const
{
    CompletePass();
    if (stretched_.IsEmpty() && drawing_.size() == size_)
        return Picture(drawing_);
    if (size_.isEmpty())
        return Picture();
    if (HasAlpha()) {
        // The drawing's own pixels, alpha and all, as GetPixel sees them; the checkerboard is only for the screen.
        QImage composed(size_, Picture::AlphaFormat);
        const ZoomedSurface dc = Read();
        const std::uint32_t background = ColorToPixel(dc.background);
        for (int y = 0; y < size_.height(); ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(composed.scanLine(y));
            for (int x = 0; x < size_.width(); ++x) {
                const std::uint32_t* p = ShownPixel(dc, x, y);
                out[x] = p ? *p : background;
            }
        }
        return Picture(composed);
    }
    QImage composed(size_, Picture::Format);
    QPainter painter(&composed);
    Paint(painter, QRect(QPoint(0, 0), size_));
    painter.end();
    return Picture(composed);
}

void Drawing::Commit()
{
    SetPicture(Image());
}

ZoomedSurface Drawing::Read() const
{
    CompletePass();
    ZoomedSurface s;
    if (!drawing_.isNull()) {
        // The pixels are only read through this view.
        auto* bits = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(drawing_.constBits()));
        s.picture = { bits, drawing_.width(), drawing_.height(), drawing_.bytesPerLine() / 4 };
    }
    s.stretched = stretched_.ConstSurface();
    s.paintedWidth = paintedWidth_;
    s.paintedHeight = paintedHeight_;
    s.width = persistent_ ? size_.width() : 0;
    s.height = persistent_ ? size_.height() : 0;
    s.background = ResolveColor(background_);
    return s;
}

Surface Drawing::DrawingSurface()
{
    // Written at random, the drawing must be whole; where it is still the picture, the second buffer takes the copy.
    if (!passPending_ && doubleBuffered_ && !picture_.IsEmpty() && SharesPicture())
        DrawingPass();
    CompletePass();
    return Writable(drawing_);
}

void Drawing::PaintPicture(const Picture& p, std::int32_t width, std::int32_t height)
{
    QImage old = stretched_.Image();
    stretched_ = p;
    ReleaseInBackground(std::move(old));
    paintedWidth_ = width;
    paintedHeight_ = height;
}

void Drawing::Paint(QPainter& painter, const QRect& rect) const
{
    CompletePass();
    const QColor background = ToQColor(background_);
    if (!persistent_ || rect.isEmpty()) {
        painter.fillRect(rect, background);
        return;
    }
    // A picture with alpha is drawn here over the checkerboard, which the painter's own blending would not leave
    // exactly as GetPixel reads it.
    if (stretched_.IsEmpty() && !HasAlpha()) {
        painter.fillRect(rect, background);
        if (!drawing_.isNull())
            painter.drawImage(rect.topLeft(), drawing_, rect);
        return;
    }
    PaintStretched(painter, rect);
}

namespace {
// The screen's pixel for a pixel word: bytes B, G, R, 0xFF, the layout a screen's backing store has, so that the
// rendered part is copied there as it is.
std::uint32_t ScreenPixel(std::uint32_t p)
{
    return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | 0xFF000000u;
}

// The screen's pixel for a pixel word over the checkerboard behind a picture with alpha: squares of CheckerSquare
// screen pixels, white and light grey, from the drawing's corner, whatever the zoom. Every pixel is blended alone and
// rounded to the nearest, so a zoomed pixel shows the same colour all over where it lies on one square.
constexpr int CheckerSquare = 8;
std::uint32_t OverChecker(std::uint32_t p, int x, int y)
{
    const std::uint32_t alpha = p >> 24;
    if (alpha == 255)
        return ScreenPixel(p);
    const std::uint32_t behind = ((x / CheckerSquare + y / CheckerSquare) & 1) != 0 ? 204 : 255;
    const auto blend = [&](std::uint32_t channel) { return (channel * alpha + behind * (255 - alpha) + 127) / 255; };
    return (blend(p & 0xFFu) << 16) | (blend((p >> 8) & 0xFFu) << 8) | blend((p >> 16) & 0xFFu) | 0xFF000000u;
}

// The source pixels sampled for consecutive drawing pixels from `first` on: drawing pixel i samples the source at
// (2i + 1) x source / (2 x painted), its centre's place, kept as quotient and remainder so that a step is additions.
class SampleSteps {
public:
    SampleSteps(std::int64_t first, std::int32_t source, std::int32_t painted)
        : divisor_(2 * std::int64_t { painted })
        , stepQuotient_(2 * std::int64_t { source } / divisor_)
        , stepRemainder_(2 * std::int64_t { source } % divisor_)
    {
        const std::int64_t numerator = (2 * first + 1) * source;
        quotient_ = numerator / divisor_;
        remainder_ = numerator % divisor_;
    }
    std::int32_t Index() const { return static_cast<std::int32_t>(quotient_); }
    void Next()
    {
        quotient_ += stepQuotient_;
        remainder_ += stepRemainder_;
        if (remainder_ >= divisor_) {
            remainder_ -= divisor_;
            ++quotient_;
        }
    }

private:
    std::int64_t divisor_, stepQuotient_, stepRemainder_;
    std::int64_t quotient_ = 0, remainder_ = 0;
};
} // namespace

void Drawing::PaintStretched(QPainter& painter, const QRect& rect) const
{
    // The exposed part rendered exactly as GetPixel reads it, stepping through the stretched picture's columns and
    // rows rather than dividing for every pixel; a row that samples the same source row as the one above is a copy.
    const ZoomedSurface dc = Read();
    const Surface& s = dc.stretched;
    const int w = rect.width();
    const int h = rect.height();
    if (paintBuffer_.width() < w || paintBuffer_.height() < h)
        paintBuffer_
            = QImage(std::max(w, paintBuffer_.width()), std::max(h, paintBuffer_.height()), QImage::Format_RGB32);
    const bool stretched = s.bits && s.width > 0 && s.height > 0 && dc.paintedWidth > 0 && dc.paintedHeight > 0;
    // Only what lies on the drawing's own surface; beyond it GetPixel reads nothing and the background shows.
    const int paintedRows = std::min(dc.paintedHeight, dc.height);
    const int stretchedColumns = stretched ? std::clamp(std::min(dc.paintedWidth, dc.width) - rect.x(), 0, w) : 0;
    sampledColumns_.resize(static_cast<std::size_t>(stretchedColumns));
    if (stretchedColumns > 0) {
        SampleSteps column(rect.x(), s.width, dc.paintedWidth);
        for (std::int32_t& c : sampledColumns_) {
            c = column.Index();
            column.Next();
        }
    }
    // Stretched over its own width, column i is source column i: a plain copy.
    const bool oneToOne = stretched && s.width == dc.paintedWidth;
    const bool alpha = HasAlpha();
    const std::uint32_t background = ScreenPixel(ColorToPixel(dc.background));
    SampleSteps row(rect.y(), stretched ? s.height : 1, stretched ? dc.paintedHeight : 1);
    std::int32_t sampledBefore = -1;
    for (int j = 0; j < h; ++j) {
        const int y = rect.y() + j;
        auto* out = reinterpret_cast<std::uint32_t*>(paintBuffer_.scanLine(j));
        int i = 0;
        if (stretched && y < paintedRows && stretchedColumns > 0) {
            const std::int32_t sampled = row.Index();
            // Over the checkerboard a row repeats the one above only within the same row of squares.
            if (sampled == sampledBefore && (!alpha || y % CheckerSquare != 0))
                std::memcpy(out, paintBuffer_.scanLine(j - 1), static_cast<std::size_t>(stretchedColumns) * 4);
            else if (alpha) {
                const std::uint32_t* source = s.Row(sampled);
                for (; i < stretchedColumns; ++i)
                    out[i] = OverChecker(source[oneToOne ? rect.x() + i : sampledColumns_[static_cast<std::size_t>(i)]],
                        rect.x() + i, y);
            } else if (oneToOne) {
                const std::uint32_t* source = s.Row(sampled) + rect.x();
                for (; i < stretchedColumns; ++i)
                    out[i] = ScreenPixel(source[i]);
            } else {
                const std::uint32_t* source = s.Row(sampled);
                for (; i < stretchedColumns; ++i)
                    out[i] = ScreenPixel(source[sampledColumns_[static_cast<std::size_t>(i)]]);
            }
            sampledBefore = sampled;
            i = stretchedColumns;
        }
        if (stretched && y < paintedRows)
            row.Next();
        // Beside and below the stretched picture: the drawing's own picture at 1:1, then the background.
        for (; i < w; ++i) {
            const int x = rect.x() + i;
            const bool onPicture = dc.picture.Contains(x, y) && x < dc.width && y < dc.height;
            out[i] = !onPicture ? background
                : alpha         ? OverChecker(dc.picture.Row(y)[x], x, y)
                                : ScreenPixel(dc.picture.Row(y)[x]);
        }
    }
    painter.drawImage(rect.topLeft(), paintBuffer_, QRect(0, 0, w, h));
}

} // namespace platform
