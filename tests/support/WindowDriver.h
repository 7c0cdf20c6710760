#pragma once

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

// Runs answer on the next modal dialog as soon as it is shown; answer must close it. Set the returned flag to false
// to stop waiting; waiting also stops after the timeout.
using ModalAnswer = std::shared_ptr<bool>;
ModalAnswer AnswerNextModal(std::function<void(QWidget*)> answer, int timeoutMs = 5000);

// Shows the window and waits until it is exposed.
void ShowAndWait(QWidget* window);

// The message box that run shows, closed with OK; shown is false when run shows none.
struct ShownMessage {
    bool shown = false;
    QString text;
    QString title;
    int icon = 0;
};
ShownMessage CaptureMessage(const std::function<void()>& run);
// Every modal dialog that run shows, in order, each answered as it appears: a message box with OK, any other dialog
// by answerOther (by default closed, which cancels it).
std::vector<ShownMessage> CaptureMessages(
    const std::function<void()>& run, const std::function<void(QWidget*)>& answerOther = {});

} // namespace testsupport
