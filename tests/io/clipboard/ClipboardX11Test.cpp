#include "io/clipboard/Clipboard.h"
#include "io/codecs/PictureDecoding.h"
#include "tests/io/PictureFixtures.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <thread>
#include <xcb/xcb.h>

using io::ClipboardHasPicture;
using io::ClipboardPicture;
using io::PutPictureOnClipboard;
using namespace io::fixtures;

namespace {

// How often Qt has told of a new clipboard owner, in all and when the running test began.
int clipboardChanges = 0;
int changesAtTestStart = 0;

// Handles events until the condition holds, or gives up after a bound far above what a loaded machine takes.
template<typename Condition> bool WaitUntil(Condition holds)
{
    QElapsedTimer timer;
    timer.start();
    while (!holds()) {
        if (timer.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Lets the event loop turn once, which ends what an import keeps of the clipboard until then.
void TurnEventLoop()
{
    QCoreApplication::processEvents();
}

// Paces polling only: nothing is assumed to have happened when it ends.
void SpinEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (RunXclip({ "-selection", "clipboard", "-o", "-t", "TARGETS" }).split('\n').contains(type.toUtf8())) {
            // Qt hears of the new owner by an event of its own, and forgets what it knew of the one before.
            return WaitUntil([] { return clipboardChanges > changesAtTestStart; });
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

    // Stops the owner, and waits until the system has stopped it.
    bool Stop()
    {
        const auto pid = static_cast<pid_t>(process_.processId());
        ::kill(pid, SIGSTOP);
        return WaitUntil([pid] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray line = stat.readAll();
            const qsizetype name = line.lastIndexOf(')');
            return name > 0 && line.mid(name + 2, 1) == "T";
        });
    }

private:
    QProcess process_;
};

// A clipboard owner of its own in this process, on a connection and a thread of its own: it offers image/png as a
// long transfer in pieces announcing the given length, and counts the pieces asked for. By default it sends none;
// given a first piece and the length of the others, it sends the first and then one piece of zeros each time one is
// asked for, for ever, and counts the bytes it sent.
class AnnouncingOwner {
public:
    explicit AnnouncingOwner(std::uint32_t length, QByteArray first = {}, int pieceBytes = 0)
        : length_(length)
        , first_(std::move(first))
        , pieceBytes_(pieceBytes)
        , connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_) != 0)
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        clipboard_ = Atom("CLIPBOARD");
        targets_ = Atom("TARGETS");
        png_ = Atom("image/png");
        incremental_ = Atom("INCR");
        xcb_set_selection_owner(connection_, window_, clipboard_, XCB_CURRENT_TIME);
        const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_), nullptr),
            &std::free);
        owns_ = owner && owner->owner == window_;
        if (owns_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~AnnouncingOwner()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        xcb_disconnect(connection_);
    }
    AnnouncingOwner(const AnnouncingOwner&) = delete;
    AnnouncingOwner& operator=(const AnnouncingOwner&) = delete;

    bool Owns() const { return owns_; }
    int Offers() const { return offers_; }
    int PiecesAskedFor() const { return piecesAskedFor_; }
    qint64 BytesSent() const { return bytesSent_; }

private:
    xcb_atom_t Atom(const char* name)
    {
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_,
                xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    void Serve()
    {
        while (!stop_) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                QThread::msleep(2);
                continue;
            }
            const int kind = event->response_type & 0x7F;
            if (kind == XCB_SELECTION_REQUEST)
                Answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
            else if (kind == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (change->state == XCB_PROPERTY_DELETE && change->window == requestor_ && change->atom == property_) {
                    ++piecesAskedFor_;
                    if (pieceBytes_ > 0)
                        SendPiece(piecesAskedFor_ == 1 ? first_ : QByteArray(pieceBytes_, '\0'));
                }
            }
            std::free(event);
        }
    }

    // Counted first, so that the count is never behind what the import has received.
    void SendPiece(const QByteArray& piece)
    {
        bytesSent_ += piece.size();
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor_, property_, png_, 8,
            static_cast<std::uint32_t>(piece.size()), piece.constData());
        xcb_flush(connection_);
    }

    void Answer(const xcb_selection_request_event_t& request)
    {
        xcb_atom_t property = request.property;
        if (request.target == targets_) {
            const xcb_atom_t offered[] = { targets_, png_ };
            xcb_change_property(
                connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2, offered);
        } else if (request.target == png_) {
            ++offers_;
            requestor_ = request.requestor;
            property_ = property;
            const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection_, request.requestor, XCB_CW_EVENT_MASK, &events);
            xcb_change_property(
                connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, incremental_, 32, 1, &length_);
        } else {
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = property;
        xcb_send_event(
            connection_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }

    std::uint32_t length_;
    QByteArray first_;
    int pieceBytes_;
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    xcb_atom_t clipboard_ = 0;
    xcb_atom_t targets_ = 0;
    xcb_atom_t png_ = 0;
    xcb_atom_t incremental_ = 0;
    bool owns_ = false;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> offers_ = 0;
    std::atomic<int> piecesAskedFor_ = 0;
    std::atomic<qint64> bytesSent_ = 0;
    std::atomic<xcb_window_t> requestor_ = 0;
    std::atomic<xcb_atom_t> property_ = 0;
};

class X11Clipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("xclip").isEmpty())
            GTEST_SKIP() << "xclip is not installed";
        ASSERT_TRUE(dir_.isValid());
        changesAtTestStart = clipboardChanges;
    }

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
    for (const char* type : { "image/png", "image/bmp" }) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(targets.contains(type));
        const std::optional<QImage> pasted
            = io::DecodePicture(RunXclip({ "-selection", "clipboard", "-o", "-t", type }));
        ASSERT_TRUE(pasted.has_value());
        EXPECT_EQ(LargestChannelDifference(*pasted, picture), 0);
    }
}

TEST_F(X11Clipboard, AnOwnerThatDoesNotAnswerEndsTheImportByItsDeadlineOrACancel)
{
    XclipOwner owner("image/png", Fixture("stalled.png", Encode(MakePattern(5, 5), "png")));
    ASSERT_TRUE(WaitForOffer("image/png"));
    ASSERT_TRUE(owner.Stop());
    {
        SCOPED_TRACE("its deadline");
        io::ClipboardImport import({}, 300);
        import.Wait();
        EXPECT_TRUE(import.Done());
        EXPECT_FALSE(import.Offered());
        EXPECT_FALSE(import.TakePicture().has_value());
    }
    {
        SCOPED_TRACE("a cancel, long before its deadline");
        io::ClipboardImport import({}, 24 * 3600 * 1000);
        import.Cancel();
        import.Wait();
        EXPECT_TRUE(import.Done());
        EXPECT_FALSE(import.TakePicture().has_value());
    }
}

TEST_F(X11Clipboard, AnOwnerThatKeepsSendingPiecesEndsTheImportByItsDeadline)
{
    // Each piece comes as soon as it is asked for, and the pieces never end: only the deadline of the whole import
    // ends it, however quick each piece is.
    AnnouncingOwner owner(0, Encode(MakePattern(4, 4), "png").left(40), 1);
    if (!owner.Owns())
        GTEST_SKIP() << "could not take the clipboard";
    ASSERT_TRUE(WaitForOffer("image/png"));
    io::ClipboardImport import({}, 500);
    import.Wait();
    EXPECT_TRUE(import.Offered());
    EXPECT_FALSE(import.TakePicture().has_value());
    EXPECT_GT(owner.PiecesAskedFor(), 1);
    TurnEventLoop();
}

TEST_F(X11Clipboard, AnOfferInPiecesIsTakenNoFurtherThanTheLongestPictureFile)
{
    // A long transfer that announces no length and never ends: the import stops asking for pieces once they come to
    // more than the longest picture file, and takes no more than one piece beyond it.
    const int previousLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    const qint64 longest = io::LongestPictureFile();
    constexpr int PieceBytes = 64 * 1024;
    {
        AnnouncingOwner owner(0, Encode(MakePattern(4, 4), "png").left(40), PieceBytes);
        if (!owner.Owns())
            GTEST_SKIP() << "could not take the clipboard";
        ASSERT_TRUE(WaitForOffer("image/png"));
        io::ClipboardImport import({}, 24 * 3600 * 1000);
        import.Wait();
        EXPECT_TRUE(import.Offered());
        EXPECT_FALSE(import.TakePicture().has_value());
        EXPECT_GT(owner.BytesSent(), longest);
        EXPECT_LE(owner.BytesSent(), longest + 2 * PieceBytes);
        TurnEventLoop();
    }
    QImageReader::setAllocationLimit(previousLimit);
}

TEST_F(X11Clipboard, AnOfferLongerThanAnyPictureFileIsNotTaken)
{
    // A small picture made long by a chunk that decoders skip, in one piece and in the pieces of a long transfer.
    const QImage picture = MakePattern(6, 5);
    const QByteArray png = Encode(picture, "png");
    struct Case {
        const char* name;
        int limitMb; // the reading limit, which makes the longest picture file a sixteenth longer
        qsizetype length;
        bool taken;
    };
    const Case cases[] = {
        { "in one piece, within the length", 1, 1 << 20, true },
        { "in one piece, beyond it", 1, (1 << 20) + (1 << 17), false },
        { "in pieces, within the length", 32, 32 << 20, true },
        { "in pieces, beyond it", 32, 40 << 20, false },
    };
    const int previousLimit = QImageReader::allocationLimit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImageReader::setAllocationLimit(c.limitMb);
        const QByteArray offer = WithPrivateChunk(png, c.length - png.size() - 12);
        ASSERT_EQ(offer.size(), c.length);
        ASSERT_EQ(io::DecodePicture(offer).has_value(), c.taken) << "the offer is what it should be";
        XclipOwner owner("image/png", Fixture("long.png", offer));
        ASSERT_TRUE(WaitForOffer("image/png"));
        ASSERT_TRUE(ClipboardHasPicture());
        QElapsedTimer timer;
        timer.start();
        const std::optional<QImage> taken = ClipboardPicture();
        EXPECT_LT(timer.elapsed(), 20000) << "bounded time";
        ASSERT_EQ(taken.has_value(), c.taken);
        if (taken) {
            EXPECT_EQ(LargestChannelDifference(*taken, picture), 0);
        }
        TurnEventLoop();
    }
    QImageReader::setAllocationLimit(previousLimit);
}

TEST_F(X11Clipboard, AnOfferAnnouncedLongerThanAnyPictureFileIsNotFetchedAtAll)
{
    const std::uint32_t length = static_cast<std::uint32_t>(io::LongestPictureFile() + 1);
    AnnouncingOwner owner(length);
    if (!owner.Owns())
        GTEST_SKIP() << "could not take the clipboard";
    ASSERT_TRUE(WaitForOffer("image/png"));
    ASSERT_TRUE(ClipboardHasPicture());
    EXPECT_FALSE(ClipboardPicture().has_value());
    EXPECT_EQ(owner.Offers(), 1);
    EXPECT_EQ(owner.PiecesAskedFor(), 0) << "the transfer was started";
    TurnEventLoop();
}

namespace {

// A window that counts the presses of the mouse button it gets.
class ClickCounter : public QRasterWindow {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

} // namespace

TEST_F(X11Clipboard, AnotherProgramPastesWhileTheWindowAnswersAClick)
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        GTEST_SKIP() << "xdotool is not installed";
    ClickCounter window;
    window.resize(200, 100);
    window.show();
    QElapsedTimer timer;
    timer.start();
    while (!window.isExposed() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(window.isExposed());

    // Large enough that its PNG is still being made when the paste asks for it.
    const QImage picture = MakePattern(2400, 1600);
    ASSERT_TRUE(PutPictureOnClipboard(picture));
    QProcess paste;
    paste.start(QStandardPaths::findExecutable("xclip"), { "-selection", "clipboard", "-o", "-t", "image/png" });
    QProcess click;
    click.start(QStandardPaths::findExecutable("xdotool"),
        { "mousemove", "--window", QString::number(window.winId()), "20", "20", "click", "1" });
    timer.restart();
    while ((paste.state() != QProcess::NotRunning || window.presses == 0) && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    click.waitForFinished();
    EXPECT_EQ(window.presses, 1);
    ASSERT_EQ(paste.state(), QProcess::NotRunning);
    EXPECT_EQ(paste.exitCode(), 0);
    const std::optional<QImage> pasted = io::DecodePicture(paste.readAllStandardOutput());
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(LargestChannelDifference(*pasted, picture), 0);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const QByteArray display = qgetenv("HUETRIM_E2E_DISPLAY");
    if (display.isEmpty()) {
        std::cout << "HUETRIM_E2E_DISPLAY names no X display: the X11 clipboard tests are skipped." << std::endl;
        return 77;
    }
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    io::ConfigureImageReading();
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [] { ++clipboardChanges; });
    return RUN_ALL_TESTS();
}
