/*
 * Exercises the picture clipboard inside one process, through Qt's own QClipboard. Pictures go in
 * either through PutPictureOnClipboard or as raw encoded bytes through Offer, and come back
 * through ClipboardPicture or straight from the mime data, to be compared with the original
 * channel by channel. The clipboard is state shared by the tests, so each sets the content it
 * needs first. Events are handled after a change and before the next import, since an import would
 * otherwise still see the earlier content.
 */
#include "io/clipboard/Clipboard.h"

#include "io/codecs/PictureDecoding.h"
#include "tests/io/PictureFixtures.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>

using io::ClipboardHasPicture;
using io::ClipboardPicture;
using io::PutPictureOnClipboard;
using namespace io::fixtures;

namespace {

// What one import sees is fixed until the event loop turns, as between two clicks.
void FinishEvent()
{
    QCoreApplication::processEvents();
}

// Plays the part of another program copying: one type, with the bytes as given, whether or not
// they match it.
void Offer(const QString& type, const QByteArray& bytes)
{
    auto* data = new QMimeData;
    data->setData(type, bytes);
    // The clipboard takes ownership of data here, so it is not deleted in this function.
    QGuiApplication::clipboard()->setMimeData(data);
    FinishEvent();
}

} // namespace

TEST(Clipboard, PutThenTakeGivesTheSamePixels)
{
    const QImage picture = MakePattern(11, 7);
    ASSERT_TRUE(PutPictureOnClipboard(picture));
    FinishEvent();
    EXPECT_TRUE(ClipboardHasPicture());
    const std::optional<QImage> taken = ClipboardPicture();
    ASSERT_TRUE(taken.has_value());
    // Zero also proves the sizes equal, since a mismatch gives -1.
    EXPECT_EQ(LargestChannelDifference(*taken, picture), 0);

    // Other programs paste PNG or BMP.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    for (const char* type : { "image/png", "image/bmp" }) {
        SCOPED_TRACE(type);
        const std::optional<QImage> decoded = io::DecodePicture(data->data(type));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(LargestChannelDifference(*decoded, picture), 0);
    }
    FinishEvent();
}

TEST(Clipboard, TakesAPictureOfferedInAnyTypeItReads)
{
    const QImage picture = MakePattern(6, 5);
    const QImage tiles = MakeTiles(32, 16);
    const QList<QRgb> palette = MakePalette();
    QImage dot(1, 1, QImage::Format_RGBX8888);
    // The GIF below has a single pixel of index 9, so this is the colour it must decode to.
    dot.setPixel(0, 0, palette[9]);
    struct Case {
        const char* type;
        QByteArray bytes;
        QImage expected; // null where nothing is taken
        int tolerance;
    };
    // The last two cases must give nothing: a well-formed 1 x 1 pixmap (11 header bytes and 3 of
    // colour) in a type that is not taken, and bytes under a known type that are no picture.
    const Case cases[] = {
        { "image/png", Encode(picture, "png"), picture, 0 },
        { "image/bmp", Encode(picture, "bmp"), picture, 0 },
        { "image/x-bmp", Encode(picture, "bmp"), picture, 0 },
        { "image/jpeg", Encode(tiles, "jpeg", 95), tiles, 8 }, // lossy
        { "image/gif", EncodeGif(1, 1, palette, 0, { { 0, 0, 1, 1, { 9 } } }), dot, 0 },
        { "image/x-portable-pixmap", QByteArray("P6\n1 1\n255\n\x10\x20\x30", 14), QImage(), 0 },
        { "image/png", QByteArray("not a picture"), QImage(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Offer(c.type, c.bytes);
        const std::optional<QImage> taken = ClipboardPicture();
        EXPECT_EQ(taken.has_value(), !c.expected.isNull());
        if (taken && !c.expected.isNull()) {
            const int difference = LargestChannelDifference(*taken, c.expected);
            // Different sizes give -1, which the upper bound alone would let through.
            EXPECT_GE(difference, 0);
            EXPECT_LE(difference, c.tolerance);
        }
    }
    FinishEvent();
}

TEST(Clipboard, TextOrNothingIsNoPicture)
{
    QGuiApplication::clipboard()->setText("some words");
    FinishEvent();
    EXPECT_FALSE(ClipboardHasPicture());
    EXPECT_FALSE(ClipboardPicture().has_value());
    // Looking for a picture must leave the text in place.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "some words");

    QGuiApplication::clipboard()->clear();
    FinishEvent();
    EXPECT_FALSE(ClipboardHasPicture());
    EXPECT_FALSE(ClipboardPicture().has_value());
}

TEST(Clipboard, PuttingNoPictureFailsAndLeavesTheClipboardAlone)
{
    QGuiApplication::clipboard()->setText("kept");
    FinishEvent();
    EXPECT_FALSE(PutPictureOnClipboard(QImage()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

TEST(Clipboard, APasteWaitingForItsPictureGetsItEvenIfTheClipboardIsReplacedMeanwhile)
{
    // Large enough that its PNG is still being made when it is asked for, so the request waits in an event loop.
    const QImage first = MakePattern(2400, 1600);
    // Its size differs from the first, so mistaking one for the other gives -1, not a small
    // difference.
    const QImage second = MakePattern(5, 4);
    ASSERT_TRUE(PutPictureOnClipboard(first));
    FinishEvent();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Handled while the request waits: the copy of another picture, which drops the first one's offer.
    bool replaced = false;
    // A zero timer fires only once events are handled, so it cannot run before the request below
    // starts waiting.
    QTimer::singleShot(0, [&] { replaced = PutPictureOnClipboard(second); });
    const QByteArray png = data->data("image/png");
    const std::optional<QImage> pasted = io::DecodePicture(png);
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(LargestChannelDifference(*pasted, first), 0);
    // Runs the timer if the request returned without handling events, so that replaced is settled
    // before it is checked.
    FinishEvent();
    EXPECT_TRUE(replaced);
    const std::optional<QImage> now = ClipboardPicture();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(LargestChannelDifference(*now, second), 0);
}
