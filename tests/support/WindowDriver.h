#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace testsupport {

// Presses (and releases) a mouse button at a point given in twips from the top left of a picture box's inner area,
// as the user's click would arrive there.
void ClickAtTwips(QWidget* box, double X, double Y, Qt::MouseButton button = Qt::LeftButton);
void MoveToTwips(QWidget* box, double X, double Y);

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

} // namespace testsupport
