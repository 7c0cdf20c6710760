#include "app/frmHuetrim.h"
#include "io/Clipboard.h"
#include "io/PictureFile.h"
#include "platform/MsgBox.h"
#include "platform/core/RuntimeError.h"

#include <QDir>
#include <QFileInfo>

namespace app {

namespace {
const char* const LoadFilter = "All Supported Image Types|*.bmp; *.gif; *.jp*g|Bitmap Images (*.bmp)|*.bmp|"
                               "Graphics Interchange Format (*.gif)|*.gif|"
                               "JPEG File Interchange Format (*.jpg)|*.jp*g";
constexpr std::int32_t FileDialogFlags = platform::CommonDialog::OverwritePrompt | platform::CommonDialog::HideReadOnly;
} // namespace

void frmHuetrim::ShowPicture(const platform::Picture& picture)
{
    picImg->setPicture(picture);
    picImage->setPicture(picImg->GetPicture());
    ArrangeScrollBars();
    currentScale = 1;
    EnablePictureControls();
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
    LoadPictureFile(ComDlg.FileName);
}

void frmHuetrim::LoadPictureFile(const QString& path)
{
    if (path.isEmpty())
        return;
    // As if the file had been chosen in the open dialog, which returns full paths and offers the name again later.
    const QFileInfo chosen(path);
    ComDlg.FileName = QDir::toNativeSeparators(chosen.absoluteFilePath());
    ComDlg.FileTitle = chosen.fileName();
    try {
        currentImage = ComDlg.FileName;
        const std::optional<QImage> image = io::ReadPictureFile(currentImage);
        if (!image)
            throw platform::RuntimeError("Invalid picture");
        // The caption names the file only once it is the picture shown.
        setCaption(QStringLiteral("Huetrim (") + ComDlg.FileTitle + QLatin1Char(')'));
        ShowPicture(platform::Picture(*image));
    } catch (const platform::RuntimeError&) {
        platform::MsgBox(QStringLiteral("Could not read the specified file!"), platform::MsgBoxStyle::Critical,
            QStringLiteral("Error"));
    }
}

void frmHuetrim::cmdImport_Click()
{
    try {
        if (!io::ClipboardHasPicture())
            return;
        const std::optional<QImage> image = io::ClipboardPicture();
        if (!image)
            throw platform::RuntimeError("No picture on the clipboard");
        setCaption(QStringLiteral("Huetrim (<Clipboard>)"));
        ShowPicture(platform::Picture(*image));
    } catch (const platform::RuntimeError&) {
        // Whatever went wrong, the import ends silently.
    }
}

void frmHuetrim::cmdSave_Click()
{
    try {
        ComDlg.CancelError = true;
        ComDlg.Flags = FileDialogFlags;
        ComDlg.DialogTitle = QStringLiteral("Save Image");
        ComDlg.Filter = QStringLiteral("Bitmap Image|*.bmp");
        ComDlg.ShowSave();
        if (ComDlg.FileName.isEmpty())
            return;
    } catch (const platform::RuntimeError&) {
        return;
    }
    if (!io::WritePictureFile(picImage->GetPicture().Image(), ComDlg.FileName))
        platform::MsgBox(QStringLiteral("Could not create or write to the specified file!"),
            platform::MsgBoxStyle::Critical, QStringLiteral("Error"));
}

void frmHuetrim::cmdCopy_Click()
{
    // A clipboard that cannot be taken leaves everything as it was, without a message.
    io::PutPictureOnClipboard(picImg->GetPicture().Image());
}

} // namespace app
