#include "app/frmHuetrim.h"
#include "io/clipboard/Clipboard.h"
#include "io/files/PictureFile.h"
#include "platform/Picture.h"
#include "platform/Screen.h"
#include "platform/core/Events.h"
#include "tests/support/WindowAccess.h"
#include "tests/support/WindowDriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using app::frmHuetrim;
using color::ColorValue;

namespace {

constexpr ColorValue Black = color::RGB(0, 0, 0);
constexpr ColorValue White = color::RGB(255, 255, 255);

// Pictures are drawn as rows of letters; each letter stands for one colour.
const std::map<char, ColorValue> Palette = {
    { 'k', Black },
    { 'n', color::RGB(3, 3, 3) }, // near black: inside the window only from a tolerance of 3
    { 'o', color::RGB(200, 100, 50) }, // every channel far from black
    { 'r', color::RGB(250, 240, 230) }, // the replacing colour the operations are given
    { 'W', White },
    { 'x', color::RGB(254, 255, 255) }, // off white by one in one channel
    { 'y', color::RGB(255, 255, 254) },
};

using Rows = std::vector<std::string>;

QImage MakeImage(const Rows& rows)
{
    QImage image(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()), platform::Picture::Format);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = platform::ColorToPixel(Palette.at(rows[y][x]));
    }
    return image;
}

Rows Filled(int width, int height, char c)
{
    return Rows(height, std::string(width, c));
}

char LetterOf(ColorValue c)
{
    for (const auto& [letter, value] : Palette)
        if (value == c)
            return letter;
    return '?';
}

// What a surface shows, read back as letters: the pixel at the centre of each picture pixel enlarged by scale.
template<typename Surface> Rows Read(const Surface& surface, int width, int height, int scale = 1)
{
    Rows rows(height, std::string(width, ' '));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[y][x] = LetterOf(platform::GetPixel(surface, x * scale + scale / 2, y * scale + scale / 2));
    return rows;
}

// The yield that follows the visit of column x in row y, counted from the first yield of a scan over a picture
// width pixels wide. Each row visits width + 1 positions; the recolouring scans yield once more after the progress.
std::int64_t PixelYield(int width, int x, int y, bool yieldAfterProgress = true)
{
    return static_cast<std::int64_t>(y) * (width + 1 + (yieldAfterProgress ? 1 : 0)) + x + 1;
}

// The yield right after the progress of row y has been shown.
std::int64_t RowDoneYield(int width, int y)
{
    return static_cast<std::int64_t>(y + 1) * (width + 2);
}

class ScanWindowTest : public testing::Test {
protected:
    void SetUp() override { OpenWindow(); }
    void TearDown() override
    {
        // An action a failed test left waiting must not run inside a later test's scan.
        *alive = false;
    }

    void OpenWindow()
    {
        window = std::make_unique<frmHuetrim>();
        testsupport::ShowAndWait(window.get());
        held = window->CommandsHeldDuringScan();
    }

    // Puts a picture in the window as a load does.
    void Show(const Rows& rows) { app::TestAccess::ShowPicture(*window, platform::Picture(MakeImage(rows))); }

    // Runs action inside the n-th yield from now.
    void AtYield(std::int64_t n, std::function<void()> action)
    {
        platform::RunAtYield(n, [alive = alive, action = std::move(action)] {
            if (*alive)
                action();
        });
    }

    Rows Working(int width, int height) const { return Read(window->picImg->hDC(), width, height); }
    Rows Committed(int width, int height) const
    {
        return Read(window->picImg->GetPicture().ConstSurface(), width, height);
    }
    Rows Displayed(int width, int height, int scale = 1) const
    {
        return Read(window->picImage->hDC(), width, height, scale);
    }

    void ClickSwatch(Qt::MouseButton button = Qt::RightButton)
    {
        testsupport::ClickAtTwips(window->clrReplacing, 60, 60, button);
    }

    std::unique_ptr<frmHuetrim> window;
    std::vector<QWidget*> held;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

TEST_F(ScanWindowTest, FrameShowsProgressAfterEveryRow)
{
    constexpr int W = 5;
    constexpr int H = 8;
    Show(Filled(W, H, 'k'));
    QStringList progress;
    bool checkedStart = false;
    AtYield(1, [&] {
        checkedStart = true;
        EXPECT_TRUE(window->Label4->Visible());
        EXPECT_TRUE(window->Label5->Visible());
        EXPECT_EQ(window->Label5->Caption(), QString()) << "nothing before the first scan";
        EXPECT_FALSE(window->picContain->Enabled());
        EXPECT_FALSE(window->picImage->isEnabled()) << "the display is disabled with its viewport";
    });
    for (int y = 0; y <= H; ++y)
        AtYield(RowDoneYield(W, y), [&] { progress << window->Label5->Caption(); });
    const std::int64_t before = platform::YieldCount();
    QTest::mouseClick(window->cmdReplace, Qt::LeftButton);

    EXPECT_TRUE(checkedStart);
    EXPECT_EQ(progress.join(QLatin1Char(' ')), QStringLiteral("0% 12% 25% 38% 50% 62% 75% 88% 100%"));
    EXPECT_EQ(platform::YieldCount() - before, (W + 2) * (H + 1))
        << "one yield per position of (w + 1) x (h + 1), and one after each row's progress";
    EXPECT_FALSE(window->Label4->Visible());
    EXPECT_FALSE(window->Label5->Visible());
    EXPECT_TRUE(window->picContain->Enabled());
    EXPECT_EQ(window->Label5->Caption(), QStringLiteral("100%"));

    // The next scan leaves the last text up until its own first row is done.
    QString atStart;
    QString afterFirstRow;
    AtYield(W, [&] { atStart = window->Label5->Caption(); });
    AtYield(RowDoneYield(W, 0), [&] { afterFirstRow = window->Label5->Caption(); });
    QTest::mouseClick(window->cmdIsolate, Qt::LeftButton);
    EXPECT_EQ(atStart, QStringLiteral("100%"));
    EXPECT_EQ(afterFirstRow, QStringLiteral("0%"));
}

TEST_F(ScanWindowTest, ResultIsShownAtTheCurrentZoomWhereTheViewWas)
{
    // Half black, half orange, and large enough at 4x for both scroll bars.
    constexpr int Size = 120;
    Rows rows = Filled(Size, Size, 'k');
    for (auto& row : rows)
        row.replace(Size / 2, Size / 2, Size / 2, 'o');
    Show(rows);
    QTest::mouseClick(window->cmd4X, Qt::LeftButton);
    ASSERT_TRUE(window->VScroll1->Visible() && window->HScroll1->Visible());
    window->VScroll1->setValue(300);
    window->HScroll1->setValue(450);
    const float left = window->picImage->Left();
    const float top = window->picImage->Top();
    ASSERT_EQ(left, -450);
    ASSERT_EQ(top, -300);
    const float boxWidth = window->picImage->Width();

    QTest::mouseClick(window->cmdReplace, Qt::LeftButton);
    EXPECT_EQ(window->currentScale, 4);
    EXPECT_EQ(window->picImage->Left(), left);
    EXPECT_EQ(window->picImage->Top(), top);
    EXPECT_EQ(window->VScroll1->Value(), 300);
    EXPECT_EQ(window->HScroll1->Value(), 450);
    EXPECT_EQ(window->picImage->Width(), boxWidth);
    Rows expected = Filled(Size, Size, 'W');
    for (auto& row : expected)
        row.replace(Size / 2, Size / 2, Size / 2, 'o');
    EXPECT_EQ(Displayed(Size, Size, 4), expected);
    EXPECT_EQ(Committed(Size, Size), expected);

    // The drawing, the committed picture and the display all hold the same pixels: the commit and the redisplay
    // copy nothing.
    const void* committed = window->picImg->GetPicture().Image().constBits();
    EXPECT_EQ(static_cast<const void*>(window->picImg->hDC().picture.bits), committed);
    EXPECT_EQ(static_cast<const void*>(window->picImage->GetPicture().Image().constBits()), committed);
}

TEST_F(ScanWindowTest, OperationsUseTheSwatchesAndTheSliderAsTheyWereAtTheStart)
{
    // Black with a near-black corner, an orange column on the right and an orange row at the bottom; the colour to
    // replace is black, the slider at 4 (tolerance 3), the replacing colour r.
    const Rows picture = { "nkkko", "kkkko", "kkkko", "ooooo" };
    struct Case {
        const char* name;
        platform::CommandButton* frmHuetrim::*button;
        Rows expected;
    };
    const Case cases[] = {
        { "Replace", &frmHuetrim::cmdReplace, { "rrrro", "rrrro", "rrrro", "ooooo" } },
        { "Isolate", &frmHuetrim::cmdIsolate, { "nkkkr", "kkkkr", "kkkkr", "rrrrr" } },
        // Pixels beside the orange keep their colour; a left or upper neighbour already painted does not count.
        { "Outline", &frmHuetrim::cmdOutline, { "rrrko", "rrrko", "kkkko", "ooooo" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(picture);
        window->clrToReplace->setBackColor(Black);
        window->clrReplacing->setBackColor(Palette.at('r'));
        window->hsbTolerance->setValue(4);
        // A change of the replacing swatch during the scan does not reach the colour it writes.
        AtYield(2, [&] { window->clrReplacing->setBackColor(color::RGB(0, 0, 255)); });
        QTest::mouseClick(window.get()->*c.button, Qt::LeftButton);
        EXPECT_EQ(Working(5, 4), c.expected);
        EXPECT_EQ(Committed(5, 4), c.expected);
        EXPECT_EQ(Displayed(5, 4), c.expected);
        const color::ToleranceState& t = window->Tolerance();
        EXPECT_EQ(t.intRedMin, 0);
        EXPECT_EQ(t.intRedMax, 3);
        EXPECT_EQ(t.intBlueMax, 3);
        EXPECT_EQ(window->Color, color::InvalidColor) << "the last read is past the last column and row";
        EXPECT_EQ(t.intRed, -1);
        EXPECT_EQ(window->clrReplacing->BackColor(), color::RGB(0, 0, 255));
    }
}

TEST_F(ScanWindowTest, ConflictingCommandsAreHeldUntilTheScanEnds)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    struct Case {
        const char* name;
        std::function<void()> start;
        QWidget* disabledBefore; // stays disabled after the scan
        bool presence;
    };
    const Case cases[] = {
        { "Replace", [&] { QTest::mouseClick(window->cmdReplace, Qt::LeftButton); }, nullptr, false },
        { "Outline", [&] { QTest::mouseClick(window->cmdOutline, Qt::LeftButton); }, window->clrReplacing, false },
        { "Isolate", [&] { QTest::mouseClick(window->cmdIsolate, Qt::LeftButton); }, window->cmdImport, false },
        { "presence check", [&] { ClickSwatch(); }, window->hsbTolerance, true },
    };
    // A picture an import would take, were it not held.
    ASSERT_TRUE(io::PutPictureOnClipboard(MakeImage(Filled(3, 3, 'o'))));
    int operations = 0;
    for (auto* button : { window->cmdReplace, window->cmdOutline, window->cmdIsolate })
        QObject::connect(button, &platform::CommandButton::Click, [&] { ++operations; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(Filled(6, 4, 'k'));
        window->cmdLoad->setEnabled(true);
        window->cmdImport->setEnabled(true);
        window->hsbTolerance->setEnabled(true);
        if (c.disabledBefore != nullptr)
            c.disabledBefore->setEnabled(false);
        std::vector<bool> before;
        for (QWidget* w : held)
            before.push_back(w->isEnabled());
        operations = 0;
        bool checked = false;
        AtYield(3, [&] {
            checked = true;
            for (QWidget* w : held)
                EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
            EXPECT_FALSE(window->picContain->Enabled());
            const int started = operations;
            QTest::mouseClick(window->cmdLoad, Qt::LeftButton);
            QTest::mouseClick(window->cmdImport, Qt::LeftButton);
            QTest::mouseClick(window->cmdReplace, Qt::LeftButton);
            window->cmdOutline->click();
            QTest::keyClick(window.get(), Qt::Key_R, Qt::AltModifier);
            // An access key that reaches its button presses it at once and clicks it a moment later.
            EXPECT_FALSE(window->cmdReplace->isDown()) << "the access key started a click";
            QTest::keyClick(window->hsbTolerance, Qt::Key_Right);
            QTest::keyClick(window->hsbTolerance, Qt::Key_PageUp);
            // A click on the slider's right arrow and one on its track right of the thumb: each would move a slider
            // that is not held.
            const QRect bar = window->hsbTolerance->rect();
            QTest::mouseClick(window->hsbTolerance, Qt::LeftButton, {}, QPoint(bar.right() - 2, bar.center().y()));
            QTest::mouseClick(window->hsbTolerance, Qt::LeftButton, {}, QPoint(bar.center().x(), bar.center().y()));
            ClickSwatch();
            ClickSwatch(Qt::LeftButton);
            EXPECT_EQ(operations, started) << "no second scan started";
            EXPECT_EQ(window->hsbTolerance->Value(), 1);
        });
        // Every dialog is noted and answered as it opens, so that one shown by mistake cannot hang the test.
        const std::vector<testsupport::ShownMessage> shown = testsupport::CaptureMessages([&] {
            c.start();
            QApplication::processEvents();
        });
        EXPECT_TRUE(checked);
        EXPECT_EQ(operations, c.presence ? 0 : 1) << "nothing held back runs once the scan has ended";
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_EQ(held[i]->isEnabled(), before[i]) << held[i]->objectName().toStdString();
        EXPECT_TRUE(window->picContain->Enabled());
        EXPECT_EQ(window->intTolerance, 0);
        EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim")) << "nothing was imported";
        // Neither the load dialog, a second check nor the colour dialog ran mid-scan; the check itself answers at
        // its end.
        ASSERT_EQ(shown.size(), c.presence ? 1u : 0u);
        if (c.presence) {
            EXPECT_EQ(shown[0].title, QStringLiteral("Color Check"));
        }
    }
}

TEST_F(ScanWindowTest, EveryCommandIsHeldMidScanUnlessHarmless)
{
    // What may run during a scan: the zoom, save and copy (they take the picture as it is) and the swatch that only
    // shows a colour. Anything else the window has, including a command added later, must be held: the colour to
    // replace has a colour dialog of its own, which would change the tolerance window the scan reads.
    const std::set<QString> allowed = { "cmd1X", "cmd2X", "cmd4X", "cmd8x", "cmdSave", "cmdCopy", "clrHighlight" };
    const std::vector<QWidget*> commands = testsupport::CommandControls(*window);
    ASSERT_GE(commands.size(), allowed.size() + window->CommandsHeldDuringScan().size());
    for (const char* operation : { "Replace", "presence check" }) {
        SCOPED_TRACE(operation);
        Show(Filled(6, 4, 'k'));
        for (QWidget* c : commands)
            ASSERT_TRUE(c->isEnabled()) << c->objectName().toStdString() << " is disabled before the scan";
        bool checked = false;
        AtYield(3, [&] {
            checked = true;
            for (QWidget* c : commands) {
                const QString name = c->objectName();
                EXPECT_EQ(c->isEnabled(), allowed.count(name) == 1)
                    << name.toStdString() << (allowed.count(name) ? " is held" : " is not held");
            }
        });
        const std::vector<testsupport::ShownMessage> shown = testsupport::CaptureMessages([&] {
            if (std::string(operation) == "Replace")
                QTest::mouseClick(window->cmdReplace, Qt::LeftButton);
            else
                ClickSwatch();
        });
        EXPECT_TRUE(checked);
        for (QWidget* c : commands)
            EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString() << " is not given back";
    }
}

TEST_F(ScanWindowTest, FocusGoesBackToTheHeldCommandUnlessMovedMidScan)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Show(Filled(6, 4, 'k'));
    const std::pair<const char*, QWidget*> cases[] = { { "left alone", nullptr }, { "moved", window->cmd2X } };
    for (const auto& [name, movedTo] : cases) {
        SCOPED_TRACE(name);
        window->cmdReplace->setFocus();
        QWidget* duringScan = nullptr;
        AtYield(3, [&, movedTo = movedTo] {
            duringScan = window->focusWidget();
            if (movedTo != nullptr)
                movedTo->setFocus();
        });
        QTest::keyClick(window->cmdReplace, Qt::Key_Space);
        EXPECT_NE(duringScan, window->cmdReplace) << "a disabled command holds no focus";
        EXPECT_EQ(window->focusWidget(), movedTo != nullptr ? movedTo : window->cmdReplace);
    }
}

TEST_F(ScanWindowTest, ZoomSaveCopyAndHelpStayUsableMidScan)
{
    constexpr int W = 6;
    constexpr int H = 6;
    Show(Filled(W, H, 'k'));
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString saved = folder.filePath(QStringLiteral("mid-scan.bmp"));
    bool ran = false;
    AtYield(RowDoneYield(W, 2), [&] {
        ran = true;
        for (QWidget* w : std::initializer_list<QWidget*> { window->cmdSave, window->cmdCopy, window->cmd1X,
                 window->cmd2X, window->cmd4X, window->cmd8x, window->lblExp })
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_EQ(Displayed(W, H), Filled(W, H, 'k')) << "the display waits for the commit";

        // Save and copy take the picture as it was before the scan.
        testsupport::AnswerDialogs([&] { QTest::mouseClick(window->cmdSave, Qt::LeftButton); },
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                ASSERT_NE(dialog, nullptr);
                testsupport::SelectFile(dialog, saved);
                QMetaObject::invokeMethod(dialog, "accept");
            });
        QTest::mouseClick(window->cmdCopy, Qt::LeftButton);
        const std::optional<QImage> file = io::ReadPictureFile(saved);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(Read(platform::Picture(*file).ConstSurface(), W, H), Filled(W, H, 'k'));
        const std::optional<QImage> copied = io::ClipboardPicture();
        ASSERT_TRUE(copied.has_value());
        EXPECT_EQ(Read(platform::Picture(*copied).ConstSurface(), W, H), Filled(W, H, 'k'));

        const testsupport::ShownMessage help
            = testsupport::CaptureMessage([&] { QTest::mouseClick(window->lblExp, Qt::LeftButton); });
        EXPECT_TRUE(help.shown);
        EXPECT_EQ(help.title, QStringLiteral("Huetrim - Tolerance Help"));

        // A zoom commits what has been drawn so far and shows it.
        QTest::mouseClick(window->cmd4X, Qt::LeftButton);
        EXPECT_EQ(window->currentScale, 4);
        EXPECT_EQ(Displayed(W, H, 4), (Rows { "WWWWWW", "WWWWWW", "WWWWWW", "kkkkkk", "kkkkkk", "kkkkkk" }));
        EXPECT_TRUE(window->Label4->Visible()) << "the scan is still running";
    });
    QTest::mouseClick(window->cmdReplace, Qt::LeftButton);
    EXPECT_TRUE(ran);
    EXPECT_EQ(window->currentScale, 4);
    EXPECT_EQ(Displayed(W, H, 4), Filled(W, H, 'W')) << "the final redisplay uses the factor chosen mid-scan";
    EXPECT_EQ(window->picImage->width(), platform::TwipsToPixelsX(window->picImage->Width()));
    EXPECT_GE(window->picImage->width(), 4 * W);
    EXPECT_FALSE(window->Label4->Visible());
}

TEST_F(ScanWindowTest, ZoomMidScanLaysOutBothBarsAsAfterIt)
{
    // Large enough at 8x for both bars: the layout must not take the bars for disabled because the viewport is.
    constexpr int W = 60;
    constexpr int H = 70;
    Show(Filled(W, H, 'k'));
    struct Layout {
        bool corner;
        int vMax, hMax;
        float vHeight;
    };
    const auto layout = [&] {
        return Layout { window->Command1->Visible(), window->VScroll1->Max(), window->HScroll1->Max(),
            window->VScroll1->Height() };
    };
    std::optional<Layout> during;
    AtYield(RowDoneYield(W, 1), [&] {
        QTest::mouseClick(window->cmd8x, Qt::LeftButton);
        during = layout();
    });
    QTest::mouseClick(window->cmdReplace, Qt::LeftButton);
    ASSERT_TRUE(during.has_value());
    QTest::mouseClick(window->cmd8x, Qt::LeftButton);
    const Layout after = layout();
    EXPECT_TRUE(after.corner);
    EXPECT_TRUE(during->corner);
    EXPECT_EQ(during->vMax, after.vMax);
    EXPECT_EQ(during->hMax, after.hMax);
    EXPECT_EQ(during->vHeight, after.vHeight);
    EXPECT_EQ(after.vHeight, window->picContain->ScaleHeight() - 255);
}

TEST_F(ScanWindowTest, AScanStartedInsideAnotherYieldStillRunsEvents)
{
    constexpr int W = 40;
    constexpr int H = 40;
    Show(Filled(W, H, 'k'));
    // A click that arrives while a hover readout yields starts the scan inside that yield.
    bool timerRan = false;
    bool scanned = false;
    QTimer::singleShot(0, window.get(), [&] {
        QTimer::singleShot(0, window.get(), [&] { timerRan = true; });
        const std::int64_t start = platform::YieldCount();
        // Yield, as a slow scan would, until the event loop has been due and has run the timer; the bound is only
        // there for a failure, far above what a loaded machine takes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until && !timerRan)
            platform::DoEvents();
        scanned = platform::YieldCount() > start;
    });
    QElapsedTimer clock;
    clock.start();
    while (!scanned && clock.elapsed() < 30000)
        platform::DoEvents();
    EXPECT_TRUE(scanned);
    EXPECT_TRUE(timerRan) << "events queued inside a nested yield were not run";
}

TEST_F(ScanWindowTest, EventsQueuedDuringAScanAreHandledBeforeItEnds)
{
    constexpr int W = 16;
    constexpr int H = 16;
    Show(Filled(W, H, 'k'));
    // The yield count at which each queued event was handled.
    std::int64_t timerRanAt = -1;
    std::int64_t repaintedAt = -1;
    std::int64_t zoomedAt = -1;
    struct PaintSpy : QObject {
        std::function<void()> painted;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                painted();
            return false;
        }
    } spy;
    AtYield(1, [&] {
        QTimer::singleShot(0, [&] { timerRanAt = platform::YieldCount(); });
        spy.painted = [&] {
            if (repaintedAt < 0)
                repaintedAt = platform::YieldCount();
        };
        window->Label4->installEventFilter(&spy);
        window->Label4->update();
        QMetaObject::invokeMethod(
            window->cmd4X,
            [&] {
                QTest::mouseClick(window->cmd4X, Qt::LeftButton);
                zoomedAt = platform::YieldCount();
            },
            Qt::QueuedConnection);
    });
    // Later yields wait a little each, until the event pump has been due and has run what was queued.
    std::function<void()> wait = [&] {
        if (timerRanAt >= 0 && repaintedAt >= 0 && zoomedAt >= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AtYield(1, wait);
    };
    AtYield(2, wait);
    const std::int64_t start = platform::YieldCount();
    QTest::mouseClick(window->cmdReplace, Qt::LeftButton);
    const std::int64_t end = platform::YieldCount();
    window->Label4->removeEventFilter(&spy);
    const std::pair<const char*, std::int64_t> handled[]
        = { { "timer", timerRanAt }, { "repaint", repaintedAt }, { "zoom click", zoomedAt } };
    for (const auto& [what, at] : handled) {
        EXPECT_GT(at, start) << what << " handled inside the scan";
        EXPECT_LT(at, end) << what << " handled before the scan ended";
    }
    EXPECT_EQ(window->currentScale, 4);
    EXPECT_EQ(Displayed(W, H, 4), Filled(W, H, 'W'));
}

TEST_F(ScanWindowTest, PresenceCheckAnswersAndChangesNothing)
{
    struct Case {
        const char* name;
        Rows picture;
        int slider;
        const char* answer;
    };
    const Case cases[] = {
        { "white present", { "kkok", "koWk", "kkkk" }, 1, "Color exists in the image." },
        { "off by one only", { "xkok", "koyk", "kkkk" }, 96, "Color does not exist in the image." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.picture);
        window->hsbTolerance->setValue(c.slider);
        window->clrToReplace->setBackColor(color::RGB(200, 100, 50));
        window->FindTolerance(color::RGB(10, 20, 30));
        window->GetRGB(color::RGB(1, 2, 3));
        window->Color = color::RGB(7, 8, 9);
        const color::ToleranceState tolerance = window->Tolerance();
        bool sawProgress = false;
        AtYield(2, [&] {
            sawProgress = window->Label4->Visible() && window->Label5->Visible() && !window->picContain->Enabled();
        });
        for (int press = 0; press < 2; ++press) {
            const testsupport::ShownMessage shown = testsupport::CaptureMessage([&] { ClickSwatch(); });
            ASSERT_TRUE(shown.shown);
            EXPECT_EQ(shown.text, QString::fromLatin1(c.answer)) << "press " << press;
            EXPECT_EQ(shown.title, QStringLiteral("Color Check"));
            EXPECT_EQ(shown.icon, 64);
        }
        EXPECT_TRUE(sawProgress);
        EXPECT_FALSE(window->Label4->Visible());
        EXPECT_FALSE(window->Label5->Visible());
        EXPECT_TRUE(window->picContain->Enabled());
        EXPECT_EQ(Working(4, 3), c.picture);
        EXPECT_EQ(Committed(4, 3), c.picture);
        EXPECT_EQ(Displayed(4, 3), c.picture);
        EXPECT_EQ(static_cast<const void*>(window->picImg->hDC().picture.bits),
            static_cast<const void*>(window->picImg->GetPicture().Image().constBits()))
            << "a check only reads: the drawing still shares the committed picture";
        EXPECT_EQ(window->clrReplacing->BackColor(), White);
        EXPECT_EQ(window->clrToReplace->BackColor(), color::RGB(200, 100, 50));
        EXPECT_EQ(window->Color, color::RGB(7, 8, 9));
        const color::ToleranceState& now = window->Tolerance();
        for (auto field : { &color::ToleranceState::intTolerance, &color::ToleranceState::intRedMin,
                 &color::ToleranceState::intRedMax, &color::ToleranceState::intGreenMin,
                 &color::ToleranceState::intGreenMax, &color::ToleranceState::intBlueMin,
                 &color::ToleranceState::intBlueMax, &color::ToleranceState::intRed, &color::ToleranceState::intGreen,
                 &color::ToleranceState::intBlue })
            EXPECT_EQ(now.*field, tolerance.*field);
    }
}

TEST_F(ScanWindowTest, MiddleButtonOnTheSwatchDoesNothing)
{
    Show({ "kW" });
    const std::int64_t before = platform::YieldCount();
    const std::vector<testsupport::ShownMessage> shown = testsupport::CaptureMessages([&] {
        ClickSwatch(Qt::MiddleButton);
        QApplication::processEvents();
    });
    EXPECT_TRUE(shown.empty()) << "neither a check nor the colour dialog";
    EXPECT_EQ(platform::YieldCount(), before) << "no check ran";
    EXPECT_FALSE(window->Label4->Visible());
}

TEST_F(ScanWindowTest, ClosingMidScanStopsAtOnceAndTouchesNothing)
{
    constexpr int W = 6;
    constexpr int H = 6;
    struct Case {
        const char* name;
        bool presence;
        std::function<void()> start;
        Rows drawnAtClose;
    };
    const Rows untouched = Filled(W, H, 'k');
    const Case cases[] = {
        { "Replace", false, [&] { QTest::mouseClick(window->cmdReplace, Qt::LeftButton); },
            { "WWWWWW", "WWWWWW", "WWWWWW", "WWWkkk", "kkkkkk", "kkkkkk" } },
        { "presence check", true, [&] { ClickSwatch(); }, untouched },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenWindow();
        Show(untouched);
        std::int64_t closedAt = -1;
        AtYield(PixelYield(W, 2, 3, !c.presence), [&] {
            window->close();
            closedAt = platform::YieldCount();
        });
        const std::vector<testsupport::ShownMessage> shown = testsupport::CaptureMessages(c.start);
        ASSERT_GE(closedAt, 0);
        EXPECT_EQ(platform::YieldCount(), closedAt) << "no yield after the close";
        EXPECT_TRUE(shown.empty());
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(Working(W, H), c.drawnAtClose);
        EXPECT_EQ(Committed(W, H), untouched) << "no commit";
        EXPECT_EQ(Displayed(W, H), untouched) << "no redisplay";
        EXPECT_TRUE(window->Label4->Visible());
        EXPECT_TRUE(window->Label5->Visible());
        EXPECT_EQ(window->Label5->Caption(), QStringLiteral("33%")) << "the progress of the last row done";
        EXPECT_FALSE(window->picContain->Enabled());
    }
}

TEST_F(ScanWindowTest, ClosingMidScanEndsTheProgramWithCodeZero)
{
    Show(Filled(6, 6, 'k'));
    bool closed = false;
    AtYield(PixelYield(6, 2, 3), [&] {
        window->close();
        closed = true;
    });
    QTimer::singleShot(0, window.get(), [&] { QTest::mouseClick(window->cmdReplace, Qt::LeftButton); });
    // A loop still running long after the close has missed it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QApplication::exit(99); });
    watchdog.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Committed(6, 6), Filled(6, 6, 'k'));
}

} // namespace
