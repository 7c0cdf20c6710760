#include "app/frmHuetrim.h"
#include "ops/Outline.h"
#include "ops/Presence.h"
#include "ops/Replace.h"
#include "platform/MsgBox.h"
#include "platform/Screen.h"
#include "platform/core/Numeric.h"

#include <QAction>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

namespace app {

namespace {
class WindowScanHost final : public ops::ScanHost {
public:
    WindowScanHost(platform::PictureBox& picture, platform::Label& progress, const bool& cancel, bool readOnly = false)
        : picture_(picture)
        , progress_(progress)
        , cancel_(cancel)
        , readOnly_(readOnly)
    {
    }
    // A check that only reads takes the drawing as it is, without detaching it from the committed picture.
    platform::Surface WorkingSurface() override
    {
        return readOnly_ ? picture_.hDC().picture : picture_.DrawingSurface();
    }
    platform::PassSurface WorkingPass() override
    {
        return readOnly_ ? ScanHost::WorkingPass() : picture_.DrawingPass();
    }
    void ShowProgress(std::int16_t percent) override
    {
        // Most rows leave the percentage as it was; the caption is only made again when it changes.
        if (percent == shown_)
            return;
        shown_ = percent;
        progress_.setCaption(QString::number(percent) + QLatin1Char('%'));
    }
    bool CancelRequested() override { return cancel_; }

private:
    platform::PictureBox& picture_;
    platform::Label& progress_;
    const bool& cancel_;
    bool readOnly_;
    int shown_ = -1;
};

// The last column and row a scan visits: the picture box's outer size in whole pixels less its border, which
// takes the scan one column and one row past the picture.
std::int32_t LastPosition(float twips, float twipsPerPixel)
{
    return platform::CLng(twips) / platform::CLng(twipsPerPixel) - 4;
}
} // namespace

// What every scan and the presence check do around their pass: the viewport held and the progress shown, the extent
// fixed once, and the commands that would replace the working picture, start a second scan or change what the scan
// reads held disabled; at the end each comes back exactly as it was.
class frmHuetrim::ScanGuard {
public:
    explicit ScanGuard(frmHuetrim& w)
        : window_(w)
        , focus_(w.focusWidget())
    {
        w.picContain->setEnabled(false);
        w.Label4->setVisible(true);
        w.Label5->setVisible(true);
        lastColumn = LastPosition(w.picImg->Width(), platform::Screen::TwipsPerPixelX());
        lastRow = LastPosition(w.picImg->Height(), platform::Screen::TwipsPerPixelY());
        for (QWidget* c : w.CommandsHeldDuringScan()) {
            held_.emplace_back(c, c->isEnabled());
            c->setEnabled(false);
        }
        for (QAction* a : w.ActionsHeldDuringScan()) {
            heldActions_.emplace_back(a, a->isEnabled());
            a->setEnabled(false);
        }
        // Escape is for the scan alone.
        w.cancelRequested = false;
        w.cancelAction->setEnabled(true);
        // Disabling the focused command passed the focus on. It goes back at the end only if it is still where it
        // was passed, so that a place the user chose during the scan is kept.
        passedTo_ = w.focusWidget();
    }
    void Release()
    {
        const bool focusKept = window_.focusWidget() == passedTo_;
        for (auto& [c, enabled] : held_) {
            c->setEnabled(enabled);
            if (c == focus_ && enabled && focusKept)
                c->setFocus();
        }
        held_.clear();
        for (auto& [a, enabled] : heldActions_)
            a->setEnabled(enabled);
        heldActions_.clear();
        window_.cancelAction->setEnabled(false);
        window_.cancelRequested = false;
        window_.Label4->setVisible(false);
        window_.Label5->setVisible(false);
        window_.picContain->setEnabled(true);
    }

    std::int32_t lastColumn;
    std::int32_t lastRow;

private:
    frmHuetrim& window_;
    QPointer<QWidget> focus_;
    QPointer<QWidget> passedTo_;
    std::vector<std::pair<QWidget*, bool>> held_;
    std::vector<std::pair<QAction*, bool>> heldActions_;
};

template<typename Scan> void frmHuetrim::RunScan(Scan scan)
{
    Color = clrToReplace->BackColor();
    const color::ColorValue replacing = clrReplacing->BackColor();
    FindTolerance(Color);
    // The committed picture is what undo and a cancel go back to; it shares its pixels until the scan draws.
    const platform::Picture before = picImg->GetPicture();
    ScanGuard guard(*this);
    WindowScanHost host(*picImg, *Label5, cancelRequested);
    color::ToleranceState& tolerance = *this;
    const ops::ScanEnd end = scan(host, tolerance, Color, replacing, guard.lastColumn, guard.lastRow);
    if (end == ops::ScanEnd::Closed)
        return;
    guard.Release();
    if (end == ops::ScanEnd::Cancelled) {
        // A zoom inside the scan may have committed part of its drawing: the picture from before is shown again.
        ShowStep(before);
        return;
    }
    history.Record(before);
    picImg->Commit();
    picImage->setPicture(picImg->GetPicture());
    Redisplay();
}

void frmHuetrim::cmdReplace_Click()
{
    RunScan(ops::ReplaceColors);
}
void frmHuetrim::cmdOutline_Click()
{
    RunScan(ops::OutlineImage);
}
void frmHuetrim::cmdIsolate_Click()
{
    RunScan(ops::IsolateColor);
}

void frmHuetrim::CheckColorPresence()
{
    const color::ColorValue sought = clrReplacing->BackColor();
    ScanGuard guard(*this);
    WindowScanHost host(*picImg, *Label5, cancelRequested, true);
    const ops::PresenceResult result = ops::CheckColorPresence(host, sought, guard.lastColumn, guard.lastRow);
    if (result.end == ops::ScanEnd::Closed)
        return;
    guard.Release();
    // A cancelled check has no answer to give.
    if (result.end == ops::ScanEnd::Cancelled)
        return;
    platform::MsgBox(result.found ? QStringLiteral("Color exists in the image.")
                                  : QStringLiteral("Color does not exist in the image."),
        platform::MsgBoxStyle::Information, QStringLiteral("Color Check"));
}

} // namespace app
