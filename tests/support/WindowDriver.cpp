#include "tests/support/WindowDriver.h"

#include "platform/PictureBox.h"
#include "platform/Screen.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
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

ModalAnswer AnswerNextModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    auto active = std::make_shared<bool>(true);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, timer, timeoutMs, poll, active] {
        if (!*active) {
            *poll = nullptr;
            return;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (modal->isVisible()) {
                *active = false;
                answer(modal);
                *poll = nullptr;
                return;
            }
        }
        if (timer->elapsed() > timeoutMs) {
            *active = false;
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
    return active;
}

void ShowAndWait(QWidget* window)
{
    window->show();
    [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window);
}

ShownMessage CaptureMessage(const std::function<void()>& run)
{
    auto message = std::make_shared<ShownMessage>();
    const ModalAnswer pending = AnswerNextModal(
        [message](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                message->shown = true;
                message->text = box->text();
                message->title = box->windowTitle();
                message->icon = box->icon() == QMessageBox::Critical ? 16
                    : box->icon() == QMessageBox::Information        ? 64
                                                                     : 0;
                box->button(QMessageBox::Ok)->click();
            } else {
                modal->close();
            }
        },
        2000);
    run();
    QApplication::processEvents();
    *pending = false;
    return *message;
}

std::vector<ShownMessage> CaptureMessages(
    const std::function<void()>& run, const std::function<void(QWidget*)>& answerOther)
{
    std::vector<ShownMessage> messages;
    // A timer keeps firing inside the modal loops, so a second box is answered as well as the first.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&messages, &answerOther] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        ShownMessage m;
        m.shown = true;
        m.title = modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            m.text = box->text();
            m.icon = box->icon() == QMessageBox::Critical ? 16 : box->icon() == QMessageBox::Information ? 64 : 0;
            messages.push_back(m);
            box->button(QMessageBox::Ok)->click();
        } else {
            messages.push_back(m);
            if (answerOther)
                answerOther(modal);
            else
                modal->close();
        }
    });
    poll.start();
    run();
    QApplication::processEvents();
    return messages;
}

} // namespace testsupport
