#pragma once

#include "color/Color.h"

#include <QString>
#include <cstdint>

class QWidget;

namespace platform {

// The common dialogs for opening, saving and choosing a colour, over Qt's own (not the desktop's) dialogs so that
// they look and behave the same everywhere. Properties keep their values from one dialog to the next.
class CommonDialog {
public:
    explicit CommonDialog(QWidget* owner);

    bool CancelError = false;
    QString FileName;
    QString FileTitle;
    QString DialogTitle;
    QString Filter; // "description|pattern|description|pattern", patterns of one type joined by "; "
    std::int32_t Flags = 0;
    color::ColorValue Color = 0;

    // Modal. A cancel raises a RuntimeError when CancelError is set, and otherwise changes nothing.
    void ShowOpen();
    void ShowSave();
    void ShowColor();

    // Flags of the file dialogs and of the colour dialog.
    static constexpr std::int32_t OverwritePrompt = 2;
    static constexpr std::int32_t HideReadOnly = 4;
    static constexpr std::int32_t RgbInit = 1;
    static constexpr std::int32_t FullOpen = 2;

    // Qt name filters for Filter: "description (patterns)".
    static QStringList NameFilters(const QString& filter);

private:
    void ShowFile(bool save);
    void Cancelled();

    QWidget* owner_;
};

} // namespace platform
