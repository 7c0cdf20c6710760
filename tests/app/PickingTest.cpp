/*
 * Checks how colours get from the picture into the window: mouse and keyboard picks, the readout
 * under the cursor, the swatches with their dialog, the tolerance window and its preview, and what
 * assistive technologies are told. Most tests load a picture whose pixels encode their own
 * position, so a colour read back tells which pixel was hit. A left pick sets the colour to
 * replace and the tolerance bounds around it; a right pick sets the replacing colour and leaves
 * the bounds alone. Hovering fills the readout and judges the pixel by those bounds, so tests that
 * need certain bounds pick first and hover afterwards.
 */
#include "ops/Counts.h"
#include "platform/Screen.h"
#include "platform/core/Events.h"
#include "tests/app/ZoomFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QColorDialog>
#include <QHelpEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QToolTip>

using testsupport::Numbered;
using testsupport::NumberedAt;

namespace {
// Has its top bit set, unlike the plain RGB values used here. It is compared as the swatch stores
// it, without resolving it to a real colour first.
constexpr color::ColorValue ButtonFace = static_cast<color::ColorValue>(0x8000000Fu);

// The six limits as one value. The defaulted comparison lets a test compare them all at once, or
// against a copy taken earlier.
struct Bounds {
    int redMin, redMax, greenMin, greenMax, blueMin, blueMax;
    bool operator==(const Bounds&) const = default;
};

class PickingTest : public testsupport::ZoomFixture {
protected:
    // Returns a copy of the limits, so a value kept from before an action stays as it was while
    // the window's own state moves on.
    Bounds Window() const
    {
        const auto& w = window->Tolerance();
        return { w.intRedMin, w.intRedMax, w.intGreenMin, w.intGreenMax, w.intBlueMin, w.intBlueMax };
    }

    // A press at a pixel of the display picture, delivered to it wherever it lies.
    void Press(int x, int y, Qt::MouseButton button = Qt::LeftButton)
    {
        // Pixels are turned into twips because the helper expects those. The coordinates count
        // from the display picture's own corner, so scrolling does not change what a test has to
        // pass.
        testsupport::ClickAtTwips(window->picImage, Twips(x), Twips(y), button);
    }

    void Hover(int x, int y) { testsupport::MoveToTwips(window->picImage, Twips(x), Twips(y)); }

    QStringList Readout() const
    {
        return { window->lblRed->Caption(), window->lblGreen->Caption(), window->lblBlue->Caption() };
    }

    void ExpectCleared() const
    {
        EXPECT_EQ(window->clrHighlight->BackColor(), ButtonFace);
        EXPECT_EQ(Readout(), QStringList({ QString(), QString(), QString() }));
        EXPECT_FALSE(window->lblWithin->isVisible());
    }

    // The tooltip a swatch shows once the mouse has moved over it.
    QString TooltipOf(platform::PictureBox* swatch)
    {
        // Two different points, so that at least one of them is a real change of position wherever
        // the mouse was before.
        testsupport::MoveToTwips(swatch, 100, 100);
        testsupport::MoveToTwips(swatch, 200, 120);
        return swatch->ToolTipText();
    }

    // Elsewhere in these tests a pixel counts as 15 twips, as in the 750 twips that make 50
    // pixels. The result is a double, as the helpers take fractions.
    static double Twips(int pixels) { return pixels * static_cast<double>(platform::Screen::TwipsPerPixelX()); }
};

// One row of colours around 200, 100, 50, each at its own column.
const color::ColorValue Row[] = {
    color::RGB(0, 0, 0),
    color::RGB(0, 0, 1),
    color::RGB(200, 100, 50),
    color::RGB(190, 90, 40),
    color::RGB(210, 110, 60),
    color::RGB(189, 100, 50),
    color::RGB(211, 100, 50),
    color::RGB(200, 89, 50),
    color::RGB(200, 111, 50),
    color::RGB(200, 100, 39),
    color::RGB(200, 100, 61),
    color::RGB(0, 0, 255),
};

// Draws each entry of Row as a column three pixels high, which gives a picture of 12 by 3. The
// entries surround 200, 100, 50 at a tolerance of 10: 190, 90, 40 and 210, 110, 60 lie exactly on
// the limits, and the six after them miss by one step in a single channel, such as 189 in red.
QImage RowPicture()
{
    QImage image(static_cast<int>(std::size(Row)), 3, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x) {
        const auto c = color::SplitColor(Row[x]);
        for (int y = 0; y < image.height(); ++y)
            image.setPixel(x, y, qRgb(c.red, c.green, c.blue));
    }
    return image;
}

// Works for colours found in Row, which holds for all callers here. Any other colour would give
// 12, a column to the right of the picture.
int ColumnOf(color::ColorValue c)
{
    return static_cast<int>(std::find(std::begin(Row), std::end(Row), c) - Row);
}
} // namespace

TEST_F(PickingTest, ClicksPickTheColourShownUnderTheCursor)
{
    struct Case {
        int factor;
        int scrollX, scrollY; // twips
        QPoint left, right; // viewport pixels
    };
    // At 8x the points sit on the edges of enlarged pixels: 63 is the last column of pixel 7, 47
    // the last row of pixel 5, while 8 already belongs to pixel 1 and 7 still to pixel 0. The
    // scrolled case reaches the same pixel 7, 5 from 13, 7, because 13 + 50 is 63 and 7 + 40 is
    // 47.
    const Case cases[] = {
        { 1, 0, 0, { 37, 21 }, { 5, 60 } },
        { 8, 0, 0, { 63, 47 }, { 8, 7 } },
        { 8, 750, 600, { 13, 7 }, { 300, 250 } },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.factor << "x scrolled " << k.scrollX << "," << k.scrollY);
        Open();
        Load(Numbered(100, 100));
        ASSERT_TRUE(Click(ZoomButton(k.factor)).empty());
        if (k.scrollX)
            window->HScroll1->setValue(k.scrollX);
        if (k.scrollY)
            window->VScroll1->setValue(k.scrollY);
        // The bars count in twips and the clicks in pixels, 15 twips to the pixel, so 750 and 600
        // become 50 and 40.
        const QPoint offset(k.scrollX / 15, k.scrollY / 15);
        const auto expected
            = [&](QPoint p) { return NumberedAt((p.x() + offset.x()) / k.factor, (p.y() + offset.y()) / k.factor); };
        // Each click lands where the user sees the pixel: on the viewport, wherever the display picture lies in it.
        const color::ColorValue left = expected(k.left);
        // Compares the calculation with what is really on screen before clicking. A mistake in the
        // expected position then shows up here and not as a failed pick.
        ASSERT_EQ(ShownAt(k.left), left);
        testsupport::ClickAsUser(window->picContain->Client(), k.left, Qt::LeftButton);
        EXPECT_EQ(window->clrToReplace->BackColor(), left);
        EXPECT_EQ(window->Color, left);
        const auto c = color::SplitColor(left);
        // The slider stands at its start, where the tolerance is 0, so the lower and upper limit
        // of each channel are the picked value itself.
        EXPECT_EQ(Window(), (Bounds { c.red, c.red, c.green, c.green, c.blue, c.blue }));

        const color::ColorValue right = expected(k.right);
        ASSERT_EQ(ShownAt(k.right), right);
        testsupport::ClickAsUser(window->picContain->Client(), k.right, Qt::RightButton);
        EXPECT_EQ(window->clrReplacing->BackColor(), right);
        EXPECT_EQ(window->clrToReplace->BackColor(), left);
        EXPECT_EQ(window->Color, right);
        // c still holds the channels of the left colour, so this shows that the right click left
        // the limits untouched, although Color changed.
        EXPECT_EQ(Window(), (Bounds { c.red, c.red, c.green, c.green, c.blue, c.blue }))
            << "the replacing colour takes part in no window";
    }
}

TEST_F(PickingTest, MiddleButtonChangesNothing)
{
    Load(Numbered(100, 100));
    ASSERT_TRUE(Click(window->cmd2X).empty());
    // At 2x two display pixels show one picture pixel: 10, 10 is pixel 5, 5, and 20, 30 is pixel
    // 10, 15. The later press at 90, 90 lies on another pixel, so a pick there would show in the
    // swatches.
    Press(10, 10);
    Press(20, 30, Qt::RightButton);
    // A disabled swatch takes no mouse input, and the middle click on it would then prove nothing.
    window->clrReplacing->setEnabled(true);
    const Bounds before = Window();
    const color::ColorValue color = window->Color;
    // Read immediately before the middle presses, so the yields of the two picks above do not
    // count.
    const std::int64_t yields = platform::YieldCount();

    Press(90, 90, Qt::MiddleButton);
    const auto shown = testsupport::CaptureMessages(
        [&] { testsupport::ClickAtTwips(window->clrReplacing, 100, 100, Qt::MiddleButton); });

    EXPECT_TRUE(shown.empty()) << "no dialog on the swatch";
    EXPECT_EQ(window->clrToReplace->BackColor(), NumberedAt(5, 5));
    EXPECT_EQ(window->clrReplacing->BackColor(), NumberedAt(10, 15));
    EXPECT_EQ(window->Color, color);
    EXPECT_EQ(Window(), before);
    EXPECT_EQ(platform::YieldCount(), yields) << "a middle press returns without yielding";
}

TEST_F(PickingTest, PicksAndReadoutsYieldOnceAtTheirEnd)
{
    Load(Numbered(100, 100));
    ASSERT_TRUE(Click(window->cmd1X).empty());
    // Measures one action as the difference between two readings of the running counter, so yields
    // from loading or zooming do not matter.
    const auto yieldsOf = [](const std::function<void()>& action) {
        const std::int64_t before = platform::YieldCount();
        action();
        return platform::YieldCount() - before;
    };
    EXPECT_EQ(yieldsOf([&] { Press(3, 4); }), 1);
    EXPECT_EQ(yieldsOf([&] { Press(3, 4, Qt::RightButton); }), 1);
    EXPECT_EQ(yieldsOf([&] { Hover(7, 8); }), 1);
    // 5000 twips are about 333 pixels, well beside a picture 100 pixels wide, so the move lands on
    // the bare viewport.
    EXPECT_EQ(yieldsOf([&] { testsupport::MoveToTwips(window->picContain, 5000, 5000); }), 0);
    EXPECT_EQ(yieldsOf([&] { TooltipOf(window->clrToReplace); }), 0);
}

TEST_F(PickingTest, ReadoutShowsTheChannelsAndWhetherThePixelIsWithinTolerance)
{
    Load(RowPicture());
    ASSERT_TRUE(Click(window->cmd4X).empty());
    // At 4x a column of the picture covers four display columns. Adding 1 stays inside the column,
    // and 5 / 4 is row 1, the middle one of three.
    const auto hover = [&](color::ColorValue c) { Hover(4 * ColumnOf(c) + 1, 5); };

    // At start the window admits black alone.
    hover(color::RGB(0, 0, 0));
    EXPECT_EQ(Readout(), QStringList({ "0", "0", "0" }));
    EXPECT_EQ(window->clrHighlight->BackColor(), 0);
    EXPECT_TRUE(window->lblWithin->isVisible());
    // One step in blue is enough to leave a window that admits a single colour.
    hover(color::RGB(0, 0, 1));
    EXPECT_EQ(Readout(), QStringList({ "0", "0", "1" }));
    EXPECT_EQ(window->clrHighlight->BackColor(), color::RGB(0, 0, 1));
    EXPECT_EQ(window->Color, color::RGB(0, 0, 1));
    EXPECT_FALSE(window->lblWithin->isVisible());

    // The slider counts from 1 and the tolerance from 0, so 11 means 10. The pick of 200, 100, 50
    // that follows gives limits of 190 to 210, 90 to 110 and 40 to 60.
    window->hsbTolerance->setValue(11);
    Press(4 * ColumnOf(color::RGB(200, 100, 50)) + 2, 6);
    ASSERT_EQ(window->clrToReplace->BackColor(), color::RGB(200, 100, 50));
    // A right click changes the replacing colour, not the window the readout refers to.
    Press(4 * ColumnOf(color::RGB(0, 0, 255)) + 2, 6, Qt::RightButton);
    ASSERT_EQ(window->clrReplacing->BackColor(), color::RGB(0, 0, 255));

    for (color::ColorValue c : Row) {
        const auto channels = color::SplitColor(c);
        SCOPED_TRACE(testing::Message() << channels.red << "," << channels.green << "," << channels.blue);
        hover(c);
        EXPECT_EQ(Readout(),
            QStringList(
                { QString::number(channels.red), QString::number(channels.green), QString::number(channels.blue) }));
        EXPECT_EQ(window->clrHighlight->BackColor(), c);
        // Written out with plain numbers and not taken from the window, so the label is checked
        // against an independent rule. Both limits belong to the window, and one channel outside
        // is enough to hide the label.
        const bool within = channels.red >= 190 && channels.red <= 210 && channels.green >= 90 && channels.green <= 110
            && channels.blue >= 40 && channels.blue <= 60;
        EXPECT_EQ(window->lblWithin->isVisible(), within);
    }
}

TEST_F(PickingTest, DraggingOffThePictureReadsTheInvalidColour)
{
    Load(Numbered(10, 10));
    ASSERT_TRUE(Click(window->cmd1X).empty());
    // The picture keeps the mouse while a button is held, so the moves go on beyond its edge.
    QWidget* inner = testsupport::InnerArea(window->picImage);
    // The middle button picks nothing, so holding it keeps the mouse with the picture and leaves
    // the colours alone.
    QTest::mousePress(inner, Qt::MiddleButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseMove(inner, QPoint(200, 150));
    // Outside the picture there is no pixel, and the read gives -1. The readout shows that as -1
    // in the red field and 0 in the others, and it must not pass for black, which the starting
    // window admits.
    EXPECT_EQ(window->Color, -1);
    EXPECT_EQ(Readout(), QStringList({ "-1", "0", "0" }));
    EXPECT_FALSE(window->lblWithin->isVisible());
    // Coming back with the button still down, the readout follows again: column 4, row 5 and the
    // fixed blue of 77.
    QTest::mouseMove(inner, QPoint(4, 5));
    EXPECT_EQ(Readout(), QStringList({ "4", "5", "77" }));
    QTest::mouseRelease(inner, Qt::MiddleButton, Qt::NoModifier, QPoint(4, 5));
}

TEST_F(PickingTest, LeavingThePictureForBareGroundClearsTheReadout)
{
    // The starting window admits black alone, and the numbered picture has blue 77 in its corner.
    // A black corner makes the within label appear, so there is something for the clearing to
    // hide.
    const auto withBlackCorner = [](int side) {
        QImage image = Numbered(side, side);
        image.setPixel(0, 0, qRgb(0, 0, 0));
        return image;
    };
    // Brings all parts of the readout into a known, filled state and checks that they got there.
    // The clearing checks would otherwise pass on a readout that had been empty from the start.
    const auto fillReadout = [&] {
        Hover(0, 0);
        ASSERT_EQ(Readout(), QStringList({ "0", "0", "0" }));
        ASSERT_TRUE(window->lblWithin->isVisible());
    };
    Load(withBlackCorner(100));
    // 100 pixels at 8x make 800, more than the viewport shows, so there is a bar to move onto.
    ASSERT_TRUE(Click(window->cmd8x).empty());

    fillReadout();
    // Onto a bar the readout stays: the reset comes only from bare ground.
    QTest::mouseMove(window->VScroll1, QPoint(5, 100));
    EXPECT_EQ(Readout(), QStringList({ "0", "0", "0" }));
    EXPECT_TRUE(window->lblWithin->isVisible());

    fillReadout();
    QTest::mouseMove(window.get(), QPoint(4, 300));
    ExpectCleared();

    // With a picture smaller than the viewport, the bare viewport lies beside it.
    Open();
    Load(withBlackCorner(10));
    ASSERT_TRUE(Click(window->cmd1X).empty());
    fillReadout();
    // 3000 twips are 200 pixels, far beyond the 10 pixels of the picture at 1x.
    testsupport::MoveToTwips(window->picContain, 3000, 3000);
    ExpectCleared();
}

TEST_F(PickingTest, SwatchTooltipsNameRedGreenAndBlue)
{
    EXPECT_EQ(TooltipOf(window->clrToReplace), QStringLiteral("0, 0, 0"));
    // The tip shows wherever the mouse rests on the swatch.
    QWidget* inner = testsupport::InnerArea(window->clrToReplace);
    // Sent to the inner widget, because that is what lies under the mouse. QToolTip::text() then
    // gives the tip on display for the whole application, and so it is hidden again before the
    // next check.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), inner->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(inner, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("0, 0, 0"));
    QToolTip::hideText();
    EXPECT_EQ(TooltipOf(window->clrReplacing), QString()) << "a disabled swatch takes no mouse move";
    // From here on the swatch takes mouse moves, and its tip shows the white it had from the
    // start.
    window->clrReplacing->setEnabled(true);
    EXPECT_EQ(TooltipOf(window->clrReplacing), QStringLiteral("255, 255, 255"));

    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    Load(image);
    ASSERT_TRUE(Click(window->cmd8x).empty());
    // At 8x the picture is 16 display pixels wide: column 2 lies on the red pixel and column 10 on
    // the blue one. Full red and full blue would swap places in the tips if the channels were read
    // in the opposite order.
    Press(2, 2);
    Press(10, 2, Qt::RightButton);
    EXPECT_EQ(TooltipOf(window->clrToReplace), QStringLiteral("255, 0, 0"));
    EXPECT_EQ(TooltipOf(window->clrReplacing), QStringLiteral("0, 0, 255")) << "red first, blue last";
}

TEST_F(PickingTest, ZoomBeforeAnyPictureGivesTheDisplayAnAreaToPickFrom)
{
    // No picture has been loaded. The zoom command alone has to give the display a size, or the
    // press at 290, 290 would fall outside it and read no colour.
    ASSERT_TRUE(Click(window->cmd8x).empty());
    // The background may be stored as a system colour, while a pick reads the colour actually
    // painted, so it is resolved before the comparison.
    const color::ColorValue grey = platform::ResolveColor(window->picImg->BackColor());
    Press(290, 290, Qt::RightButton);
    EXPECT_EQ(window->clrReplacing->BackColor(), grey) << "the disabled swatch still takes the colour";
    Press(0, 0);
    EXPECT_EQ(window->clrToReplace->BackColor(), grey);
}

TEST_F(PickingTest, NoPickAndNoReadoutWhileAScanRuns)
{
    Load(Numbered(100, 100));
    ASSERT_TRUE(Click(window->cmd1X).empty());
    window->cmdReplace->setEnabled(true);
    // Fills the readout before the scan, so that a later hover which wrongly gets through would
    // replace 1, 2 by 20, 10.
    Hover(1, 2);
    ASSERT_EQ(Readout(), QStringList({ "1", "2", "77" }));
    // Asserted after the scan. If the action had never run, the unchanged swatches would say
    // nothing.
    bool ran = false;
    platform::RunAtYield(50, [&] {
        ran = true;
        // Both buttons are tried at the same point, since they set different swatches. The hover
        // afterwards covers the readout.
        testsupport::ClickAsUser(window->picContain->Client(), QPoint(30, 40));
        testsupport::ClickAsUser(window->picContain->Client(), QPoint(30, 40), Qt::RightButton);
        Hover(20, 10);
    });
    EXPECT_TRUE(Click(window->cmdReplace).empty());
    ASSERT_TRUE(ran);
    // Black and white are the colours both swatches start with, so neither click picked anything.
    EXPECT_EQ(window->clrToReplace->BackColor(), 0);
    EXPECT_EQ(window->clrReplacing->BackColor(), 0x00FFFFFF);
    EXPECT_EQ(Readout(), QStringList({ "1", "2", "77" }));
    // Once the scan has ended the picture takes the mouse again.
    Hover(21, 11);
    EXPECT_EQ(Readout(), QStringList({ "21", "11", "77" }));
}

TEST_F(PickingTest, ColourDialogChoosesTheReplacingColourAndCancelKeepsIt)
{
    window->clrReplacing->setEnabled(true);
    // Written while the dialog is open and read after it is gone, when it can no longer be asked.
    struct Seen {
        QColor initial;
        bool colorDialog = false;
    } seen;
    // Makes the handler that answers a dialog. A valid colour is chosen and accepted, while an
    // invalid one, as QColor() gives, stands for cancelling.
    const auto answer = [&seen](const QColor& choice) {
        return [&seen, choice](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            seen.colorDialog = dialog != nullptr;
            // Some other dialog is closed, so that its modal loop ends and the test fails on the
            // flag instead of hanging.
            if (!dialog) {
                modal->close();
                return;
            }
            // Must be read before the choice is set, which would overwrite the colour the dialog
            // opened with.
            seen.initial = dialog->currentColor();
            if (choice.isValid()) {
                dialog->setCurrentColor(choice);
                dialog->accept();
            } else {
                dialog->reject();
            }
        };
    };
    const auto leftClickSwatch = [&] { testsupport::ClickAtTwips(window->clrReplacing, 100, 100); };

    auto shown = testsupport::CaptureMessages(leftClickSwatch, answer(QColor(12, 34, 56)));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(seen.colorDialog);
    EXPECT_EQ(shown[0].title, QStringLiteral("Select Color"));
    EXPECT_EQ(seen.initial, QColor(255, 255, 255)) << "the dialog starts from the swatch";
    EXPECT_EQ(window->clrReplacing->BackColor(), color::RGB(12, 34, 56));
    // The flag tells how the last dialog ended: false after a colour was accepted, true after the
    // cancel further down.
    EXPECT_FALSE(window->ComDlg.CancelError);

    // The accepted colour is now the state to be kept. The cancel that follows must leave it, the
    // last read colour and the limits as they are.
    const Bounds before = Window();
    const color::ColorValue color = window->Color;
    shown = testsupport::CaptureMessages(leftClickSwatch, answer(QColor()));
    ASSERT_EQ(shown.size(), 1u) << "a cancel shows no message";
    EXPECT_EQ(seen.initial, QColor(12, 34, 56));
    EXPECT_EQ(window->clrReplacing->BackColor(), color::RGB(12, 34, 56));
    EXPECT_TRUE(window->ComDlg.CancelError);
    EXPECT_EQ(window->Color, color);
    EXPECT_EQ(Window(), before);

    // A second cancel in a row shows that the first one did not disturb the colour the dialog
    // starts from.
    shown = testsupport::CaptureMessages(leftClickSwatch, answer(QColor()));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(seen.initial, QColor(12, 34, 56)) << "the next dialog starts from the colour kept";
}

TEST_F(PickingTest, AClickOnAPictureBoxGivesItTheFocus)
{
    Load(Numbered(100, 100));
    window->cmdReplace->setEnabled(true);
    struct Case {
        const char* name;
        QWidget* box;
        QPoint at; // where it is clicked, in the box's pixels
    };
    const Case cases[] = {
        { "picImage", window->picImage, { 10, 10 } },
        { "picContain beside the picture", window->picContain, { 200, 200 } },
        { "clrToReplace", window->clrToReplace, { 5, 5 } },
        { "clrHighlight", window->clrHighlight, { 5, 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last command was run by a click, which left the focus on its button.
        ASSERT_TRUE(Click(window->cmdReplace).empty());
        ASSERT_EQ(QApplication::focusWidget(), window->cmdReplace);
        testsupport::ClickAsUser(c.box, c.at);
        EXPECT_EQ(QApplication::focusWidget(), c.box);
        // Starts counting after the click above, so that the run used for preparing the case is
        // left out.
        QSignalSpy replaced(window->cmdReplace, &platform::CommandButton::Click);
        // On the colour to replace they open its colour dialog, which is cancelled.
        QWidget* focused = QApplication::focusWidget();
        // Both keys may open a dialog, depending on the box. The capture closes it, since an open
        // modal dialog would block the test.
        testsupport::CaptureMessages([&] {
            QTest::keyClick(focused, Qt::Key_Space);
            QTest::keyClick(focused, Qt::Key_Return);
        });
        EXPECT_EQ(replaced.count(), 0) << "Space and Enter do not run the last command again";
        // The offscreen platform does not give the window back its activation when a dialog closes.
        QApplication::setActiveWindow(window.get());
    }
}

namespace {
// Answers a colour dialog with a colour; any other dialog is closed.
std::function<void(QWidget*)> ChooseColour(const QColor& choice)
{
    // The colour is copied into the closure, because the handler is called long after the argument
    // has gone.
    return [choice](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        dialog->setCurrentColor(choice);
        dialog->accept();
    };
}
} // namespace

TEST_F(PickingTest, KeysOnTheSwatchesDoWhatTheMouseDoes)
{
    Load(RowPicture());
    QApplication::setActiveWindow(window.get());
    struct Case {
        const char* name;
        platform::PictureBox* swatch;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* title; // of the dialog or message it shows
    };
    // The title tells which of two things a key did: the colour dialog, or the message that the
    // context key and Shift+F10 bring up. That message is no colour dialog, so ChooseColour closes
    // it. A null title means that nothing may appear.
    const Case cases[] = {
        { "Space on the replacing colour", window->clrReplacing, Qt::Key_Space, {}, "Select Color" },
        { "Return on the replacing colour", window->clrReplacing, Qt::Key_Return, {}, "Select Color" },
        { "the context key on the replacing colour", window->clrReplacing, Qt::Key_Menu, {}, "Color Check" },
        { "Shift+F10 on the replacing colour", window->clrReplacing, Qt::Key_F10, Qt::ShiftModifier, "Color Check" },
        { "Space on the colour to replace", window->clrToReplace, Qt::Key_Space, {}, "Select Color" },
        { "Enter on the colour to replace", window->clrToReplace, Qt::Key_Enter, {}, "Select Color" },
        { "F10 alone does nothing", window->clrReplacing, Qt::Key_F10, {}, nullptr },
        { "nor the context key on the colour to replace", window->clrToReplace, Qt::Key_Menu, {}, nullptr },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case offers a colour of its own: 10, 20, 30 for the first, 11, 20, 31 for the
        // second. A swatch that kept the colour of an earlier case is thus noticed.
        const QColor choice(10 + n, 20, 30 + n);
        ++n;
        c.swatch->setFocus(Qt::TabFocusReason);
        const color::ColorValue before = c.swatch->BackColor();
        // The key arrives while the capture is running, since the dialog it opens does not return
        // until the handler has answered it.
        const auto shown = testsupport::CaptureMessages(
            [&] { QTest::keyClick(c.swatch, c.key, c.modifiers); }, ChooseColour(choice));
        if (!c.title) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(c.swatch->BackColor(), before);
            continue;
        }
        // Guards the access to shown[0] below, and also rules out a second dialog after the first.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, QString::fromLatin1(c.title));
        // Just the colour dialog changes a swatch. After the message there is no chosen colour to
        // compare with.
        if (shown[0].title == QStringLiteral("Select Color")) {
            const color::ColorValue chosen = color::RGB(choice.red(), choice.green(), choice.blue());
            EXPECT_EQ(c.swatch->BackColor(), chosen);
            if (c.swatch == window->clrToReplace) {
                // The tolerance window follows, as after a pick: at tolerance 0 it admits that colour alone.
                const auto s = color::SplitColor(chosen);
                EXPECT_EQ(Window(), (Bounds { s.red, s.red, s.green, s.green, s.blue, s.blue }));
            }
        }
    }
}

TEST_F(PickingTest, ThePickCursorOfTheFocusedDisplayPicksBothColours)
{
    struct Case {
        int factor;
        int step; // display pixels per arrow key
    };
    for (const Case& k : { Case { 1, 1 }, Case { 4, 4 } }) {
        SCOPED_TRACE(testing::Message() << k.factor << "x");
        Open();
        Load(Numbered(600, 600));
        ASSERT_TRUE(Click(ZoomButton(k.factor)).empty());
        QApplication::setActiveWindow(window.get());
        // Tab from the viewport to the display picture: its pick cursor shows in the middle of the view.
        window->picContain->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->picContain, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), window->picImage);
        // The marker is a rectangle in display pixels that covers one pixel of the picture, so its
        // side is about 1 at 1x and about 4 at 4x.
        const QRect start = window->picImage->Marker();
        ASSERT_FALSE(start.isEmpty());
        EXPECT_NEAR(start.width(), k.step, 1);
        EXPECT_NEAR(start.height(), k.step, 1);
        const QRect view = window->picContain->Client()->rect();
        EXPECT_TRUE(view.contains(window->picImage->mapTo(window->picContain->Client(), start.center())));
        // Reads the position back from the colour under the cursor: the low byte is red and holds
        // the column, the next is green and holds the row. A byte ends at 255, so this works
        // within the first 256 pixels of each direction.
        const QPoint pixel(platform::GetPixel(window->picImage->hDC(), start.left(), start.top()) & 0xFF,
            (platform::GetPixel(window->picImage->hDC(), start.left(), start.top()) >> 8) & 0xFF);
        ASSERT_LT(std::max(pixel.x(), pixel.y()), 256) << "the middle of the view is within the first 256 pixels";
        // The readout must follow the cursor as it follows the mouse, including the highlight
        // swatch.
        const auto expectReadout = [&](QPoint p) {
            const auto c = color::SplitColor(NumberedAt(p.x(), p.y()));
            EXPECT_EQ(
                Readout(), QStringList({ QString::number(c.red), QString::number(c.green), QString::number(c.blue) }));
            EXPECT_EQ(window->clrHighlight->BackColor(), NumberedAt(p.x(), p.y()));
        };
        expectReadout(pixel);
        // One key press is one pixel of the picture, whatever the zoom. Two to the right and one
        // down give +2, +1, which at 4x moves the marker by 8 and 4 display pixels.
        QTest::keyClick(window->picImage, Qt::Key_Right);
        QTest::keyClick(window->picImage, Qt::Key_Right);
        QTest::keyClick(window->picImage, Qt::Key_Down);
        EXPECT_EQ(Read(window->picImage->Marker().left(), window->picImage->Marker().top()),
            NumberedAt(pixel.x() + 2, pixel.y() + 1));
        expectReadout(pixel + QPoint(2, 1));
        QTest::keyClick(window->picImage, Qt::Key_Space);
        EXPECT_EQ(window->clrToReplace->BackColor(), NumberedAt(pixel.x() + 2, pixel.y() + 1));
        // From +2, +1 one up and one left lead to +1, 0. Shift+Space picks the replacing colour
        // there, and the colour to replace must stay the one picked before.
        QTest::keyClick(window->picImage, Qt::Key_Up);
        QTest::keyClick(window->picImage, Qt::Key_Left);
        QTest::keyClick(window->picImage, Qt::Key_Space, Qt::ShiftModifier);
        EXPECT_EQ(window->clrReplacing->BackColor(), NumberedAt(pixel.x() + 1, pixel.y()));
        EXPECT_EQ(window->clrToReplace->BackColor(), NumberedAt(pixel.x() + 2, pixel.y() + 1));

        // Held down, an arrow takes the cursor to the picture's edge and the view follows it there.
        for (int i = 0; i < 700; ++i)
            QTest::keyClick(window->picImage, Qt::Key_Right);
        for (int i = 0; i < 700; ++i)
            QTest::keyClick(window->picImage, Qt::Key_Down);
        const QRect end = window->picImage->Marker();
        // The cursor frames exactly the display pixels that show the picture's last pixel.
        EXPECT_NEAR(end.left(), 599 * k.step, 1);
        EXPECT_NEAR(end.top(), 599 * k.step, 1);
        // Both corners of the marker show the last pixel, and one step to the left or up shows
        // another one. Together this proves that the frame is neither too large nor shifted.
        for (const QPoint p : { end.topLeft(), end.bottomRight() })
            EXPECT_EQ(Read(p.x(), p.y()), NumberedAt(599, 599));
        EXPECT_NE(Read(end.left() - 1, end.top()), NumberedAt(599, 599));
        EXPECT_NE(Read(end.left(), end.top() - 1), NumberedAt(599, 599));
        EXPECT_TRUE(view.contains(window->picImage->mapTo(window->picContain->Client(), end.center())))
            << "the cursor stays in view";
        expectReadout({ 599, 599 });
        QTest::keyClick(window->picImage, Qt::Key_Space);
        EXPECT_EQ(window->clrToReplace->BackColor(), NumberedAt(599, 599));
    }
}

TEST_F(PickingTest, EveryTabStopShowsThatItHasTheFocus)
{
    Load(Numbered(600, 600));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // What the window shows of each control, from without its focus to with it; the display picture shows its focus
    // on the viewport's border and with its pick cursor.
    struct Case {
        QWidget* control;
        QWidget* shows;
    };
    const Case cases[] = {
        { window->clrToReplace, window->clrToReplace },
        { window->clrReplacing, window->clrReplacing },
        { window->clrHighlight, window->clrHighlight },
        { window->picContain, window->picContain },
        { window->picImage, window->picContain },
        { window->VScroll1, window->VScroll1 },
        { window->HScroll1, window->HScroll1 },
        { window->hsbTolerance, window->hsbTolerance },
        { window->cmdLoad, window->cmdLoad },
        { window->cmd1X, window->cmd1X },
    };
    // As once the keyboard has moved the focus, after which the style shows it on buttons too.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        // The comparison picture needs the focus on some other control. cmdReplace is not among
        // the cases, so it never is the control being tested.
        window->cmdReplace->setFocus(Qt::TabFocusReason);
        const QImage without = c.shows->grab().toImage();
        c.control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), c.control);
        // A difference anywhere in the two grabs is enough, because each control may show its
        // focus in its own way.
        EXPECT_NE(c.shows->grab().toImage(), without);
    }
}

namespace {
// The counts the preview must show: every pixel of the picture tested as a scan tests it.
ops::ToleranceCounts NaiveCounts(const QImage& picture, const color::ToleranceState& window)
{
    // A copy, because GetRGB loads each pixel's colour into the state, and the caller's window is
    // const.
    color::ToleranceState w = window;
    ops::ToleranceCounts c;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            // Must come before the two checks, which judge the colour loaded last. Inside and
            // outside are asked separately and not derived from each other.
            w.GetRGB(color::RGB(qRed(p), qGreen(p), qBlue(p)));
            c.within += w.CheckTolerance(true) ? 1 : 0;
            c.outside += w.CheckTolerance(false) ? 1 : 0;
        }
    return c;
}
} // namespace

TEST_F(PickingTest, TheTolerancePreviewMarksExactlyThePixelsWithinAndCountsThemChangingNothing)
{
    const QImage picture = Numbered(300, 200);
    Load(picture);
    QApplication::setActiveWindow(window.get());
    // The colour to replace picked at (40, 30): red 40, green 30, blue 77.
    Press(40, 30);
    ASSERT_EQ(window->clrToReplace->BackColor(), NumberedAt(40, 30));
    const color::ToleranceState bounds = window->Tolerance();
    const QWidget* inside = window->picContain->Client();
    // Every pixel the viewport shows of the display: marked where the model admits its colour, else as it is.
    const auto expectMarks = [&](const color::ToleranceState& w, bool shown) {
        const QImage grabbed = Shown();
        int marked = 0;
        const platform::ZoomedSurface dc = window->picImage->hDC();
        // The surface may be painted smaller than it is. Where the painted size is 0 its full
        // width counts, and the widget's size limits both.
        const int width = std::min(window->picImage->width(), dc.paintedWidth > 0 ? dc.paintedWidth : dc.width);
        const int height = std::min(window->picImage->height(), dc.paintedHeight > 0 ? dc.paintedHeight : dc.height);
        // Not under the bars.
        const int right = window->VScroll1->isVisible() ? window->VScroll1->x() : inside->width();
        const int bottom = window->HScroll1->isVisible() ? window->HScroll1->y() : inside->height();
        for (int y = 0; y < std::min(height, bottom); ++y)
            for (int x = 0; x < std::min(width, right); ++x) {
                // Screen and display coordinates differ once the view is scrolled. The colour and
                // the mark pattern both depend on the display position, so the point is converted
                // first.
                const QPoint d = window->picImage->mapFrom(inside, QPoint(x, y));
                if (d.x() < 0 || d.y() < 0 || d.x() >= width || d.y() >= height)
                    continue;
                const color::ColorValue c = Read(d.x(), d.y());
                const bool mark = shown && w.Admits(color::SplitColor(c));
                marked += mark ? 1 : 0;
                // Stops at the first pixel that differs, whose message names it, instead of
                // reporting thousands of them.
                ASSERT_EQ(platform::FromQColor(grabbed.pixelColor(x, y)),
                    mark ? platform::PictureBox::PreviewMarkAt(d.x(), d.y()) : c)
                    << "viewport pixel " << x << "," << y;
            }
        if (shown) {
            // Without a single marked pixel the loop would also pass with a preview that shows
            // nothing.
            EXPECT_GT(marked, 0);
        }
    };
    // Builds the window that a slider value stands for. The tolerance is one less than the value,
    // so 1 admits the picked colour alone and 40 allows 39 steps, for red 40 from 1 to 79. The
    // tolerance has to be set before FindTolerance, which works out the limits from it.
    const auto windowAt = [&](int value) {
        color::ToleranceState w;
        w.intTolerance = static_cast<std::int16_t>(value - 1);
        w.FindTolerance(window->clrToReplace->BackColor());
        return w;
    };
    // The slider does not have the focus yet, so nothing may be marked, although a colour has been
    // picked.
    expectMarks(windowAt(1), false);

    // The keyboard on the slider: each step marks at once and counts the whole picture.
    window->hsbTolerance->setFocus(Qt::TabFocusReason);
    for (int factor : { 1, 4 }) {
        SCOPED_TRACE(testing::Message() << factor << "x");
        ASSERT_TRUE(Click(ZoomButton(factor)).empty());
        // The click on the zoom button took the focus away, and with it the preview, so the slider
        // needs it again.
        window->hsbTolerance->setFocus(Qt::TabFocusReason);
        for (int step = 0; step < 3; ++step) {
            QTest::keyClick(window->hsbTolerance, Qt::Key_PageUp);
            QTest::keyClick(window->hsbTolerance, Qt::Key_PageDown);
            QTest::keyClick(window->hsbTolerance, Qt::Key_Right);
            // Taken from the slider after the three keys, so the expected window fits whatever
            // they added up to.
            const color::ToleranceState w = windowAt(window->hsbTolerance->Value());
            expectMarks(w, true);
            const ops::ToleranceCounts expected = NaiveCounts(picture, w);
            // The marks are there at once, but the counts may come later and are empty until then.
            // The test therefore asks again and again, for up to a minute, until they match.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto& c = window->PreviewCounts();
                    return c && c->within == expected.within && c->outside == expected.outside;
                },
                60000))
                << "the counts over the whole picture";
            // The tip writes the number in the style of the locale, with its separators for
            // thousands, so the expected text is made the same way.
            EXPECT_TRUE(window->hsbTolerance->ToolTipText().contains(QLocale().toString(expected.within)));
        }
    }
    // Below 1x the marks follow the pixels shown.
    QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
    window->hsbTolerance->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->hsbTolerance, Qt::Key_Right);
    expectMarks(windowAt(window->hsbTolerance->Value()), true);

    // Nothing of it reaches the picture, the history, a save or a copy, and the focus elsewhere ends it.
    const auto same = [&](const QImage& image) { return image.convertToFormat(picture.format()) == picture; };
    EXPECT_TRUE(same(window->picImg->GetPicture().Image()));
    // Moving the focus off the slider ends the preview. The display is then compared at 1x, where
    // it has the same pixels as the picture.
    window->cmd1X->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(Click(window->cmd1X).empty());
    expectMarks(windowAt(window->hsbTolerance->Value()), false);
    EXPECT_TRUE(same(window->picImage->GetPicture().Image()));

    // A drag marks by the value under the thumb; the tolerance window follows only once the thumb is let go.
    const color::ToleranceState before = window->Tolerance();
    // Stands in for the mouse holding the thumb. The value changes while the slider counts as
    // held, which is the state in which marks and limits are allowed to differ.
    window->hsbTolerance->setSliderDown(true);
    // Calls the QScrollBar version by name, so that no setValue of the derived bar takes part.
    window->hsbTolerance->QScrollBar::setValue(40);
    expectMarks(windowAt(40), true);
    EXPECT_EQ(window->Tolerance().intRedMax, before.intRedMax) << "the bounds wait for the drag's end";
    // Letting go ends the drag. The focus then moves away, so that the slider no longer gives a
    // reason to show marks.
    window->hsbTolerance->setSliderDown(false);
    window->cmd1X->setFocus(Qt::TabFocusReason);
    expectMarks(windowAt(40), false);
    (void)bounds;

    // F2 held shows the preview wherever the focus is.
    QTest::keyPress(window->cmd1X, Qt::Key_F2);
    expectMarks(windowAt(40), true);
    QTest::keyRelease(window->cmd1X, Qt::Key_F2);
    expectMarks(windowAt(40), false);
}

TEST_F(PickingTest, AssistiveTechnologiesHearEveryControlsNameAndValue)
{
    Load(Numbered(300, 200));
    const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
    // Controls differ in where they keep their text. The value is preferred, and the description
    // stands in for it when the value is empty.
    const auto value = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a->text(QAccessible::Value).isEmpty() ? a->text(QAccessible::Description) : a->text(QAccessible::Value);
    };
    struct Case {
        QWidget* control;
        const char* name;
        QAccessible::Role role;
    };
    const Case cases[] = {
        { window->clrToReplace, "Color to Replace", QAccessible::Button },
        { window->clrReplacing, "Replacing Color", QAccessible::Button },
        { window->clrHighlight, "Highlighted Color", QAccessible::Indicator },
        { window->hsbTolerance, "Tolerance", QAccessible::ScrollBar },
        { window->picContain, "Viewport", QAccessible::Pane },
        { window->picImage, "Picture", QAccessible::Graphic },
        { window->lblRed, "Red", QAccessible::StaticText },
        { window->lblGreen, "Green", QAccessible::StaticText },
        { window->lblBlue, "Blue", QAccessible::StaticText },
        { window->cmdLoad, "Load Picture", QAccessible::Button },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name(c.control), QString::fromLatin1(c.name));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(c.control)->role(), c.role);
    }
    // The label beside each names it to assistive technologies as well.
    const auto labelledBy = QAccessible::queryAccessibleInterface(window->clrToReplace)->relations(QAccessible::Label);
    ASSERT_EQ(labelledBy.size(), 1);
    EXPECT_EQ(labelledBy[0].first->object(), window->Label1);

    EXPECT_EQ(value(window->clrToReplace), QStringLiteral("0, 0, 0"));
    EXPECT_EQ(value(window->clrReplacing), QStringLiteral("255, 255, 255"));
    // The hover fills the highlight swatch and the three channel labels, the press sets the colour
    // to replace. Both use pixel 40, 30, so the same three numbers are expected everywhere.
    Hover(40, 30);
    Press(40, 30);
    EXPECT_EQ(value(window->clrToReplace), QStringLiteral("40, 30, 77")) << "after a pick";
    EXPECT_EQ(value(window->clrHighlight), QStringLiteral("40, 30, 77"));
    EXPECT_EQ(value(window->lblRed), QStringLiteral("40"));
    EXPECT_EQ(value(window->lblGreen), QStringLiteral("30"));
    EXPECT_EQ(value(window->lblBlue), QStringLiteral("77"));
    // One single step from the starting value of 1 gives 2. It has to reach the slider's
    // accessible value as well as the label that shows the number.
    window->hsbTolerance->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QAccessibleValueInterface* slider = QAccessible::queryAccessibleInterface(window->hsbTolerance)->valueInterface();
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->currentValue().toInt(), 2) << "after a slider step";
    EXPECT_EQ(value(window->lblTol), QStringLiteral("2"));
}
