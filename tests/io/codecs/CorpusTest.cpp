/*
 * Reads the pictures of the BMP Suite and checks them in four ways: the good ones against
 * reference pictures, the doubtful ones for a usable picture or a refusal, the program's own
 * reader against Qt's, and the outcome for each file against a second run with other bytes in the
 * heap. The suite's folder is fixed when the tests are built. Where it is absent, three tests skip
 * themselves and the heap test goes on with made files alone. That test runs a separate digest
 * tool, because the C library takes its heap settings from the environment when a process starts.
 */
#include "io/codecs/LibraryDecoding.h"
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using io::ReadPictureFile;
using namespace io::fixtures;

namespace {

// The macro must be a string literal, since it is joined to the folder's name by the compiler.
QString SuiteDir()
{
    return QStringLiteral(HUETRIM_CORPUS_DIR "/bmpsuite-2.8");
}

// Gives full paths sorted by name. A folder that does not exist gives an empty list rather than an
// error, so callers that need files must check for that themselves.
QStringList SuiteFiles(const QString& folder)
{
    QStringList paths;
    const QDir dir(SuiteDir() + "/" + folder);
    for (const QString& name : dir.entryList({ "*.bmp" }, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

// Runs the digest tool over the files with the heap's fresh and freed memory filled with the given byte, and with
// pictures of up to 32 MB taken from that heap rather than from fresh pages, which are always zero. Under
// AddressSanitizer its own allocator does the filling.
QStringList DigestsWithHeapFill(const QStringList& files, int fill)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MALLOC_PERTURB_", QString::number(fill));
    environment.insert("MALLOC_MMAP_THRESHOLD_", "33554432");
    const QString sanitizer = environment.value("ASAN_OPTIONS");
    // Options already set are kept, and the new ones follow after a colon so that they win. The
    // size limit, 1 GB, makes the filling cover whole pictures and not just the first bytes of
    // each block.
    environment.insert("ASAN_OPTIONS",
        (sanitizer.isEmpty() ? QString() : sanitizer + ":")
            + QString("malloc_fill_byte=%1:max_malloc_fill_size=1073741824").arg(fill));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(HUETRIM_DIGEST_TOOL), files);
    // Covers a tool that never started, ran for over two minutes, crashed or reported an error.
    // The single line returned does not fit a list of several files, so the caller's check of the
    // sizes fails and prints it.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return { "the digest tool failed: " + QString::fromLocal8Bit(process.readAllStandardOutput()).right(200) };
    // The tool is expected to print one line for each file in the order given. Dropping empty
    // parts removes the one after the last newline, which would otherwise make the list one too
    // long.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(BmpSuite, GoodFilesLoadAndMatchTheirReferences)
{
    if (!QDir(SuiteDir()).exists())
        GTEST_SKIP() << "the BMP Suite is not at " << SuiteDir().toStdString();
    // Qt widens 5- and 6-bit channels by shifting them up; the references scale them to the full range.
    constexpr int Widened = 7;
    struct Case {
        const char* file;
        const char* reference;
        // The largest difference allowed in a channel. A full 5-bit channel, 31, shifted up by
        // three is 248 where the reference has 255, which is 7 less; a full 6-bit one, 63, becomes
        // 252, only 3 less.
        int tolerance;
    };
    const Case cases[] = {
        { "pal1.bmp", "pal1.png", 0 },
        { "pal1bg.bmp", "pal1bg.png", 0 },
        { "pal1wb.bmp", "pal1.png", 0 },
        { "pal4.bmp", "pal4.png", 0 },
        { "pal4gs.bmp", "pal4gs.png", 0 },
        { "pal4rle.bmp", "pal4.png", 0 },
        { "pal8-0.bmp", "pal8.png", 0 },
        { "pal8.bmp", "pal8.png", 0 },
        { "pal8gs.bmp", "pal8gs.png", 0 },
        { "pal8nonsquare.bmp", "pal8nonsquare-e.png", 0 }, // as stored, not stretched to square pixels
        { "pal8os2.bmp", "pal8.png", 0 },
        { "pal8rle.bmp", "pal8.png", 0 },
        { "pal8topdown.bmp", "pal8.png", 0 },
        { "pal8v4.bmp", "pal8.png", 0 },
        { "pal8v5.bmp", "pal8.png", 0 },
        { "pal8w124.bmp", "pal8w124.png", 0 },
        { "pal8w125.bmp", "pal8w125.png", 0 },
        { "pal8w126.bmp", "pal8w126.png", 0 },
        { "rgb16-565.bmp", "rgb16-565.png", Widened },
        { "rgb16-565pal.bmp", "rgb16-565.png", Widened },
        { "rgb16.bmp", "rgb16.png", Widened },
        { "rgb16bfdef.bmp", "rgb16.png", Widened },
        { "rgb24.bmp", "rgb24.png", 0 },
        { "rgb24pal.bmp", "rgb24.png", 0 },
        { "rgb32.bmp", "rgb24.png", 0 },
        { "rgb32bf.bmp", "rgb24.png", 0 },
        { "rgb32bfdef.bmp", "rgb24.png", 0 },
    };
    QStringList covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        covered.append(c.file);
        const std::optional<QImage> read = ReadPictureFile(SuiteDir() + "/g/" + c.file);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(IsOpaque(*read));
        const std::optional<QImage> reference = ReadPictureFile(SuiteDir() + "/html/" + c.reference);
        ASSERT_TRUE(reference.has_value());
        const int difference = LargestChannelDifference(*read, *reference);
        // Pictures of different sizes give a negative difference, which the upper bound alone
        // would let through.
        EXPECT_GE(difference, 0) << "size differs";
        EXPECT_LE(difference, c.tolerance);
    }
    // Goes through the folder itself, so that a good file without a row in the table fails the
    // test instead of going unread.
    for (const QString& path : SuiteFiles("g"))
        EXPECT_TRUE(covered.contains(QFileInfo(path).fileName())) << path.toStdString() << " has no case";
}

TEST(BmpSuite, QuestionableAndBadFilesLoadOrAreRefused)
{
    if (!QDir(SuiteDir()).exists())
        GTEST_SKIP() << "the BMP Suite is not at " << SuiteDir().toStdString();
    const QStringList files = SuiteFiles("q") + SuiteFiles("b") + SuiteFiles("x");
    // Without this, empty or missing folders would let the loop below pass without reading
    // anything.
    EXPECT_FALSE(files.isEmpty());
    int loaded = 0;
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<QImage> read = ReadPictureFile(path);
        // Refusal is a fair answer for these files; what is checked is that a file that does load
        // gives a real picture in the layout the program works with.
        if (!read)
            continue;
        ++loaded;
        EXPECT_FALSE(read->isNull());
        EXPECT_TRUE(InWorkingLayout(*read));
    }
    std::cout << loaded << " of " << files.size() << " questionable, bad and extra files load" << std::endl;
}

// A pixel read from memory the decoder never wrote would change with what the heap held before. Each file is read in
// two child processes whose heaps are filled differently, and the pictures must be the same.
TEST(BmpSuite, FilesReadTheSameWhateverTheHeapHeld)
{
    QTemporaryDir dir;
    QStringList files;
    for (const TruncatedFile& file : TruncatedFiles()) {
        // The child processes read by path, so the made files must be on disk, and their names
        // must differ, as they share one folder.
        ASSERT_TRUE(WriteFile(dir.filePath(file.name), file.bytes));
        files.append(dir.filePath(file.name));
    }
    for (const NamedFile& file : WebPAndTiffFiles()) {
        ASSERT_TRUE(WriteFile(dir.filePath(file.name), file.bytes));
        files.append(dir.filePath(file.name));
    }
    if (QDir(SuiteDir()).exists()) {
        for (const char* folder : { "g", "q", "b", "x" })
            files += SuiteFiles(folder);
    } else {
        std::cout << "The BMP Suite is not at " << SuiteDir().toStdString() << ": only the made files are read"
                  << std::endl;
    }
    // The two fills, 01010101 and 10101010 in binary, differ in every bit, so a leftover byte
    // cannot look the same in both runs.
    const QStringList first = DigestsWithHeapFill(files, 0x55);
    const QStringList second = DigestsWithHeapFill(files, 0xAA);
    // Equal lengths make the indexing below valid. On failure the message holds what the tool
    // returned, which includes its error.
    ASSERT_EQ(first.size(), files.size()) << first.join('\n').toStdString();
    ASSERT_EQ(second.size(), files.size()) << second.join('\n').toStdString();
    for (qsizetype i = 0; i < files.size(); ++i)
        EXPECT_EQ(first[i], second[i]);
}

// The program's own BMP reader takes the plain files and must give exactly what Qt's reader gives for them.
TEST(BmpSuite, FilesTheOwnReaderTakesReadAsQtsReaderReadsThem)
{
    if (!QDir(SuiteDir()).exists())
        GTEST_SKIP() << "the BMP Suite is not at " << SuiteDir().toStdString();
    int taken = 0;
    for (const char* folder : { "g", "q", "b", "x" }) {
        for (const QString& path : SuiteFiles(folder)) {
            SCOPED_TRACE(path.toStdString());
            const QByteArray bytes = ReadFile(path);
            const io::Decoded own = io::DecodeWithLibraries(bytes, "bmp");
            // A file that this reader leaves to others or refuses is not compared.
            if (own.outcome != io::Decoded::Outcome::Picture)
                continue;
            ++taken;
            const QImage qt = ReadWithQt(bytes);
            ASSERT_FALSE(qt.isNull()) << "Qt's reader refuses it";
            EXPECT_EQ(LargestChannelDifference(own.picture, qt), 0);
        }
    }
    // Keeps the test from passing because the reader took next to nothing.
    EXPECT_GT(taken, 5);
}
