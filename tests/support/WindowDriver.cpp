/*
 * Drives real widgets from a test: turns twips into clicks and cursor moves, shows windows, and
 * answers modal dialogs that would otherwise block the code being run. In AnswerDialogs a timer
 * keeps firing inside the dialog's own event loop, finds the active modal widget and posts the
 * answer to it. CaptureMessages builds on that to record each dialog, and CaptureMessage picks the
 * first message box from the record.
 */
#include "tests/support/WindowDriver.h"

#include "platform/PictureBox.h"
#include "platform/Screen.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <memory>

namespace testsupport {

QWidget* InnerArea(QWidget* box)
{
    if (auto* picture = qobject_cast<platform::PictureBox*>(box))
        return picture->Client();
    return box;
}

namespace {
QPoint Pixels(double X, double Y)
{
    // The cast drops the fraction: at 15 twips a pixel, 44 twips is pixel 2.
    return { static_cast<int>(X / platform::Screen::TwipsPerPixelX()),
        static_cast<int>(Y / platform::Screen::TwipsPerPixelY()) };
}
} // namespace

void ClickAtTwips(QWidget* box, double X, double Y, Qt::MouseButton button)
{
    // Sent as they are: QTest would read the point 0,0 as the centre of the widget.
    QWidget* target = InnerArea(box);
    const QPointF at = Pixels(X, Y);
    const QPointF global = target->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void ClickAsUser(QWidget* widget, QPoint at, Qt::MouseButton button)
{
    QWidget* top = widget->window();
    // windowHandle is null until the native window exists, so the window must have been shown
    // first.
    QWindow* handle = top->windowHandle();
    const QPoint inWindow = widget->mapTo(top, at);
    QTest::mousePress(handle, button, Qt::NoModifier, inWindow);
    QTest::mouseRelease(handle, button, Qt::NoModifier, inWindow);
    QApplication::processEvents();
}

void MoveToTwips(QWidget* box, double X, double Y)
{
    // The cursor itself moves, so the move arrives at whatever lies under it, as the user's would.
    QCursor::setPos(InnerArea(box)->mapToGlobal(Pixels(X, Y)));
    QApplication::processEvents();
}

namespace {
// The calls of AnswerDialogs under way, innermost last: only the innermost answers.
std::vector<const void*> answering;
} // namespace

void AnswerDialogs(const std::function<void()>& run, const std::function<void(QWidget*)>& answer)
{
    // Shared with the calls posted below, which may still be queued when this returns and then do nothing.
    struct State {
        // Points at the caller's function, which may be gone once AnswerDialogs returns, so done
        // is checked before it is used.
        const std::function<void(QWidget*)>* answer;
        QPointer<QWidget> waiting; // its answer, or what the answer posted, is still to be handled
        bool done = false;
    };
    const auto state = std::make_shared<State>();
    state->answer = &answer;
    answering.push_back(state.get());
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [state] {
        QWidget* modal = QApplication::activeModalWidget();
        if (answering.back() != state.get() || !modal || !modal->isVisible() || state->waiting == modal)
            return;
        // Set before posting, so that the next tick, 10 ms on, does not post a second answer for
        // the same dialog.
        state->waiting = modal;
        // Qt does not fire a timer again while its handler runs, so an answer given right here
        // could not have its own dialogs answered. With modal as receiver, the call is dropped if
        // the dialog is destroyed first.
        QMetaObject::invokeMethod(
            modal,
            [state, dialog = QPointer<QWidget>(modal)] {
                if (state->done)
                    return;
                if (dialog && dialog->isVisible())
                    (*state->answer)(dialog);
                // Posted after whatever the answer posted, so that that is handled first.
                QMetaObject::invokeMethod(
                    qApp,
                    [state, dialog] {
                        // An answer that opened another dialog may have moved waiting on to that
                        // one, which must not be cleared here.
                        if (state->waiting == dialog)
                            state->waiting = nullptr;
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    });
    poll.start();
    run();
    // Gives answers still queued their turn before done turns them off.
    QApplication::processEvents();
    poll.stop();
    state->done = true;
    answering.pop_back();
}

void ShowAndWait(QWidget* window)
{
    window->show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window);
}

void SelectFile(QFileDialog* dialog, const QString& path)
{
    // This comes first because it switches the folder; the name box then needs only the bare file
    // name. A dialog without that child, such as a native one, gets selectFile alone.
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
}

ShownMessage DescribeMessage(QWidget* modal)
{
    ShownMessage m;
    m.shown = true;
    m.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        m.messageBox = true;
        m.text = box->text();
        // Other icons, such as a warning, come out as 0.
        m.icon = box->icon() == QMessageBox::Critical ? 16 : box->icon() == QMessageBox::Information ? 64 : 0;
    }
    return m;
}

std::vector<ShownMessage> CaptureMessages(
    const std::function<void()>& run, const std::function<void(QWidget*)>& answerOther)
{
    std::vector<ShownMessage> messages;
    AnswerDialogs(run, [&](QWidget* modal) {
        // Recorded before the answer, which may destroy the dialog. One that answerOther leaves
        // open is handed over again and so recorded again.
        messages.push_back(DescribeMessage(modal));
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
        } else if (answerOther) {
            answerOther(modal);
        } else {
            modal->close();
        }
    });
    return messages;
}

ShownMessage CaptureMessage(const std::function<void()>& run, const std::function<void(QWidget*)>& answerOther)
{
    // run has finished, with its dialogs answered, before this search starts; entries for other
    // kinds of dialog are passed over.
    for (const ShownMessage& m : CaptureMessages(run, answerOther))
        if (m.messageBox)
            return m;
    return {};
}

} // namespace testsupport
