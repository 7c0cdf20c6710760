/*
 * Tests undo and redo, first on app::History alone and then through a window driven by clicks and
 * key presses. The fixture writes a gradient picture to a temporary folder and opens it; the
 * window tests run operations, press the history keys and compare whole pictures. Where a key must
 * arrive in the middle of a scan, AtYield ties it to a chosen call of DoEvents, so the moment does
 * not depend on timing. Tests that loop over window cases call Open in each round to start afresh.
 */
#include "app/History.h"
#include "app/frmHuetrim.h"
#include "platform/SystemColors.h"
#include "platform/core/Events.h"
#include "tests/io/PictureFixtures.h"
#include "tests/support/WindowAccess.h"
#include "tests/support/WindowDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using app::frmHuetrim;
using color::ColorValue;

namespace {

// Both sides stay below 256, so red and green never wrap in the gradient and no two pixels share a
// colour. Blue does wrap: at (200, 200) the sum 400 becomes 144.
constexpr int W = 240;
constexpr int H = 230;

// Red and green count the columns and rows and blue their sum, so that each operation below changes a region of its
// own and a pixel read names where it came from.
QImage Gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return image;
}

enum class Operation { Replace, Outline, Isolate };

const char* Name(Operation op)
{
    switch (op) {
    case Operation::Replace:
        return "Replace";
    case Operation::Outline:
        return "Outline";
    default:
        return "Isolate";
    }
}

// The test framework builds a new fixture for every test, so each starts with its own folder,
// window and alive flag.
class HistoryWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        picturePath = folder.filePath(QStringLiteral("gradient.bmp"));
        ASSERT_TRUE(io::fixtures::WriteFile(picturePath, io::fixtures::Encode(Gradient(W, H), "bmp")));
        Open();
    }
    // Turns actions that AtYield scheduled and that have not run yet into no-ops, before the
    // window goes.
    void TearDown() override { *alive = false; }

    void Open()
    {
        // The new window is built before the assignment destroys the old one; pointers into the
        // old window dangle from then on.
        window = std::make_unique<frmHuetrim>();
        testsupport::ShowAndWait(window.get());
        window->LoadPictureFile(picturePath);
        ASSERT_EQ(window->Caption(), QStringLiteral("Huetrim (gradient.bmp)"));
    }

    // The colours and tolerance the next operation runs with, as picking and the slider set them.
    void Choose(ColorValue toReplace, ColorValue replacing, int slider)
    {
        window->clrToReplace->setBackColor(toReplace);
        window->clrReplacing->setBackColor(replacing);
        window->hsbTolerance->setValue(slider);
    }

    // A Replace that paints a region near the top left, where nothing else has painted.
    void FirstReplace()
    {
        // This is the colour of the pixel at (40, 40), whose blue is 40 + 40 = 80, so the region
        // lies around it.
        Choose(color::RGB(40, 40, 80), color::RGB(250, 240, 230), 21);
        Run(Operation::Replace);
    }

    platform::CommandButton* Button(Operation op) const
    {
        switch (op) {
        case Operation::Replace:
            return window->cmdReplace;
        case Operation::Outline:
            return window->cmdOutline;
        default:
            return window->cmdIsolate;
        }
    }

    void Run(Operation op)
    {
        // The click returns only once the scan has ended, so callers can read the result at once.
        ASSERT_TRUE(Messages([&] { QTest::mouseClick(Button(op), Qt::LeftButton); }).empty());
    }

    std::vector<testsupport::ShownMessage> Messages(const std::function<void()>& run)
    {
        return testsupport::CaptureMessages(run);
    }

    // A key pressed in the window, which takes the keyboard again once a message box has closed.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (QApplication::activeWindow() != window.get()) {
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        QTest::keyClick(window.get(), key, modifiers);
    }
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void RedoByShiftZ() { Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }
    void RedoByY() { Key(Qt::Key_Y, Qt::ControlModifier); }

    void AtYield(std::int64_t n, std::function<void()> action)
    {
        // The lambda shares ownership of the flag, because a pending action may outlive the
        // fixture; it then finds the flag false and does not touch the window.
        platform::RunAtYield(n, [alive = alive, action = std::move(action)] {
            if (*alive)
                action();
        });
    }

    // Brings pictures to one format before they are compared, since QImage counts different
    // formats as unequal.
    static QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }
    QImage Committed() const { return Rgb(window->picImg->GetPicture().Image()); }
    QImage Drawing() const { return Rgb(window->picImg->Image().Image()); }
    // The display picture read back at the centre of each picture pixel, at the current zoom.
    QImage Displayed() const
    {
        // Adding scale / 2 moves from a pixel's first column to its middle. At scale 2, pixel 239
        // is read at 479, which GetPixel maps back to 959 * 240 / 960 = 239 for a painted width of
        // 480. No scroll offset is subtracted: the coordinates are those of the whole zoomed
        // drawing.
        const int scale = window->currentScale;
        QImage image(W, H, QImage::Format_RGB32);
        const platform::ZoomedSurface hDC = window->picImage->hDC();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                image.setPixelColor(
                    x, y, platform::ToQColor(platform::GetPixel(hDC, x * scale + scale / 2, y * scale + scale / 2)));
        return image;
    }

    // The working picture, its drawing and the display all hold exactly this picture.
    void ExpectShows(const QImage& expected) const
    {
        EXPECT_TRUE(Committed() == Rgb(expected)) << "the committed picture";
        EXPECT_TRUE(Drawing() == Rgb(expected)) << "the drawing";
        EXPECT_TRUE(Displayed() == Rgb(expected)) << "the display";
    }

    QTemporaryDir folder;
    QString picturePath;
    // Declared after the folder and so destroyed before it: the window is gone when the picture
    // file is removed.
    std::unique_ptr<frmHuetrim> window;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

const Operation AllOperations[] = { Operation::Replace, Operation::Outline, Operation::Isolate };

// The yield in the middle of a recolouring scan of the picture: each row yields once per position and once more
// after its progress.
constexpr std::int64_t MidScanYield = std::int64_t { W + 2 } * (H / 2) + 7;

} // namespace

TEST(History, KeepsTheStepsWithinItsBudgetDroppingTheOldestFirst)
{
    // Pictures count at their full size whether or not they share pixels, so these cost little memory.
    const platform::Picture quarter(QImage(8192, 4096, platform::Picture::Format)); // 128 MiB
    // Five pictures of 8192 * 4096 * 4 bytes would take 640 MiB, so the default budget has to drop
    // the first.
    app::History history;
    for (int i = 0; i < 5; ++i)
        history.Record(quarter);
    EXPECT_EQ(history.UndoSteps(), 4u) << "about 512 MB hold four pictures of 128 MiB";
    EXPECT_EQ(history.Bytes(), std::size_t { 512 } << 20);

    struct Case {
        const char* what;
        std::size_t budgetPictures; // in pictures of the size below
        int records;
        std::size_t undoSteps;
    };
    const Case cases[] = {
        { "room for all", 4, 3, 3 },
        { "one too many", 2, 3, 2 },
        { "room for none", 0, 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<platform::Picture> pictures;
        // One more picture than is recorded: the last stands for the current one, which is handed
        // to Undo. Each has its own red value, so a wrong picture is noticed.
        for (int i = 0; i < c.records + 1; ++i) {
            QImage image(4, 4, platform::Picture::Format);
            image.fill(QColor(i, 0, 0));
            pictures.emplace_back(image);
        }
        app::History h(c.budgetPictures * static_cast<std::size_t>(pictures[0].Image().sizeInBytes()));
        for (int i = 0; i < c.records; ++i)
            h.Record(pictures[static_cast<std::size_t>(i)]);
        ASSERT_EQ(h.UndoSteps(), c.undoSteps);
        // Undo gives the pictures back newest first; the oldest were dropped.
        platform::Picture current = pictures.back();
        for (std::size_t i = 0; i < c.undoSteps; ++i) {
            const std::optional<platform::Picture> back = h.Undo(current);
            ASSERT_TRUE(back.has_value());
            // In the case "one too many", pictures 0, 1 and 2 are recorded and 0 is dropped: i = 0
            // expects 3 - 1 - 0 = 2, and i = 1 expects 1.
            EXPECT_TRUE(back->Image() == pictures[static_cast<std::size_t>(c.records) - 1 - i].Image()) << i;
            current = *back;
        }
        // Once the kept steps are used up, Undo returns nothing; with a budget of 0 that holds
        // from the start.
        EXPECT_FALSE(h.Undo(current).has_value());
    }
}

TEST_F(HistoryWindowTest, UndoAndRedoRestoreTheExactPixelsOfEachOperation)
{
    for (const Operation op : AllOperations) {
        SCOPED_TRACE(Name(op));
        Open();
        ASSERT_TRUE(Messages([&] { QTest::mouseClick(window->cmd2X, Qt::LeftButton); }).empty());
        // The scroll positions below mean something only if the doubled picture, 480 by 460
        // pixels, overflows its frame.
        ASSERT_TRUE(window->VScroll1->isVisible() && window->HScroll1->isVisible());
        window->VScroll1->setValue(100);
        window->HScroll1->setValue(50);
        const QImage before = Committed();
        Choose(color::RGB(40, 40, 80), color::RGB(250, 240, 230), 21);
        Run(op);
        const QImage after = Committed();
        // Without a difference, the checks below would pass even if the keys did nothing.
        ASSERT_FALSE(after == before) << "the operation changes the picture";

        // A step exchanges pixels only. Zoom and scroll must stay, with the display box still
        // shifted by the negative scroll values.
        const auto expectStep = [&](const QImage& expected) {
            ExpectShows(expected);
            EXPECT_EQ(window->currentScale, 2);
            EXPECT_EQ(window->VScroll1->Value(), 100) << "the scroll position stays";
            EXPECT_EQ(window->HScroll1->Value(), 50);
            EXPECT_EQ(window->picImage->Top(), -100);
            EXPECT_EQ(window->picImage->Left(), -50);
        };
        Undo();
        expectStep(before);
        // Only one step exists, so a second Undo must leave the picture as it is; the same goes
        // for the second redo below.
        Undo();
        expectStep(before);
        RedoByShiftZ();
        expectStep(after);
        RedoByShiftZ();
        expectStep(after);
        Undo();
        expectStep(before);
        RedoByY();
        expectStep(after);
    }
}

TEST_F(HistoryWindowTest, ANewOperationDropsWhatWasUndone)
{
    const QImage start = Committed();
    FirstReplace();
    const QImage first = Committed();
    Choose(color::RGB(140, 40, 180), color::RGB(0, 0, 255), 11);
    Run(Operation::Replace);
    Undo();
    ExpectShows(first);
    // Runs with the colours of the undone Replace. Recording this step must clear that Replace
    // from the redo side, so both redo keys below find nothing and the isolated picture stays.
    Run(Operation::Isolate);
    const QImage isolated = Committed();
    RedoByY();
    RedoByShiftZ();
    ExpectShows(isolated);
    Undo();
    ExpectShows(first);
    Undo();
    ExpectShows(start);
}

TEST_F(HistoryWindowTest, AnOperationThatChangesNoPixelStillLeavesAStep)
{
    const QImage start = Committed();
    FirstReplace();
    const QImage replaced = Committed();
    // No pixel of the picture is pure white, so nothing lies in a window of tolerance 0 around it.
    Choose(color::RGB(255, 255, 255), color::RGB(0, 0, 0), 1);
    Run(Operation::Replace);
    ExpectShows(replaced);
    // Each Replace recorded the picture before it, so this Undo gives back an equal picture. Had
    // the second Replace left no step, start would show already.
    Undo();
    SCOPED_TRACE("the step undone is the one that changed nothing");
    ExpectShows(replaced);
    Undo();
    ExpectShows(start);
}

TEST_F(HistoryWindowTest, TheMemoryBoundDropsTheOldestStep)
{
    const std::size_t pictureBytes = static_cast<std::size_t>(window->picImg->GetPicture().Image().sizeInBytes());
    // Two and a half pictures leave room for two steps but not for a third, so the last Replace
    // pushes out the step that holds steps[0].
    app::TestAccess::SetHistoryBudget(*window, 2 * pictureBytes + pictureBytes / 2);
    std::vector<QImage> steps = { Committed() };
    for (const ColorValue replacing : { color::RGB(255, 0, 0), color::RGB(0, 255, 0), color::RGB(0, 0, 255) }) {
        Choose(color::RGB(40, 40, 80), replacing, 21);
        Run(Operation::Replace);
        steps.push_back(Committed());
    }
    Undo();
    ExpectShows(steps[2]);
    Undo();
    ExpectShows(steps[1]);
    Undo();
    SCOPED_TRACE("the oldest step was dropped");
    ExpectShows(steps[1]);
    // The steps undone within the budget are still there: two redos lead from steps[1] back to
    // steps[3].
    RedoByY();
    RedoByY();
    ExpectShows(steps[3]);
}

TEST_F(HistoryWindowTest, ASuccessfulLoadOrImportStartsANewHistory)
{
    const QString other = folder.filePath(QStringLiteral("other.bmp"));
    ASSERT_TRUE(io::fixtures::WriteFile(other, io::fixtures::Encode(Gradient(W, H).mirrored(true, false), "bmp")));
    const QString broken = folder.filePath(QStringLiteral("broken.bmp"));
    ASSERT_TRUE(io::fixtures::WriteFile(broken, QByteArray("no picture")));
    struct Case {
        const char* what;
        std::function<void()> bringIn;
        bool newHistory;
    };
    const Case cases[] = {
        { "load", [&] { window->LoadPictureFile(other); }, true },
        { "import",
            [&] {
                // The clipboard takes ownership of this object in setMimeData, so it is not
                // deleted here.
                auto* data = new QMimeData;
                data->setData(
                    QStringLiteral("image/png"), io::fixtures::Encode(Gradient(W, H).mirrored(true, false), "png"));
                QGuiApplication::clipboard()->setMimeData(data);
                QApplication::processEvents();
                QTest::mouseClick(window->cmdImport, Qt::LeftButton);
            },
            true },
        { "failed load", [&] { window->LoadPictureFile(broken); }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        const QImage start = Committed();
        FirstReplace();
        Run(Operation::Isolate);
        Undo(); // one step to redo, one to undo
        const QImage kept = Committed();
        const std::vector<testsupport::ShownMessage> shown = Messages(c.bringIn);
        EXPECT_EQ(shown.size(), c.newHistory ? 0u : 1u);
        const QImage brought = Committed();
        if (c.newHistory) {
            // If the picture brought in equalled the one before it, the checks below could not
            // tell a new history from a load that never happened.
            ASSERT_FALSE(brought == kept);
        }
        // One redo and two undos reach every step of the old history. After a new picture they
        // must find nothing; after the failed load they lead to the Isolate result, back to the
        // first Replace and then to start.
        RedoByY();
        Undo();
        Undo();
        ExpectShows(c.newHistory ? brought : start);
    }
}

TEST_F(HistoryWindowTest, UndoAndRedoWaitWhileAScanRuns)
{
    // Isolate paints most of what either Replace painted, but not the same as it paints the picture before them.
    const auto isolate = [&] {
        Choose(color::RGB(140, 40, 180), color::RGB(0, 0, 255), 11);
        Run(Operation::Isolate);
    };
    // A reference run without any key. Each round below must reach this same picture although a
    // key is pressed during its scan.
    FirstReplace();
    isolate();
    const QImage expected = Committed();
    // A row above both regions that the Replaces painted.
    constexpr std::int64_t EarlyYield = std::int64_t { W + 2 } * 10 + 7;
    const std::function<void()> keys[] = { [&] { Undo(); }, [&] { RedoByY(); }, [&] { RedoByShiftZ(); } };
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i);
        Open();
        const QImage start = Committed();
        FirstReplace();
        const QImage replaced = Committed();
        // The colour of the pixel at (200, 200), well away from the region of the first Replace.
        Choose(color::RGB(200, 200, 144), color::RGB(140, 0, 0), 21);
        Run(Operation::Replace);
        Undo(); // a step to undo and one to redo
        bool pressed = false;
        // The yield is number 242 * 10 + 7 = 2427, before the scan reaches either region. Had the
        // key taken effect there, Isolate would go on over another picture and its result would
        // differ from the reference.
        AtYield(EarlyYield, [&] {
            keys[i]();
            pressed = true;
        });
        isolate();
        ASSERT_TRUE(pressed);
        ExpectShows(expected);
        // The ignored key must not have used up a step: those of Isolate and the first Replace are
        // both still there, in order.
        Undo();
        ExpectShows(replaced);
        Undo();
        ExpectShows(start);
    }
}

TEST_F(HistoryWindowTest, EscapeCancelsTheRunningScanAndRestoresEveryPixel)
{
    struct Case {
        const char* what;
        std::function<void()> start;
        bool draws;
        bool zoomFirst; // a zoom inside the scan commits what it has drawn so far
    };
    const Case cases[] = {
        { "Replace", [&] { QTest::mouseClick(window->cmdReplace, Qt::LeftButton); }, true, false },
        { "Outline", [&] { QTest::mouseClick(window->cmdOutline, Qt::LeftButton); }, true, false },
        { "Isolate", [&] { QTest::mouseClick(window->cmdIsolate, Qt::LeftButton); }, true, false },
        { "Replace zoomed inside", [&] { QTest::mouseClick(window->cmdReplace, Qt::LeftButton); }, true, true },
        { "presence check", [&] { testsupport::ClickAtTwips(window->clrReplacing, 60, 60, Qt::RightButton); }, false,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        const QImage start = Committed();
        FirstReplace();
        const QImage replaced = Committed();
        // No pixel of the gradient has exactly this colour, as the one at (120, 100) has blue 220,
        // so its matches depend on the tolerance. They lie around row 100, so a Replace has drawn
        // some before the yield at row 115.
        Choose(color::RGB(120, 100, 200), color::RGB(0, 0, 255), 31);
        // Stays -1 if the action never runs, which the first assertion after the scan catches.
        std::int64_t cancelledAt = -1;
        bool drawn = false;
        // The yield is number 242 * 115 + 7 = 27837. The drawing is examined before Escape is
        // pressed, since the cancel takes it back.
        AtYield(MidScanYield, [&] {
            drawn = !(Drawing() == replaced);
            if (c.zoomFirst)
                QTest::mouseClick(window->cmd4X, Qt::LeftButton);
            Key(Qt::Key_Escape);
            // Read inside the yield, so an equal count after the scan shows that it did not yield
            // again.
            cancelledAt = platform::YieldCount();
        });
        const std::vector<testsupport::ShownMessage> shown = Messages(c.start);
        ASSERT_GE(cancelledAt, 0);
        EXPECT_EQ(drawn, c.draws) << "the scan had drawn part of its result";
        EXPECT_EQ(platform::YieldCount(), cancelledAt) << "the scan stopped in the yield";
        EXPECT_TRUE(shown.empty()) << "no message, not even the presence check's";
        ExpectShows(replaced);
        // A zoom made during the scan outlives the cancel; what is restored is the pixels.
        EXPECT_EQ(window->currentScale, c.zoomFirst ? 4 : 1);
        EXPECT_FALSE(window->Label4->isVisible());
        EXPECT_FALSE(window->Label5->isVisible());
        EXPECT_TRUE(window->picContain->isEnabled());
        // A cancelled scan must also give back the controls it held, as a finished one does.
        for (QWidget* held : window->CommandsHeldDuringScan())
            EXPECT_TRUE(held->isEnabled()) << held->objectName().toStdString();
        Undo(); // the cancelled scan left no step
        ExpectShows(start);

        // Escape with no scan running does nothing.
        Key(Qt::Key_Escape);
        ExpectShows(start);
    }
}

TEST_F(HistoryWindowTest, AScanAfterACancelRunsToItsEnd)
{
    Choose(color::RGB(40, 40, 80), color::RGB(250, 240, 230), 21);
    AtYield(MidScanYield, [&] { Key(Qt::Key_Escape); });
    Run(Operation::Replace);
    // The cancel has restored the picture, so this is the loaded gradient; the action has run, and
    // nothing interrupts the second Replace.
    const QImage start = Committed();
    Run(Operation::Replace);
    EXPECT_FALSE(Committed() == start) << "the cancel was not left standing for the next scan";
    Undo();
    ExpectShows(start);
}
