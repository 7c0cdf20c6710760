#include "platform/PictureBox.h"

#include "platform/Mouse.h"
#include "platform/Screen.h"
#include "platform/SystemColors.h"
#include "platform/core/Numeric.h"
#include "platform/core/RuntimeError.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// A picture box looks the same enabled or not, so the repaint Qt asks for at every change of that state is left out:
// each scan disables the viewport and enables it again, which would repaint the whole display picture twice for
// nothing. Assistive technologies are still told.
bool TakeEnabledChange(QWidget& w, QEvent* e)
{
    if (e->type() != QEvent::EnabledChange)
        return false;
#if QT_CONFIG(accessibility)
    QAccessible::State s;
    s.disabled = true;
    QAccessibleStateChangeEvent event(&w, s);
    QAccessible::updateAccessibility(&event);
#else
    (void)w;
#endif
    return true;
}

#if QT_CONFIG(accessibility)
// A picture box as assistive technologies see it: its role, its name, and its value where it shows a colour.
class PictureBoxAccessible : public QAccessibleWidget {
public:
    explicit PictureBoxAccessible(PictureBox* box)
        : QAccessibleWidget(box, box->AccessibleRole())
    {
    }
    // Read afresh: the interface can be made before the window has told the box its role.
    QAccessible::Role role() const override { return static_cast<const PictureBox*>(widget())->AccessibleRole(); }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return widget()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* MakeAccessible(const QString& key, QObject* object)
{
    if (key == QLatin1String("platform::PictureBox"))
        if (auto* box = qobject_cast<PictureBox*>(object))
            return new PictureBoxAccessible(box);
    return nullptr;
}
#endif

QString ColourText(color::ColorValue c)
{
    const color::Channels s = color::SplitColor(c);
    return QStringLiteral("%1, %2, %3").arg(s.red).arg(s.green).arg(s.blue);
}
} // namespace

class PictureBox::ClientArea : public QWidget {
public:
    explicit ClientArea(PictureBox* box)
        : QWidget(box)
        , box_(box)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoMousePropagation);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void changeEvent(QEvent* e) override
    {
        if (!TakeEnabledChange(*this, e))
            QWidget::changeEvent(e);
    }
    void paintEvent(QPaintEvent* e) override
    {
        QPainter painter(this);
        const double ratio = devicePixelRatioF();
        if (ratio == 1) {
            box_->drawing_.Paint(painter, e->rect());
            PaintPreview(painter, e->rect());
            PaintMarker(painter);
            return;
        }
        // On a scaled screen the drawing is painted in screen pixels, one of its pixels to one screen pixel, from the
        // whole screen pixel nearest to where the widget begins: never resampled by the fractional scale.
        const QTransform device = painter.deviceTransform();
        const QPointF begins(device.dx(), device.dy());
        const QPointF shift = begins - QPointF(ScreenOrigin(begins));
        painter.setWorldTransform(QTransform(1 / ratio, 0, 0, 1 / ratio, -shift.x() / ratio, -shift.y() / ratio));
        const QRect exposed
            = QRectF(QPointF(e->rect().topLeft()) * ratio + shift, QSizeF(e->rect().size()) * ratio).toAlignedRect();
        // The drawing starts at its pixel 0; a sliver of a screen pixel before it shows the background.
        const QRect drawn = exposed.intersected(QRect(0, 0, exposed.right() + 1, exposed.bottom() + 1));
        if (drawn != exposed)
            painter.fillRect(exposed, ToQColor(box_->drawing_.Background()));
        box_->drawing_.Paint(painter, drawn);
        PaintPreview(painter, drawn);
        PaintMarker(painter);
    }
    // In the drawing's pixels, over the part just painted.
    void PaintPreview(QPainter& painter, const QRect& rect)
    {
        if (!box_->preview_ || rect.isEmpty())
            return;
        const color::ToleranceState& window = *box_->preview_;
        const ZoomedSurface dc = box_->drawing_.Read();
        QImage& marks = box_->previewBuffer_;
        if (marks.width() < rect.width() || marks.height() < rect.height())
            marks = QImage(std::max(rect.width(), marks.width()), std::max(rect.height(), marks.height()),
                QImage::Format_ARGB32_Premultiplied);
        // Only the picture's pixels are marked, not the background beside it.
        const bool stretched = dc.stretched.bits && dc.paintedWidth > 0 && dc.paintedHeight > 0;
        const int pictureWidth = std::min(stretched ? dc.paintedWidth : dc.picture.width, dc.width);
        const int pictureHeight = std::min(stretched ? dc.paintedHeight : dc.picture.height, dc.height);
        // A pixel's mark depends only on its colour, which repeats along a stretched row: the last answer is kept.
        for (int j = 0; j < rect.height(); ++j) {
            const int y = rect.y() + j;
            auto* out = reinterpret_cast<QRgb*>(marks.scanLine(j));
            color::ColorValue last = color::InvalidColor;
            bool lastMarked = false;
            for (int i = 0; i < rect.width(); ++i) {
                const int x = rect.x() + i;
                const color::ColorValue c
                    = x < pictureWidth && y < pictureHeight ? GetPixel(dc, x, y) : color::InvalidColor;
                if (c != last) {
                    last = c;
                    lastMarked = c != color::InvalidColor && window.Admits(color::SplitColor(c));
                }
                if (lastMarked) {
                    const color::Channels m = color::SplitColor(PreviewMarkAt(x, y));
                    out[i] = qRgb(m.red, m.green, m.blue);
                } else
                    out[i] = 0;
            }
        }
        painter.drawImage(rect.topLeft(), marks, QRect(0, 0, rect.width(), rect.height()));
    }
    void PaintMarker(QPainter& painter)
    {
        if (!box_->hasFocus() || box_->marker_.isEmpty())
            return;
        // In the drawing's pixels: a white frame around the pixels with a black one around it, seen on any colour.
        const QRect m = box_->marker_;
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(m.adjusted(-1, -1, 0, 0));
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(m.adjusted(-2, -2, 1, 1));
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        e->accept();
        const TwipsPoint at = MouseTwips(*this, e->position());
        emit box_->MouseDown(ButtonOf(e->button()), ShiftOf(e->modifiers()), at.X, at.Y);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        e->accept();
        const TwipsPoint at = MouseTwips(*this, e->position());
        emit box_->MouseMove(ButtonsOf(e->buttons()), ShiftOf(e->modifiers()), at.X, at.Y);
    }

private:
    PictureBox* box_;
};

PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent)
    , Control(this)
    , client_(new ClientArea(this))
{
    setMouseTracking(true);
    drawing_.SetBackground(SystemColor::ButtonFace);
    drawing_.SetSize(InnerPixels());
#if QT_CONFIG(accessibility)
    static const bool installed = [] {
        QAccessible::installFactory(MakeAccessible);
        return true;
    }();
    (void)installed;
#endif
}

void PictureBox::setDescribesColour(bool on)
{
    describesColour_ = on;
    setBackColor(BackColor());
}

QWidget* PictureBox::Client() const
{
    return client_;
}

void PictureBox::setBorderStyle(int style)
{
    border_ = style != 0;
    SizeApplied();
    update();
}

void PictureBox::setAutoRedraw(bool on)
{
    drawing_.SetPersistent(on);
}

void PictureBox::setBackColor(color::ColorValue c)
{
    drawing_.SetBackground(c);
    client_->update();
    // A system colour is the bare face, which shows no colour of the picture.
    if (describesColour_) {
        const QString value = c < 0 ? QString() : ColourText(c);
        if (value != accessibleDescription()) {
            setAccessibleDescription(value);
#if QT_CONFIG(accessibility)
            QAccessibleValueChangeEvent event(this, value);
            QAccessible::updateAccessibility(&event);
#endif
        }
    }
}

QSize PictureBox::InnerPixels() const
{
    const int b = 2 * BorderPixels();
    if (Screen::PixelRatio() == 1)
        return { std::max(0, width() - b), std::max(0, height() - b) };
    // In screen pixels, from the size in twips, so that a box sized to a picture holds exactly that picture.
    return { std::max(0, CLng(Width() / Screen::TwipsPerPixelX()) - b),
        std::max(0, CLng(Height() / Screen::TwipsPerPixelY()) - b) };
}

QSize PictureBox::WidgetSize() const
{
    const double ratio = Screen::PixelRatio();
    if (ratio == 1)
        return Control::WidgetSize();
    // Large enough for every screen pixel of the box.
    return { static_cast<int>(std::ceil(CLng(Width() / Screen::TwipsPerPixelX()) / ratio)),
        static_cast<int>(std::ceil(CLng(Height() / Screen::TwipsPerPixelY()) / ratio)) };
}

float PictureBox::ScaleWidth() const
{
    // The inner area as it shows, in widget pixels.
    return static_cast<float>(client_->width() * Screen::TwipsPerPixelX() * Screen::PixelRatio());
}
float PictureBox::ScaleHeight() const
{
    return static_cast<float>(client_->height() * Screen::TwipsPerPixelY() * Screen::PixelRatio());
}

void PictureBox::SizeApplied()
{
    const int b = BorderPixels();
    client_->setGeometry(b, b, std::max(0, width() - 2 * b), std::max(0, height() - 2 * b));
    const QSize inner = InnerPixels();
    // The same size again keeps what was drawn.
    if (drawing_.Size() != inner)
        drawing_.SetSize(inner);
}

void PictureBox::setPicture(const Picture& p)
{
    drawing_.SetPicture(p);
    PictureChanged();
}

void PictureBox::Commit()
{
    drawing_.Commit();
    PictureChanged();
}

void PictureBox::PictureChanged()
{
    const Picture& p = drawing_.GetPicture();
    if (autoSize_ && !p.IsEmpty()) {
        const int b = 2 * BorderPixels();
        setWidth((p.PixelWidth() + b) * Screen::TwipsPerPixelX());
        setHeight((p.PixelHeight() + b) * Screen::TwipsPerPixelY());
    }
    client_->update();
}

void PictureBox::PaintPicture(const Picture& p, double x, double y, double width, double height)
{
    if (x != 0 || y != 0)
        throw RuntimeError("PaintPicture away from the origin is not supported");
    const std::int32_t w = CLng(width / Screen::TwipsPerPixelX());
    const std::int32_t h = CLng(height / Screen::TwipsPerPixelY());
    if (w < 0 || h < 0)
        throw RuntimeError("Invalid size");
    drawing_.PaintPicture(p, w, h);
    client_->update();
}

void PictureBox::setPreview(const std::optional<color::ToleranceState>& window)
{
    const auto same = [](const color::ToleranceState& a, const color::ToleranceState& b) {
        return a.intRedMin == b.intRedMin && a.intRedMax == b.intRedMax && a.intGreenMin == b.intGreenMin
            && a.intGreenMax == b.intGreenMax && a.intBlueMin == b.intBlueMin && a.intBlueMax == b.intBlueMax;
    };
    if (preview_.has_value() == window.has_value() && (!window || same(*preview_, *window)))
        return;
    preview_ = window;
    client_->update();
}

void PictureBox::setMarker(const QRect& pixels)
{
    if (pixels == marker_)
        return;
    client_->update(MarkerArea());
    marker_ = pixels;
    client_->update(MarkerArea());
}

QRect PictureBox::MarkerArea() const
{
    if (marker_.isEmpty())
        return {};
    const double ratio = Screen::PixelRatio();
    const QRect around = marker_.adjusted(-2, -2, 2, 2);
    return QRectF(QPointF(around.topLeft()) / ratio, QSizeF(around.size()) / ratio)
        .toAlignedRect()
        .adjusted(-1, -1, 1, 1);
}

bool PictureBox::ShowsFocus() const
{
    if (hasFocus())
        return true;
    const auto* focused = qobject_cast<const PictureBox*>(QApplication::focusWidget());
    return focused && focused->focusFrame_ == this;
}

void PictureBox::FocusChanged()
{
    update();
    client_->update(MarkerArea());
    if (focusFrame_)
        focusFrame_->update();
}

void PictureBox::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    FocusChanged();
    const Qt::FocusReason r = e->reason();
    emit GotFocus(r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason);
}

void PictureBox::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    FocusChanged();
}

void PictureBox::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Menu:
    case Qt::Key_F10:
        e->accept();
        emit KeyDown(e->key(), ShiftOf(e->modifiers()));
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void PictureBox::changeEvent(QEvent* e)
{
    if (!TakeEnabledChange(*this, e))
        QWidget::changeEvent(e);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    if (!border_)
        return;
    QPainter painter(this);
    // The sunken three-dimensional frame: grey over white outside, dark grey over light grey inside.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(Qt::white);
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    const QRect i = r.adjusted(1, 1, -1, -1);
    painter.setPen(QColor(64, 64, 64));
    painter.drawLine(i.topLeft(), i.topRight());
    painter.drawLine(i.topLeft(), i.bottomLeft());
    painter.setPen(QColor(212, 208, 200));
    painter.drawLine(i.bottomLeft(), i.bottomRight());
    painter.drawLine(i.topRight(), i.bottomRight());
    painter.end();
    if (ShowsFocus())
        DrawFocusFrame(*this, rect().adjusted(-1, -1, 1, 1));
}

} // namespace platform
