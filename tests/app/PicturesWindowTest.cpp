/*
 * Drives the picture window through its own buttons, file dialogs and the clipboard, and checks
 * what loading, importing, saving and copying leave behind in the window and on disk. A test
 * writes encoded fixture pictures into a temporary folder and clicks a button while RunAnswering
 * hands one prepared Answer to each dialog in turn and records what the dialog showed as a Seen.
 * WindowState snapshots taken before and after a command show that a refused or cancelled one left
 * the window as it was. The dialogs are run while the click is still in progress, so answers have
 * to be listed beforehand in the order the dialogs appear. The clipboard, the current directory,
 * signal actions and file size limits belong to the whole process, so tests that touch them set
 * them up themselves.
 */
#include "io/codecs/PictureDecoding.h"
#include "io/codecs/Transparency.h"
#include "io/files/FileNames.h"
#include "io/files/PictureFile.h"
#include "platform/Screen.h"
#include "tests/app/ZoomFixture.h"
#include "tests/io/PictureFixtures.h"
#include "tests/support/StandardErrorFile.h"
#include "tests/support/WindowAccess.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

using namespace io::fixtures;
using testsupport::Numbered;
using testsupport::NumberedAt;

namespace {

// The order counts: the type box is compared with this list entry by entry, and the lists of
// expected files in the test of the types follow the same order. Except for the first, the labels
// carry a pattern of their own, so a full filter reads label, space, then the patterns in
// brackets.
const QStringList LoadTypes = { QStringLiteral("All Supported Image Types"), QStringLiteral("Bitmap Images (*.bmp)"),
    QStringLiteral("Graphics Interchange Format (*.gif)"), QStringLiteral("JPEG File Interchange Format (*.jpg)"),
    QStringLiteral("Portable Network Graphics (*.png)"), QStringLiteral("WebP Images (*.webp)"),
    QStringLiteral("TIFF Images (*.tif)") };
// Compared as the first line, or the start, of a failed load's message. The path and the reason
// follow on lines of their own and are checked apart from it.
const QString CannotRead = QStringLiteral("Could not read the specified file!");
const QString CannotWrite = QStringLiteral("Could not create or write to the specified file!");

// A failure's message: its own text first, then the file and why, each on a line of its own.
QStringList Lines(const QString& text)
{
    // Empty parts are kept, so a blank line in a message counts as a line and shows up in the size
    // of the list.
    return text.split(QLatin1Char('\n'));
}
// An empty text gives an empty string: split returns at least one part, so constFirst has
// something to return even then.
QString FirstLine(const QString& text)
{
    return Lines(text).constFirst();
}

// What a modal dialog showed when it appeared.
struct Seen {
    QString title;
    // At most one of fileDialog and messageBox is set. With both false the dialog was of another
    // kind and only the title is filled in.
    bool fileDialog = false;
    QStringList nameFilters;
    QStringList typeBox; // the types as the dialog's type box lists them
    int typeChosen = -1; // the type box's current entry
    QString offeredName; // the file name box
    QString folder;
    bool messageBox = false;
    QString text;
    // 16 for a critical box, 64 for an information box, 0 for other icons and for dialogs that are
    // no message box.
    int icon = 0;
    QMessageBox::StandardButtons buttons;
};

// Copies the values out of the dialog, because the tests look at them after the dialog has closed.
// The child widgets are found by the object names Qt gives them in its own file dialog; where one
// is not found its fields keep their defaults, so typeChosen stays -1.
Seen Describe(QWidget* modal)
{
    Seen seen;
    seen.title = modal->windowTitle();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        seen.fileDialog = true;
        seen.nameFilters = dialog->nameFilters();
        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            // Reads the box itself as well as nameFilters, since the text a user sees there can be
            // shorter than the filter behind it.
            for (int i = 0; i < combo->count(); ++i)
                seen.typeBox << combo->itemText(i);
            seen.typeChosen = combo->currentIndex();
        }
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            seen.offeredName = edit->text();
        seen.folder = dialog->directory().absolutePath();
    } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.messageBox = true;
        seen.text = box->text();
        seen.icon = box->icon() == QMessageBox::Critical ? 16 : box->icon() == QMessageBox::Information ? 64 : 0;
        seen.buttons = box->standardButtons();
    }
    return seen;
}

using Answer = std::function<void(QWidget*)>;

// Returns null for any other dialog, after recording a failure that does not end the test. Callers
// have to check the result before using it.
QFileDialog* FileDialog(QWidget* modal)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog)
        ADD_FAILURE() << "a file dialog was expected, not \"" << modal->windowTitle().toStdString() << "\"";
    return dialog;
}

// Accepts the name the dialog offers. Posted, so that a box the dialog shows on accepting is answered by the next
// answer.
Answer AcceptOffered()
{
    return [](QWidget* modal) {
        if (QFileDialog* dialog = FileDialog(modal))
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

// Opens the file's folder and selects the file in the list, as a click would, once the list shows it; then accepts.
Answer Choose(const QString& path)
{
    // The path is captured by value because the answer runs later, when the dialog is up. It has
    // to be absolute and spelled as the dialog spells it, since it is compared with selectedFiles
    // below.
    return [path](QWidget* modal) {
        QFileDialog* dialog = FileDialog(modal);
        auto* view = dialog ? dialog->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
        // Also reached when the dialog is no file dialog, which FileDialog has reported by then.
        // Closing it lets the click that opened it go on.
        if (!view) {
            modal->close();
            return;
        }
        dialog->setDirectory(QFileInfo(path).absolutePath());
        // The folder is read in the background: the file can be selected once it is listed.
        const bool listed = QTest::qWaitFor(
            [&] {
                const QAbstractItemModel* model = view->model();
                const QModelIndex root = view->rootIndex();
                // The rows are walked afresh at each poll, because indexes from an earlier one may
                // be out of date once the background reading has added entries.
                for (int r = 0; r < model->rowCount(root); ++r) {
                    const QModelIndex item = model->index(r, 0, root);
                    if (item.data().toString() == QFileInfo(path).fileName()) {
                        // ClearAndSelect drops a selection left from before, so that exactly one
                        // file is selected, and Rows takes in the columns the list view does not
                        // show.
                        view->selectionModel()->select(
                            item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                        // Being listed is not enough: the wait ends only when the dialog itself
                        // reports exactly this file as selected. Otherwise accepting could return
                        // another name or none.
                        return dialog->selectedFiles() == QStringList(path);
                    }
                }
                return false;
            },
            30000);
        // A timeout is recorded as a failure and the dialog is rejected, so that a missing file
        // does not leave the dialog open behind the test.
        if (!listed) {
            ADD_FAILURE() << "the dialog does not list " << path.toStdString();
            dialog->reject();
            return;
        }
        // Posted for the same reason as in AcceptOffered: the dialog must not be accepted while
        // this answer is still running.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    };
}

// Types the name into the file name box, after opening the folder when one is given, and presses Return.
Answer Type(const QString& name, const QString& folder = {})
{
    // With a full path in name no folder is needed. A bare name is taken relative to the folder
    // the dialog is in, hence the optional folder, which is opened first.
    return [name, folder](QWidget* modal) {
        QFileDialog* dialog = FileDialog(modal);
        if (!dialog)
            return;
        if (!folder.isEmpty())
            dialog->setDirectory(folder);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            ADD_FAILURE() << "the file dialog has no name box";
            return;
        }
        // Typing drops the name offered in the list, as it does for a user, whose typing has the focus.
        if (auto* view = dialog->findChild<QListView*>(QStringLiteral("listView")))
            view->selectionModel()->clearSelection();
        edit->setFocus();
        // Sets the whole text at once and replaces what was offered. Only the Return that follows
        // is a real key press.
        edit->setText(name);
        // The key is pressed after this answer has returned, so a question raised by it goes to
        // the next answer: Type(path), Press(Yes) answers the dialog and then its overwrite
        // question. With edit as the context, the timer is dropped if the box is destroyed first.
        QTimer::singleShot(0, edit, [edit] { QTest::keyClick(edit, Qt::Key_Return); });
    };
}

// Rejects directly instead of posting it, since no further box has to be answered after a cancel.
Answer Cancel()
{
    return [](QWidget* modal) {
        if (QFileDialog* dialog = FileDialog(modal))
            dialog->reject();
    };
}

// Checks both that the dialog is a message box and that it has the button. When either fails the
// box is left open, so it counts as shown again and goes to the next answer, or is closed when
// none is left.
Answer Press(QMessageBox::StandardButton button)
{
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || !box->button(button)) {
            ADD_FAILURE() << "a message box with that button was expected, not \"" << modal->windowTitle().toStdString()
                          << "\"";
            return;
        }
        box->button(button)->click();
    };
}

// Runs run and answers each modal dialog it shows with the next answer, in order; a dialog beyond the answers is
// closed. A dialog that is still open once its answer has been handled counts as shown again.
std::vector<Seen> RunAnswering(const std::function<void()>& run, std::vector<Answer> answers)
{
    // Holds one entry for each time a dialog was shown, in order. Tests check its size first,
    // because a dialog beyond the answers is closed without a failure here.
    std::vector<Seen> seen;
    std::size_t next = 0;
    testsupport::AnswerDialogs(run, [&](QWidget* modal) {
        // Described before it is answered, so the entry holds what the dialog offered, not what
        // the answer typed or chose.
        seen.push_back(Describe(modal));
        // The count moves on before the answer runs. Should an answer that waits, such as Choose,
        // turn the event loop and bring up another dialog, that one gets the following answer.
        if (next < answers.size())
            answers[next++](modal);
        else
            modal->close();
    });
    // Two answers and a single dialog leave next at 1 against 2 and fail here, so a message that
    // did not come is noticed even when the test ignores the result.
    EXPECT_EQ(next, answers.size()) << "fewer dialogs were shown than answered";
    return seen;
}

// The fields of a BMP header that the tests look at. They keep these defaults when the data is too
// short to hold a header.
struct BmpInfo {
    QByteArray magic;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bits = 0;
    std::uint32_t compression = 0;
};

// Reads at the fixed places of the format: a file header of 14 bytes, then an info header of 40
// whose width starts at byte 18, height at 22, bits per pixel at 28 and compression at 30.
BmpInfo ReadBmpInfo(const QByteArray& bytes)
{
    BmpInfo info;
    // 14 + 40 = 54 bytes are needed for the reads below. Shorter data leaves magic empty, so the
    // comparison with "BM" fails instead of a read going past the end.
    if (bytes.size() < 54)
        return info;
    // Puts a little-endian number together from its last byte to its first: the bytes 2C 01 00 00
    // give 0x0000012C, which is 300. The count is at most 4, the size of the result.
    const auto le = [&bytes](int at, int count) {
        std::uint32_t value = 0;
        // The cast to an unsigned byte matters where char is signed: a byte of 0xFF would
        // otherwise become -1 and set the higher bits already gathered.
        for (int i = count - 1; i >= 0; --i)
            value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
        return value;
    };
    info.magic = bytes.left(2);
    info.width = static_cast<std::int32_t>(le(18, 4));
    // Read as a signed number because the sign says how the rows are stored: a negative height
    // marks a picture whose top row comes first.
    info.height = static_cast<std::int32_t>(le(22, 4));
    info.bits = static_cast<int>(le(28, 2));
    info.compression = le(30, 4);
    return info;
}

// A 24-bit uncompressed bottom-up BMP of the picture's size that gives back exactly its pixels.
void ExpectBmpOf(const QString& path, const QImage& expected)
{
    // The header is checked apart from the pixels, because decoding alone would not tell a 32-bit
    // or top-down file from the one asked for.
    const QByteArray bytes = ReadFile(path);
    const BmpInfo info = ReadBmpInfo(bytes);
    EXPECT_EQ(info.magic, QByteArray("BM"));
    EXPECT_EQ(info.width, expected.width());
    EXPECT_EQ(info.height, expected.height()) << "bottom-up rows have a positive height";
    EXPECT_EQ(info.bits, 24);
    EXPECT_EQ(info.compression, 0u);
    const std::optional<QImage> decoded = io::DecodePicture(bytes);
    // Guards the dereference below. As in the other helpers that return nothing, a failed ASSERT
    // leaves just the helper and the calling test goes on.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(LargestChannelDifference(*decoded, expected), 0);
}

// The file is of the type its name asks for and holds the picture: exactly, but for JPEG, which is lossy.
void ExpectSavedAs(const QString& path, const QByteArray& signature, const QImage& expected, int tolerance = 0)
{
    // The signature is the start of the file, such as "GIF89a". It shows that the type follows the
    // name, which the decoded picture would not reveal, and the tolerance is the largest
    // difference allowed in one channel.
    const QByteArray bytes = ReadFile(path);
    EXPECT_TRUE(bytes.startsWith(signature)) << path.toStdString();
    const std::optional<QImage> decoded = io::DecodePicture(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_LE(LargestChannelDifference(*decoded, expected), tolerance);
}

// Uses lstat, so a symbolic link that leads to a pipe does not count, and a path with nothing
// there gives false.
bool IsFifo(const QString& path)
{
    // The word struct is needed here, since stat is the name of a function as well.
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Gives the largest of the differences in the three low bytes: 0x0A0005 against 0x000000 has 5, 0
// and 10, so 10. The -1 that Read returns outside the picture masks to 255 in each channel like
// white, which is why ExpectShows checks the size on its own.
int ChannelDifference(color::ColorValue a, color::ColorValue b)
{
    int largest = 0;
    for (int shift : { 0, 8, 16 })
        largest = std::max(largest, std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)));
    return largest;
}

// A GIF of 16 x 8 pixels, each of its own palette colour, and the picture it holds.
QByteArray PaletteGif()
{
    // The indices run on from row to row, so pixel (3, 2) has index 2 * 16 + 3 = 35.
    // PaletteGifPicture looks its colours up by the same rule; the two have to change together.
    // The 128 indices stay within a byte and need a palette at least that long.
    GifFrame frame { 0, 0, 16, 8, {}, -1 };
    for (int i = 0; i < 16 * 8; ++i)
        frame.indices.push_back(static_cast<std::uint8_t>(i));
    return EncodeGif(16, 8, MakePalette(), 0, { frame });
}

// The expected picture is built from the palette without any decoding, so a fault in reading GIFs
// cannot hide in both sides of a comparison.
QImage PaletteGifPicture()
{
    const QList<QRgb> palette = MakePalette();
    QImage picture(16, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixel(x, y, palette[y * 16 + x]);
    return picture;
}

// The window as a user sees it, and what a load or an import may change.
struct WindowState {
    QString caption;
    // The full path of the file last asked for. A failed load changes it too, so tests of failures
    // set it in their expected state before comparing.
    QString currentImage;
    int currentScale = 0;
    // The picture at its own size, whatever the zoom. The display size and the viewport's content
    // below do depend on the zoom, and the viewport also on the scroll position.
    QImage working;
    QSize displaySize;
    QImage shown;
    // One flag for each control in the order PictureControls gives them, so that two snapshots can
    // be compared position by position.
    std::vector<bool> pictureControls;
    bool verticalBar = false;
    bool horizontalBar = false;
};

// Adds a temporary folder, dialogs with answers and state snapshots to the zoom fixture, which
// supplies the window and the calls that open it anew, click and read its pixels. A test that
// calls Open again goes on with a fresh window but the same folder and clipboard.
class PicturesWindowTest : public testsupport::ZoomFixture {
protected:
    void SetUp() override
    {
        ZoomFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that could not be made.
        ASSERT_TRUE(folder.isValid());
    }

    // Only joins the names. The file need not exist, and the tests of missing files and of saves
    // to new names rely on that.
    QString Path(const QString& name) const { return folder.filePath(name); }

    // Writes over a file already there and returns the full path, so the call can stand inside
    // LoadFile. A failed write is recorded but not fatal, as ASSERT cannot be used in a function
    // that returns a value.
    QString Put(const QString& name, const QByteArray& bytes)
    {
        const QString path = Path(name);
        EXPECT_TRUE(WriteFile(path, bytes)) << name.toStdString();
        return path;
    }

    // QDir sorts by name without regard to case. Hidden names are left out, and so are pipes,
    // because QDir::System is not asked for.
    QStringList Entries() const { return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    // The click returns once the button's command is done, dialogs included. An empty list of
    // answers means no dialog is expected; one that comes anyway is closed and found in the
    // result.
    std::vector<Seen> ClickAnswering(platform::CommandButton* button, std::vector<Answer> answers)
    {
        return RunAnswering([button] { QTest::mouseClick(button, Qt::LeftButton); }, std::move(answers));
    }

    // Loads the file through the dialog, expecting nothing but the dialog.
    void LoadFile(const QString& path)
    {
        const std::vector<Seen> seen = ClickAnswering(window->cmdLoad, { Choose(path) });
        ASSERT_EQ(seen.size(), 1u) << "the dialog and no message";
        // Compared with the path as given, so callers pass the full and normalized form that Path
        // produces.
        ASSERT_EQ(window->currentImage, path);
    }

    // The bytes are offered under the type without a check that they match it, which lets the
    // tests offer damaged data or a JPEG as PNG.
    void Offer(const QString& type, const QByteArray& bytes)
    {
        auto* data = new QMimeData;
        data->setData(type, bytes);
        // The clipboard takes ownership of the data object, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        // What an import sees of the clipboard is fixed until the event loop turns.
        QApplication::processEvents();
    }

    // Copies everything into a value of its own, so that a later command cannot alter a snapshot
    // taken earlier.
    WindowState State() const
    {
        WindowState s;
        s.caption = window->Caption();
        s.currentImage = window->currentImage;
        s.currentScale = window->currentScale;
        s.working = window->picImg->GetPicture().Image();
        s.displaySize = window->picImage->size();
        s.shown = Shown();
        for (QWidget* c : window->PictureControls())
            s.pictureControls.push_back(c->isEnabled());
        s.verticalBar = window->VScroll1->isVisible();
        s.horizontalBar = window->HScroll1->isVisible();
        return s;
    }

    // Compares field by field so that a failure names what changed. The pictures are compared
    // inside EXPECT_TRUE and come with a message in words.
    static void ExpectSame(const WindowState& after, const WindowState& before)
    {
        EXPECT_EQ(after.caption, before.caption);
        EXPECT_EQ(after.currentImage, before.currentImage);
        EXPECT_EQ(after.currentScale, before.currentScale);
        EXPECT_TRUE(after.working == before.working) << "the working picture changed";
        EXPECT_EQ(after.displaySize, before.displaySize);
        EXPECT_TRUE(after.shown == before.shown) << "the viewport shows something else";
        EXPECT_EQ(after.pictureControls, before.pictureControls);
        EXPECT_EQ(after.verticalBar, before.verticalBar);
        EXPECT_EQ(after.horizontalBar, before.horizontalBar);
    }

    // A picture shown, every command is there to be given.
    void ExpectPictureControlsEnabled() const
    {
        // Goes over the command controls, whereas a snapshot records the picture controls; the two
        // lists come from different places.
        for (QWidget* c : testsupport::CommandControls(*window))
            EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    }

    // The display picture holds exactly the picture at 1:1, each channel within the tolerance.
    void ExpectShows(const QImage& expected, int tolerance = 0) const
    {
        EXPECT_EQ(window->picImage->size(), expected.size());
        // An ASSERT inside the loops stops at the first wrong pixel. Otherwise a shifted 600 x 500
        // picture could report up to 300,000 failures.
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                ASSERT_LE(ChannelDifference(Read(x, y), platform::FromQColor(expected.pixelColor(x, y))), tolerance)
                    << "pixel " << x << "," << y;
        // Read gives -1 beyond the picture. One pixel past the right edge and one past the bottom
        // edge show that the display ends exactly there.
        EXPECT_EQ(Read(expected.width(), 0), -1);
        EXPECT_EQ(Read(0, expected.height()), -1);
    }

    // The scroll bars and Command1 are expected to appear and vanish together, so one flag covers
    // them. The values and the position have to be zero in either case, which shows that an
    // earlier scroll was dropped.
    void ExpectLaidOutAtTopLeft(bool bars) const
    {
        EXPECT_EQ(window->VScroll1->isVisible(), bars);
        EXPECT_EQ(window->HScroll1->isVisible(), bars);
        EXPECT_EQ(window->Command1->isVisible(), bars);
        EXPECT_EQ(window->VScroll1->Value(), 0);
        EXPECT_EQ(window->HScroll1->Value(), 0);
        EXPECT_EQ(window->picImage->pos(), QPoint(0, 0));
    }

    // Picks the colour to replace (left) or the replacing colour (right) off a display pixel.
    void Pick(int x, int y, Qt::MouseButton button)
    {
        // The click helper takes twips. The half aims at the middle of the pixel, away from
        // rounding at its edges: at 15 twips a pixel, x = 5 gives 82.5, midway between 75 and 90.
        const double tx = platform::Screen::TwipsPerPixelX();
        const double ty = platform::Screen::TwipsPerPixelY();
        testsupport::ClickAtTwips(window->picImage, (x + 0.5) * tx, (y + 0.5) * ty, button);
    }

    // Recolours the one pixel of a Numbered picture at from with the colour of the pixel at to, at zoom 1.
    void Recolour(QPoint from, QPoint to)
    {
        // The left pick sets the colour to look for and the right pick its replacement, so both
        // have to come before the click on Replace. The picks take display coordinates, which
        // equal picture coordinates only at zoom 1.
        Pick(from.x(), from.y(), Qt::LeftButton);
        Pick(to.x(), to.y(), Qt::RightButton);
        ASSERT_TRUE(ClickAnswering(window->cmdReplace, {}).empty());
        // Reading the pixel back makes sure an edit took place, so a test that later expects it
        // dropped, saved or copied does not pass on an unedited picture.
        ASSERT_EQ(Read(from.x(), from.y()), NumberedAt(to.x(), to.y()));
    }

    // Removed with its contents when the fixture is destroyed, so each test starts with an empty
    // folder.
    QTemporaryDir folder;
};

} // namespace

// Loads each case in a fresh window and checks the dialog, then the caption, path, zoom, controls,
// pixels and layout. Some names are typed and others chosen in the list, since the dialog takes a
// different path for each.
TEST_F(PicturesWindowTest, LoadShowsThePictureAtOneToOne)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QImage expected;
        int tolerance;
        bool typed; // the bare name typed in the dialog's folder, else chosen from the list
        bool bars;
    };
    // The JPEG cases share this picture and are allowed 8 per channel, because the encoding is
    // lossy; the lossless cases have to match exactly.
    const QImage tiles = MakeTiles(48, 32);
    // bitmap.jpg holds BMP data and must still load, so the content decides how a file is read,
    // not its name. The 600 x 500 picture is the one too large for the viewport and therefore the
    // one with scroll bars.
    const Case cases[] = {
        { "pattern.bmp", Encode(Numbered(30, 20), "bmp"), Numbered(30, 20), 0, true, false },
        { "palette.gif", PaletteGif(), PaletteGifPicture(), 0, false, false },
        { "tiles.jpg", Encode(tiles, "jpeg", 95), tiles, 8, false, false },
        { "PHOTO.JPG", Encode(tiles, "jpeg", 95), tiles, 8, true, false },
        { "scan.jpeg", Encode(tiles, "jpeg", 95), tiles, 8, false, false },
        { "bitmap.jpg", Encode(Numbered(12, 9), "bmp"), Numbered(12, 9), 0, false, false },
        { "large.bmp", Encode(Numbered(600, 500), "bmp"), Numbered(600, 500), 0, false, true },
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        SCOPED_TRACE(c.name);
        Open();
        const QString path = Put(name, c.bytes);
        const std::vector<Seen> seen
            = ClickAnswering(window->cmdLoad, { c.typed ? Type(name, folder.path()) : Choose(path) });
        ASSERT_EQ(seen.size(), 1u) << "no message";
        EXPECT_TRUE(seen[0].fileDialog);
        EXPECT_EQ(seen[0].title, QStringLiteral("Load Picture"));
        EXPECT_EQ(seen[0].typeBox, LoadTypes);
        ASSERT_EQ(seen[0].nameFilters.size(), LoadTypes.size());
        // startsWith with an opening bracket added pins the whole label, so a longer label that
        // merely begins the same would fail.
        for (int i = 0; i < LoadTypes.size(); ++i)
            EXPECT_TRUE(seen[0].nameFilters[i].startsWith(LoadTypes[i] + QStringLiteral(" ("))) << i;
        // jp*g takes in both jpg and jpeg, which is how scan.jpeg comes to be listed.
        EXPECT_EQ(seen[0].nameFilters[0],
            QStringLiteral("All Supported Image Types (*.bmp *.gif *.jp*g *.png *.webp *.tif *.tiff)"));
        EXPECT_TRUE(seen[0].offeredName.isEmpty());

        // The caption has the bare name, while currentImage keeps the full path even when only the
        // name was typed.
        EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (") + name + QLatin1Char(')'));
        EXPECT_EQ(window->currentImage, path);
        EXPECT_EQ(window->currentScale, 1);
        ExpectPictureControlsEnabled();
        ExpectShows(c.expected, c.tolerance);
        ExpectLaidOutAtTopLeft(c.bars);
    }
}

// Runs each case twice from the same start, once through the dialog and once through
// LoadPictureFile, and compares the outcomes. The expected state is thus taken from the dialog's
// load instead of being written out.
TEST_F(PicturesWindowTest, LoadingAGivenPathDoesWhatTheLoadDoesWithThatFileChosen)
{
    Put(QStringLiteral("good.bmp"), Encode(Numbered(30, 20), "bmp"));
    Put(QStringLiteral("garbage.jpg"), QByteArray("no picture"));
    const QString previous = Put(QStringLiteral("previous.gif"), PaletteGif());
    struct Case {
        const char* name;
        QString given; // the path as handed over
    };
    // The current directory belongs to the whole process. It is moved to the folder so that the
    // relative paths below lead there, and put back after the loop.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    // Three spellings name the same good file. The folder sub does not exist, so that path has to
    // be shortened as text before it is opened, and currentImage is expected in its short absolute
    // form.
    const Case cases[] = {
        { "good.bmp", Path(QStringLiteral("good.bmp")) },
        { "good.bmp", QStringLiteral("./good.bmp") },
        { "good.bmp", folder.path() + QStringLiteral("//sub/../good.bmp") },
        { "garbage.jpg", Path(QStringLiteral("garbage.jpg")) },
        { "missing.bmp", QStringLiteral("missing.bmp") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        Open();
        LoadFile(previous);
        // A failed load's message has no answer here. RunAnswering closes it and still records it,
        // so it can be compared with the other run.
        const std::vector<Seen> throughDialog
            = ClickAnswering(window->cmdLoad, { Type(QString::fromLatin1(c.name), folder.path()) });
        const WindowState expected = State();
        const QString offered = window->ComDlg.FileName;

        Open();
        LoadFile(previous);
        const std::vector<Seen> given = RunAnswering([&] { window->LoadPictureFile(c.given); }, {});
        ExpectSame(State(), expected);
        EXPECT_EQ(window->currentImage, Path(QString::fromLatin1(c.name)));
        EXPECT_EQ(window->ComDlg.FileName, offered) << "the save dialog offers the same name";
        // The run through the dialog shows the file dialog first, which the other does not have.
        // For garbage.jpg that makes 2 against 1, and message i here pairs with entry i + 1 there.
        ASSERT_EQ(given.size() + 1, throughDialog.size());
        for (std::size_t i = 0; i < given.size(); ++i) {
            EXPECT_EQ(given[i].text, throughDialog[i + 1].text);
            EXPECT_EQ(given[i].title, throughDialog[i + 1].title);
            EXPECT_EQ(given[i].icon, throughDialog[i + 1].icon);
        }
    }
    QDir::setCurrent(cwd);

    // An empty path is taken as no request at all: no message appears, and the state left by the
    // last case stays.
    const WindowState before = State();
    EXPECT_TRUE(RunAnswering([&] { window->LoadPictureFile(QString()); }, {}).empty());
    ExpectSame(State(), before);
}

TEST_F(PicturesWindowTest, PictureTooTallForOneTwipScrollStepsLoadsAndScrollsToItsBottom)
{
    // 2614 pixels make a scroll maximum beyond 32767 twips: the bar steps in a coarser unit instead.
    const QString path = Put(QStringLiteral("tall.bmp"), Encode(Numbered(8, 2614), "bmp"));
    const std::vector<Seen> seen = ClickAnswering(window->cmdLoad, { Choose(path) });
    ASSERT_EQ(seen.size(), 1u) << "no message after the dialog";
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (tall.bmp)"));
    EXPECT_EQ(window->currentScale, 1);
    ExpectPictureControlsEnabled();
    EXPECT_EQ(LargestChannelDifference(window->picImg->GetPicture().Image(), Numbered(8, 2614)), 0);
    // The scroll maximum is the bar's own and in its own unit, so the test does not need to know
    // how coarse that unit is.
    window->VScroll1->setValue(window->VScroll1->Max());
    const QWidget* inside = window->picContain->Client();
    // The 2614 rows are numbered from 0, so the last is 2613. It has to fall exactly on the
    // viewport's last row: lower and it would be cut off, higher and a gap would show beneath it.
    EXPECT_EQ(window->picImage->mapTo(inside, QPoint(0, 2613)).y(), inside->height() - 1);
}

TEST_F(PicturesWindowTest, EachTypeListsItsFilesWhateverTheirCase)
{
    // The content is a single letter and no picture, which is enough because the dialog filters by
    // name. notes.txt is there to be left out of every list.
    for (const char* name :
        { "a.bmp", "b.gif", "PHOTO.JPG", "scan.jpeg", "notes.txt", "other.png", "web.WEBP", "page.tif", "book.tiff" })
        Put(QString::fromLatin1(name), QByteArray("x"));
    // One list for each type in the order of LoadTypes, sorted without regard to case as the names
    // lambda sorts them. That is why page.tif comes before PHOTO.JPG.
    const std::vector<QStringList> expected = {
        { "a.bmp", "b.gif", "book.tiff", "other.png", "page.tif", "PHOTO.JPG", "scan.jpeg", "web.WEBP" },
        { "a.bmp" },
        { "b.gif" },
        { "PHOTO.JPG", "scan.jpeg" },
        { "other.png" },
        { "web.WEBP" },
        { "book.tiff", "page.tif" },
    };
    std::vector<QStringList> listed;
    // A single answer walks through the types in one dialog and stores what it finds in listed,
    // which is compared after the dialog has closed.
    const auto list = [&](QWidget* modal) {
        QFileDialog* dialog = FileDialog(modal);
        auto* view = dialog ? dialog->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
        if (!view) {
            modal->close();
            return;
        }
        // A name that does not match may be hidden in the view or merely disabled by the model, so
        // both are checked; only what a user could choose counts.
        const auto names = [view] {
            QStringList out;
            const QAbstractItemModel* model = view->model();
            const QModelIndex root = view->rootIndex();
            for (int r = 0; r < model->rowCount(root); ++r) {
                const QModelIndex item = model->index(r, 0, root);
                if (!view->isRowHidden(r) && (model->flags(item) & Qt::ItemIsEnabled))
                    out << item.data().toString();
            }
            out.sort(Qt::CaseInsensitive);
            return out;
        };
        dialog->setDirectory(folder.path());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // value gives an empty string when the dialog has fewer filters than expected, so the
            // comparison fails later instead of the index going out of range.
            dialog->selectNameFilter(dialog->nameFilters().value(static_cast<qsizetype>(i)));
            // The list is read in the background and filtered after a delay.
            [[maybe_unused]] const bool settled = QTest::qWaitFor([&] { return names() == expected[i]; }, 10000);
            // Recorded whether or not the wait succeeded, so after a timeout the comparison shows
            // the names actually listed.
            listed.push_back(names());
        }
        dialog->reject();
    };
    ASSERT_EQ(ClickAnswering(window->cmdLoad, { list }).size(), 1u);
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(listed[i], expected[i]) << "type " << i;
}

TEST_F(PicturesWindowTest, CancelledLoadChangesNothingAndOffersNoNameToSave)
{
    const QString path = Put(QStringLiteral("pattern.bmp"), Encode(Numbered(30, 20), "bmp"));
    LoadFile(path);
    // Zoomed first, so the state differs from that of a fresh load and a cancel that reloaded or
    // reset the picture would be noticed.
    ASSERT_TRUE(Click(window->cmd2X).empty());
    const WindowState before = State();

    const std::vector<Seen> seen = ClickAnswering(window->cmdLoad, { Cancel() });
    ASSERT_EQ(seen.size(), 1u) << "no message";
    ExpectSame(State(), before);
    // The cancel empties the shared name even though the picture stays loaded. The save dialog
    // takes its offer from there and so comes up blank.
    EXPECT_TRUE(window->ComDlg.FileName.isEmpty());

    const std::vector<Seen> save = ClickAnswering(window->cmdSave, { Cancel() });
    ASSERT_EQ(save.size(), 1u);
    EXPECT_EQ(save[0].title, QStringLiteral("Save Image"));
    EXPECT_TRUE(save[0].offeredName.isEmpty()) << "the save dialog offers no name";
    EXPECT_EQ(Entries(), QStringList({ "pattern.bmp" }));
}

// Tries each unreadable file both in a fresh window and after a good load with a zoom. The same
// message is expected each time, and apart from the path nothing in the window may change.
TEST_F(PicturesWindowTest, UnreadableFileShowsTheMessageAndChangesNothingElse)
{
    const QString good = Put(QStringLiteral("good.bmp"), Encode(Numbered(30, 20), "bmp"));
    Put(QStringLiteral("empty.bmp"), QByteArray());
    Put(QStringLiteral("garbage.jpg"), QByteArray("this is no picture at all, only words"));
    // The signature alone makes the type known with nothing behind it, so the expected reason is
    // that it is damaged, not that it is no picture.
    Put(QStringLiteral("header.gif"), QByteArray("GIF89a"));
    // Opening a pipe to read waits until something opens it to write. A load that did so would
    // hang here, so the file's kind has to be found out first.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path(QStringLiteral("pipe.gif"))).constData(), 0600), 0);
    // Just a header claiming 60000 x 60000, or 3.6 thousand million pixels. The refusal has to
    // come from the claimed size, before memory is taken for it.
    Put(QStringLiteral("huge.bmp"), BmpHeader(60000, 60000, 24));
    for (const bool afterGoodLoad : { false, true }) {
        const std::pair<const char*, const char*> files[] = { { "missing.bmp", "Not found" },
            { "empty.bmp", "Not a picture" }, { "garbage.jpg", "Not a picture" }, { "header.gif", "Damaged" },
            { "pipe.gif", "Not a regular file" }, { "huge.bmp", "Too large: 60000 x 60000 pixels, more than the " } };
        for (const auto& [name, reason] : files) {
            SCOPED_TRACE(testing::Message() << name << (afterGoodLoad ? " after a good load" : " at start"));
            Open();
            if (afterGoodLoad) {
                LoadFile(good);
                ASSERT_TRUE(Click(window->cmd2X).empty());
            }
            // Not const, as the path is put into it further down: currentImage is the one field
            // that a failed load changes.
            WindowState expected = State();
            const QString path = Path(QString::fromLatin1(name));
            // The path is typed because a missing file cannot be chosen in the list.
            const std::vector<Seen> seen = ClickAnswering(window->cmdLoad, { Type(path), Press(QMessageBox::Ok) });
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_TRUE(seen[1].messageBox);
            const QStringList lines = Lines(seen[1].text);
            ASSERT_EQ(lines.size(), 3) << seen[1].text.toStdString();
            EXPECT_EQ(lines[0], CannotRead);
            EXPECT_EQ(lines[1], path) << "which file";
            EXPECT_TRUE(lines[2].startsWith(QString::fromLatin1(reason))) << "why: " << lines[2].toStdString();
            EXPECT_EQ(seen[1].title, QStringLiteral("Error"));
            EXPECT_EQ(seen[1].icon, 16);
            EXPECT_EQ(seen[1].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
            // The failed path is kept as the current image and in the dialog's file name, while
            // the picture shown stays the earlier one or none.
            expected.currentImage = path;
            ExpectSame(State(), expected);
            EXPECT_EQ(window->ComDlg.FileName, path);
        }
    }
    EXPECT_TRUE(IsFifo(Path(QStringLiteral("pipe.gif"))));
}

TEST_F(PicturesWindowTest, HostileFileIsRefusedWithTheMessageInBoundedTime)
{
    const QString good = Put(QStringLiteral("good.bmp"), Encode(Numbered(30, 20), "bmp"));
    QByteArray pixelsPastTheEnd = Encode(Numbered(8, 8), "bmp");
    // The offset to the pixels is little-endian in bytes 10 to 13, so 0x40 in byte 11 adds 64 *
    // 256 = 16384. That lies far beyond the few hundred bytes an 8 x 8 picture takes.
    pixelsPastTheEnd[11] = 0x40; // the data offset, 54 before, becomes 16438
    struct Case {
        const char* name;
        // Makes the file at the path and returns false when that fails. Files are made one at a
        // time inside the loop and removed after use.
        std::function<bool(const QString& path)> make;
    };
    // Turns bytes into such a maker. The inner lambda holds its own copy of the bytes, since it
    // runs long after the argument is gone.
    const auto file
        = [](const QByteArray& bytes) { return [bytes](const QString& path) { return WriteFile(path, bytes); }; };
    // The sparse file claims 30 GiB but takes up little room on a file system that supports holes.
    // The LL keeps 30 << 30 from overflowing an int. A load that read whole files into memory
    // would fail on it.
    const Case cases[] = {
        // Decoded, each of the empty scans would cost a pass over the 64 megapixels claimed: minutes in all.
        { "scans.jpg",
            file(WithEmptyScans(WithJpegSize(EncodeProgressiveJpeg(MakeTiles(16, 16)), 8000, 8000), 20000)) },
        { "sparse.bmp", [](const QString& path) { return WriteSparseFile(path, SmallRunLengthBmp(), 30LL << 30); } },
        { "header.bmp", file(pixelsPastTheEnd) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name));
        // The next case still runs when a file cannot be made, for instance on a file system with
        // a smaller limit, but the test as a whole fails.
        if (!c.make(path)) {
            ADD_FAILURE() << "cannot make " << c.name << " here";
            continue;
        }
        Open();
        LoadFile(good);
        WindowState expected = State();
        // Started after the good load, so only the refused one is timed, with the handling of its
        // dialog and message included. The bound is wide enough for a slow machine yet far below
        // the minutes full decoding would take.
        QElapsedTimer timer;
        timer.start();
        const std::vector<Seen> seen = ClickAnswering(window->cmdLoad, { Type(path), Press(QMessageBox::Ok) });
        EXPECT_LT(timer.elapsed(), 30000) << "bounded time";
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(FirstLine(seen[1].text), CannotRead);
        EXPECT_EQ(Lines(seen[1].text).value(1), path);
        EXPECT_EQ(seen[1].title, QStringLiteral("Error"));
        expected.currentImage = path;
        ExpectSame(State(), expected);
        QFile::remove(path);
    }
}

// The decoders' own complaints about damaged data go nowhere; the window's message says the file cannot be read.
TEST_F(PicturesWindowTest, LoadAndImportPrintNothingOfWhatTheDecodersSayAboutDamagedData)
{
#ifdef HUETRIM_KEEP_STANDARD_ERROR
    GTEST_SKIP() << "builds with sanitizers keep standard error as it is";
#endif
    std::vector<QByteArray> damaged;
    for (const TruncatedFile& file : TruncatedFiles())
        damaged.push_back(file.bytes);
    const QByteArray png = Encode(MakePattern(48, 48), "png");
    // IDAT is the type of the chunk that holds the compressed pixels. Its data begins 4 bytes
    // after this position, behind the name itself, so the cut below keeps 16 bytes of it.
    const qsizetype data = png.indexOf("IDAT");
    damaged.push_back(png.left(data + 20)); // cut in its picture data
    QByteArray badCrc = png;
    // Position data + 10 is the seventh byte of the chunk's data. XOR with a value other than zero
    // is sure to change the byte, whatever it was.
    badCrc[data + 10] = static_cast<char>(badCrc[data + 10] ^ 0x55); // the data no longer matches its checksum
    damaged.push_back(badCrc);
    QByteArray badJpeg = Encode(MakePattern(48, 48), "jpeg", 90);
    // FF DA starts a scan. Its header takes at most 16 bytes, marker included, so 40 bytes on lies
    // within the coded data. FF D0 and FF D5 are restart markers, out of sequence and in a place
    // where none belong.
    badJpeg.insert(badJpeg.indexOf("\xFF\xDA") + 40, QByteArray("\xFF\xD0\xFF\xD5", 4)); // stray markers
    damaged.push_back(badJpeg);

    // Made after the damaged data is ready, so output from the encoders used above is not counted
    // as coming from a load.
    testsupport::StandardErrorFile err;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        // The name has no extension, so the decoder is found from the content. The same bytes are
        // then offered as image/png whatever they are, which takes them through the import as
        // well.
        const QString path = Put(QStringLiteral("damaged%1").arg(i), damaged[i]);
        testsupport::CaptureMessages([&] { window->LoadPictureFile(path); });
        Offer(QStringLiteral("image/png"), damaged[i]);
        testsupport::CaptureMessages([&] { QTest::mouseClick(window->cmdImport, Qt::LeftButton); });
    }
    // Qt's offscreen platform notes each message box it shows, which is no decoder's doing.
    QString printed = QString::fromStdString(err.Text());
    // Removes each occurrence of the line, since a box can appear once per damaged file. What is
    // left has to be empty.
    printed.remove(QStringLiteral("This plugin does not support propagateSizeHints()\n"));
    EXPECT_EQ(printed, QString());
}

TEST_F(PicturesWindowTest, LoadKeepsTheWindowGoingWhileItDecodes)
{
    // Each of its 64 scans costs the decoder a pass over the 6 megapixels claimed.
    const QString path = Put(QStringLiteral("slow.jpg"),
        WithEmptyScans(WithJpegSize(EncodeProgressiveJpeg(MakeTiles(16, 16)), 2500, 2500), 54));
    // The two flags tell when the timer below ran. It notes true only if the load had not returned
    // by then, so the event loop must have turned inside the load.
    bool loadReturned = false;
    bool ranDuringTheLoad = false;
    QTimer::singleShot(0, window.get(), [&] { ranDuringTheLoad = !loadReturned; });
    const std::vector<testsupport::ShownMessage> messages = testsupport::CaptureMessages([&] {
        window->LoadPictureFile(path);
        loadReturned = true;
    });
    // If the load did not turn the event loop, the timer is still waiting. It has to fire here,
    // while the flags it refers to exist, and then it records false.
    QApplication::processEvents();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(ranDuringTheLoad) << "the window did nothing else until the picture was decoded";
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (slow.jpg)"));
    EXPECT_EQ(window->picImg->GetPicture().Image().size(), QSize(2500, 2500));
    ExpectPictureControlsEnabled();
}

// The folder is given a picture's extension on purpose: its kind has to decide, not its name. The
// dialog stays open after Return and so is recorded a second time, now inside the folder.
TEST_F(PicturesWindowTest, FolderTypedAsTheNameOpensItInTheDialog)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("inner.bmp")));
    const QString inner = Path(QStringLiteral("inner.bmp"));
    const WindowState before = State();
    const std::vector<Seen> seen = ClickAnswering(window->cmdLoad, { Type(inner), Cancel() });
    ASSERT_EQ(seen.size(), 2u) << "the same dialog again, and no message";
    EXPECT_TRUE(seen[1].fileDialog);
    EXPECT_EQ(seen[1].folder, inner);
    ExpectSame(State(), before);
}

TEST_F(PicturesWindowTest, SecondLoadDropsTheEditsAndTheZoom)
{
    const QString first = Put(QStringLiteral("first.bmp"), Encode(Numbered(60, 60), "bmp"));
    const QString second = Put(QStringLiteral("second.bmp"), Encode(Numbered(500, 600), "bmp"));
    LoadFile(first);
    // Leaves an edit behind, along with both swatches changed. The edit has to be gone after the
    // reload, while the swatches have to stay.
    Recolour({ 5, 5 }, { 10, 10 });
    const color::ColorValue toReplace = window->clrToReplace->BackColor();
    const color::ColorValue replacing = window->clrReplacing->BackColor();
    // Gathers the six limits into a vector so that they can be compared in one step and printed
    // together on failure.
    const auto bounds = [this] {
        const auto& t = window->Tolerance();
        return std::vector<int> { t.intRedMin, t.intRedMax, t.intGreenMin, t.intGreenMax, t.intBlueMin, t.intBlueMax };
    };
    const std::vector<int> boundsBefore = bounds();
    // At zoom 8 the 60 x 60 picture takes 480 x 480 pixels, enough to bring up the scroll bars.
    // They are then moved to the middle, so finding them at zero later proves a reset.
    ASSERT_TRUE(Click(window->cmd8x).empty());
    ASSERT_TRUE(window->VScroll1->isVisible());
    window->VScroll1->setValue(window->VScroll1->Max() / 2);
    window->HScroll1->setValue(window->HScroll1->Max() / 2);

    LoadFile(second);
    EXPECT_EQ(window->currentScale, 1);
    ExpectShows(Numbered(500, 600));
    ExpectLaidOutAtTopLeft(true);
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (second.bmp)"));
    EXPECT_EQ(window->clrToReplace->BackColor(), toReplace) << "the swatches and the tolerance stay";
    EXPECT_EQ(window->clrReplacing->BackColor(), replacing);
    EXPECT_EQ(bounds(), boundsBefore);

    // The way back goes from a large zoomed picture to a small one, so the bars have to vanish.
    // The first file shows its original pixels again, without the recoloured one at (5, 5).
    ASSERT_TRUE(Click(window->cmd4X).empty());
    LoadFile(first);
    EXPECT_EQ(window->currentScale, 1);
    ExpectShows(Numbered(60, 60));
    ExpectLaidOutAtTopLeft(false);
}

// Imports into a fresh window and into one with a loaded and zoomed picture. The picture and the
// caption are replaced and the zoom returns to 1, but no dialog is involved.
TEST_F(PicturesWindowTest, ImportShowsTheClipboardPicture)
{
    struct Case {
        const char* what;
        const char* type;
        const char* format;
        QImage picture;
        bool afterLoad;
        bool bars;
    };
    const Case cases[] = {
        { "PNG at start", "image/png", "png", Numbered(40, 30), false, false },
        { "BMP after a load and a zoom", "image/bmp", "bmp", Numbered(600, 500), true, true },
    };
    const QString loaded = Put(QStringLiteral("loaded.gif"), PaletteGif());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        if (c.afterLoad) {
            LoadFile(loaded);
            ASSERT_TRUE(Click(window->cmd4X).empty());
        }
        // An import has no file, so the path of the last load has to stay, or stay empty at the
        // start.
        const QString image = window->currentImage;
        Offer(QString::fromLatin1(c.type), Encode(c.picture, c.format));
        EXPECT_TRUE(ClickAnswering(window->cmdImport, {}).empty()) << "no dialog and no message";
        EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (<Clipboard>)"));
        EXPECT_EQ(window->currentImage, image);
        EXPECT_EQ(window->currentScale, 1);
        ExpectPictureControlsEnabled();
        ExpectShows(c.picture);
        ExpectLaidOutAtTopLeft(c.bars);
    }
}

TEST_F(PicturesWindowTest, ImportWithoutAReadablePictureDoesNothing)
{
    const QString loaded = Put(QStringLiteral("loaded.bmp"), Encode(Numbered(30, 20), "bmp"));
    // Text, an empty clipboard, and bytes that are no picture under a picture's type: the last
    // passes a check by type and fails only when decoded.
    const std::function<void()> offers[] = {
        [] { QGuiApplication::clipboard()->setText(QStringLiteral("only words")); },
        [] { QGuiApplication::clipboard()->clear(); },
        [this] { Offer(QStringLiteral("image/png"), QByteArray("no picture behind this type")); },
    };
    for (const bool afterLoad : { false, true }) {
        for (std::size_t i = 0; i < std::size(offers); ++i) {
            SCOPED_TRACE(testing::Message() << "offer " << i << (afterLoad ? " after a load" : " at start"));
            Open();
            if (afterLoad)
                LoadFile(loaded);
            offers[i]();
            // Needed for the first two offers, which set the clipboard without the turn of the
            // event loop that Offer makes.
            QApplication::processEvents();
            const WindowState before = State();
            EXPECT_TRUE(ClickAnswering(window->cmdImport, {}).empty()) << "no message";
            ExpectSame(State(), before);
        }
    }
}

TEST_F(PicturesWindowTest, ImportKeepsTheWindowGoingWhileItDecodesAndEscapeOrClosingCancelsIt)
{
    // Small on the clipboard, slow to decode: each of its 64 scans costs a pass over the 6 megapixels claimed.
    const QByteArray slow = WithEmptyScans(WithJpegSize(EncodeProgressiveJpeg(MakeTiles(16, 16)), 2500, 2500), 54);
    const QString loaded = Put(QStringLiteral("loaded.bmp"), Encode(Numbered(30, 20), "bmp"));
    // What the timer does to the window while the import is decoding.
    enum class During { Nothing, Escape, Close };
    struct Case {
        const char* what;
        During during;
    };
    const Case cases[] = {
        { "left to finish", During::Nothing },
        { "Escape pressed", During::Escape },
        { "the window closed", During::Close },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        LoadFile(loaded);
        const WindowState before = State();
        Offer(QStringLiteral("image/jpeg"), slow);
        bool importReturned = false;
        bool ranDuringTheImport = false;
        // Set before the click, so it comes due as soon as the import turns the event loop. The
        // key press or the close then happens in the middle of decoding, with the command still
        // running.
        QTimer::singleShot(0, window.get(), [&] {
            ranDuringTheImport = !importReturned;
            if (c.during == During::Escape)
                QTest::keyClick(window.get(), Qt::Key_Escape);
            else if (c.during == During::Close)
                window->close();
        });
        const std::vector<testsupport::ShownMessage> messages = testsupport::CaptureMessages([&] {
            QTest::mouseClick(window->cmdImport, Qt::LeftButton);
            importReturned = true;
        });
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(ranDuringTheImport) << "the window did nothing else until the picture was decoded";
        // Left alone, the import has to finish with the full size. Cancelled, it has to leave the
        // loaded picture, the caption and the zoom as they were, and without a message in either
        // case.
        if (c.during == During::Nothing) {
            EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (<Clipboard>)"));
            EXPECT_EQ(window->picImg->GetPicture().Image().size(), QSize(2500, 2500));
        } else {
            ExpectSame(State(), before);
        }
    }
}

TEST_F(PicturesWindowTest, ImportOfASmallOfferThatDecodesHugeHasTheLimitsOfALoad)
{
    // A few bytes that claim a picture beyond the reading limit, or decoding beyond its bound.
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The first two are refused for the pixels they claim, 400 million and 3.6 thousand million.
    // The third claims about 132 million, and it is its 2000 passes over them that make it too
    // much.
    const Case cases[] = {
        { "PNG claiming 20000 x 20000", PngHeaderOnly(20000, 20000) },
        { "JPEG claiming 60000 x 60000", WithJpegSize(Encode(MakeTiles(16, 16), "jpeg"), 60000, 60000) },
        { "JPEG of 2000 scans over 11500 x 11500",
            WithEmptyScans(WithJpegSize(EncodeProgressiveJpeg(MakeTiles(16, 16)), 11500, 11500), 1990) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Put(QStringLiteral("same.bin"), c.bytes);
        Open();
        // Loads the same bytes from a file first, to show that a load refuses them too. The
        // message has no answer, so it is closed and counted as the single entry.
        const std::vector<Seen> load = RunAnswering([&] { window->LoadPictureFile(path); }, {});
        ASSERT_EQ(load.size(), 1u);
        EXPECT_TRUE(load[0].text.startsWith(CannotRead)) << load[0].text.toStdString();
        Open();
        const WindowState before = State();
        // The two JPEGs are offered as PNG as well, so the limits have to hold for what the bytes
        // are and not for the type named.
        Offer(QStringLiteral("image/png"), c.bytes);
        EXPECT_TRUE(ClickAnswering(window->cmdImport, {}).empty()) << "refused silently, as imports are";
        ExpectSame(State(), before);
    }
}

TEST_F(PicturesWindowTest, SavingOverTheLoadedGifAsksFirstThenWritesAGifUnderItsName)
{
    const QString path = Put(QStringLiteral("palette.gif"), PaletteGif());
    LoadFile(path);

    // A no to the question returns to the file dialog, which counts as shown again. The three
    // answers therefore meet dialog, question and the same dialog.
    std::vector<Seen> seen = ClickAnswering(window->cmdSave, { AcceptOffered(), Press(QMessageBox::No), Cancel() });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].fileDialog);
    EXPECT_EQ(seen[0].title, QStringLiteral("Save Image"));
    EXPECT_EQ(seen[0].typeBox,
        QStringList({ "Bitmap Image", "PNG Image", "JPEG Image (lossy)", "WebP Image (lossless)", "TIFF Image",
            "GIF Image (256 colours at most)" }));
    ASSERT_EQ(seen[0].nameFilters.size(), 6);
    EXPECT_TRUE(seen[0].nameFilters[0].startsWith(QStringLiteral("Bitmap Image (")));
    // BMP is chosen in the box although a GIF is offered. The save further down still writes a
    // GIF, so the extension in the name outweighs the chosen type.
    EXPECT_EQ(seen[0].typeChosen, 0) << "BMP is the type chosen at first";
    EXPECT_EQ(seen[0].folder + QLatin1Char('/') + seen[0].offeredName, path) << "the loaded file is offered";
    EXPECT_TRUE(seen[1].messageBox) << "the dialog asks before overwriting";
    EXPECT_TRUE(seen[1].text.contains(QStringLiteral("palette.gif")));
    EXPECT_TRUE(seen[2].fileDialog) << "a no leaves the dialog open";
    // PaletteGif builds the same bytes at each call, so the file can be compared with a new copy
    // of what was put there.
    EXPECT_EQ(ReadFile(path), PaletteGif());

    seen = ClickAnswering(window->cmdSave, { AcceptOffered(), Press(QMessageBox::Yes) });
    ASSERT_EQ(seen.size(), 2u) << "no message after writing";
    ExpectSavedAs(path, "GIF89a", PaletteGifPicture());
    EXPECT_EQ(Entries(), QStringList({ "palette.gif" })) << "written under exactly the old name";

    Open();
    LoadFile(path);
    ExpectShows(PaletteGifPicture());
}

// Covers names that could tempt a save to add or change an extension. A name without one is
// written as BMP and kept as typed.
TEST_F(PicturesWindowTest, SaveWritesExactlyTheNameTyped)
{
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(30, 20), "bmp")));
    for (const char* name : { "plain", "two.bmp.bmp" }) {
        SCOPED_TRACE(name);
        const QString path = Path(QString::fromLatin1(name));
        ASSERT_EQ(ClickAnswering(window->cmdSave, { Type(path) }).size(), 1u) << "no message";
        ExpectBmpOf(path, Numbered(30, 20));
    }
    {
        const QString path = Path(QStringLiteral("photo.jpeg"));
        ASSERT_EQ(ClickAnswering(window->cmdSave, { Type(path) }).size(), 1u) << "no message";
        // FF D8 is how a JPEG starts. Up to 40 per channel is allowed here because the encoding is
        // lossy; the type and the exact name are what counts.
        ExpectSavedAs(path, "\xFF\xD8", Numbered(30, 20), 40);
    }
    QStringList expected = { "pattern.bmp", "plain", "photo.jpeg", "two.bmp.bmp" };
    // These names are all in lower case, so this order agrees with the one QDir gives in Entries.
    expected.sort();
    EXPECT_EQ(Entries(), expected) << "no extension added";
}

TEST_F(PicturesWindowTest, SaveWritesALosslessPngForAPngNameWhateverItsCase)
{
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(30, 20), "bmp")));
    // Edited before saving, so the files have to hold the working picture and not a copy of the
    // loaded file.
    Recolour({ 3, 4 }, { 17, 2 });
    const QImage working = window->picImg->GetPicture().Image();
    // The last extension decides, so out.bmp.Png is a PNG. out.png and OUT.PNG have to end up as
    // two files, which takes a file system that tells case apart.
    for (const char* name : { "out.png", "OUT.PNG", "out.bmp.Png" }) {
        SCOPED_TRACE(name);
        const QString path = Path(QString::fromLatin1(name));
        const std::vector<Seen> seen = ClickAnswering(window->cmdSave, { Type(path) });
        ASSERT_EQ(seen.size(), 1u) << "no message";
        ASSERT_EQ(seen[0].nameFilters.size(), 6);
        EXPECT_TRUE(seen[0].nameFilters[1].startsWith(QStringLiteral("PNG Image (")));
        const QByteArray bytes = ReadFile(path);
        EXPECT_EQ(bytes.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        const std::optional<QImage> decoded = io::DecodePicture(bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(LargestChannelDifference(*decoded, working), 0);
    }
    QStringList expected = { "pattern.bmp", "out.png", "OUT.PNG", "out.bmp.Png" };
    QStringList written = Entries();
    // The names mix upper and lower case, which QDir ignores when it sorts. Both lists are sorted
    // here the same way before they are compared.
    expected.sort();
    written.sort();
    EXPECT_EQ(written, expected) << "written under exactly the names typed";
}

TEST_F(PicturesWindowTest, SaveThatFailsPartWayKeepsTheOldFileWhateverTheType)
{
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(200, 100), "bmp")));
    for (const char* name : { "old.bmp", "old.png" }) {
        SCOPED_TRACE(name);
        // The old content is no picture, so any byte written over it would show in the comparison
        // below.
        const QString path = Put(QString::fromLatin1(name), QByteArray("the old file"));
        const WindowState before = State();
        // Declared outside the block so that the limit ends before the files are read back and the
        // next case writes its own old file.
        std::vector<Seen> seen;
        {
            // As a disk that fills up while the file is written.
            FileSizeLimit limit(64);
            ASSERT_TRUE(limit.IsActive());
            seen = ClickAnswering(window->cmdSave, { Type(path), Press(QMessageBox::Yes), Press(QMessageBox::Ok) });
        }
        ASSERT_EQ(seen.size(), 3u);
        // The system's own reason for a file that cannot grow, as for a full disk.
        EXPECT_EQ(Lines(seen[2].text), QStringList({ CannotWrite, path, QStringLiteral("File too large") }));
        EXPECT_EQ(seen[2].title, QStringLiteral("Error"));
        EXPECT_EQ(seen[2].icon, 16);
        EXPECT_EQ(ReadFile(path), QByteArray("the old file"));
        ExpectSame(State(), before);
    }
    // A hint that a save must not write straight into the target: the old files are whole, and no
    // visible extra file stays beside them.
    EXPECT_EQ(Entries(), QStringList({ "old.bmp", "old.png", "pattern.bmp" })) << "nothing half written is left";
}

// The 30 x 20 picture has 600 pixels in more than 256 colours, which a GIF palette cannot hold.
// The save has to be refused instead of reducing the colours, even after the overwrite question
// was answered with yes.
TEST_F(PicturesWindowTest, SavingAsAGifAPictureOfTooManyColoursSaysWhyAndKeepsTheOldFile)
{
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(30, 20), "bmp")));
    const QString path = Put(QStringLiteral("old.gif"), QByteArray("the old file"));
    const WindowState before = State();
    const std::vector<Seen> seen
        = ClickAnswering(window->cmdSave, { Type(path), Press(QMessageBox::Yes), Press(QMessageBox::Ok) });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[2].text.startsWith(CannotWrite + QStringLiteral("\n"))) << seen[2].text.toStdString();
    EXPECT_TRUE(seen[2].text.contains(QStringLiteral("256 colours"))) << seen[2].text.toStdString();
    EXPECT_EQ(seen[2].icon, 16);
    EXPECT_EQ(ReadFile(path), QByteArray("the old file"));
    ExpectSame(State(), before);
}

TEST_F(PicturesWindowTest, CancelledOrNamelessSaveWritesNothing)
{
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(30, 20), "bmp")));
    const QByteArray bytes = ReadFile(Path(QStringLiteral("pattern.bmp")));
    const WindowState before = State();

    ASSERT_EQ(ClickAnswering(window->cmdSave, { Cancel() }).size(), 1u);
    // With no name the dialog stays open: only a cancel ends it.
    const std::vector<Seen> seen = ClickAnswering(window->cmdSave, { Type(QString()), Cancel() });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].fileDialog);
    EXPECT_EQ(Entries(), QStringList({ "pattern.bmp" }));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("pattern.bmp"))), bytes);
    ExpectSame(State(), before);
}

// Tries a target whose folder is missing and one that is a pipe, then a folder given as the name.
// The first two end in a message; the folder is simply opened.
TEST_F(PicturesWindowTest, SaveThatCannotWriteShowsTheMessageAndLeavesTheTarget)
{
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(30, 20), "bmp")));
    const QString pipe = Path(QStringLiteral("pipe.bmp"));
    // Opening the pipe to write would wait for a reader, so the save has to recognize it before
    // opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
        bool exists; // then the dialog asks before overwriting, and is answered yes
        const char* reason;
    };
    const Case cases[] = {
        { "in a folder that does not exist", Path(QStringLiteral("missing/out.bmp")), false,
            "No such file or directory" },
        { "a named pipe", pipe, true, "Not a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowState before = State();
        // Built for each case: the pipe exists and so brings the overwrite question before the
        // message, making three dialogs, while the missing folder makes two.
        std::vector<Answer> answers = { Type(c.path) };
        if (c.exists)
            answers.push_back(Press(QMessageBox::Yes));
        answers.push_back(Press(QMessageBox::Ok));
        // Passed as a copy, because the number of answers is needed again in the next check.
        const std::vector<Seen> seen = ClickAnswering(window->cmdSave, answers);
        ASSERT_EQ(seen.size(), answers.size());
        const Seen& message = seen.back();
        EXPECT_TRUE(message.messageBox);
        EXPECT_EQ(Lines(message.text), QStringList({ CannotWrite, c.path, QString::fromLatin1(c.reason) }));
        EXPECT_EQ(message.title, QStringLiteral("Error"));
        EXPECT_EQ(message.icon, 16);
        EXPECT_EQ(message.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        ExpectSame(State(), before);
    }
    EXPECT_TRUE(IsFifo(pipe)) << "the pipe is never replaced";
    // The save must not create the missing folder on its own.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("missing"))));

    // A folder typed as the name is opened by the dialog, never written.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("inner.bmp")));
    const QString inner = Path(QStringLiteral("inner.bmp"));
    const std::vector<Seen> seen = ClickAnswering(window->cmdSave, { Type(inner), Cancel() });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].folder, inner);
    EXPECT_TRUE(QFileInfo(inner).isDir());
    EXPECT_TRUE(QDir(inner).isEmpty());
}

TEST_F(PicturesWindowTest, SaveBeyondTheFileSizeLimitShowsTheMessageAndKeepsEverything)
{
    // Small enough to be told from the picture saved over it: 60 x 40 pixels at 3 bytes are 7200,
    // plus 54 for the header, against a limit of 1024.
    const QString path = Put(QStringLiteral("limited.bmp"), Encode(Numbered(8, 8), "bmp"));
    const QByteArray original = ReadFile(path);
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(60, 40), "bmp"))); // 7 KB as BMP
    // Each save runs in a process of its own, started afresh like the program, with the signal's default action
    // that a process gets from one that did not ignore it. The child runs this body again up to the save, where it
    // must leave the action as its start-up set it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test framework sets this flag in the process it starts for a death test, so it tells the
    // two runs of this body apart.
    const bool inChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
    // Sets the signal's default action for as long as it lives and puts the earlier one back in
    // its destructor, however the test ends. It has to be in place before the children start,
    // since a signal that is ignored stays ignored in a newly started program.
    struct DefaultAction {
        explicit DefaultAction(bool active)
            : active(active)
        {
            if (active)
                previous = std::signal(SIGXFSZ, SIG_DFL);
        }
        ~DefaultAction()
        {
            if (active)
                std::signal(SIGXFSZ, previous);
        }
        bool active;
        // Filled in only when active is true, and read only then.
        void (*previous)(int) = nullptr;
    } defaultAction(!inChild);
    struct Case {
        const char* name;
        bool restoreDefaultAction; // undoes what the program's start-up did
        // Judges how the child ended: by its exit code or by the signal that killed it.
        std::function<bool(int)> ends;
    };
    // The second case is the counterpart: with the default action back, the same save kills the
    // process. This shows that the limit is really hit and that surviving in the first case comes
    // from the start-up.
    const Case cases[] = {
        { "as the program starts", false, testing::ExitedWithCode(0) },
        { "with the default action restored after start-up", true, testing::KilledBySignal(SIGXFSZ) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The block runs in the child, whose failed checks would not count here, so it reports
        // through its exit code: 0 when the message came and the file, picture and caption were
        // kept, otherwise 1. The child runs the body from the start and has a folder of its own.
        // Only the soft limit is lowered, and _Exit ends the process without running destructors.
        EXPECT_EXIT(
            {
                if (c.restoreDefaultAction)
                    std::signal(SIGXFSZ, SIG_DFL);
                const WindowState before = State();
                rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = 1024;
                ::setrlimit(RLIMIT_FSIZE, &limit);
                const std::vector<Seen> seen
                    = ClickAnswering(window->cmdSave, { Type(path), Press(QMessageBox::Yes), Press(QMessageBox::Ok) });
                const WindowState after = State();
                const bool reported = seen.size() == 3 && FirstLine(seen[2].text) == CannotWrite;
                const bool kept = ReadFile(path) == original && after.working == before.working
                    && after.shown == before.shown && after.caption == before.caption;
                std::_Exit(reported && kept ? 0 : 1);
            },
            c.ends, "");
    }
    EXPECT_EQ(ReadFile(path), original);
}

TEST_F(PicturesWindowTest, SaveAtZoomEightWritesTheEditedPictureAtItsOwnSize)
{
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(20, 10), "bmp")));
    Recolour({ 3, 4 }, { 17, 2 });
    // Makes the same change to a picture of its own, so that the saved file is compared with
    // something that did not pass through the window.
    QImage edited = Numbered(20, 10);
    edited.setPixel(3, 4, edited.pixel(17, 2));
    // At zoom 8 the display measures 160 x 80. A save that took the display picture would fail the
    // check for 20 x 10.
    ASSERT_TRUE(Click(window->cmd8x).empty());
    const QString path = Path(QStringLiteral("zoomed.bmp"));
    ASSERT_EQ(ClickAnswering(window->cmdSave, { Type(path) }).size(), 1u);
    ExpectBmpOf(path, edited);

    Open();
    LoadFile(path);
    ExpectShows(edited);
}

TEST_F(PicturesWindowTest, CopyOffersPngAndBmpThatImportGivesBack)
{
    LoadFile(Put(QStringLiteral("pattern.bmp"), Encode(Numbered(30, 20), "bmp")));
    Recolour({ 1, 1 }, { 2, 2 });
    QImage edited = Numbered(30, 20);
    edited.setPixel(1, 1, edited.pixel(2, 2));
    ASSERT_TRUE(Click(window->cmd4X).empty());
    // Puts something else on the clipboard first, so that the later check for text shows it was
    // replaced and not added to.
    QGuiApplication::clipboard()->setText(QStringLiteral("replaced"));
    const WindowState before = State();
    EXPECT_TRUE(ClickAnswering(window->cmdCopy, {}).empty()) << "no message";
    ExpectSame(State(), before);

    // The clipboard owns this object, so it is used before anything else is put there and not
    // deleted.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    for (const char* type : { "image/png", "image/bmp" }) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(data->formats().contains(QLatin1String(type)));
        const std::optional<QImage> offered = io::DecodePicture(data->data(QLatin1String(type)));
        ASSERT_TRUE(offered.has_value());
        EXPECT_EQ(LargestChannelDifference(*offered, edited), 0) << "the picture at its own size";
    }
    EXPECT_FALSE(data->hasText()) << "the copy replaces what was on the clipboard";

    // The clipboard does not belong to the window, so the copy has to be there for a new one. The
    // import then has to give back the edited pixel too.
    Open();
    QApplication::processEvents();
    EXPECT_TRUE(ClickAnswering(window->cmdImport, {}).empty());
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (<Clipboard>)"));
    ExpectShows(edited);
}

namespace {

// Every pixel word, the colours that transparent pixels hide included, in the layout that has alpha.
::testing::AssertionResult SameWords(const QImage& actual, const QImage& expected)
{
    // Checked before the pixels, which are read as 32-bit words and would mean something else in
    // another layout. The expected picture has to be RGBA8888 as well, which is left to the
    // caller.
    if (actual.format() != QImage::Format_RGBA8888)
        return ::testing::AssertionFailure() << "layout " << actual.format() << ", not RGBA8888";
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height();
    // Stops at the first difference. The layout stores the bytes as red, green, blue, alpha, so on
    // a little-endian machine opaque red is printed as ff0000ff, with alpha in front.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const auto a = reinterpret_cast<const std::uint32_t*>(actual.constScanLine(y))[x];
            const auto e = reinterpret_cast<const std::uint32_t*>(expected.constScanLine(y))[x];
            if (a != e)
                return ::testing::AssertionFailure()
                    << "pixel (" << x << ", " << y << ") is " << std::hex << a << ", expected " << e;
        }
    return ::testing::AssertionSuccess();
}

} // namespace

// Takes one picture with alpha through the editing and storing commands and compares the pixels
// after each step. The steps build on one another, so their order matters: the edit made in the
// middle is what is later undone, redone, saved, copied and imported.
TEST_F(PicturesWindowTest, ASpriteKeepsItsAlphaThroughLoadReplaceUndoSaveCopyAndImport)
{
    const QImage sprite = MakeSprite();
    // Should encoding fail, an empty file is written, and the load then fails with a message
    // instead of the test reading a missing value.
    LoadFile(Put(QStringLiteral("sprite.png"), io::EncodePicture(sprite, io::FileType::Png).value_or(QByteArray())));
    // Fetches the picture anew at each call. It follows the window member, so it also works on the
    // new window after Open.
    const auto working = [this] { return window->picImg->GetPicture().Image(); };
    ASSERT_TRUE(SameWords(working(), sprite));

    // A pick on a wholly transparent pixel leaves either swatch as it was.
    Pick(0, 0, Qt::LeftButton);
    Pick(1, 0, Qt::RightButton);
    // Black and white are the values a fresh window has. Both picks hit transparent pixels, so
    // neither may have replaced them.
    EXPECT_EQ(window->clrToReplace->BackColor(), 0);
    EXPECT_EQ(window->clrReplacing->BackColor(), 0x00FFFFFF);
    // The hover readout says so over a transparent pixel and reads the colour of a partly transparent one.
    testsupport::MoveToTwips(
        window->picImage, 0.5 * platform::Screen::TwipsPerPixelX(), 0.5 * platform::Screen::TwipsPerPixelY());
    // Over the transparent pixel the label for it takes the place of the numbers, so the red value
    // has to be empty, not 0.
    EXPECT_TRUE(window->lblTransparent->isVisible());
    EXPECT_FALSE(window->lblWithin->isVisible());
    EXPECT_EQ(window->lblRed->Caption(), QString());
    testsupport::MoveToTwips(
        window->picImage, 4.5 * platform::Screen::TwipsPerPixelX(), 0.5 * platform::Screen::TwipsPerPixelY());
    EXPECT_FALSE(window->lblTransparent->isVisible());
    EXPECT_EQ(window->lblRed->Caption(), QStringLiteral("200"));
    EXPECT_EQ(window->lblGreen->Caption(), QStringLiteral("40"));

    // Black, within 95 in every channel, becomes the green of the body; transparent pixels hiding colours in that
    // window stay as they are, and every alpha stays.
    window->hsbTolerance->setValue(96);
    // Picks the black to look for off (4, 1) and the green to put in its place off (4, 2). The
    // tolerance is set before the picks and holds for the replacement that follows.
    Pick(4, 1, Qt::LeftButton);
    Pick(4, 2, Qt::RightButton);
    ASSERT_TRUE(ClickAnswering(window->cmdReplace, {}).empty());
    // Works out the expected picture by an exact match with opaque black. That is enough if no
    // other visible colour of the sprite lies within the tolerance, and it leaves transparent
    // pixels that hide dark colours alone.
    QImage replaced = sprite.copy();
    for (int y = 0; y < replaced.height(); ++y)
        for (int x = 0; x < replaced.width(); ++x)
            if (replaced.pixel(x, y) == qRgba(0, 0, 0, 255))
                replaced.setPixel(x, y, qRgba(40, 160, 60, 255));
    ASSERT_TRUE(SameWords(working(), replaced));

    // The keys reach the window once it is active, as it is again once a message box has closed.
    if (QApplication::activeWindow() != window.get()) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // The whole word comparison after the undo and the redo shows that both restore alpha and
    // hidden colours, not just what can be seen.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(SameWords(working(), sprite)) << "undone";
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(SameWords(working(), replaced)) << "redone";

    // PNG keeps every pixel as it is, BMP shows it over white.
    const QString png = Path(QStringLiteral("saved.png"));
    ASSERT_EQ(ClickAnswering(window->cmdSave, { Type(png) }).size(), 1u) << "no message";
    const io::Result<QImage> savedPng = io::DecodePicture(ReadFile(png));
    ASSERT_TRUE(savedPng);
    EXPECT_TRUE(SameWords(*savedPng, replaced));
    const QString bmp = Path(QStringLiteral("saved.bmp"));
    ASSERT_EQ(ClickAnswering(window->cmdSave, { Type(bmp) }).size(), 1u) << "no message";
    const io::Result<QImage> savedBmp = io::DecodePicture(ReadFile(bmp));
    ASSERT_TRUE(savedBmp);
    // BMP is read back in the layout without alpha, so the words cannot be compared and the
    // channels are, against the picture laid over white. A wholly transparent pixel is expected as
    // white there.
    EXPECT_EQ(savedBmp->format(), QImage::Format_RGBX8888);
    EXPECT_EQ(LargestChannelDifference(*savedBmp, io::OverWhite(replaced)), 0);

    // The copy offers the PNG with alpha, which import gives back whole.
    EXPECT_TRUE(ClickAnswering(window->cmdCopy, {}).empty()) << "no message";
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const io::Result<QImage> copied = io::DecodePicture(data->data(QStringLiteral("image/png")));
    ASSERT_TRUE(copied);
    EXPECT_TRUE(SameWords(*copied, replaced));
    Open();
    QApplication::processEvents();
    EXPECT_TRUE(ClickAnswering(window->cmdImport, {}).empty());
    EXPECT_TRUE(SameWords(working(), replaced)) << "imported";
}

// Follows one two-frame GIF through the load's notice, a refused save, a save elsewhere and a save
// over it. The order matters, as the file must still hold both frames until the last one.
TEST_F(PicturesWindowTest, AFileReadOnlyInPartSaysWhatIsMissingAndASaveOverItAsksFirst)
{
    const QList<QRgb> palette = { qRgb(200, 10, 10), qRgb(10, 10, 200), qRgb(10, 200, 10) };
    // The indices fill the 3 x 2 pixels row by row: a chequered first frame, then a second in one
    // colour, so the two frames differ in every pixel.
    const GifFrame first { 0, 0, 3, 2, { 0, 1, 0, 1, 0, 1 } };
    const GifFrame second { 0, 0, 3, 2, { 2, 2, 2, 2, 2, 2 } };
    const QByteArray animated = EncodeGif(3, 2, palette, 0, { first, second });
    const QString path = Put(QStringLiteral("animated.gif"), animated);
    std::vector<Seen> seen = ClickAnswering(window->cmdLoad, { Choose(path), Press(QMessageBox::Ok) });
    ASSERT_EQ(seen.size(), 2u) << "the dialog, then one message";
    EXPECT_TRUE(seen[1].messageBox);
    // 64 is the information icon: the load has succeeded, as the caption shows below, and only
    // tells what was left out.
    EXPECT_EQ(seen[1].icon, 64);
    EXPECT_TRUE(seen[1].text.startsWith(QStringLiteral("animated.gif could be read only in part.")))
        << seen[1].text.toStdString();
    EXPECT_TRUE(seen[1].text.contains(QStringLiteral("first of its 2 frames"))) << seen[1].text.toStdString();
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (animated.gif)"));

    // The dialog asks before overwriting, then the window asks before losing the other frames; a no keeps the file.
    seen = ClickAnswering(window->cmdSave, { AcceptOffered(), Press(QMessageBox::Yes), Press(QMessageBox::No) });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[2].messageBox);
    EXPECT_TRUE(seen[2].text.startsWith(QStringLiteral("animated.gif holds more than the picture shows")))
        << seen[2].text.toStdString();
    EXPECT_EQ(ReadFile(path), animated);
    // Saved elsewhere, nothing is asked.
    EXPECT_EQ(ClickAnswering(window->cmdSave, { Type(Path(QStringLiteral("elsewhere.gif"))) }).size(), 1u);
    // Asked again although a save elsewhere came in between, since the file on disk still has both
    // frames. Yes to both writes it.
    seen = ClickAnswering(window->cmdSave, { Type(path), Press(QMessageBox::Yes), Press(QMessageBox::Yes) });
    ASSERT_EQ(seen.size(), 3u) << "no message after writing";
    EXPECT_NE(ReadFile(path), animated);
    QString said;
    // Reading the file back fills said with what could not be read. It stays empty because the
    // saved file has a single frame, which is read whole.
    const io::Result<QImage> written = io::ReadPictureFile(path, &said);
    ASSERT_TRUE(written);
    EXPECT_TRUE(said.isEmpty()) << "one frame now";
}

TEST_F(PicturesWindowTest, AFileWhoseNameIsNotUtf8LoadsAndSavesUnderItsOwnName)
{
    // In UTF-8 the byte E9 starts a sequence of three bytes, and the dot after it cannot continue
    // one, so the name is not valid UTF-8.
    const QByteArray bytes = QFile::encodeName(folder.path()) + "/lat\xe9.bmp";
    // Qt lists no such name, so the temporary folder cannot remove it itself.
    const auto removed = qScopeGuard([&bytes] { ::unlink(bytes.constData()); });
    // Turns the bytes into a string that still leads to this very file, as the write and the load
    // below depend on it.
    const QString path = io::DecodeFileName(bytes);
    // PNG data under a BMP name, which a save replaces with BMP data.
    ASSERT_TRUE(io::WritePngFile(Numbered(30, 20), path));
    // Given as the command line gives it, by its bytes (Qt's file dialogs do not list such a name at all).
    EXPECT_TRUE(RunAnswering([&] { window->LoadPictureFile(path); }, {}).empty()) << "no message";
    EXPECT_EQ(window->currentImage, path);
    // The caption shows the replacement character where the byte cannot be read as text, whereas
    // currentImage keeps the path as it was given.
    EXPECT_EQ(window->Caption(), QStringLiteral("Huetrim (lat") + QChar(QChar::ReplacementCharacter) + ".bmp)");
    ExpectShows(Numbered(30, 20));

    // The save dialog offers the name as it shows it, which the dialog cannot tell is the loaded file's: accepting
    // it writes a file of that name beside it, never over it unasked.
    const std::vector<Seen> seen = ClickAnswering(window->cmdSave, { AcceptOffered() });
    // No file has the shown name yet, so the dialog has nothing to ask about and is the only one
    // to appear.
    ASSERT_EQ(seen.size(), 1u) << "no message";
    const QString shown = QStringLiteral("lat") + QChar(QChar::ReplacementCharacter) + ".bmp";
    EXPECT_EQ(seen[0].offeredName, shown);
    ExpectBmpOf(Path(shown), Numbered(30, 20));
    // Opened by its raw bytes, so the check does not depend on how names are turned into strings.
    // If the read fails, the array stays zero and the comparison fails.
    std::ifstream old(bytes.constData(), std::ios::binary);
    char type[2] = {};
    old.read(type, 2);
    EXPECT_EQ(std::string(type, 2), "\x89P") << "the loaded file is left as it was";
}

// Opens the folder in the dialog and waits until it lists the entry with its type, which Qt works out for each entry
// on a thread of its own; then cancels. A dialog that opened the entry to tell its type would never list it so.
Answer ListThenCancel(const QString& folderPath, const QString& entry)
{
    // Unlike Choose, this one selects nothing and accepts nothing. It only gives the dialog the
    // time and the reason to look at the entry.
    return [folderPath, entry](QWidget* modal) {
        QFileDialog* dialog = FileDialog(modal);
        auto* view = dialog ? dialog->findChild<QListView*>(QStringLiteral("listView")) : nullptr;
        if (!view) {
            modal->close();
            return;
        }
        // Every entry listed, as a user's pattern typed in the name box would list them, and pipes and devices too,
        // which the dialog leaves out unless asked.
        dialog->setNameFilters({ QStringLiteral("Everything (*)") });
        // Adds to the filter already set instead of replacing it, so folders and files stay
        // listed.
        dialog->setFilter(dialog->filter() | QDir::System);
        dialog->setDirectory(folderPath);
        const bool listed = QTest::qWaitFor(
            [&] {
                const QAbstractItemModel* model = view->model();
                const QModelIndex root = view->rootIndex();
                // Column 0 holds the name and column 2 the type. The name comes first, so an entry
                // without a type yet gives false and is looked at again at the next poll.
                for (int r = 0; r < model->rowCount(root); ++r) {
                    const QModelIndex item = model->index(r, 0, root);
                    if (item.data().toString() == entry)
                        return !model->index(r, 2, root).data().toString().isEmpty();
                }
                return false;
            },
            30000);
        // Recorded without ending the answer, so the dialog is rejected after a timeout too.
        EXPECT_TRUE(listed) << "the dialog does not list " << entry.toStdString() << " in " << folderPath.toStdString();
        dialog->reject();
    };
}

TEST_F(PicturesWindowTest, FileDialogsListWhatNeverEndsWhenReadWithoutReadingIt)
{
    const QString pipe = Path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    // Whether anyone holds the pipe open to read it, or waits to: a writer that will not wait opens it only then.
    const auto pipeUnread = [&pipe] {
        // With O_NONBLOCK, opening a pipe to write fails at once with ENXIO when nobody has it
        // open to read, and succeeds when somebody does. The probe itself therefore does not wait.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        // Any other error gives false as well, so the check passes only on the one answer that
        // proves the pipe has no reader.
        return fd < 0 && errno == ENXIO;
    };
    LoadFile(Put(QStringLiteral("picture.bmp"), Encode(Numbered(8, 6), "bmp")));
    // Both buttons are tried, since both open a file dialog, and each dialog is led to the pipe
    // first and then to /proc.
    for (platform::CommandButton* button : { window->cmdLoad, window->cmdSave }) {
        SCOPED_TRACE(button->objectName().toStdString());
        ClickAnswering(button, { ListThenCancel(folder.path(), QStringLiteral("pipe")) });
        EXPECT_TRUE(pipeUnread()) << "the dialog opened the pipe";
        // kmsg, whose reads wait for the kernel's next message, names no type.
        ClickAnswering(button, { ListThenCancel(QStringLiteral("/proc"), QStringLiteral("kmsg")) });
    }
    // The save dialog opens again where a save failed, here in /proc, and answers there as well.
    const std::vector<Seen> failed
        = ClickAnswering(window->cmdSave, { Type(QStringLiteral("/proc/huetrim-cannot-be-saved.bmp")) });
    // The dialog has an answer and the message has none, so the message is closed but counted. The
    // file cannot be created because /proc does not take new files, not even from root.
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_TRUE(failed[1].text.startsWith(CannotWrite)) << failed[1].text.toStdString();
    const std::vector<Seen> again
        = ClickAnswering(window->cmdSave, { ListThenCancel(QStringLiteral("/proc"), QStringLiteral("kmsg")) });
    ASSERT_EQ(again.size(), 1u);
    // Recorded when the dialog appeared, before the answer changed its folder, so it shows where
    // the dialog opened by itself.
    EXPECT_EQ(again[0].folder, QStringLiteral("/proc"));
}
