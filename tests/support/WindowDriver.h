#pragma once

#include <QFileDialog>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// Presses (and releases) a mouse button at a point given in twips from the top left of a picture box's inner area,
// delivered to that box even where another control covers the point.
void ClickAtTwips(QWidget* box, double X, double Y, Qt::MouseButton button = Qt::LeftButton);
// Moves the cursor there; the move arrives at whatever control lies under that point.
void MoveToTwips(QWidget* box, double X, double Y);

// Presses (and releases) a mouse button at a pixel of a widget through its window, so that the click arrives at
// whatever control lies at that point on the screen, as the user's would.
void ClickAsUser(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);

// The inner area of a picture box, where its mouse events arrive.
QWidget* InnerArea(QWidget* box);

// Shows the window and waits until it is exposed.
void ShowAndWait(QWidget* window);

// The one way the tests meet modal dialogs. Runs run; every modal dialog that opens meanwhile is handed to answer as
// soon as it shows, which must answer it: close it, or leave it open (a file dialog that only changed folder) to be
// handed over again once what the answer set going has been handled. Each answer runs from the event loop rather than
// from inside a timer, so a dialog it opens in turn is answered too, and a dialog opened by mistake cannot hang a
// test. Within run, a nested call answers the dialogs that open during its own run.
void AnswerDialogs(const std::function<void()>& run, const std::function<void(QWidget*)>& answer);

// Picks a file in a file dialog by its full path, opening its folder, as typing the path would: the dialog's own
// selectFile leaves the name box alone while the box has the focus.
void SelectFile(QFileDialog* dialog, const QString& path);

// A modal dialog as it showed when it opened.
struct ShownMessage {
    bool shown = false;
    bool messageBox = false;
    QString text;
    QString title;
    int icon = 0; // as the message box styles number them: 16 critical, 64 information
};
ShownMessage DescribeMessage(QWidget* modal);

// Every modal dialog that run shows, in order, each answered as it opens: a message box with OK (or closed if it has
// none), any other dialog by answerOther (by default closed, which cancels it).
std::vector<ShownMessage> CaptureMessages(
    const std::function<void()>& run, const std::function<void(QWidget*)>& answerOther = {});
// The first message box that run shows (shown is false when there is none); every dialog is answered as by
// CaptureMessages.
ShownMessage CaptureMessage(const std::function<void()>& run, const std::function<void(QWidget*)>& answerOther = {});

} // namespace testsupport
