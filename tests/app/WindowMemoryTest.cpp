#include "app/frmHuetrim.h"
#include "io/files/PictureFile.h"
#include "platform/memory/PictureMemory.h"
#include "tests/support/Sanitizer.h"
#include "tests/support/WindowDriver.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {
constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr double PictureKb = Width * Height * 4 / 1024.0;

// A field of the process's status in kilobytes, or -1.
long StatusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    const QByteArray all = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
    const qsizetype at = all.indexOf(field);
    return at < 0 ? -1
                  : all.mid(at + static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').value(0).toLong();
}

// Events handled, and what the thread that prepares and frees pictures was given done: it works in turn.
void Settle()
{
    QApplication::processEvents();
    platform::PreparedPicture(QSize(1, 1)).Take();
    QApplication::processEvents();
}
} // namespace

// This executable holds this test alone, so the process's memory is the window's. With a large picture loaded the
// window holds it and, made ready for the first click's result, half of a buffer of its size (the rest is made ready
// as the click writes it); after that click, the picture before it (kept for undo), the result and half of a buffer
// for the next click. Nothing else as large: no copy of the file, of the decoded picture or of the display.
TEST(WindowMemory, ALoadHoldsAtMostTwoPicturesAndItsFirstClickThree)
{
    if (testsupport::UnderAddressSanitizer())
        GTEST_SKIP() << "AddressSanitizer holds freed memory back for a while";
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.bmp"));
    const QString large = dir.filePath(QStringLiteral("large.bmp"));
    {
        QImage picture(Width, Height, QImage::Format_RGB32);
        picture.fill(qRgb(10, 200, 30));
        ASSERT_TRUE(io::WritePictureFile(picture, large));
        ASSERT_TRUE(io::WritePictureFile(picture.copy(0, 0, 64, 64), small));
    }
    app::frmHuetrim window;
    testsupport::ShowAndWait(&window);
    // A small picture first, so that everything a load runs has run once.
    window.LoadPictureFile(small);
    Settle();
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        GTEST_SKIP() << "the peak of resident memory cannot be started over here";
    clear.close();
    const long empty = StatusKb("VmRSS:");

    window.LoadPictureFile(large);
    Settle();
    ASSERT_EQ(window.picImg->GetPicture().PixelWidth(), Width);
    const double loaded = (StatusKb("VmHWM:") - empty) / PictureKb;
    window.clrToReplace->setBackColor(color::RGB(10, 200, 30));
    window.clrReplacing->setBackColor(color::RGB(1, 2, 3));
    window.cmdReplace->click();
    Settle();
    ASSERT_EQ(window.picImg->GetPicture().Image().pixelColor(5, 5), QColor(1, 2, 3));
    const double clicked = (StatusKb("VmHWM:") - empty) / PictureKb;

    RecordProperty("picturesAfterLoad", QString::number(loaded, 'f', 2).toStdString());
    RecordProperty("picturesAfterFirstClick", QString::number(clicked, 'f', 2).toStdString());
    EXPECT_LE(loaded, 2.0) << "pictures above the window with a small one";
    EXPECT_LE(clicked, 3.0) << "pictures above the window with a small one";
}
