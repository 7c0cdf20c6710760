/*
 * Sets the colour to replace and the replacing colour, from the picture or through a colour
 * dialog, and reads out the colour under the cursor. The keyboard goes the mouse's way: the pick
 * cursor's cell becomes a point in twips that is passed to the mouse handlers, so both obey the
 * same rules. A new colour to replace also runs FindTolerance and then updates the preview; a new
 * replacing colour does neither. Picks and hovering share Color, which holds the last colour read
 * from the picture.
 */
#include "app/frmHuetrim.h"
#include "platform/Mouse.h"
#include "platform/Screen.h"
#include "platform/SystemColors.h"
#include "platform/core/Events.h"
#include "platform/core/RuntimeError.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {
color::ColorValue PixelUnderCursor(const platform::PictureBox& box, float X, float Y)
{
    // X and Y are twips, as the mouse handlers get them, while the surface is read by pixel. At 15
    // twips to a pixel, 150 would be pixel 10.
    const QPoint at = platform::PixelAtTwips(X, Y);
    return platform::GetPixel(box.hDC(), at.x(), at.y());
}

// A wholly transparent pixel shows no colour to pick or read.
bool TransparentUnderCursor(const platform::PictureBox& box, float X, float Y)
{
    const QPoint at = platform::PixelAtTwips(X, Y);
    return platform::IsTransparentAt(box.hDC(), at.x(), at.y());
}

QString ChannelText(color::ColorValue c)
{
    const color::Channels s = color::SplitColor(c);
    return QStringLiteral("%1, %2, %3").arg(s.red).arg(s.green).arg(s.blue);
}
} // namespace

void frmHuetrim::picImage_MouseDown(int Button, int, float X, float Y)
{
    const bool pick = Button == platform::MouseButton::Left || Button == platform::MouseButton::Right;
    // Tested before any colour is read, so a click on a transparent pixel leaves Color, both
    // swatches and the tolerance alone.
    if (pick && TransparentUnderCursor(*picImage, X, Y)) {
        // The swatch keeps its colour.
        platform::DoEvents();
        return;
    }
    if (Button == platform::MouseButton::Left) {
        Color = PixelUnderCursor(*picImage, X, Y);
        clrToReplace->setBackColor(Color);
        // Must come before UpdatePreview, so that the preview is updated after the tolerance has
        // been looked up for the new colour.
        FindTolerance(Color);
        UpdatePreview();
        // Last on purpose: a mouse move handled in here overwrites Color, which by now has been
        // used.
        platform::DoEvents();
    } else if (Button == platform::MouseButton::Right) {
        Color = PixelUnderCursor(*picImage, X, Y);
        clrReplacing->setBackColor(Color);
        platform::DoEvents();
    }
}

void frmHuetrim::picImage_MouseMove(int, int, float X, float Y)
{
    if (TransparentUnderCursor(*picImage, X, Y)) {
        Form_MouseMove(0, 0, X, Y);
        // Shown only after Form_MouseMove, which clears the readouts and hides this label too; the
        // other way round it would never appear.
        lblTransparent->setVisible(true);
        platform::DoEvents();
        return;
    }
    lblTransparent->setVisible(false);
    Color = PixelUnderCursor(*picImage, X, Y);
    const color::Channels c = color::SplitColor(Color);
    lblRed->setCaption(QString::number(c.red));
    lblGreen->setCaption(QString::number(c.green));
    lblBlue->setCaption(QString::number(c.blue));
    clrHighlight->setBackColor(Color);
    // Tells whether the pixel's channels lie within the tolerance as it is now, asked afresh at
    // each move.
    lblWithin->setVisible(Tolerance().Admits(c));
    platform::DoEvents();
}

// Empties the readouts for a mouse that is not over a pixel with a colour. Color itself is kept.
void frmHuetrim::Form_MouseMove(int, int, float, float)
{
    clrHighlight->setBackColor(platform::SystemColor::ButtonFace);
    lblRed->setCaption(QString());
    lblGreen->setCaption(QString());
    lblBlue->setCaption(QString());
    lblWithin->setVisible(false);
    lblTransparent->setVisible(false);
}

void frmHuetrim::picContain_MouseMove(int Button, int Shift, float X, float Y)
{
    Form_MouseMove(Button, Shift, X, Y);
}

void frmHuetrim::clrToReplace_MouseMove(int, int, float, float)
{
    // Made at each move, so the tip follows a swatch whose colour was changed since.
    clrToReplace->setToolTipText(ChannelText(clrToReplace->BackColor()));
}

void frmHuetrim::clrReplacing_MouseMove(int, int, float, float)
{
    clrReplacing->setToolTipText(ChannelText(clrReplacing->BackColor()));
}

void frmHuetrim::clrReplacing_MouseDown(int Button, int, float, float)
{
    if (Button == platform::MouseButton::Left)
        ChooseReplacingColor();
    else if (Button == platform::MouseButton::Right)
        CheckColorPresence();
}

namespace {
bool Activates(int KeyCode, int Shift)
{
    // Shift must be 0, so Enter or Space with a modifier held does nothing on a swatch.
    return Shift == 0 && (KeyCode == Qt::Key_Space || KeyCode == Qt::Key_Return || KeyCode == Qt::Key_Enter);
}
bool OpensContext(int KeyCode, int Shift)
{
    return (KeyCode == Qt::Key_Menu && Shift == 0) || (KeyCode == Qt::Key_F10 && Shift == platform::ShiftKey::Shift);
}
} // namespace

void frmHuetrim::clrToReplace_KeyDown(int KeyCode, int Shift)
{
    if (Activates(KeyCode, Shift))
        ChooseColorToReplace();
}

void frmHuetrim::clrReplacing_KeyDown(int KeyCode, int Shift)
{
    // As a left click and a right click do.
    if (Activates(KeyCode, Shift))
        ChooseReplacingColor();
    else if (OpensContext(KeyCode, Shift))
        CheckColorPresence();
}

void frmHuetrim::picImage_KeyDown(int KeyCode, int Shift)
{
    // The arrows move by one cell whatever modifiers are held; MovePickCursor stops them at the
    // edges.
    switch (KeyCode) {
    case Qt::Key_Left:
        MovePickCursor(-1, 0);
        break;
    case Qt::Key_Right:
        MovePickCursor(1, 0);
        break;
    case Qt::Key_Up:
        MovePickCursor(0, -1);
        break;
    case Qt::Key_Down:
        MovePickCursor(0, 1);
        break;
    case Qt::Key_Space: {
        // Space picks the colour to replace as a left click there would, Shift+Space the replacing colour.
        const QPointF at = PickCursorTwips();
        // Shift must be the only modifier for the replacing colour; any other combination picks as
        // the left button.
        const int button
            = Shift == platform::ShiftKey::Shift ? platform::MouseButton::Right : platform::MouseButton::Left;
        picImage_MouseDown(button, Shift, static_cast<float>(at.x()), static_cast<float>(at.y()));
        break;
    }
    default:
        break;
    }
}

QPointF frmHuetrim::PickCursorTwips() const
{
    // The middle of the cursor's pixels, so that a picture pixel drawn a display pixel wider than its neighbours is
    // still the one read.
    const QRect m = picImage->Marker();
    // For a marker 3 pixels wide starting at 10 this gives 10 + 1 = 11, its middle pixel. A null
    // marker gives 0, 0.
    const QPoint at = m.topLeft() + QPoint(m.width() / 2, m.height() / 2);
    return { at.x() * platform::Screen::TwipsPerPixelX(), at.y() * platform::Screen::TwipsPerPixelY() };
}

namespace {
// The display's two directions as the pick cursor moves over them.
std::pair<view::DisplayAxis, view::DisplayAxis> Axes(const platform::ZoomedSurface& dc)
{
    const bool stretched = dc.stretched.bits && dc.paintedWidth > 0 && dc.paintedHeight > 0;
    if (stretched)
        return { { dc.stretched.width, dc.paintedWidth, dc.width },
            { dc.stretched.height, dc.paintedHeight, dc.height } };
    // Unstretched, a cell is one display pixel, and only the part that both picture and surface
    // have counts: a picture 300 wide on a surface 200 wide has 200 cells.
    const int w = std::min(dc.picture.width, dc.width), h = std::min(dc.picture.height, dc.height);
    return { { w, w, dc.width }, { h, h, dc.height } };
}
} // namespace

QPoint frmHuetrim::PickCursorCellAt(QPoint displayPixel) const
{
    const auto [across, down] = Axes(picImage->hDC());
    return { across.CellAt(displayPixel.x()), down.CellAt(displayPixel.y()) };
}

// Moves the cursor by whole cells, marks it, scrolls to it and updates the readouts. A call with
// 0, 0 places it without moving it.
void frmHuetrim::MovePickCursor(int dx, int dy)
{
    const platform::ZoomedSurface dc = picImage->hDC();
    const auto axes = Axes(dc);
    const view::DisplayAxis& across = axes.first;
    const view::DisplayAxis& down = axes.second;
    // With no cells the clamps below would have an upper bound of -1, under their lower bound,
    // which std::clamp does not allow.
    if (across.Cells() == 0 || down.Cells() == 0) {
        picImage->setMarker({});
        return;
    }
    // The viewport's part not under a bar, in display pixels.
    const double ratio = platform::Screen::PixelRatio();
    QWidget* inside = picContain->Client();
    // A bar that is shown begins where the visible part ends, so its position is that part's size.
    // Widget coordinates are multiplied by the ratio to get display pixels.
    const int viewWidth = static_cast<int>((VScroll1->isVisible() ? VScroll1->x() : inside->width()) * ratio);
    const int viewHeight = static_cast<int>((HScroll1->isVisible() ? HScroll1->y() : inside->height()) * ratio);
    // A scrolled picture lies at a negative position: x of -50 at a ratio of 2 means that the view
    // starts at display pixel 100.
    const QPoint origin(
        static_cast<int>(std::lround(-picImage->x() * ratio)), static_cast<int>(std::lround(-picImage->y() * ratio)));
    const QRect view(origin, QSize(viewWidth, viewHeight));
    // Both corners are inclusive, as QRect takes them, so a cell drawn over pixels 6 to 8 gives a
    // box 3 wide.
    const auto box = [&](QPoint cell) {
        return QRect(
            QPoint(across.First(cell.x()), down.First(cell.y())), QPoint(across.Last(cell.x()), down.Last(cell.y())));
    };
    QPoint cell = pickCursor;
    // Taking the focus: the cursor stays where it was if that is in view, else it starts in the view's middle.
    if (dx == 0 && dy == 0 && !view.intersects(box(cell)))
        cell = QPoint(across.CellAt(view.center().x()), down.CellAt(view.center().y()));
    cell += QPoint(dx, dy);
    // Holds the cursor at the edges, and brings back a cell that lies beyond the present picture.
    cell.setX(std::clamp(cell.x(), 0, across.Cells() - 1));
    cell.setY(std::clamp(cell.y(), 0, down.Cells() - 1));
    pickCursor = cell;
    const QRect shown = box(cell);
    picImage->setMarker(shown);
    // Scrolled so that the cursor is in view, then the readouts follow it as they follow the mouse.
    const auto follow = [this](platform::ScrollBar* bar, int first, int last, int viewFirst, int viewSize, float tpp) {
        if (first >= viewFirst && last < viewFirst + viewSize)
            return;
        // Scrolls no further than needed. A cell at 500 to 503 in a view of 400 starting at 0
        // gives 503 - 400 + 1 = 104, so the view ends on the cell's last pixel; a cell before the
        // view becomes its first.
        const int target = first < viewFirst ? first : last - viewSize + 1;
        // The target is in display pixels until here; ScrollDisplayTo is given twips.
        ScrollDisplayTo(bar, target * tpp);
    };
    follow(HScroll1, shown.left(), shown.right(), view.left(), view.width(), platform::Screen::TwipsPerPixelX());
    follow(VScroll1, shown.top(), shown.bottom(), view.top(), view.height(), platform::Screen::TwipsPerPixelY());
    // Reads the marker set above, so that must be done first. The marker counts from the picture's
    // corner, not the view's, so the scrolling does not shift the point.
    const QPointF twips = PickCursorTwips();
    picImage_MouseMove(0, 0, static_cast<float>(twips.x()), static_cast<float>(twips.y()));
}

void frmHuetrim::ChooseColorToReplace()
{
    try {
        ComDlg.Color = clrToReplace->BackColor();
        ComDlg.DialogTitle = QStringLiteral("Select Color");
        ComDlg.Flags = platform::CommonDialog::RgbInit | platform::CommonDialog::FullOpen;
        // Makes a cancelled dialog throw, which jumps past the assignment and the tolerance search
        // below.
        ComDlg.CancelError = true;
        ComDlg.ShowColor();
        clrToReplace->setBackColor(ComDlg.Color);
        ComDlg.CancelError = false;
        // The same two steps in the same order as after a left click on the picture, though Color
        // is not touched here.
        FindTolerance(clrToReplace->BackColor());
        UpdatePreview();
    } catch (const platform::RuntimeError&) {
        // A cancel leaves the colour to replace as it was.
    }
}

void frmHuetrim::ChooseReplacingColor()
{
    try {
        ComDlg.Color = clrReplacing->BackColor();
        ComDlg.DialogTitle = QStringLiteral("Select Color");
        ComDlg.Flags = platform::CommonDialog::RgbInit | platform::CommonDialog::FullOpen;
        ComDlg.CancelError = true;
        ComDlg.ShowColor();
        // Reached only when a colour was chosen. As with a right click on the picture, neither
        // tolerance nor preview is renewed.
        clrReplacing->setBackColor(ComDlg.Color);
        ComDlg.CancelError = false;
    } catch (const platform::RuntimeError&) {
        // A cancel, or a dialog that could not be shown, leaves the swatch as it was.
    }
}

} // namespace app
