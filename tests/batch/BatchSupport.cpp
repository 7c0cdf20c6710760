/*
 * Runs the batch program as a child process for the tests and compares the pictures it leaves.
 * RunBatch sets up folder, environment and child step before the start, feeds the input, waits for
 * the end and collects exit code and output. The picture helpers read files and name the first
 * pixel that differs.
 */
#include "tests/batch/BatchSupport.h"

#include "io/files/PictureFile.h"
#include "platform/core/Surface.h"

#include <QProcess>

namespace batchtest {

QString BatchPath()
{
    return QStringLiteral(HUETRIM_BATCH);
}

Finished RunBatch(const QStringList& args, const QString& dir, const QByteArray& input, const RunSetup& setup)
{
    QProcess process;
    if (!dir.isEmpty())
        process.setWorkingDirectory(dir);
    if (!setup.environment.isEmpty()) {
        // The set given to the process replaces the inherited one, so it starts as a copy of it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& variable : setup.environment) {
            // Only the first equals sign splits, so A=b=c sets A to b=c.
            const qsizetype eq = variable.indexOf(u'=');
            if (eq < 0)
                environment.remove(variable);
            else
                environment.insert(variable.left(eq), variable.mid(eq + 1));
        }
        process.setProcessEnvironment(environment);
    }
    if (setup.inChild)
        process.setChildProcessModifier(setup.inChild);
    process.start(BatchPath(), args);
    Finished finished;
    if (!process.waitForStarted(-1))
        return finished;
    process.write(input);
    // Without this a program reading to the end of its input would wait for ever, and so would the
    // test.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    // After a crash the code stays -1.
    if (process.exitStatus() == QProcess::NormalExit)
        finished.code = process.exitCode();
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

QImage ReadPicture(const QString& path)
{
    return io::ReadPictureFile(path).value_or(QImage());
}

QString Hex(color::ColorValue c)
{
    const color::Channels ch = color::SplitColor(c);
    // Two digits each, padded with zero: 10 gives 0a.
    return QStringLiteral("#%1%2%3")
        .arg(ch.red, 2, 16, QLatin1Char('0'))
        .arg(ch.green, 2, 16, QLatin1Char('0'))
        .arg(ch.blue, 2, 16, QLatin1Char('0'));
}

color::ColorValue ColourAt(const QImage& picture, int x, int y)
{
    // The row is read as 32-bit pixels in the working format.
    return platform::PixelToColor(reinterpret_cast<const std::uint32_t*>(picture.constScanLine(y))[x]);
}

std::optional<QString> FirstDifference(const QImage& a, const QImage& b)
{
    // Equal sizes keep the reads of b within its rows.
    if (a.size() != b.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (ColourAt(a, x, y) != ColourAt(b, x, y))
                return QStringLiteral("(%1, %2): %3 and %4")
                    .arg(x)
                    .arg(y)
                    .arg(Hex(ColourAt(a, x, y)), Hex(ColourAt(b, x, y)));
    return std::nullopt;
}

} // namespace batchtest
