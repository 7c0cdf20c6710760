#include "platform/Controls.h"

#include "platform/Screen.h"
#include "platform/SystemColors.h"
#include "platform/core/Numeric.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {

int ButtonOf(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton:
        return MouseButton::Left;
    case Qt::RightButton:
        return MouseButton::Right;
    case Qt::MiddleButton:
        return MouseButton::Middle;
    default:
        return 0;
    }
}

int ButtonsOf(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? MouseButton::Left : 0) | (b & Qt::RightButton ? MouseButton::Right : 0)
        | (b & Qt::MiddleButton ? MouseButton::Middle : 0);
}

int ShiftOf(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

Control::Control(QWidget* self)
    : self_(self)
{
    // Mouse events belong to the control under the cursor; the container only hears about its own bare area.
    self_->setAttribute(Qt::WA_NoMousePropagation);
}

void Control::setLeft(double v)
{
    left_ = static_cast<float>(v);
    ApplyGeometry();
}

void Control::setTop(double v)
{
    top_ = static_cast<float>(v);
    ApplyGeometry();
}

void Control::setWidth(double v)
{
    width_ = static_cast<float>(v);
    ApplyGeometry();
}

void Control::setHeight(double v)
{
    height_ = static_cast<float>(v);
    ApplyGeometry();
}

void Control::Move(double left, double top, double width, double height)
{
    left_ = static_cast<float>(left);
    top_ = static_cast<float>(top);
    width_ = static_cast<float>(width);
    height_ = static_cast<float>(height);
    ApplyGeometry();
}

void Control::ApplyGeometry()
{
    const QRect before = self_->geometry();
    self_->setGeometry(TwipsToPixelsX(left_), TwipsToPixelsY(top_), std::max(0, TwipsToPixelsX(width_)),
        std::max(0, TwipsToPixelsY(height_)));
    if (self_->geometry().size() != before.size())
        SizeApplied();
}

CommandButton::CommandButton(QWidget* parent, const QString& caption)
    : QPushButton(caption, parent)
    , Control(this)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &CommandButton::Click);
}

Label::Label(QWidget* parent, const QString& caption)
    : QLabel(caption, parent)
    , Control(this)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignmentValue(LeftJustify);
    setMouseTracking(true);
}

void Label::setAlignmentValue(int alignment)
{
    const Qt::Alignment horizontal = alignment == RightJustify ? Qt::AlignRight
        : alignment == Center                                  ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
    setAlignment(horizontal | Qt::AlignTop);
}

void Label::setForeColor(color::ColorValue c)
{
    foreColor_ = c;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ToQColor(c));
    setPalette(p);
}

void Label::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

void Label::mouseReleaseEvent(QMouseEvent* e)
{
    const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    e->accept();
    if (click)
        emit Click();
}

ScrollBar::ScrollBar(QWidget* parent, Qt::Orientation orientation)
    : QScrollBar(orientation, parent)
    , Control(this)
{
    setRange(0, 32767);
    setSingleStep(1);
    setPageStep(1);
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        if (isSliderDown())
            emit Scroll();
        else
            emit Change();
    });
    connect(this, &QAbstractSlider::sliderPressed, this, [this] { valueAtPress_ = value(); });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        if (value() != valueAtPress_)
            emit Change();
    });
}

void ScrollBar::setValue(double v)
{
    QScrollBar::setValue(CInt(v));
}
void ScrollBar::setMin(double v)
{
    setMinimum(CInt(v));
}
void ScrollBar::setMax(double v)
{
    setMaximum(CInt(v));
}
void ScrollBar::setLargeChange(double v)
{
    setPageStep(CInt(v));
}
void ScrollBar::setSmallChange(double v)
{
    setSingleStep(CInt(v));
}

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
    void paintEvent(QPaintEvent* e) override
    {
        QPainter painter(this);
        box_->PaintClient(painter, e->rect());
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        e->accept();
        const QPointF at = Twips(e);
        emit box_->MouseDown(
            ButtonOf(e->button()), ShiftOf(e->modifiers()), static_cast<float>(at.x()), static_cast<float>(at.y()));
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        e->accept();
        const QPointF at = Twips(e);
        emit box_->MouseMove(
            ButtonsOf(e->buttons()), ShiftOf(e->modifiers()), static_cast<float>(at.x()), static_cast<float>(at.y()));
    }

private:
    static QPointF Twips(const QMouseEvent* e)
    {
        const QPointF p = e->position();
        return { std::floor(p.x()) * Screen::TwipsPerPixelX(), std::floor(p.y()) * Screen::TwipsPerPixelY() };
    }

    PictureBox* box_;
};

PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent)
    , Control(this)
    , client_(new ClientArea(this))
    , backColor_(SystemColor::ButtonFace)
    , foreColor_(SystemColor::WindowText)
{
    setMouseTracking(true);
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
    autoRedraw_ = on;
    ResetDrawing();
}

void PictureBox::setBackColor(color::ColorValue c)
{
    backColor_ = c;
    if (picture_.IsEmpty())
        ResetDrawing();
    client_->update();
}

QSize PictureBox::InnerPixels() const
{
    const int b = 2 * BorderPixels();
    return { std::max(0, width() - b), std::max(0, height() - b) };
}

float PictureBox::ScaleWidth() const
{
    return static_cast<float>(InnerPixels().width() * Screen::TwipsPerPixelX());
}
float PictureBox::ScaleHeight() const
{
    return static_cast<float>(InnerPixels().height() * Screen::TwipsPerPixelY());
}

void PictureBox::SizeApplied()
{
    const int b = BorderPixels();
    const QSize inner = InnerPixels();
    client_->setGeometry(b, b, inner.width(), inner.height());
    if (picture_.IsEmpty())
        ResetDrawing();
}

void PictureBox::ResetDrawing()
{
    // Without a picture the persistent drawing is the bare background, as large as the inner area.
    if (!picture_.IsEmpty())
        return;
    const QSize inner = InnerPixels();
    if (!autoRedraw_ || inner.isEmpty()) {
        drawing_ = QImage();
        return;
    }
    if (drawing_.size() != inner)
        drawing_ = QImage(inner, Picture::Format);
    drawing_.fill(ToQColor(backColor_));
}

void PictureBox::setPicture(const Picture& p)
{
    picture_ = p;
    stretched_ = Picture();
    paintedWidth_ = paintedHeight_ = 0;
    drawing_ = p.Image();
    if (autoSize_ && !p.IsEmpty()) {
        const int b = 2 * BorderPixels();
        setWidth((p.PixelWidth() + b) * Screen::TwipsPerPixelX());
        setHeight((p.PixelHeight() + b) * Screen::TwipsPerPixelY());
    }
    if (p.IsEmpty())
        ResetDrawing();
    client_->update();
}

Picture PictureBox::Image() const
{
    const QSize inner = InnerPixels();
    if (stretched_.IsEmpty() && drawing_.size() == inner)
        return Picture(drawing_);
    if (inner.isEmpty())
        return Picture();
    QImage composed(inner, Picture::Format);
    QPainter painter(&composed);
    PaintClient(painter, QRect(QPoint(0, 0), inner));
    painter.end();
    return Picture(composed);
}

ZoomedSurface PictureBox::hDC() const
{
    ZoomedSurface s;
    if (!drawing_.isNull()) {
        auto* bits = const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(drawing_.constBits()));
        s.picture = { bits, drawing_.width(), drawing_.height(), drawing_.bytesPerLine() / 4 };
    }
    s.stretched = stretched_.ConstSurface();
    s.paintedWidth = paintedWidth_;
    s.paintedHeight = paintedHeight_;
    const QSize inner = InnerPixels();
    s.width = autoRedraw_ ? inner.width() : 0;
    s.height = autoRedraw_ ? inner.height() : 0;
    s.background = ResolveColor(backColor_);
    return s;
}

Surface PictureBox::DrawingSurface()
{
    if (drawing_.isNull())
        return {};
    auto* bits = reinterpret_cast<std::uint32_t*>(drawing_.bits());
    return { bits, drawing_.width(), drawing_.height(), drawing_.bytesPerLine() / 4 };
}

void PictureBox::PaintPicture(const Picture& p, double x, double y, double width, double height)
{
    if (x != 0 || y != 0)
        throw RuntimeError("PaintPicture away from the origin is not supported");
    const std::int32_t w = CLng(width / Screen::TwipsPerPixelX());
    const std::int32_t h = CLng(height / Screen::TwipsPerPixelY());
    if (w < 0 || h < 0)
        throw RuntimeError("Invalid size");
    stretched_ = p;
    paintedWidth_ = w;
    paintedHeight_ = h;
    client_->update();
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
}

void PictureBox::PaintClient(QPainter& painter, const QRect& rect) const
{
    const QColor background = ToQColor(backColor_);
    if (!autoRedraw_ || rect.isEmpty()) {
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
    const ZoomedSurface dc = hDC();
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

ImageBox::ImageBox(QWidget* parent)
    : QLabel(parent)
    , Control(this)
{
}

} // namespace platform
