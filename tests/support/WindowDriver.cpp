#include "tests/support/WindowDriver.h"

#include "platform/Controls.h"
#include "platform/Screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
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
    QWidget* target = InnerArea(box);
    const QPoint at = Pixels(X, Y);
    QTest::mousePress(target, button, Qt::NoModifier, at);
    QTest::mouseRelease(target, button, Qt::NoModifier, at);
}

void MoveToTwips(QWidget* box, double X, double Y)
{
    QWidget* target = InnerArea(box);
    QTest::mouseMove(target, Pixels(X, Y));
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

} // namespace testsupport
