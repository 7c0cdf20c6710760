#include "app/frmHuetrim.h"
#include "platform/Mouse.h"
#include "platform/SystemColors.h"
#include "platform/core/Events.h"
#include "platform/core/RuntimeError.h"

namespace app {

namespace {
color::ColorValue PixelUnderCursor(const platform::PictureBox& box, float X, float Y)
{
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
    if (pick && TransparentUnderCursor(*picImage, X, Y)) {
        // The swatch keeps its colour.
        platform::DoEvents();
        return;
    }
    if (Button == platform::MouseButton::Left) {
        Color = PixelUnderCursor(*picImage, X, Y);
        clrToReplace->setBackColor(Color);
        FindTolerance(Color);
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
    lblWithin->setVisible(Tolerance().Admits(c));
    platform::DoEvents();
}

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

void frmHuetrim::ChooseReplacingColor()
{
    try {
        ComDlg.Color = clrReplacing->BackColor();
        ComDlg.DialogTitle = QStringLiteral("Select Color");
        ComDlg.Flags = platform::CommonDialog::RgbInit | platform::CommonDialog::FullOpen;
        ComDlg.CancelError = true;
        ComDlg.ShowColor();
        clrReplacing->setBackColor(ComDlg.Color);
        ComDlg.CancelError = false;
    } catch (const platform::RuntimeError&) {
        // A cancel, or a dialog that could not be shown, leaves the swatch as it was.
    }
}

} // namespace app
