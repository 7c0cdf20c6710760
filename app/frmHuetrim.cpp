/*
 * Builds the window, wires its controls to their handlers and keeps the tolerance in step with its
 * slider. The constructor creates the controls first, then sets the tab order, connects the
 * signals and adds the shortcuts, and ends with Form_Load. Starting values are set before anything
 * is connected, so they run no handler. A move of the slider updates the number shown,
 * intTolerance and the preview; a completed change also works out the tolerance window for the
 * colour to replace. Closing raises a flag that running work looks for.
 */
#include "app/frmHuetrim.h"

#include "app/Icons.h"
#include "app/ToleranceHelp.h"
#include "io/clipboard/Clipboard.h"
#include "platform/Mouse.h"
#include "platform/MsgBox.h"
#include "platform/Screen.h"
#include "platform/SystemColors.h"
#include "platform/core/Events.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <utility>
#include <vector>

namespace app {

using platform::CommandButton;
using platform::Label;
using platform::PictureBox;
using platform::ScrollBar;
namespace SystemColor = platform::SystemColor;

namespace {
// Sizes and positions are in twips, 1440 to the inch. At 96 DPI a pixel is 15 twips, so the client
// area of 7590 by 6630 is 506 by 442 pixels.
constexpr double ClientWidth = 7590;
constexpr double ClientHeight = 6630;

// Arguments after the height go to T's constructor behind the parent, as a scroll bar's
// orientation or a label's caption does. The position counts from the parent's corner, so a
// control made inside the viewport is placed relative to the viewport and not to the window.
template<typename T, typename... Args>
T* Make(QWidget* parent, const char* name, double left, double top, double width, double height, Args&&... args)
{
    T* control = new T(parent, std::forward<Args>(args)...);
    control->setObjectName(QString::fromLatin1(name));
    control->Move(left, top, width, height);
    return control;
}

Label* MakeLabel(
    QWidget* parent, const char* name, const QString& caption, double left, double top, double width, double height)
{
    return Make<Label>(parent, name, left, top, width, height, caption);
}

CommandButton* MakeButton(
    QWidget* parent, const char* name, const QString& caption, double left, double top, double width, double height)
{
    return Make<CommandButton>(parent, name, left, top, width, height, caption);
}
} // namespace

// CustomizeWindowHint turns off the default title bar buttons, so only those listed appear. There
// is no maximize button among them, in keeping with the fixed size.
frmHuetrim::frmHuetrim()
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , ComDlg(this)
{
    setObjectName(QStringLiteral("frmHuetrim"));
    // The flag belongs to the process rather than to the window. An earlier window's closeEvent
    // leaves it set, and without this the scans of a new window would stop at their first yield.
    platform::SetClosing(false);
    setWindowTitle(QStringLiteral("Huetrim"));
    setFixedSize(platform::TwipsToPixelsX(ClientWidth), platform::TwipsToPixelsY(ClientHeight));
    // Without tracking, Qt reports moves only while a mouse button is down, and mouseMoveEvent
    // would miss plain hovering.
    setMouseTracking(true);
    setAutoFillBackground(true);
    // This has to come first: the control pointers have no initial value, and the steps below use
    // them.
    CreateControls();
    SetTabOrder();
    WireEvents();
    CreateShortcuts();
    Form_Load();
}

frmHuetrim::~frmHuetrim() = default;

void frmHuetrim::CreateControls()
{
    hsbTolerance = Make<ScrollBar>(this, "hsbTolerance", 120, 3480, 1695, 255, Qt::Horizontal);
    // The slider counts from 1 to 96, while intTolerance is one less, 0 to 95.
    hsbTolerance->setMin(1);
    hsbTolerance->setMax(96);
    hsbTolerance->setLargeChange(4);
    hsbTolerance->setValue(1);
    hsbTolerance->setFocusPolicy(Qt::StrongFocus);
    cmdIsolate = MakeButton(this, "cmdIsolate", QStringLiteral("Isol&ate Color"), 120, 2760, 1695, 375);
    cmdOutline = MakeButton(this, "cmdOutline", QStringLiteral("&Outline Image"), 120, 2280, 1695, 375);
    cmd8x = MakeButton(this, "cmd8x", QStringLiteral("8x"), 1385, 4080, 425, 375);
    cmdImport = MakeButton(this, "cmdImport", QStringLiteral("&Import from Clipboard"), 120, 600, 1695, 375);
    cmd4X = MakeButton(this, "cmd4X", QStringLiteral("4x"), 960, 4080, 425, 375);
    cmd2X = MakeButton(this, "cmd2X", QStringLiteral("2x"), 545, 4080, 425, 375);
    cmd1X = MakeButton(this, "cmd1X", QStringLiteral("1x"), 120, 4080, 425, 375);
    clrHighlight = Make<PictureBox>(this, "clrHighlight", 1440, 4560, 375, 255);

    picContain = Make<PictureBox>(this, "picContain", 1920, 120, 5655, 6495);
    // Qt clips children to their parent. The display picture can therefore grow far beyond the
    // viewport when zoomed without covering the buttons beside it.
    QWidget* inside = picContain->Client();
    // The working picture, which stays hidden; picImage, made below, is the one on display.
    picImg = Make<PictureBox>(inside, "picImg", 3240, 1320, 615, 615);
    picImg->setVisible(false);
    picImg->setAutoRedraw(true);
    picImg->setAutoSize(true);
    // The scans write their result beside the working picture rather than copying it first.
    picImg->setDoubleBuffered(true);
    Command1 = Make<PictureBox>(inside, "Command1", 1920, 960, 375, 375);
    Command1->setVisible(false);
    Command1->setBorderStyle(0);
    Command1->setBackColor(SystemColor::ActiveBorder);
    HScroll1 = Make<ScrollBar>(inside, "HScroll1", 600, 3240, 2175, 255, Qt::Horizontal);
    HScroll1->setVisible(false);
    VScroll1 = Make<ScrollBar>(inside, "VScroll1", 2520, 720, 255, 2055, Qt::Vertical);
    VScroll1->setVisible(false);
    picImage = Make<PictureBox>(inside, "picImage", 0, 0, 2175, 1215);
    picImage->setAutoRedraw(true);
    picImage->setAutoSize(true);
    picImage->setBorderStyle(0);
    picImage->setBackColor(SystemColor::Window);
    // The bars and the corner box lie above the display picture.
    picImage->lower();

    cmdSave = MakeButton(this, "cmdSave", QStringLiteral("&Save Picture"), 120, 5880, 1695, 375);
    cmdCopy = MakeButton(this, "cmdCopy", QStringLiteral("&Copy to Clipboard"), 120, 5400, 1695, 375);
    cmdReplace = MakeButton(this, "cmdReplace", QStringLiteral("&Replace Colors"), 120, 1800, 1695, 375);
    cmdLoad = MakeButton(this, "cmdLoad", QStringLiteral("&Load Picture"), 120, 120, 1695, 375);
    clrReplacing = Make<PictureBox>(this, "clrReplacing", 1440, 1440, 375, 255);
    clrReplacing->setBackColor(0x00FFFFFF);
    clrToReplace = Make<PictureBox>(this, "clrToReplace", 1440, 1080, 375, 255);
    clrToReplace->setBackColor(0x00000000);

    lblWithin = MakeLabel(this, "lblWithin", QStringLiteral("Within Tolerance"), 480, 5160, 1335, 255);
    lblWithin->setVisible(false);
    lblWithin->setAlignmentValue(Label::RightJustify);
    lblTransparent = MakeLabel(this, "lblTransparent", QStringLiteral("Transparent"), 480, 5160, 1335, 255);
    lblTransparent->setVisible(false);
    lblTransparent->setAlignmentValue(Label::RightJustify);
    lblExp = MakeLabel(this, "lblExp", QStringLiteral("*"), 960, 3240, 135, 255);
    // Colours are written 0x00BBGGRR, with red in the lowest byte. So 0x000000FF is red, as for
    // the R label below, and 0x00FF0000 on the B label is blue.
    lblExp->setForeColor(0x000000FF);
    lblExp->setAlignmentValue(Label::RightJustify);
    QFont serif(QStringLiteral("Times New Roman"));
    serif.setFamilies({ QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
        QStringLiteral("serif") });
    // 9.75 points are 13 pixels at 96 DPI (9.75 * 96 / 72).
    serif.setPointSizeF(9.75);
    serif.setWeight(QFont::Normal);
    lblExp->setFont(serif);
    lblExp->setToolTipText(QStringLiteral("Click for an explanation of tolerance."));
    lblTol = MakeLabel(this, "lblTol", QStringLiteral("1"), 1560, 3240, 255, 255);
    lblTol->setAlignmentValue(Label::RightJustify);
    Label10 = MakeLabel(this, "Label10", QStringLiteral("Tolerance:"), 120, 3240, 855, 255);
    Label9 = MakeLabel(this, "Label9", QStringLiteral("B"), 1320, 4920, 135, 255);
    Label9->setForeColor(0x00FF0000);
    Label8 = MakeLabel(this, "Label8", QStringLiteral("G"), 720, 4920, 135, 255);
    Label8->setForeColor(0x0000C000);
    Label7 = MakeLabel(this, "Label7", QStringLiteral("R"), 120, 4920, 135, 255);
    Label7->setForeColor(0x000000FF);
    lblBlue = MakeLabel(this, "lblBlue", QString(), 1440, 4920, 375, 255);
    lblBlue->setAlignmentValue(Label::RightJustify);
    lblGreen = MakeLabel(this, "lblGreen", QString(), 840, 4920, 375, 255);
    lblGreen->setAlignmentValue(Label::RightJustify);
    lblRed = MakeLabel(this, "lblRed", QString(), 240, 4920, 375, 255);
    lblRed->setAlignmentValue(Label::RightJustify);
    Image1 = Make<platform::ImageBox>(this, "Image1", 1080, 6360, 240, 240);
    Image1->setVisible(false);
    // Image1 itself is hidden; Form_Load takes the window's icon from it, so the picture must be
    // set by then.
    Image1->setPicture(QIcon(QPixmap::fromImage(EyedropperImage(16))));
    Label6 = MakeLabel(this, "Label6", QStringLiteral("Image Zoom:"), 120, 3840, 1695, 255);
    Label5 = MakeLabel(this, "Label5", QString(), 1320, 6360, 495, 255);
    Label5->setVisible(false);
    Label5->setAlignmentValue(Label::RightJustify);
    Label4 = MakeLabel(this, "Label4", QStringLiteral("Progress:"), 120, 6360, 975, 255);
    Label4->setVisible(false);
    Label3 = MakeLabel(this, "Label3", QStringLiteral("Highlighted Color:"), 120, 4560, 1335, 255);
    Label2 = MakeLabel(this, "Label2", QStringLiteral("Replacing Color:"), 120, 1440, 1335, 255);
    Label1 = MakeLabel(this, "Label1", QStringLiteral("Color to Replace:"), 120, 1080, 1335, 255);

    // Later controls lie above earlier ones, as in the window's own order; the viewport's children were ordered
    // above, and labels never overlap what they label.
    // A click on a picture box gives it the focus, as on any other control, so that Space or Enter after a pick
    // does not run the last button again.
    for (PictureBox* box : { clrHighlight, clrReplacing, clrToReplace, picImg, Command1, picContain, picImage })
        box->setFocusPolicy(Qt::StrongFocus);
    for (ScrollBar* bar : { HScroll1, VScroll1 })
        bar->setFocusPolicy(Qt::StrongFocus);
    // Nothing can be replaced, copied or saved before there is a picture. This has to be done
    // before SetTabOrder, which passes over disabled controls when it looks for the first focus.
    for (QWidget* c : PictureControls())
        c->setEnabled(false);
    DescribeForAssistiveTechnologies();
}

void frmHuetrim::DescribeForAssistiveTechnologies()
{
    // Each control is named after the label beside it, which is also its buddy, and tells its value where it shows
    // one: the swatches their colour as "red, green, blue", the readouts their numbers.
    const std::pair<QWidget*, const char*> names[] = { { clrToReplace, "Color to Replace" },
        { clrReplacing, "Replacing Color" }, { clrHighlight, "Highlighted Color" }, { hsbTolerance, "Tolerance" },
        { lblTol, "Tolerance value" }, { lblRed, "Red" }, { lblGreen, "Green" }, { lblBlue, "Blue" },
        { picContain, "Viewport" }, { picImage, "Picture" }, { VScroll1, "Scroll up and down" },
        { HScroll1, "Scroll left and right" }, { Command1, "Corner" }, { Label5, "Progress" } };
    for (const auto& [control, name] : names)
        control->setAccessibleName(QString::fromLatin1(name));
    const std::pair<Label*, QWidget*> buddies[]
        = { { Label1, clrToReplace }, { Label2, clrReplacing }, { Label3, clrHighlight }, { Label10, hsbTolerance },
              { Label7, lblRed }, { Label8, lblGreen }, { Label9, lblBlue }, { Label4, Label5 } };
    for (const auto& [label, control] : buddies)
        label->setBuddy(control);
    for (PictureBox* swatch : { clrToReplace, clrReplacing, clrHighlight }) {
        swatch->setDescribesColour(true);
        swatch->setAccessibleRole(QAccessible::Button);
    }
    // The loop above made all three swatches buttons. This one only shows a colour and has no
    // mouse or key handler connected, so its role is replaced here, after the loop.
    clrHighlight->setAccessibleRole(QAccessible::Indicator);
    for (Label* readout : { lblTol, lblRed, lblGreen, lblBlue, Label5 })
        readout->setDescribesCaption(true);
    picContain->setAccessibleRole(QAccessible::Pane);
    picImage->setAccessibleRole(QAccessible::Graphic);
    // Command1 has no border to show the focus with, so the viewport's is used.
    Command1->setFocusFrame(picContain);
}

void frmHuetrim::SetTabOrder()
{
    // The order of the Tab column; labels hold a place but never take the focus.
    QWidget* const order[] = { clrToReplace, clrReplacing, cmdLoad, cmdReplace, cmdCopy, cmdSave, picContain, picImage,
        clrHighlight, VScroll1, HScroll1, Command1, cmd1X, cmd2X, cmd4X, picImg, cmdImport, cmd8x, cmdOutline,
        cmdIsolate, hsbTolerance };
    // Each call puts the second control right after the first, so the pairs must be linked from
    // the front to form one chain: clrToReplace to clrReplacing, then clrReplacing to cmdLoad, and
    // so on.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // The window starts with the focus on the first of them that can take it, whatever was created first.
    for (QWidget* control : order)
        if (!control->isHidden() && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus)) {
            // The test uses isHidden() because the window is not shown yet: isVisible() would be
            // false for every control, whereas isHidden() is true only for those hidden on
            // purpose. At start clrToReplace, the first in the list, passes all the tests and gets
            // the focus.
            control->setFocus(Qt::OtherFocusReason);
            break;
        }
}

void frmHuetrim::WireEvents()
{
    connect(cmdLoad, &CommandButton::Click, this, &frmHuetrim::cmdLoad_Click);
    connect(cmdImport, &CommandButton::Click, this, &frmHuetrim::cmdImport_Click);
    connect(cmdReplace, &CommandButton::Click, this, &frmHuetrim::cmdReplace_Click);
    connect(cmdOutline, &CommandButton::Click, this, &frmHuetrim::cmdOutline_Click);
    connect(cmdIsolate, &CommandButton::Click, this, &frmHuetrim::cmdIsolate_Click);
    connect(hsbTolerance, &ScrollBar::Change, this, &frmHuetrim::hsbTolerance_Change);
    connect(hsbTolerance, &ScrollBar::Scroll, this, &frmHuetrim::hsbTolerance_Scroll);
    // The preview follows the slider: held with the mouse, or with the keyboard's focus on it.
    for (auto signal : { &ScrollBar::GotFocus, &ScrollBar::LostFocus })
        connect(hsbTolerance, signal, this, &frmHuetrim::UpdatePreview);
    connect(hsbTolerance, &QAbstractSlider::sliderPressed, this, &frmHuetrim::UpdatePreview);
    connect(hsbTolerance, &QAbstractSlider::sliderReleased, this, &frmHuetrim::UpdatePreview);
    connect(lblExp, &Label::Click, this, &frmHuetrim::lblExp_Click);
    connect(cmd1X, &CommandButton::Click, this, &frmHuetrim::cmd1X_Click);
    connect(cmd2X, &CommandButton::Click, this, &frmHuetrim::cmd2X_Click);
    connect(cmd4X, &CommandButton::Click, this, &frmHuetrim::cmd4X_Click);
    connect(cmd8x, &CommandButton::Click, this, &frmHuetrim::cmd8x_Click);
    connect(clrToReplace, &PictureBox::MouseMove, this, &frmHuetrim::clrToReplace_MouseMove);
    connect(clrReplacing, &PictureBox::MouseDown, this, &frmHuetrim::clrReplacing_MouseDown);
    connect(clrReplacing, &PictureBox::MouseMove, this, &frmHuetrim::clrReplacing_MouseMove);
    connect(picContain, &PictureBox::MouseMove, this, &frmHuetrim::picContain_MouseMove);
    connect(picImage, &PictureBox::MouseDown, this, &frmHuetrim::picImage_MouseDown);
    connect(picImage, &PictureBox::MouseMove, this, &frmHuetrim::picImage_MouseMove);
    connect(clrToReplace, &PictureBox::KeyDown, this, &frmHuetrim::clrToReplace_KeyDown);
    connect(clrReplacing, &PictureBox::KeyDown, this, &frmHuetrim::clrReplacing_KeyDown);
    connect(picImage, &PictureBox::KeyDown, this, &frmHuetrim::picImage_KeyDown);
    // The display picture has no border: the viewport's shows that it has the focus, and its pick cursor where.
    picImage->setFocusFrame(picContain);
    // The pick cursor shows once the keyboard is used on the display picture; a click puts it on the pixel clicked.
    connect(picImage, &PictureBox::GotFocus, this, [this](bool byKeyboard) {
        if (byKeyboard)
            MovePickCursor(0, 0);
        else
            picImage->setMarker({});
    });
    // A second slot on the same signal. Qt runs slots in the order they were connected, so
    // picImage_MouseDown has already dealt with the click when the cursor moves.
    connect(picImage, &PictureBox::MouseDown, this, [this](int, int, float X, float Y) {
        // The cell is remembered although its marker is cleared, so that the arrow keys go on from
        // the pixel last clicked.
        pickCursor = PickCursorCellAt(platform::PixelAtTwips(X, Y));
        picImage->setMarker({});
    });
    connect(VScroll1, &ScrollBar::Change, this, &frmHuetrim::VScroll1_Change);
    connect(VScroll1, &ScrollBar::Scroll, this, &frmHuetrim::VScroll1_Scroll);
    connect(HScroll1, &ScrollBar::Change, this, &frmHuetrim::HScroll1_Change);
    connect(HScroll1, &ScrollBar::Scroll, this, &frmHuetrim::HScroll1_Scroll);
    connect(cmdCopy, &CommandButton::Click, this, &frmHuetrim::cmdCopy_Click);
    connect(cmdSave, &CommandButton::Click, this, &frmHuetrim::cmdSave_Click);
}

void frmHuetrim::Form_Load()
{
    // With no picture yet, the display picture gives up the size it was created with and takes no
    // room in the viewport.
    picImage->setHeight(0);
    picImage->setWidth(0);
    Command1->setBorderStyle(0);
    setWindowIcon(Image1->GetPicture());
    // The slider's starting value ran no handler, so the tolerance window for the starting colour,
    // black, is worked out here.
    FindTolerance(clrToReplace->BackColor());
}

void frmHuetrim::ShowCentred()
{
    const auto centre = [this] {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // The frame is centred, not the client area, and move() likewise places the frame's
            // corner. In a free area of 1920 by 1040 at the origin, a bare 506 by 442 window goes
            // to (707, 299); once a title bar of 28 pixels is added, the second call moves it to
            // (707, 285).
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            if (frame.topLeft() != frameGeometry().topLeft())
                move(frame.topLeft());
        }
    };
    // Placed before it is shown, so that it does not first appear elsewhere; the timer below only
    // corrects for the frame.
    centre();
    show();
    // The window manager's frame is known only once it has taken the window, which a busy machine may take a while
    // to do: look for it now and then, and centre the frame again once it shows. Without a window manager no frame
    // ever shows, so the look stops after a minute.
    auto* look = new QTimer(this);
    look->setInterval(50);
    // The lambda runs after ShowCentred has returned, so it holds copies of look and centre, and
    // its own count of looks lasts from one tick to the next. The window is both the timer's
    // parent and the connection's context, so neither outlives it.
    connect(look, &QTimer::timeout, this, [this, look, centre, looks = 0]() mutable {
        // frameGeometry() includes the title bar and borders and geometry() does not, so the two
        // differ once there is a frame.
        const bool framed = frameGeometry() != geometry();
        if (framed)
            centre();
        // 1200 looks at 50 ms each make up the minute.
        if (framed || ++looks >= 1200) {
            look->stop();
            // This runs inside the timer's own signal, where deleting it directly would destroy an
            // object still in use; deleteLater waits for the event loop.
            look->deleteLater();
        }
    });
    look->start();
}

std::vector<QWidget*> frmHuetrim::PictureControls() const
{
    return { clrReplacing, cmdCopy, cmdSave, cmdReplace, cmdOutline, cmdIsolate };
}

// Some controls, cmdReplace for one, are in PictureControls as well: they need both a picture and
// no scan under way. Code that enables this list again must keep to both conditions.
std::vector<QWidget*> frmHuetrim::CommandsHeldDuringScan() const
{
    return { cmdLoad, cmdImport, cmdReplace, cmdOutline, cmdIsolate, hsbTolerance, clrReplacing, clrToReplace };
}

// A list apart from the controls because a QAction is not a QWidget, though both kinds are held
// for the same reason.
std::vector<QAction*> frmHuetrim::ActionsHeldDuringScan() const
{
    return { undoAction, redoAction };
}

// Serves moves over the window itself; the picture boxes report theirs through the MouseMove
// signals connected in WireEvents. The position is converted to twips, the unit the handlers take.
void frmHuetrim::mouseMoveEvent(QMouseEvent* e)
{
    const platform::TwipsPoint at = platform::MouseTwips(*this, e->position());
    Form_MouseMove(platform::ButtonsOf(e->buttons()), platform::ShiftOf(e->modifiers()), at.X, at.Y);
}

void frmHuetrim::closeEvent(QCloseEvent* e)
{
    // A scan or check yielding right now sees this at its next yield and stops without touching the window again.
    platform::SetClosing(true);
    // The pointer is null unless an import is under way. The flag is raised before the cancel, so
    // whatever the cancel sets going already finds the window closing.
    if (importing)
        importing->Cancel();
    // The close is never refused, not even in the middle of a scan.
    e->accept();
}

// Follows the slider without calling FindTolerance itself; hsbTolerance_Change does that once the
// value has changed.
void frmHuetrim::hsbTolerance_Scroll()
{
    lblTol->setCaption(QString::number(hsbTolerance->Value()));
    // The slider's 1 means an exact match, a tolerance of 0, and its 96 means 95, so the value
    // always fits 16 bits.
    intTolerance = static_cast<std::int16_t>(hsbTolerance->Value() - 1);
    UpdatePreview();
}

void frmHuetrim::hsbTolerance_Change()
{
    // This must come before FindTolerance, which is handed only the colour and relies on
    // intTolerance being up to date.
    hsbTolerance_Scroll();
    FindTolerance(clrToReplace->BackColor());
}

void frmHuetrim::lblExp_Click()
{
    platform::MsgBox(QString::fromLatin1(ToleranceHelpText), platform::MsgBoxStyle::Information,
        QString::fromLatin1(ToleranceHelpTitle));
}

} // namespace app
