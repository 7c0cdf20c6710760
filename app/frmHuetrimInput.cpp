#include "app/frmHuetrim.h"
#include "io/files/FileNames.h"
#include "platform/Screen.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <initializer_list>
#include <sys/stat.h>

namespace app {

namespace {

// The local file a drag carries first, if what it carries first is one; empty otherwise.
QString DraggedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    // The list is made afresh at each call; the first address is kept as a copy of its own.
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty())
        return {};
    const QUrl first = urls.constFirst();
    if (!first.isLocalFile())
        return {};
    // By the bytes of its name, which the address holds percent-encoded even where they are not UTF-8.
    const QByteArray bytes = QByteArray::fromPercentEncoding(first.path(QUrl::FullyEncoded).toLatin1());
    struct stat info { };
    if (bytes.isEmpty() || ::stat(bytes.constData(), &info) != 0 || S_ISDIR(info.st_mode))
        return {};
    return io::DecodeFileName(bytes);
}

// One notch of a wheel turns it 15 degrees, which Qt counts as 120.
constexpr int NotchDelta = 120;

} // namespace

void frmHuetrim::CreateShortcuts()
{
    const auto add = [this](std::initializer_list<QKeySequence> keys, auto handler) {
        auto* action = new QAction(this);
        action->setShortcuts(QList<QKeySequence>(keys));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        addAction(action);
        return action;
    };
    // Each does what its button does, and nothing while the button is disabled.
    for (platform::CommandButton* button : { cmdLoad, cmdSave, cmdCopy, cmdImport }) {
        const QKeySequence key = button == cmdLoad ? QKeySequence(Qt::CTRL | Qt::Key_O)
            : button == cmdSave                    ? QKeySequence(Qt::CTRL | Qt::Key_S)
            : button == cmdCopy                    ? QKeySequence(Qt::CTRL | Qt::Key_C)
                                                   : QKeySequence(Qt::CTRL | Qt::Key_V);
        add({ key }, [button] {
            if (button->isEnabled())
                button->click();
        });
    }
    undoAction = add({ QKeySequence(Qt::CTRL | Qt::Key_Z) }, &frmHuetrim::Undo);
    redoAction = add(
        { QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y) }, &frmHuetrim::Redo);
    cancelAction = add({ QKeySequence(Qt::Key_Escape) }, [this] { cancelRequested = true; });
    cancelAction->setEnabled(false);
    // Zooms by key keep the viewport's centre where it is; like the zoom buttons they may run mid-scan.
    const auto centre = [this] { return QPointF(picContain->ScaleWidth() / 2, picContain->ScaleHeight() / 2); };
    add({ QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal) },
        [this, centre] { StepZoomAt(1, centre()); });
    add({ QKeySequence(Qt::CTRL | Qt::Key_Minus) }, [this, centre] { StepZoomAt(-1, centre()); });
    add({ QKeySequence(Qt::CTRL | Qt::Key_0) }, &frmHuetrim::ZoomWholePicture);

    setAcceptDrops(true);
    // The wheel anywhere in the viewport, over the bars too, moves the bars. Its controls keep mouse events to
    // themselves, so the wheel is taken before they see it.
    picContain->installEventFilter(this);
    // F2 held anywhere in the window shows the tolerance preview; its release, wherever the focus went, hides it.
    qApp->installEventFilter(this);
    for (QWidget* inside : picContain->findChildren<QWidget*>())
        inside->installEventFilter(this);
}

// Takes a drag of a file to load, as a copy or a link: a move would have the dragging program delete the file.
bool frmHuetrim::TakeDrag(QDropEvent* e)
{
    if (!cmdLoad->isEnabled() || loading || DraggedFile(e->mimeData()).isEmpty())
        return false;
    const Qt::DropActions possible = e->possibleActions();
    if (!(possible & (Qt::CopyAction | Qt::LinkAction)))
        return false;
    e->setDropAction(possible & Qt::CopyAction ? Qt::CopyAction : Qt::LinkAction);
    e->accept();
    return true;
}

void frmHuetrim::dragEnterEvent(QDragEnterEvent* e)
{
    TakeDrag(e);
}

void frmHuetrim::dragMoveEvent(QDragMoveEvent* e)
{
    if (!TakeDrag(e))
        e->ignore();
}

void frmHuetrim::dropEvent(QDropEvent* e)
{
    if (!TakeDrag(e)) {
        e->ignore();
        return;
    }
    const QString path = DraggedFile(e->mimeData());
    // The load may show a message; the program that dragged the file waits for the drop to end, so it ends first.
    QTimer::singleShot(0, this, [this, path] {
        if (cmdLoad->isEnabled())
            LoadPictureFile(path);
    });
}

bool frmHuetrim::eventFilter(QObject* watched, QEvent* e)
{
    if (TakePreviewKey(watched, e))
        return true;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (e->type() == QEvent::Wheel && widget && (widget == picContain || picContain->isAncestorOf(widget))) {
        ScrollByWheel(widget, static_cast<QWheelEvent*>(e));
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void frmHuetrim::ScrollByWheel(QWidget* over, QWheelEvent* e)
{
    // As everything else in the viewport, the wheel does nothing while a scan holds it.
    if (!picContain->isEnabled())
        return;
    if (e->modifiers() & Qt::ControlModifier) {
        // With Ctrl, each notch away from the user zooms in a step, towards the user out, keeping the point under
        // the cursor where it is.
        zoomWheelRemainder += e->angleDelta().y();
        const int notches = zoomWheelRemainder / NotchDelta;
        zoomWheelRemainder -= notches * NotchDelta;
        if (notches != 0) {
            QWidget* inside = picContain->Client();
            // The viewport's own border lies outside its inner area, so the point goes by the screen. The point kept
            // is the middle of the screen pixel under the cursor.
            const QPointF at = inside->mapFromGlobal(over->mapToGlobal(e->position())) * platform::Screen::PixelRatio()
                + QPointF(0.5, 0.5);
            StepZoomAt(notches,
                QPointF(at.x() * platform::Screen::TwipsPerPixelX(), at.y() * platform::Screen::TwipsPerPixelY()));
        }
        return;
    }
    QPoint delta = e->angleDelta();
    if (e->modifiers() & Qt::ShiftModifier)
        delta = QPoint(delta.x() + delta.y(), 0);
    // Fine-grained wheels send parts of a notch; they add up until a notch is full.
    wheelRemainder += delta;
    const QPoint notches(wheelRemainder.x() / NotchDelta, wheelRemainder.y() / NotchDelta);
    wheelRemainder -= notches * NotchDelta;
    // A notch moves a bar as far as a click beside its thumb, towards the top or the left for a turn away from the
    // user; a bar that is not shown does not move.
    const auto move = [](platform::ScrollBar* bar, int notchCount) {
        if (notchCount == 0 || !bar->Visible() || !bar->Enabled())
            return;
        const int target = std::clamp(bar->Value() - notchCount * bar->LargeChange(), 0, int { bar->Max() });
        if (target != bar->Value())
            bar->setValue(target);
    };
    move(VScroll1, notches.y());
    move(HScroll1, notches.x());
}

} // namespace app
