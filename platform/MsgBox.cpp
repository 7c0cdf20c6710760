/*
 * Shows modal message boxes over the active window and blocks the caller until the user answers.
 */
#include "platform/MsgBox.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

void MsgBox(const QString& prompt, int buttons, const QString& title)
{
    // Only bits 4 to 6 pick the icon, so other flags don't disturb it: 17 masks to 16, critical,
    // while 48 shows none.
    const QMessageBox::Icon icon = (buttons & 0x70) == MsgBoxStyle::Critical ? QMessageBox::Critical
        : (buttons & 0x70) == MsgBoxStyle::Information                       ? QMessageBox::Information
                                                                             : QMessageBox::NoIcon;
    QString text = prompt;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(icon, title, text, QMessageBox::Ok, QApplication::activeWindow());
    // Left to detect the format, Qt could render a prompt containing tags as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("MsgBox"));
    box.exec();
}

bool AskYesNo(const QString& prompt, const QString& title)
{
    QString text = prompt;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(
        QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("MsgBox"));
    // Escape or closing the box counts as No and yields false.
    return box.exec() == QMessageBox::Yes;
}

} // namespace platform
