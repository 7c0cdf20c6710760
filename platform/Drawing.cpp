#include "platform/Drawing.h"

#include "platform/SystemColors.h"

#include <QPainter>
#include <QRect>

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

void Drawing::SetPicture(const Picture& p)
{
    picture_ = p;
    stretched_ = Picture();
    paintedWidth_ = paintedHeight_ = 0;
    drawing_ = p.Image();
    if (p.IsEmpty())
        Reset();
}

Picture Drawing::Image() const
{
    if (stretched_.IsEmpty() && drawing_.size() == size_)
        return Picture(drawing_);
    if (size_.isEmpty())
        return Picture();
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
    if (drawing_.isNull())
        return {};
    auto* bits = reinterpret_cast<std::uint32_t*>(drawing_.bits());
    return { bits, drawing_.width(), drawing_.height(), drawing_.bytesPerLine() / 4 };
}

void Drawing::PaintPicture(const Picture& p, std::int32_t width, std::int32_t height)
{
    stretched_ = p;
    paintedWidth_ = width;
    paintedHeight_ = height;
}

void Drawing::Paint(QPainter& painter, const QRect& rect) const
{
    const QColor background = ToQColor(background_);
    if (!persistent_ || rect.isEmpty()) {
        painter.fillRect(rect, background);
        return;
    }
    if (stretched_.IsEmpty()) {
        painter.fillRect(rect, background);
        if (!drawing_.isNull())
            painter.drawImage(rect.topLeft(), drawing_, rect);
        return;
    }
    // Render just the exposed part by sampling the drawing exactly as GetPixel reads it.
    const ZoomedSurface dc = Read();
    QImage part(rect.size(), Picture::Format);
    for (int y = 0; y < rect.height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(part.scanLine(y));
        for (int x = 0; x < rect.width(); ++x) {
            const color::ColorValue c = GetPixel(dc, rect.x() + x, rect.y() + y);
            row[x] = ColorToPixel(c == color::InvalidColor ? dc.background : c);
        }
    }
    painter.drawImage(rect.topLeft(), part);
}

} // namespace platform
