#include "platform/ComDlg.h"

#include "platform/SystemColors.h"
#include "platform/core/RuntimeError.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

namespace platform {

namespace {

// Icons and types told from what an entry is and from its name alone. Qt's own providers ask the MIME database, which
// opens a file whose name does not tell its type to look at its first bytes: in /proc or on a named pipe such a read
// never ends, and a device may act on being opened. A file dialog never opens what it lists.
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    using QFileIconProvider::icon;

    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }

    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return QFileDialog::tr("Folder");
        return QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension).comment();
    }
};

} // namespace

CommonDialog::CommonDialog(QWidget* owner)
    : owner_(owner)
{
}

QStringList CommonDialog::NameFilters(const QString& filter)
{
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << p.trimmed();
        result << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return result;
}

void CommonDialog::Cancelled()
{
    if (CancelError)
        throw RuntimeError("Cancel was selected.");
}

void CommonDialog::ShowOpen()
{
    ShowFile(false);
}
void CommonDialog::ShowSave()
{
    ShowFile(true);
}

void CommonDialog::ShowFile(bool save)
{
    // Outlives the dialog, whose model asks it until the end.
    NameOnlyIconProvider icons;
    icons.setOptions(QFileIconProvider::DontUseCustomDirectoryIcons);
    QFileDialog dialog(owner_, DialogTitle);
    dialog.setObjectName(QStringLiteral("ComDlg"));
    // The dialog starts listing its folder, with Qt's own provider, as soon as its widgets are made: they are made
    // in a folder with nothing to open, and the folder it was to open in is listed once the provider is in place.
    const QString folder = dialog.directory().absolutePath();
    dialog.setDirectory(QDir::rootPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setDirectory(folder);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Like the dialog this stands in for, an open dialog returns whatever name is typed; the loader decides.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && (Flags & OverwritePrompt)));
    // Extensions match whatever their case, so PHOTO.JPG is listed with photo.jpg.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    // The type box shows each type by its description alone, which for most types already names the pattern:
    // "Bitmap Images (*.bmp)" rather than "Bitmap Images (*.bmp) (*.bmp)".
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = NameFilters(Filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!FileName.isEmpty()) {
        const QFileInfo offered(FileName);
        dialog.setDirectory(offered.absolutePath());
        dialog.selectFile(offered.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        Cancelled();
        return;
    }
    const QString chosen = dialog.selectedFiles().constFirst();
    FileName = QDir::toNativeSeparators(chosen);
    FileTitle = QFileInfo(chosen).fileName();
}

void CommonDialog::ShowColor()
{
    QColorDialog dialog(owner_);
    dialog.setObjectName(QStringLiteral("ComDlg"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowTitle(DialogTitle);
    if (Flags & RgbInit)
        dialog.setCurrentColor(ToQColor(Color));
    if (dialog.exec() != QDialog::Accepted) {
        Cancelled();
        return;
    }
    Color = FromQColor(dialog.selectedColor());
}

} // namespace platform
