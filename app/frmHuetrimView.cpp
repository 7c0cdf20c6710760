#include "app/frmHuetrim.h"
#include "platform/MsgBox.h"
#include "platform/Screen.h"
#include "platform/core/Numeric.h"
#include "view/Geometry.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {
const char* const CannotZoom = "Cannot zoom.\r\n\r\nImage too large.";

// Set while the display is being redone at factor 1 after a failure, so that a second failure falls back no
// further and the message is shown once.
bool fallingBack = false;
} // namespace

void frmHuetrim::ResizeImage(const std::int16_t& imgScale)
{
    ResizeImage(view::ZoomFactor { imgScale, 1 });
}

void frmHuetrim::ResizeImage(const view::ZoomFactor& imgScale)
{
    try {
        picImg->Commit();
        picImage->setPicture(picImg->GetPicture());
        const float TX = platform::Screen::TwipsPerPixelX();
        const float TY = platform::Screen::TwipsPerPixelY();
        const std::int32_t W = picImg->GetPicture().Width();
        const std::int32_t H = picImg->GetPicture().Height();
        picImage->setWidth(view::ZoomedBoxExtent(TX, W, imgScale));
        picImage->setHeight(view::ZoomedBoxExtent(TY, H, imgScale));
        picImage->PaintPicture(
            picImg->GetPicture(), 0, 0, view::PaintedExtent(TX, W, imgScale), view::PaintedExtent(TY, H, imgScale));
    } catch (const platform::RuntimeError&) {
        if (fallingBack)
            throw;
        fallingBack = true;
        try {
            ResizeImage(1);
        } catch (const platform::RuntimeError&) {
            // The factor-1 display failed too: keep what it managed to show.
        }
        fallingBack = false;
        platform::MsgBox(QString::fromLatin1(CannotZoom), platform::MsgBoxStyle::Critical, QStringLiteral("Error"));
    }
}

void frmHuetrim::ArrangeScrollBars()
{
    // A display too large for one-twip steps, at any factor, is laid out in a coarser unit rather than refused; a
    // layout that fits steps by one twip, as it always has.
    const auto layOut = [this] {
        picImage->setTop(0);
        picImage->setLeft(0);
        scrollUnit = view::ScrollUnit();
        fineLeft = fineTop = 0;
        VScroll1->setValue(0);
        VScroll1->setEnabled(false);
        VScroll1->setVisible(false);
        HScroll1->setValue(0);
        HScroll1->setEnabled(false);
        HScroll1->setVisible(false);
        Command1->setVisible(false);

        const view::ScrollLayout l = view::PlanScrollLayout(picContain->ScaleWidth(), picContain->ScaleHeight(),
            picImage->Width(), picImage->Height(), VScroll1->Width(), HScroll1->Height());
        const view::ScrollUnit unit = view::ChooseScrollUnit(l);
        const std::int32_t u = unit.twips;
        if (l.vertical) {
            VScroll1->setEnabled(true);
            VScroll1->setVisible(true);
            VScroll1->setLargeChange(view::ChangeInUnits(l.verticalLargeChange, u));
            VScroll1->setSmallChange(view::ChangeInUnits(view::ScrollSmallChange, u));
            VScroll1->setLeft(l.verticalLeft);
            VScroll1->setTop(0);
            VScroll1->setHeight(picContain->ScaleHeight());
            VScroll1->setMax(view::MaxInUnits(l.verticalMaxAlone, u));
        }
        if (l.horizontal) {
            HScroll1->setEnabled(true);
            HScroll1->setVisible(true);
            HScroll1->setLargeChange(view::ChangeInUnits(l.horizontalLargeChange, u));
            HScroll1->setSmallChange(view::ChangeInUnits(view::ScrollSmallChange, u));
            HScroll1->setLeft(0);
            HScroll1->setTop(l.horizontalTop);
            HScroll1->setWidth(picContain->ScaleWidth());
            HScroll1->setMax(view::MaxInUnits(l.horizontalMaxAlone, u));
        }
        if (VScroll1->Enabled() && HScroll1->Enabled()) {
            VScroll1->setHeight(l.verticalHeight);
            VScroll1->setMax(view::MaxInUnits(l.verticalMax, u));
            HScroll1->setWidth(l.horizontalWidth);
            HScroll1->setMax(view::MaxInUnits(l.horizontalMax, u));
            Command1->setVisible(true);
            Command1->setTop(l.cornerTop);
            Command1->setLeft(l.cornerLeft);
            Command1->setHeight(l.cornerHeight);
            Command1->setWidth(l.cornerWidth);
            picImage->setTop(0);
            picImage->setLeft(0);
        }
        scrollUnit = unit;
    };
    try {
        layOut();
        return;
    } catch (const platform::RuntimeError&) {
    }
    // Only a display beyond what even the coarser unit reaches gets here. It is refused: the display is redone at
    // factor 1 and laid out for itself, so that bars, ranges and the zoom factor agree with what is shown and the
    // refused factor is not asked for again. A 1x display that cannot be held is reported the same way.
    if (currentScale != 1) {
        ResizeImage(1);
        currentScale = 1;
        overview.reset();
        try {
            layOut();
        } catch (const platform::RuntimeError&) {
        }
    }
    platform::MsgBox(QString::fromLatin1(CannotZoom), platform::MsgBoxStyle::Critical, QStringLiteral("Error"));
}

void frmHuetrim::Zoom(std::int16_t factor)
{
    overview.reset();
    currentScale = factor;
    ResizeImage(factor);
    ArrangeScrollBars();
}

view::ZoomFactor frmHuetrim::CurrentZoom() const
{
    if (overview)
        return *overview;
    return { std::max<std::int16_t>(1, currentScale), 1 };
}

void frmHuetrim::ZoomTo(view::ZoomFactor zoom)
{
    if (zoom.IsWhole()) {
        Zoom(static_cast<std::int16_t>(zoom.numerator));
        return;
    }
    overview = zoom;
    currentScale = 1;
    ResizeImage(zoom);
    ArrangeScrollBars();
}

void frmHuetrim::Redisplay()
{
    if (overview)
        ResizeImage(*overview);
    else
        ResizeImage(currentScale);
    UpdatePreview();
}

view::ZoomFactor frmHuetrim::WholePictureZoom() const
{
    const float TX = platform::Screen::TwipsPerPixelX();
    const float TY = platform::Screen::TwipsPerPixelY();
    const platform::Picture& p = picImg->GetPicture();
    return view::WholePicture(picContain->ScaleWidth(), picContain->ScaleHeight(),
        view::ZoomedBoxExtent(TX, p.Width(), std::int16_t { 1 }),
        view::ZoomedBoxExtent(TY, p.Height(), std::int16_t { 1 }));
}

void frmHuetrim::ZoomWholePicture()
{
    ZoomTo(WholePictureZoom());
}

void frmHuetrim::StepZoomAt(int steps, QPointF at)
{
    const view::ZoomFactor target = view::StepZoom(CurrentZoom(), WholePictureZoom(), steps);
    if (target == CurrentZoom())
        return;
    const double oldLeft = -picImage->Left(), oldTop = -picImage->Top();
    const double oldWidth = picImage->Width(), oldHeight = picImage->Height();
    ZoomTo(target);
    if (!(CurrentZoom() == target))
        return;
    // How far each bar reaches, in twips.
    const auto reach = [this](platform::ScrollBar* bar, std::int32_t coarseReach) {
        return static_cast<double>(scrollUnit.twips == 1 ? std::int32_t { bar->Max() } : coarseReach);
    };
    ScrollDisplayTo(HScroll1,
        view::OffsetKeepingPoint(
            at.x(), oldLeft, oldWidth, picImage->Width(), reach(HScroll1, scrollUnit.horizontalReach)));
    ScrollDisplayTo(VScroll1,
        view::OffsetKeepingPoint(
            at.y(), oldTop, oldHeight, picImage->Height(), reach(VScroll1, scrollUnit.verticalReach)));
}

void frmHuetrim::ScrollDisplayTo(platform::ScrollBar* bar, double offset)
{
    if (!bar->Visible())
        return;
    const std::int32_t unit = scrollUnit.twips;
    const bool vertical = bar == VScroll1;
    const std::int32_t reach = vertical ? scrollUnit.verticalReach : scrollUnit.horizontalReach;
    if (unit == 1) {
        bar->setValue(std::min<double>(std::nearbyint(offset), bar->Max()));
        return;
    }
    offset = std::clamp<double>(offset, 0, reach);
    bar->setValue(std::min<double>(std::floor(offset / unit), bar->Max()));
    // The bar's Change has put the display at its whole steps; the rest of the way is kept until the bar moves.
    const double stepped = view::ScrollOffset(bar->Value(), unit, reach);
    (vertical ? fineTop : fineLeft) = offset - stepped;
    if (vertical)
        picImage->setTop(-offset);
    else
        picImage->setLeft(-offset);
}

void frmHuetrim::cmd1X_Click()
{
    Zoom(1);
}
void frmHuetrim::cmd2X_Click()
{
    Zoom(2);
}
void frmHuetrim::cmd4X_Click()
{
    Zoom(4);
}
void frmHuetrim::cmd8x_Click()
{
    Zoom(8);
}

void frmHuetrim::VScroll1_Change()
{
    fineTop = 0;
    picImage->setTop(-view::ScrollOffset(VScroll1->Value(), scrollUnit.twips, scrollUnit.verticalReach));
}
void frmHuetrim::VScroll1_Scroll()
{
    VScroll1_Change();
}
void frmHuetrim::HScroll1_Change()
{
    fineLeft = 0;
    picImage->setLeft(-view::ScrollOffset(HScroll1->Value(), scrollUnit.twips, scrollUnit.horizontalReach));
}
void frmHuetrim::HScroll1_Scroll()
{
    HScroll1_Change();
}

} // namespace app
