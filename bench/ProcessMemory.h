#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>

// The benchmark's own memory, as the system reports it.
namespace bench {

// A field of /proc/self/status in kilobytes ("VmRSS:" resident now, "VmHWM:" the highest since the last reset), or -1.
inline long StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Starts the highest resident memory over from what is resident now.
inline bool ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace bench
