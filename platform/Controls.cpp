#include "platform/Controls.h"

#include "platform/Screen.h"
#include "platform/SystemColors.h"
#include "platform/core/Numeric.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <algorithm>

namespace platform {

void DrawFocusFrame(QWidget& widget, const QRect& area)
{
    // Black and white dashes, seen on every colour a swatch or a picture can have.
    QPainter painter(&widget);
    const QRect r = area.adjusted(1, 1, -2, -2);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(r);
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(r);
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

QSize Control::WidgetSize() const
{
    return { TwipsToPixelsX(width_), TwipsToPixelsY(height_) };
}

void Control::ApplyGeometry()
{
    const QRect before = self_->geometry();
    const QSize size = WidgetSize();
    self_->setGeometry(
        TwipsToPixelsX(left_), TwipsToPixelsY(top_), std::max(0, size.width()), std::max(0, size.height()));
    // A box's screen pixels can change while its widget pixels stay, on a scaled screen.
    const bool resized = self_->geometry().size() != before.size() || width_ != sizedWidth_ || height_ != sizedHeight_;
    sizedWidth_ = width_;
    sizedHeight_ = height_;
    if (resized)
        SizeApplied();
}

CommandButton::CommandButton(QWidget* parent, const QString& caption)
    : QPushButton(caption, parent)
    , Control(this)
{
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &CommandButton::Click);
}

bool CommandButton::event(QEvent* e)
{
    // An access key clicks its button at once, rather than after Qt's animation of the press.
    if (e->type() == QEvent::Shortcut) {
        const auto* shortcut = static_cast<QShortcutEvent*>(e);
        if (isEnabled()) {
            setFocus(Qt::ShortcutFocusReason);
            if (!shortcut->isAmbiguous())
                click();
        }
        e->accept();
        return true;
    }
    return QPushButton::event(e);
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

void ScrollBar::keyPressEvent(QKeyEvent* e)
{
    // The keys of every desktop's scroll bars, whatever the orientation: Left and Up lower the value, Right and Down
    // raise it. Qt's scroll bar inverts its controls so that the wheel goes the right way, which turns its keys round
    // too, so the keys are mapped here.
    if (e->modifiers() & ~Qt::KeypadModifier) {
        QScrollBar::keyPressEvent(e);
        return;
    }
    SliderAction action = SliderNoAction;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    case Qt::Key_Home:
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        action = SliderToMaximum;
        break;
    default:
        QScrollBar::keyPressEvent(e);
        return;
    }
    triggerAction(action);
    e->accept();
}

void ScrollBar::paintEvent(QPaintEvent* e)
{
    QScrollBar::paintEvent(e);
    // The style draws no focus on a scroll bar: a dotted frame inside its edge shows it.
    if (hasFocus())
        DrawFocusFrame(*this, rect());
}

void ScrollBar::focusInEvent(QFocusEvent* e)
{
    QScrollBar::focusInEvent(e);
    update();
    emit GotFocus();
}

void ScrollBar::focusOutEvent(QFocusEvent* e)
{
    QScrollBar::focusOutEvent(e);
    update();
    emit LostFocus();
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

ImageBox::ImageBox(QWidget* parent)
    : QLabel(parent)
    , Control(this)
{
}

} // namespace platform
