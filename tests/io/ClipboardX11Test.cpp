/*
 * Exchanges pictures with another program over a real X11 clipboard, using xclip as the other
 * side. In one direction xclip runs as a child process that owns the selection, and the test waits
 * until its offer can be seen before importing. In the other direction this program owns the
 * selection and must keep its event loop turning while xclip asks for the data. The program's own
 * main picks the display before Qt starts, and leaves early when none is named.
 */
#include "PictureFixtures.h"
#include "io/Clipboard.h"
#include "io/PictureDecoding.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

using io::ClipboardHasPicture;
using io::ClipboardPicture;
using io::PutPictureOnClipboard;
using namespace io::fixtures;

namespace {

// Qt's wait for one answer from a clipboard owner.
constexpr double QtClipboardWaitMs = 5000.0;

void SpinEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Runs at least once, so even a wait of 0 ms handles pending events.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    } while (timer.elapsed() < ms);
}

// Runs xclip to its end while this program keeps answering clipboard requests, and gives what it printed.
QByteArray RunXclip(const QStringList& arguments)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable("xclip"), arguments);
    QElapsedTimer timer;
    timer.start();
    // Waits in slices of 10 ms, because a plain wait would block the event loop: xclip would be
    // waiting for an answer from this very process until the 20 seconds ran out.
    while (!process.waitForFinished(10) && timer.elapsed() < 20000)
        QCoreApplication::processEvents();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

bool WaitForOffer(const QString& type)
{
    // The pauses alone add up to at least 5 seconds before the wait is given up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Whole lines are compared, so a longer type name that merely contains the wanted one does
        // not count.
        if (RunXclip({ "-selection", "clipboard", "-o", "-t", "TARGETS" }).split('\n').contains(type.toUtf8())) {
            SpinEvents(100); // lets Qt see the new owner
            return true;
        }
        SpinEvents(50);
    }
    return false;
}

// Another program owning the clipboard with one file's content in one type.
class XclipOwner {
public:
    XclipOwner(const QString& type, const QString& file)
    {
        // With -quiet xclip stays in the foreground; otherwise it would go on in a background
        // process, and process_ would no longer be the owner to stop or kill.
        process_.start(
            QStandardPaths::findExecutable("xclip"), { "-selection", "clipboard", "-quiet", "-t", type, "-i", file });
        process_.waitForStarted();
    }
    ~XclipOwner()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
        process_.kill();
        process_.waitForFinished();
    }
    XclipOwner(const XclipOwner&) = delete;
    XclipOwner& operator=(const XclipOwner&) = delete;

    // A stopped process keeps its X connection and so remains the owner, but answers no request.
    void Stop() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }

private:
    QProcess process_;
};

class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("xclip").isEmpty())
            GTEST_SKIP() << "xclip is not installed";
        ASSERT_TRUE(dir_.isValid());
    }

    // Gives an empty path if writing fails. The folder lasts until the test object goes, after an
    // owner declared in the test body has ended.
    QString Fixture(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir_.filePath(name);
        return WriteFile(path, bytes) ? path : QString();
    }

private:
    QTemporaryDir dir_;
};

} // namespace

TEST_F(X11Clipboard, TakesAPicturePutByAnotherProgram)
{
    // PNG loses nothing, so the largest difference allowed is 0.
    const QImage picture = MakePattern(17, 9);
    XclipOwner owner("image/png", Fixture("put.png", Encode(picture, "png")));
    ASSERT_TRUE(WaitForOffer("image/png"));
    EXPECT_TRUE(ClipboardHasPicture());
    const std::optional<QImage> taken = ClipboardPicture();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(LargestChannelDifference(*taken, picture), 0);
}

TEST_F(X11Clipboard, TextPutByAnotherProgramIsNoPicture)
{
    XclipOwner owner("UTF8_STRING", Fixture("words.txt", "some words"));
    ASSERT_TRUE(WaitForOffer("UTF8_STRING"));
    EXPECT_FALSE(ClipboardHasPicture());
    EXPECT_FALSE(ClipboardPicture().has_value());
}

TEST_F(X11Clipboard, OtherProgramsPasteWhatIsCopied)
{
    const QImage picture = MakePattern(12, 10);
    ASSERT_TRUE(PutPictureOnClipboard(picture));
    const QList<QByteArray> targets = RunXclip({ "-selection", "clipboard", "-o", "-t", "TARGETS" }).split('\n');
    // Both offered types are lossless, so the pasted pixels must match exactly.
    for (const char* type : { "image/png", "image/bmp" }) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(targets.contains(type));
        const std::optional<QImage> pasted
            = io::DecodePicture(RunXclip({ "-selection", "clipboard", "-o", "-t", type }));
        ASSERT_TRUE(pasted.has_value());
        EXPECT_EQ(LargestChannelDifference(*pasted, picture), 0);
    }
}

TEST_F(X11Clipboard, AnOwnerThatDoesNotAnswerHoldsAnImportUpForOneWaitAtMost)
{
    XclipOwner owner("image/png", Fixture("stalled.png", Encode(MakePattern(5, 5), "png")));
    ASSERT_TRUE(WaitForOffer("image/png"));
    // The offer has to be seen first: a stopped xclip could not announce its types.
    owner.Stop();
    SpinEvents(100);

    QElapsedTimer timer;
    timer.start();
    // Asked first and timed together with the import, so that a wait in each of the two calls
    // would show.
    ClipboardHasPicture();
    const std::optional<QImage> taken = ClipboardPicture();
    const double waits = static_cast<double>(timer.elapsed()) / QtClipboardWaitMs;
    std::cout << "One import from an owner that does not answer took " << timer.elapsed() << " ms" << std::endl;
    EXPECT_FALSE(taken.has_value());
    // 1.5 waits are 7500 ms: one full wait of 5000 ms passes with room to spare, two do not.
    EXPECT_LT(waits, 1.5) << "more than one of Qt's clipboard waits";
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const QByteArray display = qgetenv("HUETRIM_E2E_DISPLAY");
    if (display.isEmpty()) {
        std::cout << "HUETRIM_E2E_DISPLAY names no X display: the X11 clipboard tests are skipped." << std::endl;
        return 77;
    }
    // Qt reads both variables while the application object is built, so they must be set before
    // it.
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    io::ConfigureImageReading();
    return RUN_ALL_TESTS();
}
