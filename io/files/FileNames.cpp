#include "io/files/FileNames.h"

#include <QStringView>
#include <cstdint>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace io {

namespace {

constexpr char16_t FirstEscape = 0xDC80;
constexpr char16_t LastEscape = 0xDCFF;

bool IsEscape(char16_t unit)
{
    return unit >= FirstEscape && unit <= LastEscape;
}

bool IsContinuation(std::uint8_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at the start of the bytes, or 0 where none starts there.
qsizetype SequenceLength(QByteArrayView bytes)
{
    const auto at = [bytes](qsizetype i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = at(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Neither overlong forms nor encoded surrogates, which would be taken for escapes.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (!IsContinuation(at(i)))
            return 0;
    return length;
}

} // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    qsizetype valid = 0; // where the run of well-formed text not yet decoded starts
    qsizetype at = 0;
    const auto flush = [&] { name += QString::fromUtf8(bytes.sliced(valid, at - valid)); };
    while (at < bytes.size()) {
        const qsizetype length = SequenceLength(bytes.sliced(at));
        if (length > 0) {
            at += length;
            continue;
        }
        flush();
        name += QChar(static_cast<char16_t>(FirstEscape - 0x80 + static_cast<std::uint8_t>(bytes[at])));
        valid = ++at;
    }
    flush();
    return name;
}

QByteArray EncodeFileName(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype valid = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at].unicode();
        // A lone low surrogate: one that does not follow a high surrogate.
        if (!IsEscape(unit) || (at > 0 && name[at - 1].isHighSurrogate()))
            continue;
        bytes += QStringView(name).sliced(valid, at - valid).toUtf8();
        bytes += static_cast<char>(unit - FirstEscape + 0x80);
        valid = at + 1;
    }
    bytes += QStringView(name).sliced(valid).toUtf8();
    return bytes;
}

QString DisplayFileName(const QString& name)
{
    // Shown as Qt shows such bytes everywhere else, in the file dialogs too.
    return QString::fromUtf8(EncodeFileName(name));
}

QString ExistingFileName(const QString& name)
{
    struct stat info { };
    if (!name.contains(QChar::ReplacementCharacter) || ::lstat(EncodeFileName(name).constData(), &info) == 0)
        return name;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : name.left(slash);
    const QString wanted = name.mid(slash + 1);
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(::opendir(EncodeFileName(folder).constData()), ::closedir);
    if (!entries)
        return name;
    QString found;
    while (const dirent* entry = ::readdir(entries.get())) {
        const QString entryName = DecodeFileName(entry->d_name);
        if (QString::fromUtf8(entry->d_name) != wanted)
            continue;
        // Two names that show alike cannot be told apart; neither is taken.
        if (!found.isNull())
            return name;
        found = entryName;
    }
    if (found.isNull())
        return name;
    return (slash < 0 ? QString() : name.left(slash + 1)) + found;
}

} // namespace io
