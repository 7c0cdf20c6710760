/*
 * Feeds the main window the input that comes from outside its own buttons: files dropped by
 * another program, Ctrl shortcuts and wheel turns, then checks the caption, the current picture,
 * the buttons and the bars. The fixture writes its pictures into a temporary folder, and Drop
 * plays the enter, move and drop events one after another. An accepted drop loads its file later,
 * from the event loop, so tests wait until currentImage changes before looking at the rest. Input
 * that must arrive in the middle of a scan or a load is queued beforehand, through AtYield or a
 * timer, because the call that starts the work returns when the work is done.
 */
#include "app/frmHuetrim.h"
#include "io/files/FileNames.h"
#include "platform/core/Events.h"
#include "tests/app/ZoomFixture.h"
#include "tests/io/PictureFixtures.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWheelEvent>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>

using testsupport::Numbered;

namespace {

class InputWindowTest : public testsupport::ZoomFixture {
protected:
    // The base goes first, since it prepares the window the tests use. A fatal failure here keeps
    // the test body from running, so no test writes into a folder that could not be made.
    void SetUp() override
    {
        ZoomFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    // Actions handed to AtYield hold their own reference to this flag. Clearing it turns those
    // still waiting into no-ops, so they cannot reach into a fixture that is being destroyed.
    void TearDown() override { *alive = false; }

    // Returns the path even if the write failed. The failure is recorded with EXPECT because the
    // ASSERT macros need a function that returns void.
    QString Put(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(name);
        EXPECT_TRUE(io::fixtures::WriteFile(path, bytes));
        return path;
    }
    // BMP keeps the pixels exactly as they are, which is what lets the tests demand a channel
    // difference of 0 after loading.
    QString PutPicture(const QString& name, const QImage& picture)
    {
        return Put(name, io::fixtures::Encode(picture, "bmp"));
    }

    // A key pressed in the window, which takes the keyboard again once a dialog has closed.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (QApplication::activeWindow() != window.get()) {
            window->activateWindow();
            // Activation is answered by the window system some time after the request, so the key
            // has to wait until the window is really the active one.
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        QTest::keyClick(window.get(), key, modifiers);
    }

    // Drags what data holds over the viewport and drops it there, as another program would, offering the actions.
    // True if the window took the drag, each step as a copy.
    bool Drop(QMimeData* data, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction)
    {
        // The events refer to the data without owning it. Holding it here frees it on both ways
        // out, also when the enter is refused, so a caller must not touch its pointer after the
        // call.
        std::unique_ptr<QMimeData> owned(data);
        // geometry() is given in the coordinates of the viewport's parent, while the events go to
        // the window with this same point. The two agree as long as picContain lies directly in
        // the window.
        const QPoint at = window->picContain->geometry().center();
        QDragEnterEvent enter(at, offered, data, Qt::LeftButton, {});
        QApplication::sendEvent(window.get(), &enter);
        // Qt sends a widget that refused the enter neither a move nor a drop, so the sequence ends
        // here and the refusal is what the caller sees.
        if (!enter.isAccepted())
            return false;
        QDragMoveEvent move(at + QPoint(3, 3), offered, data, Qt::LeftButton, {});
        QApplication::sendEvent(window.get(), &move);
        QDropEvent drop(QPointF(at + QPoint(3, 3)), offered, data, Qt::LeftButton, {});
        QApplication::sendEvent(window.get(), &drop);
        EXPECT_TRUE(move.isAccepted() && drop.isAccepted());
        // A move would have the dragging program delete the file.
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        return drop.isAccepted();
    }
    // Files dragged from another program, whose data are fetched afresh each time they are asked for, so that nothing
    // the window is handed outlives its copy.
    class OtherProgramFiles final : public QMimeData {
    public:
        explicit OtherProgramFiles(QStringList paths)
            : paths_(std::move(paths))
        {
        }
        // QMimeData answers hasFormat(), and through it hasUrls(), from this list. Without the
        // entry the window would find no addresses, whatever retrieveData could deliver.
        QStringList formats() const override { return { QStringLiteral("text/uri-list") }; }

    protected:
        QVariant retrieveData(const QString& mimeType, QMetaType) const override
        {
            // An invalid QVariant is how QMimeData is told that there is no data of the type asked
            // for.
            if (mimeType != QStringLiteral("text/uri-list"))
                return {};
            QVariantList urls;
            // Building the string from pointer and length copies its characters. A plain copy of p
            // would share the buffer with paths_, and text the window kept would then stay valid
            // for longer than it does in a real drag.
            for (const QString& p : paths_)
                urls << QUrl::fromLocalFile(QString(p.data(), p.size()));
            return urls;
        }

    private:
        QStringList paths_;
    };
    // The caller owns the result. In these tests it goes straight to Drop, which deletes it.
    static QMimeData* Files(const QStringList& paths) { return new OtherProgramFiles(paths); }

    // Queues an action for the given yield, behind a check of the flag that TearDown clears. The
    // lambda copies the shared pointer instead of capturing the fixture, so the flag can still be
    // read after the fixture is gone.
    void AtYield(std::int64_t n, std::function<void()> action)
    {
        platform::RunAtYield(n, [alive = alive, action = std::move(action)] {
            if (*alive)
                action();
        });
    }

    // Turns the wheel over a point of a widget by delta (120 a notch, positive away from the user).
    static void Wheel(QWidget* over, QPoint at, QPoint delta, Qt::KeyboardModifiers modifiers = {})
    {
        // The empty point is the pixel delta, left out as with a plain notched wheel. The turn is
        // carried by the angle delta alone, in which 120 units make one notch.
        QWheelEvent e(QPointF(at), QPointF(over->mapToGlobal(at)), QPoint(), delta, Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        // As from the window system: an event a program makes itself does not go on to the parents.
        QSpontaneKeyEvent::setSpontaneous(&e);
        QApplication::sendEvent(over, &e);
    }

    QTemporaryDir folder;
    // Shared and not a plain bool, because queued actions may outlive the fixture and must still
    // be able to read it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace

TEST_F(InputWindowTest, ADroppedFileLoadsAsTheLoadCommandWouldWithItChosen)
{
    const QString first = PutPicture(QStringLiteral("first.bmp"), Numbered(30, 20));
    const QString second = PutPicture(QStringLiteral("second.bmp"), Numbered(40, 10));
    // Six bytes are the signature of a GIF and nothing more. The name and the start look like a
    // picture, so the failure comes from reading the file and not from refusing the drop.
    const QString broken = Put(QStringLiteral("broken.gif"), QByteArray("GIF89a"));
    struct Case {
        const char* what;
        QStringList files;
        QString caption;
        QImage shown; // null: the load fails with its message
    };
    const Case cases[] = {
        { "one file", { first }, QStringLiteral("Huetrim (first.bmp)"), Numbered(30, 20) },
        { "two files: the first loads", { second, first }, QStringLiteral("Huetrim (second.bmp)"), Numbered(40, 10) },
        { "a file that is no picture", { broken }, QStringLiteral("Huetrim"), QImage() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a window without history: the last one expects the bare caption and a
        // disabled Save, which could not hold with the picture of the case before it still loaded.
        Open();
        std::vector<testsupport::ShownMessage> shown;
        // The wait belongs inside the capture. The load, and with it the message of a failed one,
        // comes after Drop has returned. A failed ASSERT in the lambda leaves the lambda alone, so
        // the checks below still run.
        shown = testsupport::CaptureMessages([&] {
            ASSERT_TRUE(Drop(Files(c.files)));
            // The load follows the drop once the dragging program is let go.
            EXPECT_TRUE(QTest::qWaitFor([&] { return window->currentImage == c.files.front(); }));
        });
        // The path is taken over even when the load fails, so the wait above ends for the broken
        // file too. What tells the outcomes apart is the caption, which stays bare after a
        // failure.
        EXPECT_EQ(window->currentImage, c.files.front());
        EXPECT_EQ(window->Caption(), c.caption);
        if (c.shown.isNull()) {
            ASSERT_EQ(shown.size(), 1u);
            // The message is read line by line: section 0 is the sentence, section 1 the full path
            // of the file it is about.
            EXPECT_EQ(
                shown[0].text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Could not read the specified file!"));
            EXPECT_EQ(shown[0].text.section(QLatin1Char('\n'), 1, 1), c.files.front()) << "which file";
            EXPECT_FALSE(window->cmdSave->isEnabled());
            continue;
        }
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(window->currentScale, 1);
        EXPECT_TRUE(window->cmdSave->isEnabled());
        EXPECT_TRUE(window->cmdReplace->isEnabled());
        EXPECT_EQ(io::fixtures::LargestChannelDifference(window->picImg->GetPicture().Image(), c.shown), 0);
        // At scale 1 the display has one pixel for each pixel of the picture, so 30 by 20 stays 30
        // by 20.
        EXPECT_EQ(window->picImage->size(), c.shown.size());
    }
}

TEST_F(InputWindowTest, ADroppedFileWhoseNameIsNotUtf8LoadsByItsOwnBytes)
{
    // The byte E9 alone is no valid UTF-8: it opens a sequence of three bytes, and the dot after
    // it cannot continue one. The dot also ends the hex escape in the literal, which a letter from
    // a to f would have prolonged.
    const QByteArray bytes = QFile::encodeName(folder.path()) + "/lat\xe9.bmp";
    // Qt lists no such name, so the temporary folder cannot remove it itself.
    const auto removed = qScopeGuard([&bytes] { ::unlink(bytes.constData()); });
    const QString plain = PutPicture(QStringLiteral("latin.bmp"), Numbered(30, 20));
    // The picture is first written under a plain name because a QString cannot carry the odd byte
    // unchanged. Renaming through the C call sets the name byte for byte, within the same folder.
    ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), bytes.constData()), 0);
    auto* data = new QMimeData;
    // As a file manager puts it: the address of the name's bytes, percent-encoded.
    data->setData(QStringLiteral("text/uri-list"), "file://" + bytes.toPercentEncoding("/") + "\r\n");
    ASSERT_TRUE(Drop(data));
    // currentImage must hold the name in the form io::DecodeFileName gives it. The caption shows
    // one replacement character for the one byte that could not be decoded.
    const QString path = io::DecodeFileName(bytes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->currentImage == path; }));
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (lat") + QChar(QChar::ReplacementCharacter) + ".bmp)");
    EXPECT_EQ(io::fixtures::LargestChannelDifference(window->picImg->GetPicture().Image(), Numbered(30, 20)), 0);
}

TEST_F(InputWindowTest, DroppingAnythingButAFileDoesNothing)
{
    const QString picture = PutPicture(QStringLiteral("picture.bmp"), Numbered(4, 4));
    struct Case {
        const char* what;
        // A function and not a finished object, because Drop deletes what it is given and each run
        // needs data of its own.
        std::function<QMimeData*()> make;
        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    };
    // The first three hold no address of a local file: a path as mere text, picture data without a
    // file, and a web address. The last two do hold one and are refused for other reasons, one
    // being a folder and the other an offer without copying.
    const Case cases[] = {
        { "text",
            [] {
                auto* data = new QMimeData;
                data->setText(QStringLiteral("/tmp/picture.bmp"));
                return data;
            } },
        { "a picture's bytes",
            [] {
                auto* data = new QMimeData;
                data->setData(QStringLiteral("image/png"), io::fixtures::Encode(Numbered(4, 4), "png"));
                return data;
            } },
        { "a web address",
            [] {
                auto* data = new QMimeData;
                data->setUrls({ QUrl(QStringLiteral("https://example.org/picture.bmp")) });
                return data;
            } },
        { "a folder", [this] { return Files({ folder.path() }); }, Qt::CopyAction },
        { "a file that can only be moved", [picture] { return Files({ picture }); }, Qt::MoveAction },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        const std::vector<testsupport::ShownMessage> shown = testsupport::CaptureMessages([&] {
            EXPECT_FALSE(Drop(c.make(), c.offered));
            // A load follows its drop from the event loop. Letting the loop run here gives a load
            // started by mistake the chance to show itself before the checks.
            QApplication::processEvents();
        });
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim"));
        EXPECT_TRUE(window->currentImage.isEmpty());
        EXPECT_FALSE(window->cmdSave->isEnabled());
    }
}

TEST_F(InputWindowTest, AFileDroppedDuringAScanIsRefusedLikeTheLoadButton)
{
    const QString loaded = PutPicture(QStringLiteral("loaded.bmp"), Numbered(30, 20));
    const QString other = PutPicture(QStringLiteral("other.bmp"), Numbered(8, 8));
    window->LoadPictureFile(loaded);
    // Starts as false, so the check below also fails when the queued action never ran.
    bool refused = false;
    AtYield(100, [&] { refused = !Drop(Files({ other })); });
    ASSERT_TRUE(Click(window->cmdReplace).empty());
    // Runs what the drop might have left in the event loop. Without it, a load that was merely put
    // off until after the scan would go unseen.
    QApplication::processEvents();
    EXPECT_TRUE(refused);
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (loaded.bmp)"));
    // The two pictures differ in size, 30 by 20 against 8 by 8, so the size alone tells which one
    // is there.
    EXPECT_EQ(window->picImg->GetPicture().Image().size(), QSize(30, 20));
}

TEST_F(InputWindowTest, AFileDroppedWhileAPictureLoadsIsRefused)
{
    // Each of its 64 scans costs the decoder a pass over the 6 megapixels claimed: the window goes on answering the
    // system meanwhile, drags from other programs included.
    const QString slow = Put(QStringLiteral("slow.jpg"),
        io::fixtures::WithEmptyScans(
            io::fixtures::WithJpegSize(
                io::fixtures::EncodeProgressiveJpeg(io::fixtures::MakeTiles(16, 16)), 2500, 2500),
            54));
    const QString other = PutPicture(QStringLiteral("other.bmp"), Numbered(8, 8));
    bool loadReturned = false;
    bool droppedDuringTheLoad = false;
    bool refused = false;
    // Fires the first time events are handled, which should be inside the load. Should the load
    // handle none, the timer fires in processEvents below, when loadReturned is already true, and
    // the test reports that instead of passing.
    QTimer::singleShot(0, window.get(), [&] {
        droppedDuringTheLoad = !loadReturned;
        refused = !Drop(Files({ other }));
    });
    const std::vector<testsupport::ShownMessage> shown = testsupport::CaptureMessages([&] {
        window->LoadPictureFile(slow);
        loadReturned = true;
        // Gives a timer that has not fired yet its turn while the flags it refers to still exist
        // and messages are still being captured.
        QApplication::processEvents();
    });
    ASSERT_TRUE(droppedDuringTheLoad) << "the load ended before the drop";
    EXPECT_TRUE(refused);
    EXPECT_TRUE(shown.empty());
    // Everything names the picture shown, which a later save would offer to replace.
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (slow.jpg)"));
    EXPECT_EQ(window->currentImage, slow);
    EXPECT_EQ(window->ComDlg.FileName, slow);
    // The size claimed in the header, which shows that the slow picture was finished although a
    // drop came in between.
    EXPECT_EQ(window->picImg->GetPicture().Image().size(), QSize(2500, 2500));

    SCOPED_TRACE("once the load has ended, a drop loads again");
    ASSERT_TRUE(Drop(Files({ other })));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->currentImage == other; }));
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (other.bmp)"));
}

TEST_F(InputWindowTest, StandardKeysDoWhatTheirButtonsDoAndNothingWhileTheyAreDisabled)
{
    const QString loaded = PutPicture(QStringLiteral("loaded.bmp"), Numbered(30, 20));
    struct Case {
        const char* what;
        Qt::Key key;
        // Asked for at each use, because every round opens a new window and a button pointer taken
        // here would belong to an earlier one.
        std::function<platform::CommandButton*()> button;
        std::function<bool(const std::vector<testsupport::ShownMessage>&)> didIt;
    };
    // Makes a check that holds when exactly one dialog was shown and it bears this title. The
    // closure keeps the bare pointer, which is fine for the string literals passed here.
    const auto dialogTitled = [](const char* title) {
        return [title](const std::vector<testsupport::ShownMessage>& shown) {
            return shown.size() == 1 && shown[0].title == QString::fromLatin1(title);
        };
    };
    const Case cases[] = {
        { "Ctrl+O", Qt::Key_O, [&] { return window->cmdLoad; }, dialogTitled("Load Picture") },
        { "Ctrl+S", Qt::Key_S, [&] { return window->cmdSave; }, dialogTitled("Save Image") },
        { "Ctrl+C", Qt::Key_C, [&] { return window->cmdCopy; },
            [&](const std::vector<testsupport::ShownMessage>& shown) {
                const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                return shown.empty() && data && data->hasFormat(QStringLiteral("image/png"));
            } },
        { "Ctrl+V", Qt::Key_V, [&] { return window->cmdImport; },
            [&](const std::vector<testsupport::ShownMessage>& shown) {
                return shown.empty() && window->Caption() == QStringLiteral("Huetrim (<Clipboard>)");
            } },
    };
    for (const Case& c : cases) {
        for (const bool enabled : { true, false }) {
            SCOPED_TRACE(testing::Message() << c.what << (enabled ? " enabled" : " disabled"));
            Open();
            window->LoadPictureFile(loaded);
            // Puts a picture on the clipboard for Ctrl+V to fetch. The clipboard takes ownership
            // of the data, and the events processed afterwards let the window learn of the change.
            auto* offer = new QMimeData;
            offer->setData(QStringLiteral("image/png"), io::fixtures::Encode(Numbered(5, 5), "png"));
            QGuiApplication::clipboard()->setMimeData(offer);
            QApplication::processEvents();
            // Copy is judged by whether the clipboard holds a PNG. The one just offered would
            // satisfy that check with nothing copied, so it has to go first.
            if (c.key == Qt::Key_C) {
                QGuiApplication::clipboard()->clear();
                QApplication::processEvents();
            }
            // Set after the clipboard events have been handled, so that no reaction of the window
            // to them can overwrite the state under test.
            c.button()->setEnabled(enabled);
            const std::vector<testsupport::ShownMessage> shown
                = testsupport::CaptureMessages([&] { Key(c.key, Qt::ControlModifier); });
            // One check serves both rounds: with the button enabled the effect must be there, with
            // it disabled the same test must come out false.
            EXPECT_EQ(c.didIt(shown), enabled);
            if (!enabled) {
                EXPECT_TRUE(shown.empty());
                EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (loaded.bmp)"));
            }
        }
    }

    // At start save and copy are disabled; load and import are not.
    Open();
    EXPECT_TRUE(testsupport::CaptureMessages([&] { Key(Qt::Key_S, Qt::ControlModifier); }).empty());
    const std::vector<testsupport::ShownMessage> shown
        = testsupport::CaptureMessages([&] { Key(Qt::Key_O, Qt::ControlModifier); });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Load Picture"));
}

TEST_F(InputWindowTest, TheWheelMovesTheShownBarsWithinTheirRange)
{
    // Larger than the viewport in both directions.
    ASSERT_TRUE(Load(Numbered(600, 500)).empty());
    ASSERT_TRUE(window->VScroll1->isVisible() && window->HScroll1->isVisible());
    platform::ScrollBar* v = window->VScroll1;
    platform::ScrollBar* h = window->HScroll1;
    // The expected values count a notch as one LargeChange. A step of zero would make the start
    // and the end of each case equal and prove nothing, hence the two assertions.
    const int vStep = v->LargeChange();
    const int hStep = h->LargeChange();
    ASSERT_GT(vStep, 0);
    ASSERT_GT(hStep, 0);
    QWidget* picture = testsupport::InnerArea(window->picImage);
    const QPoint inside(20, 20);
    struct Case {
        const char* what;
        QWidget* over;
        int startV, startH;
        QPoint delta;
        Qt::KeyboardModifiers modifiers;
        int endV, endH;
    };
    const QPoint down(0, -120);
    const QPoint up(0, 120);
    // Where a turn would overshoot, the bar stops at its limit: from Max - 1, two notches down end
    // at Max and not beyond. A delta of -60 is half a notch and leaves the bar at 0.
    const Case cases[] = {
        { "down a notch", picture, 0, 0, down, {}, vStep, 0 },
        { "down three notches", picture, 0, 0, down * 3, {}, 3 * vStep, 0 },
        { "up a notch", picture, 3 * vStep, 0, up, {}, 2 * vStep, 0 },
        { "up at the top", picture, 0, 0, up, {}, 0, 0 },
        { "down past the end", picture, v->Max() - 1, 0, down * 2, {}, v->Max(), 0 },
        { "down at the end", picture, v->Max(), 0, down, {}, v->Max(), 0 },
        { "half notches add up", picture, 0, 0, QPoint(0, -60), {}, 0, 0 },
        { "Shift: to the right", picture, 0, 0, down, Qt::ShiftModifier, 0, hStep },
        { "Shift: left at the left end", picture, 0, 0, up, Qt::ShiftModifier, 0, 0 },
        { "Shift: right past the end", picture, 0, h->Max() - 1, down * 2, Qt::ShiftModifier, 0, h->Max() },
        { "a sideways wheel", picture, 0, 0, QPoint(-120, 0), {}, 0, hStep },
        { "over the vertical bar", v, 0, 0, down, {}, vStep, 0 },
        { "over the horizontal bar", h, 0, 0, down, Qt::ShiftModifier, 0, hStep },
        { "over a button beside the viewport", window->cmdLoad, 0, 0, down, {}, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one window, so both bars are set to the case's start, also the one that
        // is expected to stay still.
        v->setValue(c.startV);
        h->setValue(c.startH);
        Wheel(c.over, c.over == picture ? inside : QPoint(5, 5), c.delta, c.modifiers);
        EXPECT_EQ(v->Value(), c.endV);
        EXPECT_EQ(h->Value(), c.endH);
        // The bars' Change moved the picture.
        EXPECT_EQ(window->picImage->Top(), -c.endV);
        EXPECT_EQ(window->picImage->Left(), -c.endH);
    }
    // The second half of a notch completes the first.
    v->setValue(0);
    Wheel(picture, inside, QPoint(0, -60));
    Wheel(picture, inside, QPoint(0, -60));
    EXPECT_EQ(v->Value(), vStep);
}

TEST_F(InputWindowTest, TheWheelMovesNoBarThatIsNotShownNorDuringAScan)
{
    // Taller than the viewport only.
    ASSERT_TRUE(Load(Numbered(60, 800)).empty());
    ASSERT_TRUE(window->VScroll1->isVisible());
    ASSERT_FALSE(window->HScroll1->isVisible());
    QWidget* picture = testsupport::InnerArea(window->picImage);
    // Two ways to ask for a sideways move, Shift with the normal wheel and a wheel that tilts.
    // Neither may move the hidden bar, nor fall back to the vertical one that is shown.
    Wheel(picture, QPoint(10, 10), QPoint(0, -120), Qt::ShiftModifier);
    Wheel(picture, QPoint(10, 10), QPoint(-120, 0));
    EXPECT_EQ(window->HScroll1->Value(), 0);
    EXPECT_EQ(window->picImage->Left(), 0);
    EXPECT_EQ(window->VScroll1->Value(), 0);

    // Tells a turn that was ignored from one that never took place, since both leave the bar at 0.
    bool turned = false;
    AtYield(100, [&] {
        Wheel(picture, QPoint(10, 10), QPoint(0, -120));
        turned = true;
    });
    ASSERT_TRUE(Click(window->cmdReplace).empty());
    EXPECT_TRUE(turned);
    EXPECT_EQ(window->VScroll1->Value(), 0) << "the viewport takes no input during a scan";

    // The same turn now moves the bar by one step, so it was the scan that held it back and not
    // the place or the delta.
    Wheel(picture, QPoint(10, 10), QPoint(0, -120));
    EXPECT_EQ(window->VScroll1->Value(), window->VScroll1->LargeChange());
}
