#pragma once

#include <QString>

namespace platform {

namespace MsgBoxStyle {
constexpr int Critical = 16;
constexpr int Information = 64;
} // namespace MsgBoxStyle

// A modal box with one OK button and the critical-error (16) or information (64) icon. The prompt may break lines
// with CR LF.
void MsgBox(const QString& prompt, int buttons, const QString& title);

// A modal box with the question icon and Yes and No, No the default; true for Yes.
bool AskYesNo(const QString& prompt, const QString& title);

} // namespace platform
