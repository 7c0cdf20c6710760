#include "io/codecs/PictureDecoding.h"
#include "io/files/FileNames.h"
#include "io/files/PictureFile.h"
#include "tests/batch/BatchSupport.h"
#include "tests/io/PictureFixtures.h"
#include "tests/support/Sanitizer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using batchtest::ColourAt;
using batchtest::Finished;
using batchtest::Hex;
using batchtest::RunBatch;
using color::ColorValue;

namespace {

constexpr ColorValue Key = color::RGB(10, 200, 30);
constexpr ColorValue Paint = color::RGB(250, 240, 230);

// Every pixel of its own colour except a diagonal band of Key, with pixels one off Key in a single channel beside
// it, which tolerance 1 must leave alone.
QImage Sprite(int width = 12, int height = 9)
{
    return batchtest::MakePicture(width, height, [](int x, int y) {
        const int d = x - y;
        if (d == 0 || d == 1)
            return Key;
        if (d == 2)
            return color::RGB(11, 200, 30);
        if (d == -1)
            return color::RGB(10, 200, 29);
        return color::RGB(40 + x * 9, 60 + y * 17, 90 + (x * y) % 50);
    });
}

// What replace at tolerance 1 leaves: Key painted, everything else as it was.
QImage Replaced(const QImage& picture, ColorValue from, ColorValue to)
{
    return batchtest::MakePicture(picture.width(), picture.height(), [&](int x, int y) {
        const ColorValue c = ColourAt(picture, x, y);
        return c == from ? to : c;
    });
}

class BatchTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString& name) const { return dir.filePath(name); }

    QString Write(const QString& name, const QImage& picture, const char* type = "bmp")
    {
        const QString path = Path(name);
        EXPECT_TRUE(io::fixtures::WriteFile(path, io::fixtures::Encode(picture, type)));
        return path;
    }

    static QStringList ReplaceKey(const QStringList& rest = {})
    {
        return QStringList { "replace", "--from", Hex(Key), "--to", Hex(Paint) } + rest;
    }

    QTemporaryDir dir;
};

// The system's own words for an error, as the program reports a failure to write.
QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::vector<QByteArray> Lines(const QByteArray& text)
{
    std::vector<QByteArray> lines;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            lines.push_back(line);
    return lines;
}

// The summary that ends every run without --quiet, without its time: "huetrim-batch: 3 done, 0 skipped, 1 failed".
QByteArray Summary(const QByteArray& err)
{
    static const QRegularExpression summary(
        QStringLiteral("^huetrim-batch: (\\d+ done, \\d+ skipped, \\d+ failed) in \\d+\\.\\d s$"));
    const std::vector<QByteArray> lines = Lines(err);
    const QRegularExpressionMatch m = summary.match(QString::fromUtf8(lines.empty() ? QByteArray() : lines.back()));
    return m.hasMatch() ? m.captured(1).toUtf8() : QByteArray();
}

// The lines of standard error before that summary, which must be there.
std::vector<QByteArray> Messages(const QByteArray& err)
{
    std::vector<QByteArray> lines = Lines(err);
    EXPECT_FALSE(Summary(err).isEmpty()) << "no summary: " << err.toStdString();
    if (!lines.empty() && !Summary(err).isEmpty())
        lines.pop_back();
    return lines;
}

TEST_F(BatchTest, BadUsageExitsWithTwoAndTheUsage)
{
    Write("a.bmp", Sprite());
    Write("b.bmp", Sprite());
    const QString from = Hex(Key);
    const std::vector<QStringList> cases = {
        {},
        { "a.bmp" },
        { "paint", "--from", from, "--to", "red", "a.bmp", "-o", "out.bmp" },
        { "replace", "--to", "red", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", "nocolour", "--to", "red", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", "256,0,0", "--to", "red", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", "transparent", "--to", "red", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--tolerance", "0", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--tolerance", "97", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--tolerance", "five", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--tolerance", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "a.bmp" },
        { "replace", "--from", from, "--to", "red", "a.bmp", "-o", "out.bmp", "--in-place" },
        { "replace", "--from", from, "--to", "red", "a.bmp", "b.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--map", "red=blue", "a.bmp", "-o", "out.bmp" },
        { "replace", "--map", "red", "a.bmp", "-o", "out.bmp" },
        { "replace", "--map", "red=blue=green", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--json", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--format", "pcx", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--quality", "0", "a.bmp", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "--quality", "101", "a.bmp", "-o", "out.bmp" },
        { "count", "--from", from, "--quality", "90", "a.bmp" },
        { "replace", "--from", from, "--to", "red", "-", "--out-dir", "out" },
        { "replace", "--from", from, "--to", "red", "-", "--files-from", "-", "-o", "out.bmp" },
        { "replace", "--from", from, "--to", "red", "a.bmp", "-o", "out.bmp", "-j", "0" },
        { "replace", "--from", from, "--to", "red", "a.bmp", "-o", "out.bmp", "--bogus" },
        { "replace", "--from", from, "--to", "red", "a.bmp", "-o", "out.bmp", "--quiet=yes" },
        { "replace", "--from", from, "--to", "red", "a.bmp", "-o" },
        { "count", "a.bmp" },
        { "count", "--map", "red=blue", "a.bmp" },
        { "count", "--from", from, "a.bmp", "-o", "out.bmp" },
        { "count", "--from", from },
        { "count", "--from", from, "--shard", "0/3", "a.bmp" },
        { "count", "--from", from, "--shard", "4/3", "a.bmp" },
        { "count", "--from", from, "--shard", "3", "a.bmp" },
        { "count", "--from", from, "--shard", "auto/0", "a.bmp" },
        { "count", "--from", from, "--skip-existing", "a.bmp" },
        { "count", "--from", from, "--base", ".", "a.bmp" },
        { "replace", "--from", from, "--to", "red", "a.bmp", "--in-place", "--skip-existing" },
        { "replace", "--from", from, "--to", "red", "a.bmp", "-o", "out.bmp", "--base", "." },
        { "replace", "--from", from, "--to", "red", "a.bmp", "-o", "out.bmp", "--failed-list" },
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        const Finished run = RunBatch(args, dir.path());
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.startsWith("huetrim-batch: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("usage: huetrim-batch")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(Path("out.bmp")));
        EXPECT_FALSE(QFileInfo::exists(Path("out")));
    }
}

TEST_F(BatchTest, HelpAndVersion)
{
    const Finished help = RunBatch({ "--help" });
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(help.out.startsWith("usage: huetrim-batch"));
    EXPECT_TRUE(help.err.isEmpty());
    const Finished version = RunBatch({ "replace", "--version" });
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(version.out.startsWith("huetrim-batch ")) << version.out.toStdString();
}

// Every type of picture the tool reads is named where --help and the man page say what an input may be.
TEST_F(BatchTest, HelpAndManPageNameEveryTypeOfInputRead)
{
    const QString help = QString::fromUtf8(RunBatch({ "--help" }).out).simplified();
    const qsizetype in = help.indexOf(u"IN is ");
    ASSERT_GE(in, 0) << help.toStdString();
    const QString inHelp = help.mid(in, help.indexOf(u'.', in) - in);
    const QString page
        = QString::fromUtf8(io::fixtures::ReadFile(QStringLiteral(HUETRIM_SOURCE_DIR "/batch/huetrim-batch.1")));
    const qsizetype inputs = page.indexOf(u"\nInputs are ");
    ASSERT_GE(inputs, 0);
    const QString inPage = page.mid(inputs, page.indexOf(u"files", inputs) - inputs);
    const struct {
        const char* file;
        const char* type;
    } cases[] = { { "p.bmp", "BMP" }, { "p.gif", "GIF" }, { "p.jpg", "JPEG" }, { "p.png", "PNG" }, { "p.webp", "WebP" },
        { "p.tif", "TIFF" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(io::SavePictureFile(Sprite(), Path(c.file)));
        const Finished run = RunBatch({ "count", "--from", "black", c.file }, dir.path());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        const QRegularExpression named(QStringLiteral("\\b%1\\b").arg(c.type));
        EXPECT_TRUE(inHelp.contains(named)) << inHelp.toStdString();
        EXPECT_TRUE(inPage.contains(named)) << inPage.toStdString();
    }
}

TEST_F(BatchTest, ReplaceAtToleranceOneEqualsImageMagickOpaque)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert-im6.q16"));
    if (convert.isEmpty())
        GTEST_SKIP() << "convert-im6.q16 (ImageMagick) is not installed";
    const QString in = Write("sprite.bmp", Sprite(40, 30));
    for (const ColorValue to : { Paint, color::RGB(0, 0, 0), color::RGB(11, 200, 30) }) {
        SCOPED_TRACE(Hex(to).toStdString());
        const Finished run = RunBatch({ "replace", "--from", Hex(Key), "--to", Hex(to), in, "-o", Path("ours.bmp") });
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        QProcess magick;
        magick.start(convert, { in, "-fill", Hex(to), "-opaque", Hex(Key), Path("theirs.bmp") });
        ASSERT_TRUE(magick.waitForFinished(-1));
        ASSERT_EQ(magick.exitCode(), 0) << magick.readAllStandardError().toStdString();
        const auto difference = batchtest::FirstDifference(
            batchtest::ReadPicture(Path("ours.bmp")), batchtest::ReadPicture(Path("theirs.bmp")));
        EXPECT_FALSE(difference) << difference->toStdString();
    }
}

// The man page's figures for ImageMagick's -fuzz, against ImageMagick itself: the largest tolerance that takes only
// pixels -fuzz takes, and the smallest that takes every pixel it takes.
TEST_F(BatchTest, TheManPagesFuzzFiguresHoldForImageMagick)
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert-im6.q16"));
    if (convert.isEmpty())
        GTEST_SKIP() << "convert-im6.q16 (ImageMagick) is not installed";
    const QString page
        = QString::fromUtf8(io::fixtures::ReadFile(QStringLiteral(HUETRIM_SOURCE_DIR "/batch/huetrim-batch.1")));
    static const QRegularExpression figures(
        QStringLiteral("\nFor\n\\.B \\\\-fuzz (\\d+)%\nthese are (\\d+) and (\\d+);"));
    const QRegularExpressionMatch m = figures.match(page);
    ASSERT_TRUE(m.hasMatch()) << "the man page gives no figures for -fuzz";
    const QString fuzz = m.captured(1) + u'%';
    const int inside = m.captured(2).toInt();
    const int around = m.captured(3).toInt();

    // Colours at every distance from the centre, either way, along one channel and the diagonals of two and three.
    constexpr int Centre = 120;
    constexpr ColorValue Mark = color::RGB(255, 0, 255);
    std::vector<ColorValue> colours;
    for (int d = -60; d <= 60; ++d)
        for (const ColorValue c : { color::RGB(Centre + d, Centre, Centre), color::RGB(Centre, Centre + d, Centre - d),
                 color::RGB(Centre + d, Centre + d, Centre + d) })
            colours.push_back(c);
    const QString in = Write("colours.bmp",
        batchtest::MakePicture(static_cast<int>(colours.size()), 1, [&](int x, int) { return colours[x]; }));
    const QString centre = Hex(color::RGB(Centre, Centre, Centre));
    // Which of the colours a run painted.
    const auto taken = [](const QString& result) {
        const QImage painted = batchtest::ReadPicture(result);
        std::vector<bool> marked;
        for (int x = 0; x < painted.width(); ++x)
            marked.push_back(ColourAt(painted, x, 0) == Mark);
        return marked;
    };
    QProcess magick;
    magick.start(convert, { in, "-fuzz", fuzz, "-fill", Hex(Mark), "-opaque", centre, Path("theirs.bmp") });
    ASSERT_TRUE(magick.waitForFinished(-1));
    ASSERT_EQ(magick.exitCode(), 0) << magick.readAllStandardError().toStdString();
    const std::vector<bool> theirs = taken(Path("theirs.bmp"));
    const auto ours = [&](int tolerance) {
        const Finished run = RunBatch(
            { "replace", "--from", centre, "--to", Hex(Mark), "-t", QString::number(tolerance), in, "-o", "ours.bmp" },
            dir.path());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        return taken(Path("ours.bmp"));
    };
    const auto only = [](const std::vector<bool>& a, const std::vector<bool>& b) { // a takes only what b takes
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] && !b.at(i))
                return false;
        return true;
    };
    EXPECT_TRUE(only(ours(inside), theirs))
        << "--tolerance " << inside << " takes more than -fuzz " << fuzz.toStdString();
    EXPECT_FALSE(only(ours(inside + 1), theirs)) << "--tolerance " << inside + 1 << " is inside too";
    EXPECT_TRUE(only(theirs, ours(around)))
        << "--tolerance " << around << " misses what -fuzz " << fuzz.toStdString() << " takes";
    EXPECT_FALSE(only(theirs, ours(around - 1))) << "--tolerance " << around - 1 << " takes all of it too";
}

TEST_F(BatchTest, BadInputsAmongGoodOnesAreReportedAndTheOthersWritten)
{
    struct Input {
        QString name;
        QByteArray bytes; // nothing is made for a missing file
        QByteArray reason; // empty for a good one
        bool exists = true;
    };
    const QByteArray png = io::fixtures::Encode(Sprite(), "png");
    const QByteArray jpeg = io::fixtures::Encode(Sprite(), "jpeg");
    const QByteArray tooLarge = "too large: 200000 x 200000 pixels, more than the 134 megapixels a picture may have";
    const std::vector<Input> inputs = {
        { "good1.bmp", io::fixtures::Encode(Sprite(), "bmp"), {} },
        { "missing.bmp", {}, "not found", false },
        { "empty.bmp", {}, "not a picture" },
        { "text.png", "not a picture at all\n", "not a picture" },
        { "good2.png", png, {} },
        { "header-only.png", io::fixtures::PngHeaderOnly(12, 9), "damaged" },
        { "cut.png", png.left(png.size() / 2), "damaged" },
        { "no-scan.jpg", jpeg.left(jpeg.indexOf("\xff\xda")), "damaged" },
        { "huge.bmp", io::fixtures::BmpHeader(200000, 200000, 24), tooLarge },
        { "no-pixels.bmp", io::fixtures::BmpHeader(12, 9, 24), "damaged" },
        { "many-scans.jpg",
            io::fixtures::WithEmptyScans(
                io::fixtures::WithJpegSize(io::fixtures::EncodeProgressiveJpeg(Sprite()), 8000, 8000), 55),
            "damaged" },
        // made below: longer than any picture file
        { "sparse.bmp", {}, "too large: a file of 30 GB, longer than the 544 MB a picture file may have", false },
        { "good3.jpg", jpeg, {} },
    };
    QStringList args = ReplaceKey();
    for (const Input& in : inputs) {
        if (in.exists) {
            ASSERT_TRUE(io::fixtures::WriteFile(Path(in.name), in.bytes));
        }
        args << in.name;
    }
    if (!io::fixtures::WriteSparseFile(Path("sparse.bmp"), io::fixtures::SmallRunLengthBmp(), 30LL << 30))
        GTEST_SKIP() << "this file system cannot make a file of 30 GB with a hole";
    args += { "--out-dir", "out", "-j", "3", "--format", "bmp" };
    const Finished run = RunBatch(args, dir.path());
    EXPECT_EQ(run.code, 1);
    std::vector<QByteArray> expectedErrors;
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name.toStdString());
        const QString out = Path("out/" + QFileInfo(in.name).completeBaseName() + ".bmp");
        if (!in.reason.isEmpty()) {
            expectedErrors.push_back("huetrim-batch: " + in.name.toUtf8() + ": " + in.reason);
            EXPECT_FALSE(QFileInfo::exists(out));
            continue;
        }
        const QImage source = batchtest::ReadPicture(Path(in.name));
        const auto difference = batchtest::FirstDifference(batchtest::ReadPicture(out), Replaced(source, Key, Paint));
        EXPECT_FALSE(difference) << difference->toStdString();
    }
    EXPECT_EQ(Messages(run.err), expectedErrors) << "one line per bad input, in the order given";
    EXPECT_EQ(Summary(run.err), "3 done, 0 skipped, 10 failed");
}

TEST_F(BatchTest, UnwritableOutputsFailEachOnItsOwn)
{
    const QString in = Write("a.bmp", Sprite());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_TRUE(io::fixtures::WriteFile(Path("plain"), "a file"));
    struct Case {
        const char* name;
        QStringList output;
        QString reported; // name: reason
    };
    const Case cases[] = {
        { "into a missing folder", { "-o", "missing/out.bmp" }, "missing/out.bmp: " + SystemReason(ENOENT) },
        { "over a folder", { "-o", "folder" }, "folder: a folder, not a file" },
        { "into a folder that is a file", { "--out-dir", "plain" }, "plain/a.bmp: " + SystemReason(ENOTDIR) },
        // Standard output by a name, here a pipe, as a device or FIFO of that name is: never replaced.
        { "to standard output by a name", { "-o", "/dev/stdout" }, "/dev/stdout: not a regular file" },
        { "to a device", { "-o", "/dev/null" }, "/dev/null: not a regular file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = RunBatch(ReplaceKey(QStringList { "a.bmp" } + c.output), dir.path());
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(Messages(run.err), std::vector<QByteArray> { "huetrim-batch: " + c.reported.toUtf8() });
    }
    EXPECT_TRUE(QFileInfo(Path("folder")).isDir());
    EXPECT_EQ(io::fixtures::ReadFile(Path("plain")), "a file");

    // One result that cannot be written does not keep the others from being written.
    ASSERT_TRUE(QDir(dir.path()).mkpath("out/b.bmp"));
    Write("b.bmp", Sprite());
    Write("c.bmp", Sprite());
    const Finished run = RunBatch(ReplaceKey({ "a.bmp", "b.bmp", "c.bmp", "--out-dir", "out" }), dir.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Messages(run.err), std::vector<QByteArray> { "huetrim-batch: out/b.bmp: a folder, not a file" });
    EXPECT_FALSE(batchtest::FirstDifference(batchtest::ReadPicture(Path("out/a.bmp")), Replaced(Sprite(), Key, Paint)));
    EXPECT_FALSE(batchtest::FirstDifference(batchtest::ReadPicture(Path("out/c.bmp")), Replaced(Sprite(), Key, Paint)));
}

// Mounts a small file system over the folder and fills it, in a mount namespace of the calling process alone: for a
// child before the program starts, so that nothing else sees it; system calls only, as befits the child of a process
// with threads. False where mounting is not allowed (not root).
bool MountFullDisk(const char* folder, const char* filler)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("huetrim-test", folder, "tmpfs", 0, "size=64k") != 0)
        return false;
    const int fd = ::open(filler, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) { }
    ::close(fd);
    return true;
}

// A full disk, or a full standard output, is reported in the system's words for every way a result is written.
TEST_F(BatchTest, AFullDiskIsReportedInTheSystemsWords)
{
    Write("big.bmp", io::fixtures::MakePattern(600, 400)); // a BMP to a BMP, straight from file to file
    Write("small.png", Sprite(), "png"); // a new small result, written without a name until complete
    Write("photo.jpg", io::fixtures::MakePattern(300, 200), "jpeg");
    const QByteArray full = SystemReason(ENOSPC).toUtf8();

    if (QFileInfo::exists("/dev/full")) {
        const batchtest::RunSetup toFullOutput { {}, [] {
                                                    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
                                                    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
                                                        ::_exit(126);
                                                } };
        // The summary and the list of failures agree with the exit status: what could not be written out failed.
        const struct {
            QStringList args;
            QByteArray summary;
            QByteArray failedList;
        } cases[] = {
            { ReplaceKey({ "small.png", "-o", "-" }), "0 done, 0 skipped, 1 failed", QByteArray("small.png\0", 10) },
            { ReplaceKey({ "big.bmp", "-o", "-", "--format", "png" }), "0 done, 0 skipped, 1 failed",
                QByteArray("big.bmp\0", 8) },
            { { "count", "--from", "black", "small.png", "big.bmp" }, "0 done, 0 skipped, 2 failed",
                QByteArray("small.png\0big.bmp\0", 18) },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.join(u' ').toStdString());
            const Finished run
                = RunBatch(c.args + QStringList { "--failed-list", "failed" }, dir.path(), {}, toFullOutput);
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(Messages(run.err), std::vector<QByteArray> { "huetrim-batch: standard output: " + full });
            EXPECT_EQ(Summary(run.err), c.summary);
            EXPECT_EQ(io::fixtures::ReadFile(Path("failed")), c.failedList);
        }
    }

    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    const QByteArray folder = QFile::encodeName(Path("disk"));
    const QByteArray filler = folder + "/filler";
    const batchtest::RunSetup onFullDisk { {}, [&folder, &filler] {
                                              if (!MountFullDisk(folder.constData(), filler.constData()))
                                                  ::_exit(77);
                                          } };
    const Finished run = RunBatch(ReplaceKey({ "-j", "1", "big.bmp", "small.png", "photo.jpg", "--out-dir", "disk" }),
        dir.path(), {}, onFullDisk);
    if (run.code == 77)
        GTEST_SKIP() << "no small file system of its own can be mounted here (not root)";
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Messages(run.err),
        (std::vector<QByteArray> { "huetrim-batch: disk/big.bmp: " + full, "huetrim-batch: disk/small.png: " + full,
            "huetrim-batch: disk/photo.jpg: " + full }));
}

TEST_F(BatchTest, StandardInputAndOutput)
{
    const QImage sprite = Sprite();
    const QByteArray bytes = io::fixtures::Encode(sprite, "png");
    const Finished run = RunBatch(ReplaceKey({ "-", "-o", "-" }), dir.path(), bytes);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("BM")) << "BMP unless asked for PNG";
    const std::optional<QImage> result = io::DecodePicture(run.out);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(batchtest::FirstDifference(*result, Replaced(sprite, Key, Paint)));

    const Finished toFile = RunBatch(ReplaceKey({ "-", "-o", "from-stdin.bmp" }), dir.path(), bytes);
    ASSERT_EQ(toFile.code, 0) << toFile.err.toStdString();
    EXPECT_FALSE(
        batchtest::FirstDifference(batchtest::ReadPicture(Path("from-stdin.bmp")), Replaced(sprite, Key, Paint)));

    const Finished counted = RunBatch({ "count", "--from", Hex(Key), "-" }, dir.path(), bytes);
    EXPECT_EQ(counted.code, 0);
    EXPECT_EQ(counted.out, "standard input\t18\t73\n");

    const Finished unreadable = RunBatch(ReplaceKey({ "-", "-o", "-" }), dir.path(), "no picture");
    EXPECT_EQ(unreadable.code, 1);
    EXPECT_TRUE(unreadable.out.isEmpty());
    EXPECT_EQ(Messages(unreadable.err), std::vector<QByteArray> { "huetrim-batch: standard input: not a picture" });
}

TEST_F(BatchTest, OutputTypeFollowsTheNameUnlessAskedFor)
{
    Write("a.bmp", Sprite());
    Write("b.png", Sprite(), "png");
    const QList<QRgb> palette = io::fixtures::MakePalette();
    io::fixtures::GifFrame frame { 0, 0, 2, 2, { 1, 2, 3, 4 } };
    ASSERT_TRUE(io::fixtures::WriteFile(Path("c.gif"), io::fixtures::EncodeGif(2, 2, palette, 0, { frame })));
    struct Case {
        QStringList args;
        const char* written;
        const char* type; // the first bytes of the file
    };
    const Case cases[] = {
        { { "a.bmp", "-o", "r1.png" }, "r1.png", "\x89PNG" },
        { { "a.bmp", "-o", "r2.PNG" }, "r2.PNG", "\x89PNG" },
        { { "b.png", "-o", "r3.bmp" }, "r3.bmp", "BM" },
        { { "b.png", "-o", "r4" }, "r4", "BM" },
        { { "b.png", "-o", "r5.png", "--format", "bmp" }, "r5.png", "BM" },
        { { "a.bmp", "-o", "r6.jpg" }, "r6.jpg", "\xFF\xD8" },
        { { "a.bmp", "-o", "r7.JPEG" }, "r7.JPEG", "\xFF\xD8" },
        { { "a.bmp", "-o", "r8.webp" }, "r8.webp", "RIFF" },
        { { "a.bmp", "-o", "r9.tif" }, "r9.tif", "II*" },
        { { "a.bmp", "-o", "r10.tiff" }, "r10.tiff", "II*" },
        { { "c.gif", "-o", "r11.gif" }, "r11.gif", "GIF8" },
        { { "b.png", "-o", "r12.png", "--format", "jpeg" }, "r12.png", "\xFF\xD8" },
        // Results in a folder keep their inputs' names, and so their types.
        { { "a.bmp", "b.png", "c.gif", "--out-dir", "d1" }, "d1/b.png", "\x89PNG" },
        { { "a.bmp", "b.png", "c.gif", "--out-dir", "d2" }, "d2/c.gif", "GIF8" },
        { { "a.bmp", "b.png", "c.gif", "--out-dir", "d2" }, "d2/a.bmp", "BM" },
        { { "a.bmp", "b.png", "c.gif", "--out-dir", "d3", "--format", "png" }, "d3/a.png", "\x89PNG" },
        { { "a.bmp", "b.png", "c.gif", "--out-dir", "d4", "--format", "bmp" }, "d4/b.bmp", "BM" },
        { { "a.bmp", "b.png", "c.gif", "--out-dir", "d5", "--format", "jpg" }, "d5/c.jpg", "\xFF\xD8" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Finished run = RunBatch(ReplaceKey() + c.args, dir.path());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(io::fixtures::ReadFile(Path(c.written)).startsWith(c.type));
    }
    const Finished png = RunBatch(ReplaceKey({ "a.bmp", "-o", "-", "--format", "png" }), dir.path());
    EXPECT_TRUE(png.out.startsWith("\x89PNG"));
    EXPECT_FALSE(
        batchtest::FirstDifference(io::DecodePicture(png.out).value_or(QImage()), Replaced(Sprite(), Key, Paint)));

    // In place, a JPEG stays a JPEG, not a BMP eleven times larger under its name; its quality is asked for.
    const QImage photo = io::fixtures::MakePattern(64, 48);
    for (const char* quality : { "50", "100" })
        Write(QStringLiteral("q%1.jpg").arg(quality), photo, "jpeg");
    const Finished inPlace = RunBatch(ReplaceKey({ "q50.jpg", "--in-place", "--quality", "50" }), dir.path());
    const Finished best = RunBatch(ReplaceKey({ "q100.jpg", "--in-place", "--quality", "100" }), dir.path());
    EXPECT_EQ(inPlace.code, 0) << inPlace.err.toStdString();
    EXPECT_EQ(best.code, 0) << best.err.toStdString();
    const QByteArray fifty = io::fixtures::ReadFile(Path("q50.jpg"));
    const QByteArray hundred = io::fixtures::ReadFile(Path("q100.jpg"));
    EXPECT_TRUE(fifty.startsWith("\xFF\xD8"));
    EXPECT_TRUE(hundred.startsWith("\xFF\xD8"));
    EXPECT_LT(fifty.size(), hundred.size());
    const Finished jpeg = RunBatch(ReplaceKey({ "a.bmp", "-o", "-", "--format", "jpeg" }), dir.path());
    EXPECT_TRUE(jpeg.out.startsWith("\xFF\xD8"));
}

// The picture in the file with every opaque pixel of exactly `from` painted `to`, as replace at tolerance 1 leaves it;
// its transparency kept.
QImage ReplacedIn(const QString& path, ColorValue from, ColorValue to)
{
    QImage picture = batchtest::ReadPicture(path);
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (platform::PixelToColor(line[x]) == from && (line[x] & platform::OpaqueBits) == platform::OpaqueBits)
                line[x] = platform::ColorToPixel(to);
    }
    return picture;
}

// The file with a BMP's pixels per metre left out: a new picture takes them from the screen, which a program without a
// window has none of.
QByteArray WithoutResolution(QByteArray file)
{
    if (file.startsWith("BM") && file.size() >= 46)
        file.replace(38, 8, QByteArray(8, '\0'));
    return file;
}

// A result is what the window's Save writes of the recoloured picture, byte for byte, whichever type its name or
// --format asks for, in place too: the same writers with the same settings (JPEG's quality and sampling over white,
// PNG's and WebP's alpha, GIF's palette), not merely a file of the right type.
TEST_F(BatchTest, ResultsAreWhatTheWindowsSaveWritesOfThem)
{
    struct Case {
        const char* input; // made in the case's own folder
        QStringList args;
        const char* result; // where the batch writes it
        const char* saveAs; // the name the window saves it under, whose type it takes
    };
    const Case cases[] = {
        { "sprite.png", { "-o", "r.png" }, "r.png", "w.png" },
        { "sprite.png", { "-o", "r.webp" }, "r.webp", "w.webp" },
        { "sprite.png", { "-o", "r.tif" }, "r.tif", "w.tif" },
        { "sprite.png", { "-o", "r.gif" }, "r.gif", "w.gif" },
        { "sprite.png", { "-o", "r.jpg" }, "r.jpg", "w.jpg" },
        { "sprite.png", { "-o", "r.bmp" }, "r.bmp", "w.bmp" },
        { "sprite.png", { "-o", "r.out", "--format", "webp" }, "r.out", "w.webp" },
        { "sprite.png", { "--in-place" }, "sprite.png", "w.png" },
        { "photo.jpg", { "--in-place" }, "photo.jpg", "w.jpg" },
        { "photo.jpg", { "--out-dir", "d" }, "d/photo.jpg", "w.jpg" },
        { "photo.bmp", { "--out-dir", "d", "--format", "jpeg" }, "d/photo.jpg", "w.jpg" },
        { "photo.bmp", { "--out-dir", "d" }, "d/photo.bmp", "w.bmp" },
        { "photo.tif", { "--in-place" }, "photo.tif", "w.tif" },
    };
    // A sprite with transparent and partly transparent pixels, or a picture of many colours.
    const auto make = [](const QString& path) {
        if (path.endsWith(u".png"))
            return io::fixtures::WriteFile(path, io::fixtures::Encode(io::fixtures::MakeSprite(), "png"));
        return io::SavePictureFile(io::fixtures::MakePattern(24, 16), path).has_value();
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << ' ' << c.args.join(u' ').toStdString());
        const QString folder = Path(QStringLiteral("case%1").arg(index++));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString input = folder + u'/' + QLatin1String(c.input);
        ASSERT_TRUE(make(input));
        // An opaque colour the picture holds, as it was read.
        const QImage read = batchtest::ReadPicture(input);
        const ColorValue from = ColourAt(read, read.width() / 2, read.height() / 2);
        const QImage expected = ReplacedIn(input, from, Paint);
        ASSERT_TRUE(batchtest::FirstDifference(expected, read)) << "the case recolours nothing";
        const QString saved = folder + u'/' + QLatin1String(c.saveAs);
        ASSERT_TRUE(io::SavePictureFile(expected, saved));

        const Finished run
            = RunBatch(QStringList { "replace", "--from", Hex(from), "--to", Hex(Paint), c.input } + c.args, folder);
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(WithoutResolution(io::fixtures::ReadFile(folder + u'/' + QLatin1String(c.result)))
            == WithoutResolution(io::fixtures::ReadFile(saved)))
            << c.result << " is not what the window saves as " << c.saveAs;
    }
}

TEST_F(BatchTest, ProgressBarOnlyOnATerminal)
{
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        GTEST_SKIP() << "script (util-linux), which gives the program a terminal, is not installed";
    for (int i = 0; i < 3; ++i)
        Write(QStringLiteral("p%1.bmp").arg(i), Sprite());
    const auto onTerminal = [&](const QString& extra) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // Standard output goes to a file, so what the terminal shows is standard error alone.
        process.start(script,
            { "-qec", "'" + batchtest::BatchPath() + "' count --from black p0.bmp p1.bmp p2.bmp " + extra + " > counts",
                "/dev/null" });
        process.waitForFinished(-1);
        return process.readAllStandardOutput();
    };
    const QByteArray bar = onTerminal({});
    EXPECT_TRUE(bar.contains("] 3/3")) << bar.toStdString();
    EXPECT_EQ(Lines(io::fixtures::ReadFile(Path("counts"))).size(), 3u);
    EXPECT_TRUE(onTerminal("--quiet").isEmpty());
}

TEST_F(BatchTest, InputsAreReplacedOnlyInPlace)
{
    const QImage sprite = Sprite();
    Write("a.bmp", sprite);
    Write("b.bmp", sprite);
    const QByteArray before = io::fixtures::ReadFile(Path("a.bmp"));

    // Results written into the inputs' own folder would take their names.
    const Finished refused = RunBatch(ReplaceKey({ "a.bmp", "b.bmp", "--out-dir", "." }), dir.path());
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(Messages(refused.err).size(), 2u) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("huetrim-batch: a.bmp: ./a.bmp is an input")) << refused.err.toStdString();
    const Finished named = RunBatch(ReplaceKey({ "a.bmp", "-o", Path("a.bmp") }), dir.path());
    EXPECT_EQ(named.code, 1);
    EXPECT_EQ(io::fixtures::ReadFile(Path("a.bmp")), before);

    const Finished inPlace = RunBatch(ReplaceKey({ "a.bmp", "b.bmp", "--in-place" }), dir.path());
    EXPECT_EQ(inPlace.code, 0) << inPlace.err.toStdString();
    for (const char* name : { "a.bmp", "b.bmp" })
        EXPECT_FALSE(batchtest::FirstDifference(batchtest::ReadPicture(Path(name)), Replaced(sprite, Key, Paint)))
            << name;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({ "a.bmp", "b.bmp" })) << "no file left behind";
}

TEST_F(BatchTest, TwoInputsNeverWriteTheSameResult)
{
    const QImage sprite = Sprite();
    Write("a.bmp", sprite);
    Write("a.jpg", sprite, "jpeg");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    Write("sub/a.bmp", Sprite(5, 5));
    const Finished run
        = RunBatch(ReplaceKey({ "a.bmp", "a.jpg", "sub/a.bmp", "--out-dir", "out", "--format", "bmp" }), dir.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Messages(run.err),
        (std::vector<QByteArray> { "huetrim-batch: a.jpg: out/a.bmp is also the result of a.bmp",
            "huetrim-batch: sub/a.bmp: out/a.bmp is also the result of a.bmp" }));
    EXPECT_FALSE(batchtest::FirstDifference(batchtest::ReadPicture(Path("out/a.bmp")), Replaced(sprite, Key, Paint)));
}

TEST_F(BatchTest, CountGivesWithinOutsideAndPresence)
{
    // 12 x 9: 18 pixels of Key, 9 + 8 one off it in a single channel, and the other 73 wholly different.
    Write("sprite.bmp", Sprite());
    Write("near.bmp", batchtest::MakePicture(3, 1, [](int x, int) { return color::RGB(10 + x * 3, 200, 30); }));
    const Finished tsv
        = RunBatch({ "count", "--from", Hex(Key), "--to", "11,200,30", "sprite.bmp", "near.bmp" }, dir.path());
    EXPECT_EQ(tsv.code, 0);
    EXPECT_EQ(tsv.out, "sprite.bmp\t18\t73\tyes\nnear.bmp\t1\t0\tno\n");
    const Finished wide = RunBatch(
        { "count", "--from", Hex(Key), "--to", Hex(Paint), "-t", "4", "--json", "near.bmp", "sprite.bmp" }, dir.path());
    EXPECT_EQ(wide.code, 0);
    EXPECT_EQ(wide.out,
        "{\"file\":\"near.bmp\",\"within\":2,\"outside\":0,\"present\":false}\n"
        "{\"file\":\"sprite.bmp\",\"within\":35,\"outside\":73,\"present\":false}\n");
    const Finished bare = RunBatch({ "count", "--from", Hex(Key), "--json", "near.bmp" }, dir.path());
    EXPECT_EQ(bare.out, "{\"file\":\"near.bmp\",\"within\":1,\"outside\":0}\n");
}

TEST_F(BatchTest, ShardsTogetherCoverEveryInputExactlyOnce)
{
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << Write(QStringLiteral("p%1.bmp").arg(i), Sprite(2 + i, 3));
    ASSERT_TRUE(io::fixtures::WriteFile(Path("list0"), names.join(QChar(0)).toUtf8()));
    ASSERT_TRUE(io::fixtures::WriteFile(Path("list"), names.join(u'\n').toUtf8() + '\n'));
    struct Case {
        const char* name;
        QStringList inputs;
        QByteArray standardInput;
    };
    const Case cases[] = {
        { "on the command line", names, {} },
        { "from a NUL-separated list", { "--files-from", Path("list0") }, {} },
        { "from a list of lines on standard input", { "--files-from", "-" }, names.join(u'\n').toUtf8() },
        { "from a list with CR LF line ends", { "--files-from", "-" }, names.join("\r\n").toUtf8() + "\r\n" },
    };
    for (const Case& c : cases)
        for (const int n : { 1, 3, 4, 11 }) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << n << " shards");
            std::map<QByteArray, int> seen;
            for (int k = 1; k <= n; ++k) {
                const Finished run = RunBatch(
                    QStringList { "count", "--from", "black", "--shard", QStringLiteral("%1/%2").arg(k).arg(n) }
                        + c.inputs,
                    {}, c.standardInput);
                ASSERT_EQ(run.code, 0) << run.err.toStdString();
                for (const QByteArray& line : Lines(run.out))
                    ++seen[line.split('\t').front()];
            }
            ASSERT_EQ(seen.size(), static_cast<std::size_t>(names.size()));
            for (const QString& name : names)
                EXPECT_EQ(seen[name.toUtf8()], 1) << name.toStdString();
        }
}

// A shard that starts one input late, or one that another shard also takes, must show here: the union alone would not.
TEST_F(BatchTest, EachShardGetsExactlyItsInputs)
{
    QStringList names;
    for (int i = 0; i < 7; ++i)
        names << Write(QStringLiteral("p%1.bmp").arg(i), Sprite(2 + i, 3));
    struct Case {
        const char* shard;
        QStringList environment;
        std::vector<int> inputs; // which of the seven, in order
    };
    const QStringList slurm0 = { "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_COUNT=3" };
    const QStringList slurm1 = { "SLURM_ARRAY_TASK_MIN=1", "SLURM_ARRAY_TASK_COUNT=3" };
    const Case cases[] = {
        { "1/1", {}, { 0, 1, 2, 3, 4, 5, 6 } },
        { "1/3", {}, { 0, 3, 6 } },
        { "2/3", {}, { 1, 4 } },
        { "3/3", {}, { 2, 5 } },
        { "7/7", {}, { 6 } },
        { "5/9", {}, { 4 } },
        { "9/9", {}, {} },
        // A Slurm job array numbered from 0 or from 1, in steps, and a Kubernetes Indexed Job, counted from 0.
        { "auto", slurm0 + QStringList { "SLURM_ARRAY_TASK_ID=0" }, { 0, 3, 6 } },
        { "auto", slurm0 + QStringList { "SLURM_ARRAY_TASK_ID=2" }, { 2, 5 } },
        { "auto", slurm1 + QStringList { "SLURM_ARRAY_TASK_ID=1" }, { 0, 3, 6 } },
        { "auto", slurm1 + QStringList { "SLURM_ARRAY_TASK_ID=3" }, { 2, 5 } },
        { "auto",
            { "SLURM_ARRAY_TASK_MIN=10", "SLURM_ARRAY_TASK_COUNT=3", "SLURM_ARRAY_TASK_STEP=5",
                "SLURM_ARRAY_TASK_ID=15" },
            { 1, 4 } },
        { "auto/3", slurm1 + QStringList { "SLURM_ARRAY_TASK_ID=2" }, { 1, 4 } },
        { "auto/3", { "JOB_COMPLETION_INDEX=0" }, { 0, 3, 6 } },
        { "auto/3", { "JOB_COMPLETION_INDEX=2" }, { 2, 5 } },
    };
    const QStringList noScheduler = { "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_COUNT",
        "SLURM_ARRAY_TASK_STEP", "JOB_COMPLETION_INDEX" };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.shard << " " << c.environment.join(u' ').toStdString());
        const Finished run = RunBatch(QStringList { "count", "--from", "black", "--shard", c.shard } + names, {}, {},
            { noScheduler + c.environment, {} });
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        std::vector<QByteArray> expected;
        for (const int i : c.inputs)
            expected.push_back(names[i].toUtf8());
        std::vector<QByteArray> got;
        for (const QByteArray& line : Lines(run.out))
            got.push_back(line.split('\t').front());
        EXPECT_EQ(got, expected);
    }

    // Without the variables, or with ones that do not say which task this is, nothing is done.
    struct Refused {
        const char* shard;
        QStringList environment;
        const char* says;
    };
    const Refused refusals[] = {
        { "auto", {}, "neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set" },
        { "auto/4", {}, "neither SLURM_ARRAY_TASK_ID nor JOB_COMPLETION_INDEX is set" },
        { "auto", { "JOB_COMPLETION_INDEX=1" }, "give it as --shard auto/N" },
        { "auto/3", { "JOB_COMPLETION_INDEX=3" }, "not below 3" },
        { "auto/4", slurm0 + QStringList { "SLURM_ARRAY_TASK_ID=1" }, "the job array has 3 tasks" },
        { "auto", slurm0 + QStringList { "SLURM_ARRAY_TASK_ID=3" }, "is not one of the 3 tasks" },
        { "auto", { "SLURM_ARRAY_TASK_ID=1" }, "must be whole numbers" },
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(testing::Message() << r.shard << " " << r.environment.join(u' ').toStdString());
        const Finished run = RunBatch(QStringList { "count", "--from", "black", "--shard", r.shard } + names, {}, {},
            { noScheduler + r.environment, {} });
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains(r.says)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(BatchTest, ColoursInEveryFormAndNoneWithTransparency)
{
    struct Case {
        const char* text;
        ColorValue colour;
    };
    const Case taken[] = {
        { "#ff00ff", color::RGB(255, 0, 255) },
        { "#FF00fF", color::RGB(255, 0, 255) },
        { "#f0a", color::RGB(255, 0, 170) },
        { "rgb(255,0,255)", color::RGB(255, 0, 255) },
        { "RGB( 1, 2 ,3 )", color::RGB(1, 2, 3) },
        { "10,200,30", color::RGB(10, 200, 30) },
        { " 10 , 200 , 30 ", color::RGB(10, 200, 30) },
        { "magenta", color::RGB(255, 0, 255) },
        { "Orange", color::RGB(255, 165, 0) },
        { "gray", color::RGB(128, 128, 128) }, // CSS's, not X11's 190
        { "grey", color::RGB(128, 128, 128) },
        { "lightgray", color::RGB(211, 211, 211) },
    };
    for (const Case& c : taken) {
        SCOPED_TRACE(c.text);
        // A picture of that colour and one just beside it: at tolerance 1 only the colour itself is within.
        Write("c.bmp", batchtest::MakePicture(2, 1, [&](int x, int) { return x == 0 ? c.colour : c.colour ^ 1; }));
        const Finished run = RunBatch({ "count", "--from", c.text, "--to", c.text, "c.bmp" }, dir.path());
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, "c.bmp\t1\t0\tyes\n");
    }
    struct Refused {
        const char* text;
        const char* says;
    };
    const char* const transparency = "a colour with transparency";
    const char* const notAColour = "not a colour";
    const Refused refused[] = {
        { "#ff00ff80", transparency },
        { "#f0a8", transparency },
        { "rgba(255,0,255,0.5)", transparency },
        { "rgb(255,0,255,128)", transparency },
        { "255,0,255,128", transparency },
        { "transparent", transparency },
        { "#ff00f", notAColour },
        { "#gg0000", notAColour },
        { "256,0,0", notAColour },
        { "rgb(1,2)", notAColour },
        { "nocolour", notAColour },
        { "light gray", notAColour },
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        const Finished run = RunBatch({ "count", "--from", r.text, "c.bmp" }, dir.path());
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.startsWith(QByteArray("huetrim-batch: ") + r.says)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QByteArray("'") + r.text + "'")) << run.err.toStdString();
    }
}

TEST_F(BatchTest, CountGivesEachFailedInputARecordWithItsReason)
{
    Write("a.bmp", Sprite());
    ASSERT_TRUE(io::fixtures::WriteFile(Path("words.png"), "no picture"));
    const Finished run
        = RunBatch({ "count", "--from", Hex(Key), "--json", "a.bmp", "missing.bmp", "words.png" }, dir.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out,
        "{\"file\":\"a.bmp\",\"within\":18,\"outside\":73}\n"
        "{\"file\":\"missing.bmp\",\"error\":\"not found\"}\n"
        "{\"file\":\"words.png\",\"error\":\"not a picture\"}\n");
    EXPECT_EQ(Messages(run.err),
        (std::vector<QByteArray> {
            "huetrim-batch: missing.bmp: not found", "huetrim-batch: words.png: not a picture" }));
}

TEST_F(BatchTest, ARetryRedoesExactlyWhatFailedAndSkipsWhatIsDone)
{
    const QImage sprite = Sprite();
    QStringList names;
    for (int i = 0; i < 6; ++i)
        names << QStringLiteral("in/p%1.bmp").arg(i);
    ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
    // Two inputs are damaged, and a third is a name with a line break, which the list must carry too.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(io::fixtures::WriteFile(
            Path(names[i]), i == 1 || i == 4 ? "damaged" : io::fixtures::Encode(sprite, "bmp")));
    names << QStringLiteral("in/line\nbreak.bmp");
    ASSERT_TRUE(io::fixtures::WriteFile(Path(names.back()), "damaged"));
    const QStringList options = ReplaceKey({ "--out-dir", "out", "--failed-list", "failed" });

    const Finished first = RunBatch(options + names, dir.path());
    EXPECT_EQ(first.code, 1);
    EXPECT_EQ(Summary(first.err), "4 done, 0 skipped, 3 failed");
    EXPECT_EQ(io::fixtures::ReadFile(Path("failed")), QByteArray("in/p1.bmp\0in/p4.bmp\0in/line\nbreak.bmp\0", 38));

    // Mended, the failed ones are exactly what a retry from the list does.
    for (const int i : { 1, 4 })
        ASSERT_TRUE(io::fixtures::WriteFile(Path(names[i]), io::fixtures::Encode(sprite, "bmp")));
    ASSERT_TRUE(QFile::remove(Path(names.back())));
    const Finished retry
        = RunBatch(ReplaceKey({ "--out-dir", "out", "--files-from", "failed", "--failed-list", "again" }), dir.path());
    EXPECT_EQ(retry.code, 1);
    EXPECT_EQ(Summary(retry.err), "2 done, 0 skipped, 1 failed");
    EXPECT_EQ(Messages(retry.err), std::vector<QByteArray> { "huetrim-batch: in/line\\nbreak.bmp: not found" })
        << "one line, whatever the name holds";
    EXPECT_EQ(io::fixtures::ReadFile(Path("again")), QByteArray("in/line\nbreak.bmp\0", 18));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(batchtest::FirstDifference(
            batchtest::ReadPicture(Path(QStringLiteral("out/p%1.bmp").arg(i))), Replaced(sprite, Key, Paint)))
            << i;

    // What is done and not older than its input is skipped; an input changed since is done again.
    names.removeLast();
    const QDateTime changed = QFileInfo(Path(names[2])).lastModified();
    QFile older(Path("out/p2.bmp"));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(changed.addSecs(-10), QFileDevice::FileModificationTime));
    older.close();
    // One exactly as old as its input, to the nanosecond, is not older.
    struct stat input { };
    ASSERT_EQ(::stat(QFile::encodeName(Path(names[3])).constData(), &input), 0);
    const timespec sameTime[2] = { input.st_atim, input.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path("out/p3.bmp")).constData(), sameTime, 0), 0);
    const Finished skipping = RunBatch(options + names + QStringList { "--skip-existing" }, dir.path());
    EXPECT_EQ(skipping.code, 0) << skipping.err.toStdString();
    EXPECT_EQ(Summary(skipping.err), "1 done, 5 skipped, 0 failed");
    EXPECT_TRUE(io::fixtures::ReadFile(Path("failed")).isEmpty()) << "a run with no failure leaves an empty list";
    EXPECT_GE(QFileInfo(Path("out/p2.bmp")).lastModified(), changed) << "the older result was made again";

    const Finished quiet = RunBatch(options + names + QStringList { "--skip-existing", "--quiet" }, dir.path());
    EXPECT_EQ(quiet.code, 0);
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
}

// The lists of failures of the tasks of one batch, joined by cat, are one list that retries exactly those inputs,
// whatever their names hold: a line break, or a CR at the end, which a list of lines would lose.
TEST_F(BatchTest, FailedListsJoinedTogetherRetryExactlyWhatFailed)
{
    const QImage sprite = Sprite();
    // In the order given: the first shard of two takes the first and third, the second the others.
    const QStringList names = { "in/good.bmp", "in/ends in cr\r", "in/line\nbreak.bmp", "in/plain.bmp" };
    ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
    for (const QString& name : names)
        ASSERT_TRUE(io::fixtures::WriteFile(
            Path(name), name == names.front() ? io::fixtures::Encode(sprite, "bmp") : QByteArray("damaged")));
    ASSERT_TRUE(io::fixtures::WriteFile(Path("in/ends in cr"), io::fixtures::Encode(sprite, "bmp")))
        << "the name without its CR, which a retry must not take for it";
    QByteArray joined;
    for (const char* shard : { "1", "2" }) {
        SCOPED_TRACE(shard);
        const QString list = QStringLiteral("failed.%1").arg(shard);
        const Finished run = RunBatch(
            ReplaceKey({ "--out-dir", "out", "--shard", QStringLiteral("%1/2").arg(shard), "--failed-list", list })
                + names,
            dir.path());
        EXPECT_EQ(run.code, 1);
        joined += io::fixtures::ReadFile(Path(list));
    }
    ASSERT_TRUE(io::fixtures::WriteFile(Path("retry.list"), joined));

    for (const QString& name : names.mid(1))
        ASSERT_TRUE(io::fixtures::WriteFile(Path(name), io::fixtures::Encode(Sprite(7, 5), "bmp")));
    // A task's own list, and the lists joined.
    const struct {
        const char* list;
        QStringList results;
        QByteArray summary;
    } retries[] = {
        { "failed.2", { "out/ends in cr\r", "out/plain.bmp" }, "2 done, 0 skipped, 0 failed" },
        { "retry.list", { "out/ends in cr\r", "out/line\nbreak.bmp", "out/plain.bmp" }, "3 done, 0 skipped, 0 failed" },
    };
    for (const auto& r : retries) {
        SCOPED_TRACE(r.list);
        ASSERT_TRUE(QDir(Path("out")).removeRecursively());
        const Finished retry = RunBatch(
            ReplaceKey({ "--out-dir", "out", "--files-from", r.list, "--failed-list", "again" }), dir.path());
        EXPECT_EQ(retry.code, 0) << retry.err.toStdString();
        EXPECT_EQ(Summary(retry.err), r.summary);
        EXPECT_TRUE(io::fixtures::ReadFile(Path("again")).isEmpty());
        for (const QString& result : r.results)
            EXPECT_FALSE(
                batchtest::FirstDifference(batchtest::ReadPicture(Path(result)), Replaced(Sprite(7, 5), Key, Paint)))
                << result.toStdString();
        EXPECT_EQ(QDir(Path("out")).entryList(QDir::Files).size(), r.results.size());
    }
}

TEST_F(BatchTest, ABaseFolderKeepsTheTreeBelowIt)
{
    const QImage sprite = Sprite();
    ASSERT_TRUE(QDir(dir.path()).mkpath("scans/sub/deeper"));
    Write("scans/a.jpg", sprite, "jpeg");
    Write("scans/sub/a.jpg", Sprite(5, 4), "jpeg");
    Write("scans/sub/deeper/b.png", sprite, "png");
    Write("elsewhere.bmp", sprite);
    const Finished run = RunBatch(ReplaceKey({ "--base", "scans", "--out-dir", "out", "scans/a.jpg", "scans/sub/a.jpg",
                                      "scans/sub/deeper/b.png", "elsewhere.bmp" }),
        dir.path());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(Messages(run.err),
        std::vector<QByteArray> { "huetrim-batch: elsewhere.bmp: not below the --base folder scans" });
    for (const char* name : { "out/a.jpg", "out/sub/a.jpg", "out/sub/deeper/b.png" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(batchtest::ReadPicture(Path(name)).isNull());
    }
    EXPECT_EQ(batchtest::ReadPicture(Path("out/sub/a.jpg")).size(), QSize(5, 4));
    EXPECT_FALSE(QFileInfo::exists(Path("out/elsewhere.bmp")));
}

// The temporary files of the run: those of its results not yet complete.
QStringList Temporaries(const QString& folder)
{
    return QDir(folder).entryList({ ".huetrim-*" }, QDir::Files | QDir::Hidden);
}

TEST_F(BatchTest, AStoppedRunLeavesNothingBehind)
{
    // Enough large pictures that the run is still going when the first result is being written.
    Write("big.bmp", io::fixtures::MakePattern(2000, 1500));
    QStringList names;
    for (int i = 0; i < 30; ++i) {
        names << QStringLiteral("in%1.bmp").arg(i);
        ASSERT_TRUE(
            QFile::link(Path("big.bmp"), Path(names.back())) || QFile::copy(Path("big.bmp"), Path(names.back())));
    }
    for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
        SCOPED_TRACE(signal);
        const QString out = Path(QStringLiteral("out%1").arg(signal));
        ASSERT_TRUE(QDir().mkpath(out));
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(batchtest::BatchPath(), ReplaceKey({ "-j", "2", "--out-dir", out }) + names);
        ASSERT_TRUE(process.waitForStarted(-1));
        while (Temporaries(out).isEmpty() && !process.waitForFinished(1)) { }
        ASSERT_EQ(process.state(), QProcess::Running) << "the run ended before it was stopped";
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(-1));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signal);
        EXPECT_EQ(Temporaries(out), QStringList());
    }

    // A run killed outright leaves its temporary files; the next run in that folder removes them, but not one that
    // another run is still writing, which holds its lock.
    const QString out = Path("killed");
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess killed;
    killed.setWorkingDirectory(dir.path());
    killed.start(batchtest::BatchPath(), ReplaceKey({ "-j", "2", "--out-dir", out }) + names);
    ASSERT_TRUE(killed.waitForStarted(-1));
    while (Temporaries(out).isEmpty() && !killed.waitForFinished(1)) { }
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(-1));
    const QStringList left = Temporaries(out);
    ASSERT_FALSE(left.isEmpty());
    ASSERT_TRUE(io::fixtures::WriteFile(out + "/.huetrim-live", "being written"));
    const int live = ::open(QFile::encodeName(out + "/.huetrim-live").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    ASSERT_TRUE(io::fixtures::WriteFile(out + "/.huetrim-notmine.txt", "not a name the program makes"));
    const Finished next = RunBatch(ReplaceKey({ "--out-dir", out, names.front() }), dir.path());
    EXPECT_EQ(next.code, 0) << next.err.toStdString();
    EXPECT_EQ(Temporaries(out), (QStringList { ".huetrim-live", ".huetrim-notmine.txt" }));
    ::close(live);
}

// Whether the program runs and has blocked the signals that stop a run, as it does before anything else: from then on
// a signal waits to be taken by the run, never ending the program the system's way. Before the program is started in
// the child, whatever the child blocks for a moment says nothing.
bool StopSignalsBlocked(qint64 pid)
{
    if (QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).canonicalFilePath()
        != QFileInfo(batchtest::BatchPath()).canonicalFilePath())
        return false;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigBlk:")) {
            const qulonglong blocked = line.mid(7).trimmed().toULongLong(nullptr, 16);
            const qulonglong stopping = 1ULL << (SIGINT - 1) | 1ULL << (SIGTERM - 1) | 1ULL << (SIGHUP - 1);
            return (blocked & stopping) == stopping;
        }
    return false;
}

// A list of inputs can be long in coming, from a FIFO or from standard input typed at a terminal: a signal to stop
// ends the run while it waits for it too.
TEST_F(BatchTest, AStopSignalEndsARunThatWaitsForItsList)
{
    Write("a.bmp", Sprite());
    const QByteArray fifo = QFile::encodeName(Path("fifo"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Held open for writing here, so that the list never ends.
    const int writer = ::open(fifo.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto closed = qScopeGuard([writer] { ::close(writer); });
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        for (const char* list : { "fifo", "-" }) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << ", --files-from " << list);
            QProcess process;
            process.setWorkingDirectory(dir.path());
            process.start(batchtest::BatchPath(), ReplaceKey({ "--files-from", list, "--out-dir", "out" }));
            ASSERT_TRUE(process.waitForStarted(-1));
            // The start of a list, on standard input left open.
            process.write("a.bmp\n");
            ASSERT_EQ(::write(writer, "a.bmp\n", 6), 6);
            while (!StopSignalsBlocked(process.processId()) && !process.waitForFinished(1)) { }
            ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
            ::kill(static_cast<pid_t>(process.processId()), signal);
            ASSERT_TRUE(process.waitForFinished(-1));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 128 + signal);
            EXPECT_FALSE(QFileInfo::exists(Path("out/a.bmp")));
        }
}

// Runs that share an output folder: each clears what killed runs left there when it starts, and must leave alone the
// temporary files of another that is still writing, here one held still in the middle of writing its result.
TEST_F(BatchTest, ARunNeverRemovesWhatAnotherLiveRunIsWriting)
{
    const QImage big = io::fixtures::MakePattern(2000, 1500);
    Write("big.bmp", big);
    QStringList names;
    for (int i = 0; i < 6; ++i) {
        names << QStringLiteral("in%1.bmp").arg(i);
        ASSERT_TRUE(
            QFile::link(Path("big.bmp"), Path(names.back())) || QFile::copy(Path("big.bmp"), Path(names.back())));
    }
    Write("small.bmp", Sprite());
    const QString out = Path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    QProcess live;
    live.setWorkingDirectory(dir.path());
    live.start(batchtest::BatchPath(), ReplaceKey({ "-j", "1", "--out-dir", out }) + names);
    ASSERT_TRUE(live.waitForStarted(-1));
    const pid_t pid = static_cast<pid_t>(live.processId());
    while (Temporaries(out).isEmpty() && !live.waitForFinished(1)) { }
    ASSERT_EQ(live.state(), QProcess::Running) << "the run ended before it was held";
    ::kill(pid, SIGSTOP);
    const auto resumed = qScopeGuard([pid] { ::kill(pid, SIGCONT); });
    const QStringList writing = Temporaries(out);
    ASSERT_FALSE(writing.isEmpty());

    const Finished other = RunBatch(ReplaceKey({ "small.bmp", "--out-dir", out }), dir.path());
    EXPECT_EQ(other.code, 0) << other.err.toStdString();
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(live.waitForFinished(-1));
    EXPECT_EQ(live.exitCode(), 0) << live.readAllStandardError().toStdString();
    EXPECT_EQ(Temporaries(out), QStringList());
    for (const QString& name : names)
        EXPECT_FALSE(batchtest::FirstDifference(batchtest::ReadPicture(out + u'/' + name), Replaced(big, Key, Paint)))
            << name.toStdString();
}

// Small results are written without a name until complete: a run killed outright leaves neither a temporary file nor
// a result cut short, and the results it finished are whole.
TEST_F(BatchTest, AKilledRunLeavesNoSmallResultHalfWritten)
{
    const QImage sprite = Sprite(40, 30);
    ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
    Write("in/0.png", sprite, "png");
    QStringList names { "in/0.png" };
    for (int i = 1; i < 3000; ++i) {
        names << QStringLiteral("in/%1.png").arg(i);
        ASSERT_TRUE(
            QFile::link(Path("in/0.png"), Path(names.back())) || QFile::copy(Path("in/0.png"), Path(names.back())));
    }
    ASSERT_TRUE(io::fixtures::WriteFile(Path("list"), names.join(u'\n').toUtf8() + '\n'));
    const QString out = Path("out");
    QProcess killed;
    killed.setWorkingDirectory(dir.path());
    killed.start(batchtest::BatchPath(), ReplaceKey({ "-j", "2", "--files-from", "list", "--out-dir", out }));
    ASSERT_TRUE(killed.waitForStarted(-1));
    while (QDir(out).entryList(QDir::Files).isEmpty() && !killed.waitForFinished(1)) { }
    ASSERT_EQ(killed.state(), QProcess::Running) << "the run ended before it was killed";
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(-1));
    EXPECT_EQ(Temporaries(out), QStringList());
    const QStringList done = QDir(out).entryList(QDir::Files | QDir::Hidden);
    EXPECT_FALSE(done.isEmpty());
    for (const QString& name : done)
        EXPECT_FALSE(batchtest::FirstDifference(batchtest::ReadPicture(out + '/' + name), Replaced(sprite, Key, Paint)))
            << name.toStdString();
}

// As GNU tools do, a run whose output is closed ends at once and says nothing, even while it waits for an input.
TEST_F(BatchTest, AClosedOutputEndsTheRunAtOnceAndQuietly)
{
    Write("a.bmp", Sprite());
    Write("b.bmp", Sprite());
    // The standard input is never written, so a run that went on would wait for its picture for ever.
    int input[2], output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    const QString errors = Path("errors");
    const QByteArray program = QFile::encodeName(batchtest::BatchPath());
    const QByteArray errorFile = QFile::encodeName(errors);
    const QByteArray folder = QFile::encodeName(dir.path());
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errorFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::chdir(folder.constData()) == 0 && err >= 0 && ::dup2(input[0], 0) == 0 && ::dup2(output[1], 1) == 1
            && ::dup2(err, 2) == 2)
            ::execl(program.constData(), program.constData(), "count", "--from", "black", "-j", "1", "a.bmp", "b.bmp",
                "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    ::close(input[0]);
    ::close(output[1]);
    QByteArray first;
    char c = 0;
    while (!first.endsWith('\n') && ::read(output[0], &c, 1) == 1)
        first += c;
    EXPECT_EQ(first, "a.bmp\t0\t108\n");
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(input[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
    EXPECT_EQ(io::fixtures::ReadFile(errors), QByteArray());
}

// When the system gives no more threads (a limit on processes), the run goes on with those it has, down to its own,
// and says so once; only when fewer run than were asked for.
TEST_F(BatchTest, FewerThreadsThanAskedForStillDoEverything)
{
    QStringList names;
    for (int i = 0; i < 20; ++i)
        names << Write(QStringLiteral("p%1.bmp").arg(i), Sprite(5 + i, 4));
    struct Case {
        const char* jobs;
        const char* allowed; // threads the system gives
        QByteArray says; // empty for nothing
    };
    const QByteArray fewer = "huetrim-batch: the system gives no more threads: processing ";
    const Case cases[] = {
        { "8", "0", fewer + "1 at once, not 8" },
        { "8", "1", fewer + "1 at once, not 8" },
        { "8", "3", fewer + "3 at once, not 8" },
        { "2", "1", fewer + "1 at once, not 2" },
        // One at a time was asked for, which the program's own thread gives.
        { "1", "0", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "-j " << c.jobs << ", " << c.allowed << " threads");
        const QString out = QStringLiteral("out%1-%2").arg(c.jobs, c.allowed);
        const Finished run = RunBatch(ReplaceKey({ "-j", c.jobs, "--out-dir", out }) + names, dir.path(), {},
            { { "LD_PRELOAD=" HUETRIM_PROCESS_STATE_SHIM, QStringLiteral("HUETRIM_THREADS_ALLOWED=") + c.allowed,
                  "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0" },
                {} });
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(Messages(run.err), c.says.isEmpty() ? std::vector<QByteArray> {} : std::vector { c.says });
        EXPECT_EQ(Summary(run.err), "20 done, 0 skipped, 0 failed");
        for (int i = 0; i < 20; ++i)
            EXPECT_FALSE(
                batchtest::FirstDifference(batchtest::ReadPicture(Path(QStringLiteral("%1/p%2.bmp").arg(out).arg(i))),
                    Replaced(Sprite(5 + i, 4), Key, Paint)))
                << i;
    }
}

TEST_F(BatchTest, ManyFilesAtOnceGiveEachItsOwnResult)
{
    // Pictures of different sizes, each with Key in other places, so that a result written from another's pixels
    // shows.
    QStringList args = ReplaceKey();
    std::vector<QImage> pictures;
    for (int i = 0; i < 12; ++i) {
        pictures.push_back(Sprite(8 + i * 13, 5 + i * 7));
        Write(QStringLiteral("in%1.bmp").arg(i), pictures.back());
        args << QStringLiteral("in%1.bmp").arg(i);
    }
    const Finished run = RunBatch(args << "--out-dir"
                                       << "out"
                                       << "-j"
                                       << "4",
        dir.path());
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(Messages(run.err).empty()) << "no progress bar where standard error is no terminal";
    EXPECT_EQ(Summary(run.err), "12 done, 0 skipped, 0 failed");
    EXPECT_TRUE(run.out.isEmpty());
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const auto difference = batchtest::FirstDifference(
            batchtest::ReadPicture(Path(QStringLiteral("out/in%1.bmp").arg(i))), Replaced(pictures[i], Key, Paint));
        EXPECT_FALSE(difference) << difference->toStdString();
    }
}

// Every file of a folder, by name, with its bytes.
std::map<QString, QByteArray> FolderContents(const QString& folder)
{
    std::map<QString, QByteArray> contents;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        contents[name] = io::fixtures::ReadFile(QDir(folder).filePath(name));
    return contents;
}

// Workers share the process: whatever one of them did to its descriptors, signals or environment would make another's
// file fail or go astray, now and then, the more so the more of them there are and the fewer descriptors they have.
TEST_F(BatchTest, ThousandsOfFilesGiveTheSameResultsAtAnyParallelism)
{
    constexpr int Files = 2000;
    QStringList names;
    for (int i = 0; i < Files; ++i) {
        // Of two types and many sizes, with Key in other places, and some cut short: those that fail do so each time.
        const QImage picture = Sprite(3 + i % 17, 2 + i % 11);
        const bool png = i % 2 == 0;
        QByteArray bytes = io::fixtures::Encode(picture, png ? "png" : "bmp");
        if (i % 97 == 0)
            bytes.truncate(bytes.size() / 3);
        names << QStringLiteral("in/%1.%2").arg(i).arg(png ? "png" : "bmp");
        ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
        ASSERT_TRUE(io::fixtures::WriteFile(Path(names.back()), bytes));
    }
    ASSERT_TRUE(io::fixtures::WriteFile(Path("list"), names.join(u'\n').toUtf8() + '\n'));
    // Few descriptors, and a worker that changes the process's state ends the run at once.
    const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
    const batchtest::RunSetup fewDescriptors { { "LD_PRELOAD=" HUETRIM_PROCESS_STATE_SHIM,
                                                   // The sanitizer's runtime insists on coming first, which the shim
                                                   // must do instead.
                                                   "ASAN_OPTIONS=" + sanitizer + (sanitizer.isEmpty() ? "" : ":")
                                                       + "verify_asan_link_order=0" },
        [] {
            rlimit limit { 1024, 1024 };
            ::setrlimit(RLIMIT_NOFILE, &limit);
        } };
    const auto run = [&](const QString& jobs, const QString& out) {
        return RunBatch(
            ReplaceKey({ "--files-from", "list", "--out-dir", out, "-j", jobs }), dir.path(), {}, fewDescriptors);
    };
    const Finished reference = run("1", "out1");
    ASSERT_EQ(reference.code, 1) << "the damaged files fail";
    const std::map<QString, QByteArray> expected = FolderContents(Path("out1"));
    ASSERT_EQ(expected.size() + Messages(reference.err).size(), static_cast<std::size_t>(Files))
        << "every file written or reported";
    for (const char* jobs : { "3", "8", "32" })
        for (int repeat = 0; repeat < 2; ++repeat) {
            SCOPED_TRACE(testing::Message() << "-j " << jobs << ", run " << repeat + 1);
            const QString out = QStringLiteral("out-%1-%2").arg(jobs).arg(repeat);
            const Finished again = run(jobs, out);
            EXPECT_EQ(again.code, reference.code);
            EXPECT_EQ(Messages(again.err), Messages(reference.err));
            EXPECT_EQ(Summary(again.err), Summary(reference.err));
            EXPECT_TRUE(FolderContents(Path(out)) == expected) << "results differ from those of -j 1";
            QDir(Path(out)).removeRecursively();
        }
}

// The examples of the man page's EXAMPLES section, one script each, as a shell reads them from the page: lines broken
// by .br, roff's \- a plain -.
std::vector<QString> ManPageExamples()
{
    const QString page
        = QString::fromUtf8(io::fixtures::ReadFile(QStringLiteral(HUETRIM_SOURCE_DIR "/batch/huetrim-batch.1")));
    std::vector<QString> examples;
    const qsizetype from = page.indexOf(u"\n.SH EXAMPLES");
    const qsizetype to = page.indexOf(u"\n.SH ", from + 1);
    QString current;
    bool inExample = false;
    for (const QString& line : page.mid(from, to - from).split(u'\n')) {
        if (line == u".RS") {
            inExample = true;
            current.clear();
        } else if (line == u".RE") {
            inExample = false;
            examples.push_back(current);
        } else if (inExample && line != u".br") {
            current += QString(line).replace(u"\\-"_qs, u"-"_qs) + u'\n';
        }
    }
    return examples;
}

// The first shell block of the README's section on the batch tool.
QString ReadmeExample()
{
    const QString readme = QString::fromUtf8(io::fixtures::ReadFile(QStringLiteral(HUETRIM_SOURCE_DIR "/README.md")));
    const qsizetype section = readme.indexOf(u"## Many files at once");
    const qsizetype start = readme.indexOf(u"```sh\n", section) + 6;
    return readme.mid(start, readme.indexOf(u"```", start) - start);
}

// The examples must do what they say when run as written, word for word.
TEST_F(BatchTest, TheExamplesOfTheManPageAndTheReadmeRunAsWritten)
{
    constexpr ColorValue Red = color::RGB(255, 0, 0);
    constexpr ColorValue Blue = color::RGB(0, 0, 255);
    constexpr ColorValue White = color::RGB(255, 255, 255);
    constexpr ColorValue Magenta = color::RGB(255, 0, 255);
    // Red, blue, white and others, and pixels one off red and blue, which exact colours leave alone.
    const QImage sprite = batchtest::MakePicture(8, 6, [](int x, int y) {
        const ColorValue colours[]
            = { Red, Blue, White, color::RGB(254, 0, 0), color::RGB(0, 1, 255), color::RGB(20 * x, 30 * y, 90) };
        return colours[(x + 2 * y) % 6];
    });
    Write("sprite.bmp", sprite);
    Write("sprite.png", sprite, "png");
    ASSERT_TRUE(QDir(dir.path()).mkpath("sprites"));
    Write("sprites/a.png", sprite, "png");
    Write("sprites/b.png", sprite.mirrored(true, false), "png");
    ASSERT_TRUE(QDir(dir.path()).mkpath("scans/sub/deeper"));
    const QStringList scans = { "a.jpg", "sub/a.jpg", "sub/deeper/c.jpg", "z.jpg" };
    for (int i = 0; i < scans.size(); ++i)
        Write("scans/" + scans[i], io::fixtures::MakePattern(20 + i, 10 + i), "jpeg");
    const auto swapped = [&](const QImage& picture) {
        return batchtest::MakePicture(picture.width(), picture.height(), [&](int x, int y) {
            const ColorValue c = ColourAt(picture, x, y);
            return c == Red ? Blue : c == Blue ? Red : c;
        });
    };
    // What one run on one scan alone gives, to compare a sharded run's results with.
    const auto isolated = [&](const QString& scan, const QString& tolerance) {
        const Finished one = RunBatch({ "isolate", "--from", "black", "--to", "white", "--tolerance", tolerance,
                                          "scans/" + scan, "-o", "alone.jpg" },
            dir.path());
        EXPECT_EQ(one.code, 0) << one.err.toStdString();
        return io::fixtures::ReadFile(Path("alone.jpg"));
    };
    const auto run = [&](const QString& script) {
        QProcess shell;
        shell.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", QFileInfo(batchtest::BatchPath()).absolutePath() + ":" + environment.value("PATH"));
        shell.setProcessEnvironment(environment);
        shell.start("bash", { "-e", "-c", script });
        shell.waitForFinished(-1);
        EXPECT_EQ(shell.exitCode(), 0) << script.toStdString() << shell.readAllStandardError().toStdString();
    };

    const std::vector<QString> examples = ManPageExamples();
    ASSERT_EQ(examples.size(), 4u);
    SCOPED_TRACE("the man page");
    run(examples[0]);
    EXPECT_FALSE(
        batchtest::FirstDifference(batchtest::ReadPicture(Path("sprite-key.bmp")), Replaced(sprite, White, Magenta)));
    run(examples[1]);
    EXPECT_FALSE(batchtest::FirstDifference(batchtest::ReadPicture(Path("recoloured/a.png")), swapped(sprite)));
    EXPECT_FALSE(batchtest::FirstDifference(
        batchtest::ReadPicture(Path("recoloured/b.png")), swapped(sprite.mirrored(true, false))));
    run(examples[2]);
    for (const QString& scan : scans)
        EXPECT_EQ(io::fixtures::ReadFile(Path("out/" + scan)), isolated(scan, "1")) << scan.toStdString();
    EXPECT_TRUE(examples[3].startsWith("sbatch ")) << "the job array, which the cluster test runs";

    SCOPED_TRACE("the README");
    run(ReadmeExample());
    EXPECT_FALSE(
        batchtest::FirstDifference(batchtest::ReadPicture(Path("sprite-keyed.png")), Replaced(sprite, White, Magenta)));
    EXPECT_FALSE(batchtest::FirstDifference(batchtest::ReadPicture(Path("out/a.png")), swapped(sprite)));
    for (const QString& scan : scans)
        EXPECT_EQ(io::fixtures::ReadFile(Path("clean/" + scan)), isolated(scan, "40")) << scan.toStdString();
}

// The most memory the batch tool held at once over a run in dir, in kilobytes; -1 if it did not succeed.
long PeakKb(const QStringList& args, const QString& dir)
{
    std::vector<QByteArray> bytes { QFile::encodeName(batchtest::BatchPath()) };
    for (const QString& arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(dir);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.constData()) == 0)
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// Each worker keeps the memory of a picture it is done with for its next, so that a batch holds about a picture per
// worker however many files it has.
TEST_F(BatchTest, ManyFilesTakeNoMoreMemoryThanAFew)
{
    if (testsupport::UnderAddressSanitizer())
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory back on purpose";
    const QImage picture = io::fixtures::MakePattern(1200, 1000);
    const qint64 pictureKb = picture.sizeInBytes() / 1024;
    Write("0.bmp", picture);
    QStringList names { "0.bmp" };
    for (int i = 1; i < 24; ++i) {
        names << QStringLiteral("%1.bmp").arg(i);
        ASSERT_TRUE(QFile::copy(Path("0.bmp"), Path(names.back())));
    }
    const QStringList options = ReplaceKey({ "-j", "2", "--out-dir", "out" });
    // The heap's layout, and so its peak, depends on how the workers' allocations interleave, which a loaded machine
    // disturbs now and then; the least of a few runs is what the batch itself needs. A batch that kept a picture per
    // file would need it on every run.
    const auto leastPeakKb = [&](const QStringList& arguments) {
        long least = -1;
        for (int run = 0; run < 3; ++run) {
            const long peak = PeakKb(arguments, dir.path());
            if (peak <= 0)
                return -1L;
            least = least < 0 ? peak : std::min(least, peak);
        }
        return least;
    };
    const long few = leastPeakKb(options + names.mid(0, 2));
    const long many = leastPeakKb(options + names);
    ASSERT_GT(few, 0);
    ASSERT_GT(many, 0);
    EXPECT_LT(many - few, 4 * pictureKb) << few << " KB for 2 files, " << many << " KB for 24";
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    io::ConfigureImageReading();
    return RUN_ALL_TESTS();
}

TEST_F(BatchTest, ANameThatIsNotUtf8OpensAndIsShownWithReplacementCharacters)
{
    const QByteArray folder = QFile::encodeName(dir.path());
    // Qt lists no such name, so the temporary folder cannot remove them itself.
    const auto removed = qScopeGuard([&folder] {
        for (const char* name : { "/lat\xe9.bmp", "/out/lat\xe9.bmp", "/one\xe9.bmp" })
            ::unlink(folder + name);
    });
    ASSERT_TRUE(io::WritePictureFile(Sprite(), io::DecodeFileName(folder + "/lat\xe9.bmp")));
    ASSERT_TRUE(io::fixtures::WriteFile(Path("list"), "lat\xe9.bmp\ngone\xe9.bmp\n"));
    const Finished listed = RunBatch(ReplaceKey({ "--quiet", "--files-from", "list", "--out-dir", "out" }), dir.path());
    EXPECT_EQ(listed.code, 1);
    EXPECT_EQ(Lines(listed.err), std::vector<QByteArray> { "huetrim-batch: gone\xef\xbf\xbd.bmp: not found" });
    const QImage expected = Replaced(Sprite(), Key, Paint);
    const auto difference
        = batchtest::FirstDifference(batchtest::ReadPicture(io::DecodeFileName(folder + "/out/lat\xe9.bmp")), expected);
    EXPECT_FALSE(difference) << "out/lat\\xe9.bmp: " << difference.value_or("").toStdString();

    // JSON holds text only: a failed input's record shows its name as a done one's does, never as an escaped lone
    // surrogate, which strict readers refuse.
    const Finished json = RunBatch({ "count", "--from", "black", "--json", "--files-from", "list" }, dir.path());
    EXPECT_EQ(json.code, 1);
    EXPECT_EQ(json.out,
        "{\"file\":\"lat\xef\xbf\xbd.bmp\",\"within\":0,\"outside\":108}\n"
        "{\"file\":\"gone\xef\xbf\xbd.bmp\",\"error\":\"not found\"}\n");

    // On the command line, where the name's bytes are given by the shell.
    QProcess shell;
    shell.setWorkingDirectory(dir.path());
    shell.start("sh",
        { "-c", "exec \"$0\" \"$@\" \"$(printf 'lat\\351.bmp')\" -o \"$(printf 'one\\351.bmp')\"",
            batchtest::BatchPath(), "replace", "--from", Hex(Key), "--to", Hex(Paint) });
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    const auto one
        = batchtest::FirstDifference(batchtest::ReadPicture(io::DecodeFileName(folder + "/one\xe9.bmp")), expected);
    EXPECT_FALSE(one) << one.value_or("").toStdString();
}
