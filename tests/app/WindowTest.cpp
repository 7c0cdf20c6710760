/*
 * Drives the real main window and checks what a user meets: start state, layout, captions, slider,
 * help message, focus, keys and button clicks. SetUp gives every WindowTest case a shown window,
 * and the test of the command buttons builds one more per table row, since a click changes the
 * state the next row would start from. Pictures enter through TestAccess::ShowPicture, and
 * messages and dialogs are recorded by CaptureMessage or CaptureMessages while the click runs. The
 * clipboard outlives each window, so the rows that use it first put it in a known state.
 */
#include "app/ToleranceHelp.h"
#include "app/frmHuetrim.h"
#include "ops/Operations.h"
#include "platform/Picture.h"
#include "platform/Screen.h"
#include "tests/support/WindowAccess.h"
#include "tests/support/WindowDriver.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

using app::frmHuetrim;

namespace {
// GoogleTest builds a new fixture object for each test, so no test sees a window that another one
// changed.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<frmHuetrim>();
        testsupport::ShowAndWait(window.get());
    }
    // Owned by the fixture, so it is still alive when the locals of a test body have gone.
    std::unique_ptr<frmHuetrim> window;
};

// A picture every operation changes with the swatches as they start (black to replace, white replacing): black with
// one pixel far from black in every channel.
QImage Pictured()
{
    // QImage counts pictures of different formats as unequal, so the working format is used here:
    // otherwise changesThePicture could pass without one pixel having changed.
    QImage picture(3, 3, platform::Picture::Format);
    picture.fill(Qt::black);
    picture.setPixelColor(2, 0, QColor(200, 100, 50));
    return picture;
}

QRect Pixels(double left, double top, double width, double height)
{
    // Position and size are converted separately. At 15 twips a pixel, 120, 120, 1695, 375 becomes
    // 8, 8, 113, 25.
    return { platform::TwipsToPixelsX(left), platform::TwipsToPixelsY(top), platform::TwipsToPixelsX(width),
        platform::TwipsToPixelsY(height) };
}
} // namespace

TEST_F(WindowTest, StartsAsDesigned)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Huetrim"));
    EXPECT_EQ(window->size(), QSize(506, 442));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // These need a picture or a picked colour before they make sense to use; the names go into the
    // failure message because the loop shares one line.
    for (QWidget* w : std::initializer_list<QWidget*> { window->clrReplacing, window->cmdCopy, window->cmdSave,
             window->cmdReplace, window->cmdOutline, window->cmdIsolate })
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    for (QWidget* w : std::initializer_list<QWidget*> { window->cmdLoad, window->cmdImport, window->cmd1X,
             window->cmd2X, window->cmd4X, window->cmd8x, window->hsbTolerance, window->lblExp, window->clrToReplace })
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    // isVisible is false for a child of a hidden parent too, so this says something about the
    // controls themselves only because SetUp has shown the window.
    for (QWidget* w :
        std::initializer_list<QWidget*> { window->Label4, window->Label5, window->lblWithin, window->lblTransparent,
            window->VScroll1, window->HScroll1, window->Command1, window->picImg, window->Image1 })
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    // The label counts from 1 and intTolerance from 0: the least tolerance reads 1 and adds
    // nothing to either side of the colour.
    EXPECT_EQ(window->lblTol->Caption(), QStringLiteral("1"));
    EXPECT_EQ(window->clrToReplace->BackColor(), 0);
    EXPECT_EQ(window->clrReplacing->BackColor(), 0x00FFFFFF);
    EXPECT_EQ(window->currentScale, 0);
    EXPECT_EQ(window->intTolerance, 0);
    const auto& w = window->Tolerance();
    // The colour to replace starts black and the tolerance at 0, so the lower and upper bound of
    // each channel meet at 0.
    for (int bound : { w.intRedMin, w.intRedMax, w.intGreenMin, w.intGreenMax, w.intBlueMin, w.intBlueMax })
        EXPECT_EQ(bound, 0);
    EXPECT_EQ(window->picImage->width(), 0);
    EXPECT_EQ(window->picImage->height(), 0);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->lblExp->ToolTipText(), QStringLiteral("Click for an explanation of tolerance."));
    EXPECT_EQ(window->lblExp->font().pointSizeF(), 9.75);
}

TEST_F(WindowTest, EveryControlSitsAtItsPlace)
{
    // Places are in twips, measured from the control's parent, so picImg and the others nested in
    // picContain count from its inner area and not from the window.
    struct Place {
        const char* name;
        double left, top, width, height;
    };
    const Place places[] = {
        { "hsbTolerance", 120, 3480, 1695, 255 },
        { "cmdIsolate", 120, 2760, 1695, 375 },
        { "cmdOutline", 120, 2280, 1695, 375 },
        { "cmd8x", 1385, 4080, 425, 375 },
        { "cmdImport", 120, 600, 1695, 375 },
        { "cmd4X", 960, 4080, 425, 375 },
        { "cmd2X", 545, 4080, 425, 375 },
        { "cmd1X", 120, 4080, 425, 375 },
        { "clrHighlight", 1440, 4560, 375, 255 },
        { "picContain", 1920, 120, 5655, 6495 },
        { "picImg", 3240, 1320, 615, 615 },
        { "Command1", 1920, 960, 375, 375 },
        { "HScroll1", 600, 3240, 2175, 255 },
        { "VScroll1", 2520, 720, 255, 2055 },
        { "cmdSave", 120, 5880, 1695, 375 },
        { "cmdCopy", 120, 5400, 1695, 375 },
        { "cmdReplace", 120, 1800, 1695, 375 },
        { "cmdLoad", 120, 120, 1695, 375 },
        { "clrReplacing", 1440, 1440, 375, 255 },
        { "clrToReplace", 1440, 1080, 375, 255 },
        { "lblWithin", 480, 5160, 1335, 255 },
        { "lblTransparent", 480, 5160, 1335, 255 },
        { "lblExp", 960, 3240, 135, 255 },
        { "lblTol", 1560, 3240, 255, 255 },
        { "Label10", 120, 3240, 855, 255 },
        { "Label9", 1320, 4920, 135, 255 },
        { "Label8", 720, 4920, 135, 255 },
        { "Label7", 120, 4920, 135, 255 },
        { "lblBlue", 1440, 4920, 375, 255 },
        { "lblGreen", 840, 4920, 375, 255 },
        { "lblRed", 240, 4920, 375, 255 },
        { "Image1", 1080, 6360, 240, 240 },
        { "Label6", 120, 3840, 1695, 255 },
        { "Label5", 1320, 6360, 495, 255 },
        { "Label4", 120, 6360, 975, 255 },
        { "Label3", 120, 4560, 1335, 255 },
        { "Label2", 120, 1440, 1335, 255 },
        { "Label1", 120, 1080, 1335, 255 },
    };
    // Collects the names found, for the reverse check below: the first loop proves that each row
    // has a control, the second that each control has a row.
    std::set<QString> placed;
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        // findChild searches the whole tree by object name, so nested controls are found as well.
        // A control whose object name was not set would be missed here.
        auto* w = window->findChild<QWidget*>(QString::fromLatin1(p.name));
        ASSERT_NE(w, nullptr);
        placed.insert(w->objectName());
        EXPECT_EQ(w->geometry(), Pixels(p.left, p.top, p.width, p.height));
        auto* control = dynamic_cast<platform::Control*>(w);
        ASSERT_NE(control, nullptr);
        // Left and Width must give back the exact twips they were set to, not a value worked out
        // from pixels. At 15 twips a pixel, cmd8x's 1385 lands on pixel 92, which would come back
        // as 1380.
        EXPECT_EQ(control->Left(), p.left);
        EXPECT_EQ(control->Width(), p.width);
    }
    // Every control the window has is placed above, but picImage, which is sized to nothing at load (ComDlg is no
    // widget and has no place).
    for (QWidget* w : window->findChildren<QWidget*>())
        if (dynamic_cast<platform::Control*>(w) && w != window->picImage) {
            EXPECT_EQ(placed.count(w->objectName()), 1u) << w->objectName().toStdString() << " has no place";
        }
    // Bars, corner box and pictures must share the client area as parent; directly on picContain
    // or on the window, the same numbers would put them elsewhere.
    for (const char* nested : { "picImg", "Command1", "HScroll1", "VScroll1", "picImage" })
        EXPECT_EQ(
            window->findChild<QWidget*>(QString::fromLatin1(nested))->parentWidget(), window->picContain->Client())
            << nested;
    // The inner area is the outer size less 60 twips each way for the border: 5655 - 60 = 5595 and
    // 6495 - 60 = 6435.
    EXPECT_FLOAT_EQ(window->picContain->ScaleWidth(), 5595);
    EXPECT_FLOAT_EQ(window->picContain->ScaleHeight(), 6435);
}

TEST_F(WindowTest, EveryCaptionFitsItsControl)
{
    for (auto* button : window->findChildren<platform::CommandButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        QStyleOptionButton option;
        option.initFrom(button);
        QString text = button->text();
        // The ampersand marks the access key and is not drawn as a character, so it must not count
        // towards the width.
        text.remove(QLatin1Char('&'));
        const int textWidth = button->fontMetrics().horizontalAdvance(text);
        // The style's own preferred size serves the failure message alone; the check beneath uses
        // the text and the frame.
        const QSize needed = button->style()->sizeFromContents(
            QStyle::CT_PushButton, &option, QSize(textWidth, button->fontMetrics().height()), button);
        // Fusion's button adds a minimum-width margin; what must fit is the text inside the frame.
        const int frame = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        EXPECT_LE(textWidth + frame, button->width()) << "needs " << needed.width();
        EXPECT_LE(button->fontMetrics().height(), button->height());
    }
    for (auto* label : window->findChildren<platform::Label*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        // Ascent and descent together are the room a single line of text takes, so a label lower
        // than that would cut letters off.
        EXPECT_LE(label->fontMetrics().ascent() + label->fontMetrics().descent(), label->height());
    }
}

// The man page says what every operation's button does, under the button's caption.
TEST_F(WindowTest, TheManPageDescribesEveryOperationsButton)
{
    // The source folder is fixed when the test is built, so the page is found whatever folder the
    // test runs in.
    QFile file(QStringLiteral(HUETRIM_SOURCE_DIR "/data/huetrim.1"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    for (const ops::Recoloring& r : ops::Recolorings) {
        SCOPED_TRACE(r.name);
        // Operation and button are tied by name alone: an operation added to Recolorings fails
        // here until a button named cmd plus its name exists.
        const auto* button = window->findChild<platform::CommandButton*>(QStringLiteral("cmd") + QLatin1String(r.name));
        ASSERT_NE(button, nullptr) << "no button named after the operation";
        const QString caption = button->text().remove(u'&');
        // The caption must fill its line up to the line break, so a longer caption with the same
        // beginning does not count as the entry. What the entry says beneath it is not compared.
        EXPECT_TRUE(page.contains(QStringLiteral("\n.TP\n.B ") + caption + u'\n'))
            << "no entry for " << caption.toStdString();
    }
}

TEST_F(WindowTest, SliderDragMovesTheLabelBeforeTheWindow)
{
    auto* bar = window->hsbTolerance;
    // Marks the slider as held by the mouse, so the value changes that follow count as one drag
    // until it is let go.
    bar->setSliderDown(true);
    for (int v = 2; v <= 20; ++v)
        bar->QScrollBar::setValue(v);
    // The label follows each step of the drag, and intTolerance stays one below it: 20 shown, 19
    // kept.
    EXPECT_EQ(window->lblTol->Caption(), QStringLiteral("20"));
    EXPECT_EQ(window->intTolerance, 19);
    EXPECT_EQ(window->Tolerance().intRedMax, 0) << "the window keeps the old tolerance during the drag";
    bar->setSliderDown(false);
    // Letting go is what works out the bounds. Around black, 0 + 19 gives the upper bound 19,
    // while 0 - 19 is held at 0.
    EXPECT_EQ(window->Tolerance().intRedMax, 19);
    EXPECT_EQ(window->Tolerance().intRedMin, 0);

    // A page step settles at once; the window follows the current colour to replace.
    window->clrToReplace->setBackColor(color::RGB(128, 128, 128));
    // The page step goes from 20 to 24, so intTolerance is 23 and the bounds around 128 are 105
    // and 151, with neither end of the range reached.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(window->lblTol->Caption(), QStringLiteral("24"));
    EXPECT_EQ(window->Tolerance().intRedMin, 128 - 23);
    EXPECT_EQ(window->Tolerance().intBlueMax, 128 + 23);
}

TEST_F(WindowTest, StarLabelExplainsTolerance)
{
    // The click runs inside the capture, which records the message box so that the test can go on
    // without a user to close it.
    const auto shown = testsupport::CaptureMessage([&] { QTest::mouseClick(window->lblExp, Qt::LeftButton); });
    ASSERT_TRUE(shown.shown);
    EXPECT_EQ(shown.title, QStringLiteral("Huetrim - Tolerance Help"));
    EXPECT_EQ(shown.icon, 64);
    // The text shown has plain line feeds, while the constant checked in the next test parts its
    // lines with a carriage return and a line feed.
    EXPECT_EQ(shown.text,
        QStringLiteral("Tolerance determines how many \ncolors that are close to the selected \ncolor to affect.\n\n"
                       "A tolerance of 1 (default) affects \nonly the selected color.\n\nA higher tolerance affects "
                       "all colors \nclose to the selected color, relative \nto the value of the tolerance."));
}

TEST(ToleranceHelp, KeepsItsLinesAndTrailingBlanks)
{
    const std::string text = app::ToleranceHelpText;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The search goes on two characters after each break, past both of its characters. Two breaks
    // in a row therefore give an empty line, such as lines[3].
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    // The loop stops when no break is left, so the text after the last one is added here: nine
    // breaks make ten lines.
    lines.push_back(text.substr(start));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Tolerance determines how many ");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "A tolerance of 1 (default) affects ");
    EXPECT_EQ(lines[8], "close to the selected color, relative ");
    EXPECT_EQ(lines[9], "to the value of the tolerance.");
    EXPECT_EQ(std::string(app::ToleranceHelpTitle), "Huetrim - Tolerance Help");
}

TEST_F(WindowTest, TabVisitsEnabledButtonsInOrder)
{
    window->cmdLoad->setFocus();
    QStringList visited;
    // Twelve presses for seven stops leave room for controls that take the focus but are not
    // recorded, such as clrToReplace.
    for (int i = 0; i < 12; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (qobject_cast<QAbstractButton*>(focus) || focus == window->hsbTolerance)
            visited << focus->objectName();
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    // The presses may go round the chain and meet cmdLoad again. The first visit of each name is
    // kept, so the order stays that of the first round.
    visited.removeDuplicates();
    EXPECT_EQ(visited.mid(0, 7).join(QLatin1Char(' ')),
        QStringLiteral("cmdLoad cmd1X cmd2X cmd4X cmdImport cmd8x hsbTolerance"));
}

// Every command button with what its click must leave to see, in the tab order. A button the window has but this
// table lacks fails, and so does one whose click does nothing (left out of the wiring), one out of its place in the
// tab order, or one missing from the lists the window keeps of them.
TEST_F(WindowTest, EveryCommandButtonIsWiredInTheTabOrderAndInItsLists)
{
    // One row per button. prepare runs after the picture is shown and right before the click;
    // clicked then judges the window together with the messages the click brought up.
    struct Command {
        const char* name;
        bool needsPicture; // in PictureControls(): disabled until a picture is shown
        bool heldMidScan; // in CommandsHeldDuringScan()
        std::function<void(frmHuetrim&)> prepare;
        std::function<bool(frmHuetrim&, const std::vector<testsupport::ShownMessage>&)> clicked;
    };
    const auto nothing = [](frmHuetrim&) {};
    // Returns a check for a row. The inner lambda keeps only the pointer, which stays valid
    // because the titles passed in are string literals.
    const auto opensDialog = [](const char* title) {
        return [title](frmHuetrim&, const std::vector<testsupport::ShownMessage>& shown) {
            return shown.size() == 1 && shown[0].title == QString::fromLatin1(title);
        };
    };
    // A message would mean that the operation was refused or asked something, so a changed picture
    // alone is not enough.
    const auto changesThePicture = [](frmHuetrim& w, const std::vector<testsupport::ShownMessage>& shown) {
        return shown.empty() && w.picImg->GetPicture().Image() != Pictured();
    };
    // Puts the scale at a value that no button sets; otherwise a scale of 1 already in place would
    // let cmd1X pass without doing anything.
    const auto unzoomed = [](frmHuetrim& w) { w.currentScale = 0; };
    const auto zoomsTo = [](std::int16_t factor) {
        return [factor](frmHuetrim& w, const std::vector<testsupport::ShownMessage>& shown) {
            return shown.empty() && w.currentScale == factor;
        };
    };
    const Command commands[] = {
        { "cmdLoad", false, true, nothing, opensDialog("Load Picture") },
        { "cmdReplace", true, true, nothing, changesThePicture },
        { "cmdCopy", true, false, [](frmHuetrim&) { QGuiApplication::clipboard()->clear(); },
            [](frmHuetrim&, const std::vector<testsupport::ShownMessage>& shown) {
                // prepare emptied the clipboard, so a PNG found here can only come from this
                // click.
                const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                return shown.empty() && data && data->hasFormat(QStringLiteral("image/png"));
            } },
        { "cmdSave", true, false, nothing, opensDialog("Save Image") },
        { "cmd1X", false, false, unzoomed, zoomsTo(1) },
        { "cmd2X", false, false, unzoomed, zoomsTo(2) },
        { "cmd4X", false, false, unzoomed, zoomsTo(4) },
        { "cmdImport", false, true,
            [](frmHuetrim&) {
                QByteArray png;
                // The buffer writes into png, which must therefore outlive it; png is declared
                // first and so destroyed last.
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                Pictured().save(&buffer, "PNG");
                // The clipboard takes ownership in setMimeData, so the offer is not deleted here.
                auto* offer = new QMimeData;
                offer->setData(QStringLiteral("image/png"), png);
                QGuiApplication::clipboard()->setMimeData(offer);
                // What an import sees of the clipboard is fixed until the event loop turns.
                QApplication::processEvents();
            },
            [](frmHuetrim& w, const std::vector<testsupport::ShownMessage>& shown) {
                return shown.empty() && w.Caption() == QStringLiteral("Huetrim (<Clipboard>)");
            } },
        { "cmd8x", false, false, unzoomed, zoomsTo(8) },
        { "cmdOutline", true, true, nothing, changesThePicture },
        { "cmdIsolate", true, true, nothing, changesThePicture },
    };

    const auto contains = [](const std::vector<QWidget*>& list, const QWidget* w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        frmHuetrim fresh;
        testsupport::ShowAndWait(&fresh);
        auto* button = fresh.findChild<platform::CommandButton*>(QString::fromLatin1(c.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->isEnabled(), !c.needsPicture) << "before any picture";
        EXPECT_EQ(contains(fresh.PictureControls(), button), c.needsPicture) << "in PictureControls()";
        EXPECT_EQ(contains(fresh.CommandsHeldDuringScan(), button), c.heldMidScan) << "in CommandsHeldDuringScan()";
        app::TestAccess::ShowPicture(fresh, platform::Picture(Pictured()));
        // A mouse click on a disabled button does nothing, so going on would blame the wiring for
        // a button that was merely not enabled.
        ASSERT_TRUE(button->isEnabled());
        c.prepare(fresh);
        const std::vector<testsupport::ShownMessage> shown
            = testsupport::CaptureMessages([&] { QTest::mouseClick(button, Qt::LeftButton); });
        EXPECT_TRUE(c.clicked(fresh, shown)) << "its click does nothing it should";
    }

    // Kept in the table's order, which is also the expected tab order; only a copy is sorted for
    // the comparison of names, as findChildren does not list in tab order.
    std::vector<std::string> listed;
    for (const Command& c : commands)
        listed.push_back(c.name);
    std::vector<std::string> found;
    for (const auto* button : window->findChildren<platform::CommandButton*>())
        found.push_back(button->objectName().toStdString());
    std::sort(found.begin(), found.end());
    std::vector<std::string> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(found, sorted) << "the window's command buttons, each with its row above";

    // The tab order among the buttons, followed by the slider, as the focus chain has them from its first control
    // round to it again.
    listed.push_back("hsbTolerance");
    std::vector<std::string> chain;
    QWidget* const first = window->clrToReplace;
    // The focus chain holds disabled widgets and those that never take the focus as well, so this
    // sees buttons that pressing Tab would skip while no picture is loaded. The chain is a ring,
    // and the walk ends when it is back at first.
    for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain())
        if (qobject_cast<platform::CommandButton*>(w) || w == window->hsbTolerance)
            chain.push_back(w->objectName().toStdString());
    EXPECT_EQ(chain, listed);
}

TEST_F(WindowTest, StartsWithTheFocusOnTheFirstControlOfTheTabOrderThatCanTakeIt)
{
    // The labels before it never take the focus; the slider, created first, must not have it.
    EXPECT_EQ(QApplication::focusWidget(), window->clrToReplace);
    // On a focused slider Right and Left could cancel each other out, but End would leave it at
    // its maximum, so the value 1 below shows that none of the keys reached it.
    for (Qt::Key key : { Qt::Key_Right, Qt::Key_Left, Qt::Key_End })
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(window->hsbTolerance->Value(), 1) << "an arrow key does not silently change the tolerance";
    EXPECT_EQ(window->intTolerance, 0);
}

TEST_F(WindowTest, AccessKeysClickOnlyEnabledButtons)
{
    int clicks = 0;
    QObject::connect(window->cmdOutline, &platform::CommandButton::Click, [&] { ++clicks; });
    // Access keys work through shortcuts of the active window, so without this the disabled button
    // would seem to ignore a key that was never delivered.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // An access key that reaches its button clicks it at once, without first showing the press for a while.
    QTest::keyClick(window.get(), Qt::Key_O, Qt::AltModifier);
    EXPECT_FALSE(window->cmdOutline->isDown()) << "a disabled button ignores its key";
    // Gives a click that was merely queued the chance to arrive before the count is taken as 0.
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);
    window->cmdOutline->setEnabled(true);
    // Moves the focus away first, so that finding it on cmdOutline afterwards is the work of the
    // access key.
    window->cmdLoad->setFocus();
    QTest::keyClick(window->cmdLoad, Qt::Key_O, Qt::AltModifier);
    EXPECT_EQ(clicks, 1) << "an enabled button is clicked by its key at once";
    EXPECT_FALSE(window->cmdOutline->isDown());
    EXPECT_EQ(QApplication::focusWidget(), window->cmdOutline) << "and takes the focus, as a click does";
    const std::pair<platform::CommandButton*, QChar> keys[] = { { window->cmdLoad, QLatin1Char('L') },
        { window->cmdImport, QLatin1Char('I') }, { window->cmdReplace, QLatin1Char('R') },
        { window->cmdOutline, QLatin1Char('O') }, { window->cmdIsolate, QLatin1Char('a') },
        { window->cmdCopy, QLatin1Char('C') }, { window->cmdSave, QLatin1Char('S') } };
    for (const auto& [button, key] : keys) {
        const QString text = button->text();
        EXPECT_EQ(text.at(text.indexOf(QLatin1Char('&')) + 1), key) << text.toStdString();
    }
    for (auto* zoom : { window->cmd1X, window->cmd2X, window->cmd4X, window->cmd8x })
        EXPECT_FALSE(zoom->text().contains(QLatin1Char('&')));
}
