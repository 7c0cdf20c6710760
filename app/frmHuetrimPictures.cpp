#include "app/frmHuetrim.h"
#include "io/clipboard/Clipboard.h"
#include "io/files/FileNames.h"
#include "io/files/PictureFile.h"
#include "platform/MsgBox.h"
#include "platform/QuietStandardError.h"
#include "platform/core/RuntimeError.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopeGuard>
#include <new>
#include <system_error>
#include <thread>

namespace app {

namespace {
// The first entry lists every kind the loader reads; after the first four, the kinds added since.
const char* const LoadFilter = "All Supported Image Types|*.bmp; *.gif; *.jp*g; *.png; *.webp; *.tif; *.tiff|"
                               "Bitmap Images (*.bmp)|*.bmp|"
                               "Graphics Interchange Format (*.gif)|*.gif|"
                               "JPEG File Interchange Format (*.jpg)|*.jp*g|"
                               "Portable Network Graphics (*.png)|*.png|"
                               "WebP Images (*.webp)|*.webp|"
                               "TIFF Images (*.tif)|*.tif; *.tiff";
// BMP first, as the type chosen when the dialog opens; the name typed decides the type written, whichever is chosen.
const char* const SaveFilter = "Bitmap Image|*.bmp|PNG Image|*.png|JPEG Image (lossy)|*.jpg; *.jpeg|"
                               "WebP Image (lossless)|*.webp|TIFF Image|*.tif; *.tiff|"
                               "GIF Image (256 colours at most)|*.gif";
constexpr std::int32_t FileDialogFlags = platform::CommonDialog::OverwritePrompt | platform::CommonDialog::HideReadOnly;

// Reads the file on a thread of its own while the window goes on painting, running its timers and answering the
// system, so that a picture that takes seconds to decode does not freeze it. Input waits for the end, as it would
// behind a handler that ran to its end: nothing the user does can act on the window half way through a load.
io::Result<QImage> ReadWithoutFreezing(const QString& path, QString& incomplete)
{
    // Decoders print warnings about damaged data, some on their own; the window reports a failed read by its message
    // alone. The hold is taken here, on the window's thread, for as long as the reader runs.
    const platform::QuietStandardError quiet;
    std::optional<io::Result<QImage>> picture;
    QEventLoop loop;
    std::thread reader;
    try {
        reader = std::thread([&picture, &loop, &incomplete, path] {
            try {
                picture.emplace(io::ReadPictureFile(path, &incomplete));
            } catch (const std::bad_alloc&) {
                picture.emplace(io::Failure { io::Reason::OutOfMemory, {} });
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread could be started: the file is read here, as it always could be.
        return io::ReadPictureFile(path, &incomplete);
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the program is quitting; the picture is then awaited all the same.
    reader.join();
    return std::move(*picture);
}

// While one lives, the user's input is dropped, not handled later, except Escape, which cancels the import.
class InputHeldDuringImport final : public QObject {
public:
    explicit InputHeldDuringImport(io::ClipboardImport& import)
        : import_(import)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputHeldDuringImport() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::ShortcutOverride:
            // Taken as the widget's own, so that no shortcut acts on it.
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                import_.Cancel();
            e->accept();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                import_.Cancel();
            return true;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
        }
    }

private:
    io::ClipboardImport& import_;
};

// The message's own text, then on lines of their own the file and why it failed, the reason's first letter capital.
QString WithFileAndReason(const char* message, const QString& path, const io::Failure& failure)
{
    QString reason = failure.Text();
    if (!reason.isEmpty())
        reason[0] = reason[0].toUpper();
    // A name that is not UTF-8 is shown with replacement characters.
    return QString::fromLatin1(message) + QStringLiteral("\r\n") + io::DisplayFileName(path) + QStringLiteral("\r\n")
        + reason;
}

void CannotRead(const QString& path, const io::Failure& failure)
{
    platform::MsgBox(WithFileAndReason("Could not read the specified file!", path, failure),
        platform::MsgBoxStyle::Critical, QStringLiteral("Error"));
}
} // namespace

void frmHuetrim::ShowPicture(const platform::Picture& picture)
{
    history.Clear();
    picImg->setPicture(picture);
    picImage->setPicture(picImg->GetPicture());
    // The picture is shown at 1x, which its layout relies on.
    currentScale = 1;
    overview.reset();
    ArrangeScrollBars();
    for (QWidget* c : PictureControls())
        c->setEnabled(true);
    UpdatePreview();
}

void frmHuetrim::cmdLoad_Click()
{
    try {
        ComDlg.CancelError = true;
        ComDlg.FileName = QString();
        ComDlg.DialogTitle = QStringLiteral("Load Picture");
        ComDlg.Filter = QString::fromLatin1(LoadFilter);
        ComDlg.Flags = FileDialogFlags;
        ComDlg.ShowOpen();
    } catch (const platform::RuntimeError&) {
        return;
    }
    LoadPictureFile(io::ExistingFileName(ComDlg.FileName));
}

void frmHuetrim::LoadPictureFile(const QString& path)
{
    // While a file is read the window is handled: a file dropped meanwhile must not be loaded into the middle.
    if (path.isEmpty() || loading)
        return;
    loading = true;
    const auto loaded = qScopeGuard([this] { loading = false; });
    // As if the file had been chosen in the open dialog, which returns full paths and offers the name again later,
    // showing the bytes of a name that are not UTF-8 as replacement characters. The file itself is read by the
    // name's own bytes.
    const QFileInfo chosen(path);
    ComDlg.FileName = io::DisplayFileName(QDir::toNativeSeparators(chosen.absoluteFilePath()));
    ComDlg.FileTitle = io::DisplayFileName(chosen.fileName());
    try {
        currentImage = QDir::toNativeSeparators(chosen.absoluteFilePath());
        QString incomplete;
        io::Result<QImage> image = ReadWithoutFreezing(currentImage, incomplete);
        if (!image) {
            CannotRead(currentImage, image.failure());
            return;
        }
        // The caption names the file only once it is the picture shown.
        setCaption(QStringLiteral("Huetrim (") + ComDlg.FileTitle + QLatin1Char(')'));
        ShowPicture(platform::Picture(*image));
        partlyRead = incomplete.isEmpty() ? QString() : currentImage;
        // Said once, now that the picture is shown, so that nothing the file holds goes missing without a word.
        if (!incomplete.isEmpty())
            platform::MsgBox(ComDlg.FileTitle + QStringLiteral(" could be read only in part.\r\n\r\n") + incomplete,
                platform::MsgBoxStyle::Information, QStringLiteral("Load Picture"));
    } catch (const platform::RuntimeError&) {
        CannotRead(currentImage, io::Failure { io::Reason::Damaged, {} });
    } catch (const std::bad_alloc&) {
        // A picture that does not fit in the memory left cannot be shown.
        CannotRead(currentImage, io::Failure { io::Reason::OutOfMemory, {} });
    }
}

void frmHuetrim::cmdImport_Click()
{
    // An import runs while the window is handled, as a load does: a second one, or a load, must wait for its end.
    if (loading)
        return;
    loading = true;
    const auto loaded = qScopeGuard([this] { loading = false; });
    try {
        // As for a load, for as long as the import's thread decodes.
        const platform::QuietStandardError quiet;
        QEventLoop loop;
        io::ClipboardImport import(
            [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
        if (!import.Done()) {
            // The window paints and answers the system meanwhile; of the user's input only Escape acts, and cancels
            // the import, as closing the window does.
            InputHeldDuringImport held(import);
            importing = &import;
            const auto over = qScopeGuard([this] { importing = nullptr; });
            loop.exec();
        }
        // The loop also ends when the program is quitting; the import is then awaited all the same.
        import.Wait();
        if (!import.Offered() || import.Cancelled())
            return;
        const std::optional<QImage> image = import.TakePicture();
        if (!image)
            throw platform::RuntimeError("No picture on the clipboard");
        setCaption(QStringLiteral("Huetrim (<Clipboard>)"));
        ShowPicture(platform::Picture(*image));
        partlyRead.clear();
    } catch (const platform::RuntimeError&) {
        // Whatever went wrong, the import ends silently.
    } catch (const std::bad_alloc&) {
    }
}

void frmHuetrim::cmdSave_Click()
{
    try {
        ComDlg.CancelError = true;
        ComDlg.Flags = FileDialogFlags;
        ComDlg.DialogTitle = QStringLiteral("Save Image");
        ComDlg.Filter = QString::fromLatin1(SaveFilter);
        ComDlg.ShowSave();
        if (ComDlg.FileName.isEmpty())
            return;
    } catch (const platform::RuntimeError&) {
        return;
    }
    // Writing over a file that was read only in part would lose for good what the picture lacks.
    if (!partlyRead.isEmpty() && QFileInfo(ComDlg.FileName) == QFileInfo(partlyRead)
        && !platform::AskYesNo(QFileInfo(partlyRead).fileName()
                + QStringLiteral(" holds more than the picture shows, which saving over it loses.\r\n\r\n"
                                 "Replace it with the picture as shown?"),
            QStringLiteral("Save Image")))
        return;
    std::optional<io::Failure> failed;
    try {
        const io::Result<void> written = io::SavePictureFile(picImage->GetPicture().Image(), ComDlg.FileName);
        if (!written)
            failed = written.failure();
    } catch (const std::bad_alloc&) {
        failed = io::Failure { io::Reason::OutOfMemory, {} };
    }
    // The reason says why, a type that cannot hold the picture included, so that the user can choose another.
    if (failed)
        platform::MsgBox(
            WithFileAndReason("Could not create or write to the specified file!", ComDlg.FileName, *failed),
            platform::MsgBoxStyle::Critical, QStringLiteral("Error"));
}

void frmHuetrim::cmdCopy_Click()
{
    // A clipboard that cannot be taken, or no memory to offer the picture with, leaves everything as it was, without a
    // message.
    try {
        io::PutPictureOnClipboard(picImg->GetPicture().Image());
    } catch (const std::bad_alloc&) {
    }
}

} // namespace app
