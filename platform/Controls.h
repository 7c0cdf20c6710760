#pragma once

#include "color/Color.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWidget>
#include <cstdint>

namespace platform {

// The frame that shows which control has the keyboard's focus, inside the area given.
void DrawFocusFrame(QWidget& widget, const QRect& area);

// Place and size in twips, kept exactly as assigned (single precision) and applied to the widget in whole pixels,
// relative to the inner area of the container.
class Control {
public:
    virtual ~Control() = default;

    float Left() const { return left_; }
    float Top() const { return top_; }
    float Width() const { return width_; }
    float Height() const { return height_; }
    void setLeft(double v);
    void setTop(double v);
    void setWidth(double v);
    void setHeight(double v);
    void Move(double left, double top, double width, double height);

    // Enabled and Visible are set through the widget's own setEnabled and setVisible; read back, they are the
    // control's own settings, whatever its container's.
    bool Enabled() const { return !self_->testAttribute(Qt::WA_ForceDisabled); }
    bool Visible() const { return !self_->isHidden(); }
    QString ToolTipText() const { return self_->toolTip(); }
    void setToolTipText(const QString& text) { self_->setToolTip(text); }

protected:
    explicit Control(QWidget* self);
    void ApplyGeometry();
    virtual void SizeApplied() { }
    // The widget's size in widget pixels for its size in twips.
    virtual QSize WidgetSize() const;

private:
    QWidget* self_;
    float left_ = 0;
    float top_ = 0;
    float width_ = 0;
    float height_ = 0;
    float sizedWidth_ = 0;
    float sizedHeight_ = 0;
};

class CommandButton : public QPushButton, public Control {
    Q_OBJECT
public:
    explicit CommandButton(QWidget* parent, const QString& caption);
    QString Caption() const { return text(); }
    void setCaption(const QString& c) { setText(c); }

signals:
    void Click();

protected:
    bool event(QEvent* e) override;
};

class Label : public QLabel, public Control {
    Q_OBJECT
public:
    enum AlignmentValue { LeftJustify = 0, RightJustify = 1, Center = 2 };
    explicit Label(QWidget* parent, const QString& caption);
    QString Caption() const { return text(); }
    void setCaption(const QString& c)
    {
        setText(c);
        if (describesCaption_)
            setAccessibleDescription(c);
    }
    // A label with a name of its own that shows a value: assistive technologies are told the caption as its value.
    void setDescribesCaption(bool on)
    {
        describesCaption_ = on;
        setCaption(Caption());
    }
    void setAlignmentValue(int alignment);
    void setForeColor(color::ColorValue c);

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool pressed_ = false;
    bool describesCaption_ = false;
};

// Value, Max, LargeChange and SmallChange are 16-bit: a setting outside -32768..32767 raises an overflow error and
// assigns nothing. Scroll follows the thumb while it is dragged; Change comes once the value has settled.
class ScrollBar : public QScrollBar, public Control {
    Q_OBJECT
public:
    ScrollBar(QWidget* parent, Qt::Orientation orientation);
    std::int16_t Value() const { return static_cast<std::int16_t>(value()); }
    std::int16_t Min() const { return static_cast<std::int16_t>(minimum()); }
    std::int16_t Max() const { return static_cast<std::int16_t>(maximum()); }
    std::int16_t LargeChange() const { return static_cast<std::int16_t>(pageStep()); }
    std::int16_t SmallChange() const { return static_cast<std::int16_t>(singleStep()); }
    void setValue(double v);
    void setMin(double v);
    void setMax(double v);
    void setLargeChange(double v);
    void setSmallChange(double v);

signals:
    void Change();
    void Scroll();
    void GotFocus();
    void LostFocus();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    int valueAtPress_ = 0;
};

// An invisible image control that only carries a picture (the window icon).
class ImageBox : public QLabel, public Control {
    Q_OBJECT
public:
    explicit ImageBox(QWidget* parent);
    const QIcon& GetPicture() const { return icon_; }
    void setPicture(const QIcon& icon) { icon_ = icon; }

private:
    QIcon icon_;
};

} // namespace platform
