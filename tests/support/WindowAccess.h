#pragma once

#include "app/History.h"
#include "app/frmHuetrim.h"
#include "platform/Controls.h"
#include "platform/Picture.h"
#include "platform/PictureBox.h"

#include <cstddef>
#include <vector>

namespace app {

// The window's private steps that tests take on their own: the ones a load or an import ends with, and a history
// with a budget small enough for a test to fill.
struct TestAccess {
    static void ArrangeScrollBars(frmHuetrim& window) { window.ArrangeScrollBars(); }
    static void ShowPicture(frmHuetrim& window, const platform::Picture& picture) { window.ShowPicture(picture); }
    static void SetHistoryBudget(frmHuetrim& window, std::size_t bytes) { window.history = History(bytes); }
};

} // namespace app

namespace testsupport {

// Every control of the window that takes a command: its command buttons, its slider and its picture boxes (the
// swatches and the viewport). Found by walking the window rather than from any of its lists, so that a control added
// later is found too.
inline std::vector<QWidget*> CommandControls(app::frmHuetrim& window)
{
    std::vector<QWidget*> found;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (qobject_cast<platform::CommandButton*>(child) || qobject_cast<platform::ScrollBar*>(child)
            || qobject_cast<platform::PictureBox*>(child))
            found.push_back(child);
    return found;
}

} // namespace testsupport
