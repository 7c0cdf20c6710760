#include "platform/ComDlg.h"

#include "platform/SystemColors.h"
#include "platform/core/RuntimeError.h"

#include <QColorDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform {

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
    QFileDialog dialog(owner_, DialogTitle);
    dialog.setObjectName(QStringLiteral("ComDlg"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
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
