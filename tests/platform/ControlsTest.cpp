/*
 * Checks the unit conversions, scroll bar, event pump, message box and common dialogs of the
 * platform layer through what they return, raise or show. The tests share no state: each builds
 * its own widgets and counts signals or keeps what it saw in locals that lambdas capture by
 * reference. A modal dialog blocks its caller, so those tests hand the call to a support helper
 * along with a callback that inspects and answers the open window. Assertions on the recorded
 * values follow once the helper has returned.
 */
#include "platform/Controls.h"

#include "platform/ComDlg.h"
#include "platform/MsgBox.h"
#include "platform/Picture.h"
#include "platform/Screen.h"
#include "platform/SystemColors.h"
#include "platform/core/Events.h"
#include "platform/core/RuntimeError.h"
#include "tests/support/WindowDriver.h"

#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using platform::Picture;
using platform::RuntimeError;
using platform::ScrollBar;

TEST(Units, TwipsAndHimetric)
{
    EXPECT_FLOAT_EQ(platform::Screen::TwipsPerPixelX(), 15.0f);
    EXPECT_FLOAT_EQ(platform::Screen::TwipsPerPixelY(), 15.0f);
    EXPECT_EQ(platform::TwipsToPixelsX(7590), 506);
    EXPECT_EQ(platform::TwipsToPixelsY(6630), 442);
    // Expected values are pixels * 2540 / 96 rounded to nearest, not cut off: 327 gives 8651.875
    // and so 8652, while 326 gives 8625.4 and so 8625.
    const std::pair<int, int> himetric[] = { { 1000, 26458 }, { 640, 16933 }, { 326, 8625 }, { 327, 8652 },
        { 2613, 69136 }, { 96, 2540 }, { 1, 26 }, { 0, 0 } };
    for (auto [pixels, expected] : himetric)
        EXPECT_EQ(platform::PixelsToHimetric(pixels), expected) << pixels;
    const Picture p(QImage(1000, 3, QImage::Format_RGB32));
    EXPECT_EQ(p.Width(), 26458);
    // 3 pixels are 79.375 himetric, which rounds to 79.
    EXPECT_EQ(p.Height(), 79);
}

TEST(Controls, ScrollSettingsAreSixteenBit)
{
    QWidget parent;
    ScrollBar bar(&parent, Qt::Vertical);
    EXPECT_EQ(bar.Max(), 32767);
    bar.setMax(100);
    bar.setValue(40);
    int changes = 0;
    // Connected only after the set-up assignments, so the count starts at zero for the refused
    // ones below.
    QObject::connect(&bar, &ScrollBar::Change, [&] { ++changes; });
    // The range check applies to the rounded number: 32767.5 would become 32768 and is refused,
    // whereas 32767.4 further down becomes 32767 and is accepted.
    EXPECT_THROW(bar.setMax(32767.5), RuntimeError);
    EXPECT_EQ(bar.Max(), 100) << "nothing is assigned on overflow";
    EXPECT_THROW(bar.setValue(-32769), RuntimeError);
    EXPECT_THROW(bar.setLargeChange(40000), RuntimeError);
    EXPECT_THROW(bar.setSmallChange(1e9), RuntimeError);
    EXPECT_EQ(bar.Value(), 40);
    EXPECT_EQ(changes, 0);
    bar.setMax(32767.4);
    EXPECT_EQ(bar.Max(), 32767);
    bar.setValue(0);
    EXPECT_EQ(changes, 1) << "an assignment that changes the value raises Change";
    bar.setValue(0);
    EXPECT_EQ(changes, 1);
}

TEST(Controls, ScrollDuringADragAndChangeAtItsEnd)
{
    QWidget parent;
    ScrollBar bar(&parent, Qt::Horizontal);
    bar.setMin(1);
    bar.setMax(96);
    bar.setValue(1);
    int scrolls = 0, changes = 0;
    QObject::connect(&bar, &ScrollBar::Scroll, [&] { ++scrolls; });
    QObject::connect(&bar, &ScrollBar::Change, [&] { ++changes; });
    bar.setSliderDown(true);
    // The qualified call goes to Qt's own setValue rather than the one ScrollBar declares,
    // standing in for the moves of a drag. With the slider held down, each move raises Scroll and
    // Change waits for the release.
    bar.QScrollBar::setValue(10);
    bar.QScrollBar::setValue(20);
    EXPECT_EQ(scrolls, 2);
    EXPECT_EQ(changes, 0);
    bar.setSliderDown(false);
    EXPECT_EQ(changes, 1);
    // A page step with no slider held is complete in itself, so it raises Change at once and no
    // Scroll.
    bar.triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(scrolls, 2);
}

TEST(DoEvents, RunsQueuedEventsForARareCaller)
{
    bool ran = false;
    // A zero timer fires only when events are processed, so the flag can turn true only inside
    // DoEvents. The 30-second limit on the loop makes a failure end instead of hanging.
    QTimer::singleShot(0, [&] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    // A caller that yields once in a while, like a click handler, still gets its pending events run.
    while (!ran && clock.elapsed() < 30000) {
        platform::DoEvents();
        QTest::qSleep(1);
    }
    EXPECT_TRUE(ran);
}

TEST(MsgBox, ShowsIconTitleAndTextWithOneButton)
{
    const auto shown = testsupport::CaptureMessage(
        [] { platform::MsgBox(QStringLiteral("Cannot zoom.\r\n\r\nImage too large."), 16, QStringLiteral("Error")); });
    ASSERT_TRUE(shown.shown);
    // The line breaks go in as CR LF and are expected back as bare LF.
    EXPECT_EQ(shown.text, QStringLiteral("Cannot zoom.\n\nImage too large."));
    EXPECT_EQ(shown.title, QStringLiteral("Error"));
    EXPECT_EQ(shown.icon, 16);
}

TEST(ComDlg, FiltersKeepTheirPatterns)
{
    // The string alternates descriptions and patterns between bars, so its eight parts make four
    // filters. Patterns parted by "; " come out parted by single spaces inside one pair of
    // parentheses.
    const QStringList filters = platform::CommonDialog::NameFilters(
        QStringLiteral("All Supported Image Types|*.bmp; *.gif; *.jp*g|Bitmap Images (*.bmp)|*.bmp|Graphics "
                       "Interchange Format (*.gif)|*.gif|JPEG File Interchange Format (*.jpg)|*.jp*g"));
    ASSERT_EQ(filters.size(), 4);
    EXPECT_EQ(filters[0], QStringLiteral("All Supported Image Types (*.bmp *.gif *.jp*g)"));
    EXPECT_EQ(filters[1], QStringLiteral("Bitmap Images (*.bmp) (*.bmp)"));
    const auto patterns = [](const QString& filter) {
        // A description may hold parentheses of its own, so the pattern list starts at the last
        // one. In "Bitmap Images (*.bmp) (*.bmp)" that is index 22 of 29 characters, and the 5
        // characters from 23 on are "*.bmp".
        const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
        return filter.mid(open + 1, filter.size() - open - 2).split(QLatin1Char(' '));
    };
    // True when one of the filter's patterns fits the whole name, whatever its case. The converted
    // wildcard is anchored at both ends, so "*.jp*g" takes "scan.jpeg" but not "photo.png".
    const auto lists = [&](const QString& filter, const QString& name) {
        for (const QString& p : patterns(filter))
            if (QRegularExpression(
                    QRegularExpression::wildcardToRegularExpression(p), QRegularExpression::CaseInsensitiveOption)
                    .match(name)
                    .hasMatch())
                return true;
        return false;
    };
    for (const char* name : { "photo.jpg", "PHOTO.JPG", "scan.jpeg", "Scan.JPEG", "a.BMP", "b.gif" })
        EXPECT_TRUE(lists(filters[0], QString::fromLatin1(name))) << name;
    EXPECT_TRUE(lists(filters[3], QStringLiteral("PHOTO.JPG")));
    EXPECT_FALSE(lists(filters[3], QStringLiteral("photo.png")));
    EXPECT_FALSE(lists(filters[1], QStringLiteral("photo.jpg")));
}

TEST(ComDlg, CancelRaisesOnlyWhenAskedTo)
{
    QWidget owner;
    platform::CommonDialog dlg(&owner);
    dlg.Color = 0x00112233;
    dlg.Flags = platform::CommonDialog::RgbInit;
    dlg.DialogTitle = QStringLiteral("Select Color");
    QString title;
    QColor offered;
    // Title and colour are read before the close, while the dialog is still there to ask. Closing
    // it without accepting counts as a cancel.
    const auto cancel = [&](QWidget* modal) {
        title = modal->windowTitle();
        if (auto* d = qobject_cast<QColorDialog*>(modal))
            offered = d->currentColor();
        modal->close();
    };
    dlg.CancelError = true;
    // The expectation sits inside the callable, so the exception is caught there and does not
    // travel through the helper that drives the dialog.
    testsupport::AnswerDialogs([&] { EXPECT_THROW(dlg.ShowColor(), RuntimeError); }, cancel);
    EXPECT_EQ(title, QStringLiteral("Select Color"));
    // A colour value keeps red in its lowest byte: 0x00112233 is red 0x33, green 0x22, blue 0x11.
    EXPECT_EQ(offered, QColor(0x33, 0x22, 0x11));
    dlg.CancelError = false;
    testsupport::AnswerDialogs([&] { EXPECT_NO_THROW(dlg.ShowColor()); }, cancel);
    EXPECT_EQ(dlg.Color, 0x00112233);

    testsupport::AnswerDialogs([&] { dlg.ShowColor(); },
        [](QWidget* modal) {
            auto* d = qobject_cast<QColorDialog*>(modal);
            ASSERT_NE(d, nullptr);
            d->setCurrentColor(QColor(255, 0, 0));
            d->accept();
        });
    EXPECT_EQ(dlg.Color, 0x000000FF);
}

TEST(ComDlg, FileNameCarriesOverToTheNextFileDialog)
{
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const QString folder
        = QDir::tempPath() + QStringLiteral("/huetrim-comdlg-") + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/PHOTO.JPG");
    QFile(path).open(QIODevice::WriteOnly);
    QWidget owner;
    platform::CommonDialog dlg(&owner);
    dlg.CancelError = true;
    dlg.DialogTitle = QStringLiteral("Load Picture");
    dlg.Filter = QStringLiteral("JPEG File Interchange Format (*.jpg)|*.jp*g");
    dlg.Flags = 6;
    QString title;
    testsupport::AnswerDialogs([&] { dlg.ShowOpen(); },
        [&](QWidget* modal) {
            auto* d = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(d, nullptr);
            title = d->windowTitle();
            testsupport::SelectFile(d, path);
            // QFileDialog declares accept as protected, so it is invoked by name through the
            // meta-object.
            QMetaObject::invokeMethod(d, "accept");
        });
    EXPECT_EQ(title, QStringLiteral("Load Picture"));
    EXPECT_EQ(dlg.FileName, path);
    EXPECT_EQ(dlg.FileTitle, QStringLiteral("PHOTO.JPG"));

    dlg.DialogTitle = QStringLiteral("Save Image");
    dlg.Filter = QStringLiteral("Bitmap Image|*.bmp");
    QStringList offered;
    // CancelError is still true from the set-up above, so the rejection has to surface as an
    // exception.
    testsupport::AnswerDialogs([&] { EXPECT_THROW(dlg.ShowSave(), RuntimeError); },
        [&](QWidget* modal) {
            auto* d = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(d, nullptr);
            offered = d->selectedFiles();
            d->reject();
        });
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0], path) << "the save dialog offers the file last chosen";
    EXPECT_EQ(dlg.FileName, path) << "a cancel changes nothing";
    QDir(folder).removeRecursively();
}
