#pragma once

#include "color/Color.h"
#include "color/Tolerance.h"
#include "platform/Controls.h"
#include "platform/Drawing.h"
#include "platform/Picture.h"
#include "platform/core/Surface.h"

#include <QAccessible>
#include <QImage>
#include <QWidget>
#include <optional>

namespace platform {

// A picture box: a bordered widget whose inner area shows a Drawing. With AutoRedraw the drawing persists and can be
// read back; the box sizes itself to a new picture with AutoSize.
class PictureBox : public QWidget, public Control {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent);

    // Where children of this box live: its inner area, which clips them.
    QWidget* Client() const;

    void setBorderStyle(int style);
    void setAutoRedraw(bool on);
    void setAutoSize(bool on) { autoSize_ = on; }
    color::ColorValue BackColor() const { return drawing_.Background(); }
    void setBackColor(color::ColorValue c);

    float ScaleWidth() const;
    float ScaleHeight() const;

    const Picture& GetPicture() const { return drawing_.GetPicture(); }
    void setPicture(const Picture& p);
    // The drawing as a picture at the surface's size.
    Picture Image() const { return drawing_.Image(); }
    // The drawing becomes the box's picture, as setPicture(Image()) would.
    void Commit();
    // The drawing for reading, as GetPixel sees it.
    ZoomedSurface hDC() const { return drawing_.Read(); }
    // The 1:1 layer for writing; detaches it from any picture sharing its pixels. Fetch again after yielding.
    Surface DrawingSurface() { return drawing_.DrawingSurface(); }
    // The 1:1 layer for a pass that writes every position, beside the picture where the box is double-buffered.
    PassSurface DrawingPass() { return drawing_.DrawingPass(); }
    // Whether passes write into a second buffer kept ready for them, rather than first copying the picture.
    void setDoubleBuffered(bool on) { drawing_.SetDoubleBuffered(on); }
    // The picture stretched over (x, y, width, height) twips; only the origin is supported.
    void PaintPicture(const Picture& p, double x, double y, double width, double height);

    // What assistive technologies are told the box is (a filler, by default), and whether they are told its colour as
    // its value, as "red, green, blue".
    void setAccessibleRole(QAccessible::Role role) { role_ = role; }
    QAccessible::Role AccessibleRole() const { return role_; }
    void setDescribesColour(bool on);

    // The box whose border shows that this one has the focus, where this one has no border of its own.
    void setFocusFrame(PictureBox* frame) { focusFrame_ = frame; }
    // A frame around these pixels of the drawing, shown while the box has the focus; an empty one shows none.
    void setMarker(const QRect& pixels);
    QRect Marker() const { return marker_; }
    // Whether the box shows that it, or a box it frames, has the focus.
    bool ShowsFocus() const;

    // Marks, over what the box shows, every pixel whose colour lies inside the window; none without one. Only the
    // screen shows the marks: the drawing and everything read from it stay as they are.
    void setPreview(const std::optional<color::ToleranceState>& window);
    const std::optional<color::ToleranceState>& Preview() const { return preview_; }
    // What a marked pixel of the drawing shows: diagonal stripes of magenta and black, two pixels wide, that no
    // picture content can be taken for.
    static color::ColorValue PreviewMarkAt(int x, int y) { return ((x + y) >> 1) & 1 ? 0x00000000 : 0x00FF00FF; }

signals:
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    // A key pressed while the box has the focus: the Qt key and the shift keys as the mouse events give them.
    void KeyDown(int KeyCode, int Shift);
    // The focus arrived, from the keyboard (Tab, Shift+Tab, an access key) or otherwise (a click).
    void GotFocus(bool byKeyboard);

protected:
    void changeEvent(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void SizeApplied() override;
    QSize WidgetSize() const override;

private:
    class ClientArea;
    friend class ClientArea;

    int BorderPixels() const { return border_ ? 2 : 0; }
    QSize InnerPixels() const;
    // AutoSize after a new picture, then the inner area shown again.
    void PictureChanged();
    void FocusChanged();
    // The marker's frame in the inner area's widget pixels.
    QRect MarkerArea() const;

    ClientArea* client_;
    bool border_ = true;
    bool autoSize_ = false;
    Drawing drawing_;
    PictureBox* focusFrame_ = nullptr;
    QRect marker_;
    std::optional<color::ToleranceState> preview_;
    QAccessible::Role role_ = QAccessible::Client;
    bool describesColour_ = false;
    // Kept from one paint to the next, so that repainting the marks allocates nothing.
    mutable QImage previewBuffer_;
};

} // namespace platform
