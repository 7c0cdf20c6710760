#include "app/frmHuetrim.h"
#include "io/files/PictureFile.h"
#include "ops/Operations.h"
#include "platform/Picture.h"
#include "tests/batch/BatchSupport.h"
#include "tests/io/PictureFixtures.h"
#include "tests/support/WindowAccess.h"
#include "tests/support/WindowDriver.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using app::frmHuetrim;
using batchtest::ColourAt;
using batchtest::Hex;
using color::ColorValue;

namespace {

// Areas of five colours with near colours scattered among them, so that each tolerance takes in a different part,
// and regions with borders for the outline.
QImage Tiles(int width, int height)
{
    static const ColorValue base[] = { color::RGB(20, 30, 40), color::RGB(200, 100, 50), color::RGB(255, 255, 255),
        color::RGB(0, 0, 0), color::RGB(120, 180, 90) };
    return batchtest::MakePicture(width, height, [](int x, int y) {
        const color::Channels c = color::SplitColor(base[(x / 3 + 2 * (y / 3)) % 5]);
        const int offset = (x * 7 + y * 3) % 9 - 4; // -4..4, zero on about one pixel in nine
        const auto near = [&](int v) { return std::clamp(v + offset, 0, 255); };
        return color::RGB(near(c.red), near(c.green), c.blue);
    });
}

struct Fixture {
    const char* name;
    QByteArray bytes; // the file both the window and the batch load
};

std::vector<Fixture> Fixtures()
{
    using io::fixtures::Encode;
    return {
        { "tiles.bmp", Encode(Tiles(13, 10), "bmp") },
        { "tiles.png", Encode(Tiles(11, 9), "png") },
        { "tiles.jpg", Encode(Tiles(16, 8), "jpeg", 90) },
        { "pattern.bmp", Encode(io::fixtures::MakePattern(9, 7), "bmp") },
        { "row.bmp", Encode(Tiles(8, 1), "bmp") },
        { "column.bmp", Encode(Tiles(1, 7), "bmp") },
        { "pixel.bmp", Encode(Tiles(1, 1), "bmp") },
    };
}

// One of the window's operations as both sides ask for it: the batch by its word, the window by its button, cmdName.
struct Operation {
    std::string word;
    QString button;
};

std::vector<Operation> Operations()
{
    std::vector<Operation> all;
    for (const ops::Recoloring& r : ops::Recolorings)
        all.push_back(
            { QString::fromLatin1(r.name).toLower().toStdString(), QStringLiteral("cmd") + QLatin1String(r.name) });
    return all;
}

class BatchWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<frmHuetrim>();
        testsupport::ShowAndWait(window.get());
    }

    // Puts the file in the window the way a load does.
    void Load(const QString& path)
    {
        const std::optional<QImage> image = io::ReadPictureFile(path);
        ASSERT_TRUE(image.has_value());
        app::TestAccess::ShowPicture(*window, platform::Picture(*image));
    }

    // One operation in the window with these swatches and slider; the scan has ended when the click returns.
    void Click(const Operation& op, ColorValue from, ColorValue to, int slider)
    {
        window->clrToReplace->setBackColor(from);
        window->clrReplacing->setBackColor(to);
        window->hsbTolerance->setValue(slider);
        auto* const button = window->findChild<platform::CommandButton*>(op.button);
        ASSERT_NE(button, nullptr) << "the window has no button " << op.button.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QImage Committed() const { return window->picImg->GetPicture().Image(); }

    QString Path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    std::unique_ptr<frmHuetrim> window;
};

// The batch offers every operation the window has, and its help and man page say what each does: their synopses list
// the same words in the same order, and each has its description.
TEST(BatchOperations, EveryOperationOfTheWindowIsOfferedAndDescribed)
{
    const std::vector<Operation> operations = Operations();
    std::vector<QString> words;
    for (const Operation& op : operations)
        words.push_back(QString::fromStdString(op.word));
    const QString inHelp = QStringList(words.begin(), words.end()).join(u'|');
    const QString inManPage = QStringList(words.begin(), words.end()).join(QStringLiteral(" | "));

    const batchtest::Finished help = batchtest::RunBatch({ QStringLiteral("--help") });
    ASSERT_EQ(help.code, 0);
    const QString helpText = QString::fromUtf8(help.out);
    // The help's first paragraph after the synopsis says what the operations do.
    const qsizetype about = helpText.indexOf(u"\n\n") + 2;
    const QString helpAbout = helpText.mid(about, helpText.indexOf(u"\n\n", about) - about);
    const QString page
        = QString::fromUtf8(io::fixtures::ReadFile(QStringLiteral(HUETRIM_SOURCE_DIR "/batch/huetrim-batch.1")));
    const QString pageAbout = page.mid(page.indexOf(u"\n.SH DESCRIPTION"));
    EXPECT_TRUE(helpText.startsWith(QStringLiteral("usage: huetrim-batch ") + inHelp + u' ')) << helpText.toStdString();
    EXPECT_EQ(page.count(QStringLiteral("\n.BR ") + inManPage + u'\n'), 2)
        << "the man page's synopsis must list " << inManPage.toStdString();
    for (const QString& word : words) {
        SCOPED_TRACE(word.toStdString());
        EXPECT_TRUE(helpAbout.contains(QRegularExpression(QStringLiteral("\\b") + word + QStringLiteral("\\b"))))
            << "--help does not say what it does";
        EXPECT_TRUE(pageAbout.contains(QStringLiteral("\n.TP\n.B ") + word + u'\n'))
            << "the man page does not say what it does";
    }
}

TEST_F(BatchWindowTest, EachOperationGivesWhatTheWindowLeaves)
{
    for (const Fixture& f : Fixtures()) {
        const QString in = Path(QString::fromLatin1(f.name));
        ASSERT_TRUE(io::fixtures::WriteFile(in, f.bytes));
        const QImage loaded = batchtest::ReadPicture(in);
        const ColorValue centre = ColourAt(loaded, loaded.width() / 2, loaded.height() / 2);
        // A replacing colour found nowhere in the picture, and one that is its corner's colour, which the outline
        // excuses in a left or upper neighbour only.
        const ColorValue replacings[] = { color::RGB(250, 240, 230), ColourAt(loaded, 0, 0) };
        for (const Operation& op : Operations())
            for (const int slider : { 1, 5, 96 })
                for (const ColorValue to : replacings) {
                    SCOPED_TRACE(testing::Message()
                        << f.name << ' ' << op.word << " tolerance " << slider << " to " << Hex(to).toStdString());
                    const QString out = Path(QStringLiteral("out.bmp"));
                    const batchtest::Finished run = batchtest::RunBatch({ QString::fromStdString(op.word),
                        QStringLiteral("--from"), Hex(centre), QStringLiteral("--to"), Hex(to),
                        QStringLiteral("--tolerance"), QString::number(slider), in, QStringLiteral("-o"), out });
                    ASSERT_EQ(run.code, 0) << run.err.toStdString();
                    Load(in);
                    Click(op, centre, to, slider);
                    const auto difference = batchtest::FirstDifference(batchtest::ReadPicture(out), Committed());
                    EXPECT_FALSE(difference) << difference->toStdString();
                }
    }
}

TEST_F(BatchWindowTest, MapOfThreePairsEqualsThreeWindowOperationsInARow)
{
    for (const Fixture& f : Fixtures()) {
        const QString in = Path(QString::fromLatin1(f.name));
        ASSERT_TRUE(io::fixtures::WriteFile(in, f.bytes));
        const QImage loaded = batchtest::ReadPicture(in);
        const ColorValue a = ColourAt(loaded, loaded.width() / 2, loaded.height() / 2);
        const ColorValue b = ColourAt(loaded, 0, 0);
        const ColorValue c = color::RGB(250, 240, 230);
        // A chain, so that each pair works on what the one before it left and their order shows.
        const std::pair<ColorValue, ColorValue> pairs[] = { { a, b }, { b, c }, { c, a } };
        for (const Operation& op : Operations())
            for (const int slider : { 1, 12 }) {
                SCOPED_TRACE(testing::Message() << f.name << ' ' << op.word << " tolerance " << slider);
                QStringList args { QString::fromStdString(op.word), QStringLiteral("-t"), QString::number(slider) };
                for (const auto& [from, to] : pairs)
                    args << QStringLiteral("--map") << Hex(from) + u'=' + Hex(to);
                const QString out = Path(QStringLiteral("mapped.bmp"));
                args << in << QStringLiteral("-o") << out;
                const batchtest::Finished run = batchtest::RunBatch(args);
                ASSERT_EQ(run.code, 0) << run.err.toStdString();
                Load(in);
                for (const auto& [from, to] : pairs)
                    Click(op, from, to, slider);
                const auto difference = batchtest::FirstDifference(batchtest::ReadPicture(out), Committed());
                EXPECT_FALSE(difference) << difference->toStdString();
            }
    }
}

} // namespace
