// huetrim-batch's launcher does some runs itself, without Qt: each must end exactly as the whole program ends it, and
// every other run must reach the whole program untouched.
#include "io/codecs/BmpRows.h"
#include "tests/batch/BatchSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

namespace {

// A BMP file made byte by byte: width x height pixels whose colour is a pattern with a band of #7f8c5a, of 24 or 32
// bits, stored bottom up or top down, with the given compression field (0: none).
QByteArray MakeBmp(int width, int height, int bits, bool topDown, int compression = 0)
{
    // Rows are padded to a multiple of four bytes, as BMP requires. At 24 bits a width of 33 needs
    // 99 bytes and takes 100, and a width of 3 needs 9 and takes 12. At 32 bits the sum changes
    // nothing.
    const int rowBytes = (width * (bits / 8) + 3) / 4 * 4;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Filling with zeros
    // settles every header field not set below, and the padding at the end of each row.
    QByteArray file(54 + rowBytes * height, '\0');
    auto* b = reinterpret_cast<unsigned char*>(file.data());
    // Writes the low bytes of value, lowest first, which is the byte order of BMP fields: 2835
    // (0x0b13) in four bytes becomes 13 0b 00 00. Nothing checks the range, so at + bytes must
    // stay within the file.
    const auto put = [b](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    // A negative height marks rows stored top down; -5 is written as 0xfffffffb. The pixel loop
    // fills rows in file order either way, so topDown changes how the rows are read and not their
    // bytes.
    put(22, static_cast<std::uint32_t>(topDown ? -height : height), 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bits), 2);
    put(30, static_cast<std::uint32_t>(compression), 4);
    put(38, 2835, 4); // a resolution of its own, which results do not keep
    put(42, 2835, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One pixel in five of each row belongs to the band, shifted by one from row to row.
            // Pixels are stored blue, green, red, so #7f8c5a is written as 5a 8c 7f.
            const bool band = (x + y) % 5 == 0;
            unsigned char* p = b + 54 + y * rowBytes + x * (bits / 8);
            // The cast keeps the low eight bits, so the ramp wraps round: x = 7 gives 259, stored
            // as 3.
            p[0] = band ? 0x5a : static_cast<unsigned char>(x * 37);
            p[1] = band ? 0x8c : static_cast<unsigned char>(y * 53);
            p[2] = band ? 0x7f : static_cast<unsigned char>((x * y) % 251);
            if (bits == 32)
                p[3] = static_cast<unsigned char>(x); // not alpha in an uncompressed BMP
        }
    return file;
}

// Where a run happens: a folder with its input, and what else the case puts there first.
struct Case {
    const char* name;
    QStringList args; // IN and OUT stand for in.bmp and out.bmp
    QByteArray input; // written as in.bmp, unless empty
    bool fast; // whether the launcher does it itself
    // Runs after in.bmp is written and before the program starts, once in each of the two folders
    // a case is run in. It must therefore depend on nothing but the folder it is given.
    std::function<void(const QString& dir)> prepare = {};
    const char* threadsAllowed = nullptr; // how many threads the system gives, where it limits them
    QStringList left = {}; // the folder's other files afterwards, where there are any
};

// What can be seen of a run once it is over, gathered by RunProgram so that two runs can be
// compared field by field. A code of -1 means that the program did not start or did not exit
// normally, and a mode of -1 that there is no out.bmp.
struct Ending {
    int code = -1;
    QByteArray err;
    QByteArray result; // out.bmp, or "(none)"
    int mode = -1;
    QStringList left; // the folder's files afterwards, beside the input and the result
    bool handedOver = false;
};

// The summary's seconds differ from run to run.
QString WithoutTime(const QByteArray& err)
{
    // Only a time with one decimal at the end of a line is replaced: "in 0.3 s" becomes "in T s".
    // Any other text passes unchanged, so error messages are still compared word for word.
    return QString::fromUtf8(err).replace(QRegularExpression(QStringLiteral("in [0-9]+\\.[0-9] s\n")), "in T s\n");
}

// Prepares the folder, runs the program inside it with the shim preloaded, and reads back what it
// left. Failures in here are reported with EXPECT, because the ASSERT macros need a function that
// returns void.
Ending RunProgram(const QString& program, const Case& c, const QString& dir, const QStringList& extraEnvironment = {})
{
    // The block closes the file, and so flushes it, before the program is started.
    if (!c.input.isEmpty()) {
        QFile in(dir + "/in.bmp");
        EXPECT_TRUE(in.open(QIODevice::WriteOnly) && in.write(c.input) == c.input.size());
    }
    if (c.prepare)
        c.prepare(dir);
    QStringList args;
    // The replacement works inside an argument too: "--output=OUT" becomes "--output=out.bmp". It
    // is case-sensitive and catches every capital IN or OUT, so a new case must not use those
    // letters for anything else.
    for (const QString& a : c.args)
        args << QString(a).replace("IN", "in.bmp").replace("OUT", "out.bmp");
    QProcess process;
    process.setWorkingDirectory(dir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The log lies beside the folder and carries its name, so it does not turn up in the listing
    // of files left behind.
    const QString log = dir + "/../" + QFileInfo(dir).fileName() + ".dlopen";
    environment.insert("HUETRIM_TEST_DLOPEN_LOG", log);
    environment.insert("LD_PRELOAD", HUETRIM_FAST_PATH_SHIM);
    for (const QString& variable : extraEnvironment)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    // "0" is a limit as well; only a null pointer leaves the threads alone. The second LD_PRELOAD
    // replaces the first, so it has to name both shims. AddressSanitizer refuses to start when its
    // runtime does not come first among the libraries, which a preload can cause, so that check is
    // turned off after whatever options were inherited.
    if (c.threadsAllowed) {
        environment.insert("LD_PRELOAD", HUETRIM_FAST_PATH_SHIM ":" HUETRIM_PROCESS_STATE_SHIM);
        environment.insert("HUETRIM_THREADS_ALLOWED", c.threadsAllowed);
        environment.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
    process.setProcessEnvironment(environment);
    process.start(program, args);
    Ending ending;
    // -1 waits without a time limit. A program that cannot be started gives the Ending with its
    // defaults.
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return ending;
    if (process.exitStatus() == QProcess::NormalExit)
        ending.code = process.exitCode();
    ending.err = process.readAllStandardError();
    // The shim creates the log at the first dlopen, so its mere existence tells that the run
    // reached the whole program.
    ending.handedOver = QFile::exists(log);
    QFile out(dir + "/out.bmp");
    // The marker keeps a missing result apart from an empty one. A folder named out.bmp also reads
    // as "(none)", though its mode is still recorded below.
    ending.result = out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray("(none)");
    // The word struct is needed because a function is called stat too. The mask drops the file
    // type and keeps the permission bits: 0100640 becomes 0640.
    struct stat info { };
    if (::stat(QFile::encodeName(dir + "/out.bmp").constData(), &info) == 0)
        ending.mode = static_cast<int>(info.st_mode & 07777);
    // Hidden entries are asked for because the temporary files' names begin with a dot.
    ending.left = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    ending.left.removeAll("in.bmp");
    ending.left.removeAll("out.bmp");
    return ending;
}

// 33 pixels of 24 bits leave one padding byte in each row, and the file has 54 + 21 * 100 = 2154
// bytes.
const QByteArray Photo = MakeBmp(33, 21, 24, false);

// The mode is set with chmod because the mode a file is created with depends on the process's
// umask.
void ExistingResult(const QString& dir, int mode)
{
    QFile old(dir + "/out.bmp");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("an older result") > 0);
    old.close();
    ASSERT_EQ(::chmod(QFile::encodeName(old.fileName()).constData(), static_cast<mode_t>(mode)), 0);
}

// What a killed run left in the result's folder, and a temporary file another live run is writing, whose lock this
// process holds until it ends.
void Leftovers(const QString& dir)
{
    QFile left(dir + "/.huetrim-leftover1");
    ASSERT_TRUE(left.open(QIODevice::WriteOnly) && left.write("half a result") > 0);
    QFile live(dir + "/.huetrim-live1");
    ASSERT_TRUE(live.open(QIODevice::WriteOnly) && live.write("being written") > 0);
    live.close();
    // flock ties the lock to this opening of the file, so a program that opens the file for itself
    // finds it locked. O_CLOEXEC keeps the descriptor, and the lock with it, from being inherited
    // by the programs started later.
    const int fd = ::open(QFile::encodeName(live.fileName()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
}

// Runs each case twice, through the launcher and through the whole program, and compares exit
// code, error output, result, mode and remaining files. Since a run handed over would pass all of
// that, the shim's log then shows which way the launcher took.
TEST(FastPath, EndsEveryRunAsTheWholeProgramDoes)
{
    QByteArray damaged = Photo;
    // The headers still promise 2154 bytes and 21 rows, but 1954 bytes remain, so the last two
    // rows are gone. Photo itself is not changed, as the copy detaches when it is modified.
    damaged.chop(200);
    QByteArray paletted = MakeBmp(8, 4, 24, false);
    paletted[28] = 8; // 8 bits a pixel, with no palette: refused
    // The fast cases vary the spelling as well as the picture: 127,140,90 is #7f8c5a in decimal,
    // and the second map takes up the colour that the first one puts in. A new case must say in
    // its fast field which way the launcher goes, and list in left any file that remains besides
    // in.bmp and out.bmp.
    const std::vector<Case> cases = {
        { "replace, as the benchmark runs it",
            { "replace", "--from", "#7f8c5a", "--to", "#ffffff", "-q", "IN", "-o", "OUT" }, Photo, true },
        { "with the summary", { "replace", "--from", "#7F8C5A", "--to", "rgb(0, 255, 0)", "IN", "-o", "OUT" }, Photo,
            true },
        { "isolate, maps and a tolerance",
            { "isolate", "--map", "127,140,90=#123", "--map=#123=1,2,3", "-t30", "IN", "--output=OUT" }, Photo, true },
        { "the widest tolerance",
            { "replace", "--tolerance=96", "--from", " #7f8c5a ", "--to", "#000", "IN", "-o", "OUT" }, Photo, true },
        { "32 bits, top down, odd width", { "replace", "--from", "#7f8c5a", "--to", "#f0f", "IN", "-o", "OUT" },
            MakeBmp(7, 5, 32, true), true },
        { "24 bits, padded rows", { "replace", "--from", "#7f8c5a", "--to", "#f0f", "IN", "-o", "OUT" },
            MakeBmp(3, 2, 24, true), true },
        { "a result replaced, keeping its mode",
            { "replace", "--from", "#7f8c5a", "--to", "#fff", "-q", "IN", "-o", "OUT" }, Photo, true,
            [](const QString& dir) { ExistingResult(dir, 0640); } },
        { "what a killed run left", { "replace", "--from", "#7f8c5a", "--to", "#fff", "-q", "IN", "-o", "OUT" }, Photo,
            true, Leftovers, nullptr, { ".huetrim-live1" } },
        { "a CSS name", { "replace", "--from", "#7f8c5a", "--to", "gray", "IN", "-o", "OUT" }, Photo, false },
        { "outline", { "outline", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT" }, Photo, false },
        { "compressed", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT" },
            MakeBmp(8, 4, 24, false, 1), false },
        { "paletted without a palette", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT" }, paletted,
            false },
        { "cut short", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT" }, damaged, false },
        { "a PNG under a BMP's name", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT" },
            [] {
                // Built once, while the list is made, so both programs get the same bytes. They
                // are stored as in.bmp, where name and content disagree.
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                QImage(4, 3, QImage::Format_RGB32).save(&buffer, "png");
                return png;
            }(),
            false },
        { "a missing input", { "replace", "--from", "#7f8c5a", "--to", "#fff", "missing.bmp", "-o", "OUT" }, Photo,
            false },
        { "a missing output folder", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "none/out.bmp" },
            Photo, false },
        { "a folder in the result's place", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT" },
            Photo, false, [](const QString& dir) { ASSERT_TRUE(QDir(dir).mkdir("out.bmp")); } },
        { "the input as its own result", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "IN" }, Photo,
            false },
        { "a PNG result", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "out.png" }, Photo, false, {},
            nullptr, { "out.png" } },
        { "a result named through its folder",
            { "replace", "--from", "#7f8c5a", "--to", "#fff", "-q", "IN", "-o", "./OUT" }, Photo, false },
        { "a tolerance out of range", { "replace", "--from", "#7f8c5a", "--to", "#fff", "-t", "0", "IN", "-o", "OUT" },
            Photo, false },
        { "a colour with transparency", { "replace", "--from", "#7f8c5a80", "--to", "#fff", "IN", "-o", "OUT" }, Photo,
            false },
        { "-q with a value", { "replace", "--from", "#7f8c5a", "--to", "#fff", "-qq", "IN", "-o", "OUT" }, Photo,
            false },
        { "two results", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT", "-o", "OUT" }, Photo,
            false },
        { "jobs", { "replace", "--from", "#7f8c5a", "--to", "#fff", "-j", "2", "IN", "-o", "OUT" }, Photo, false },
        { "no thread to be had", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT" }, Photo, false,
            {}, "0" },
        { "one thread to be had", { "replace", "--from", "#7f8c5a", "--to", "#fff", "IN", "-o", "OUT" },
            MakeBmp(300, 400, 24, false), true, {}, "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each program gets a fresh folder, so neither meets the other's result. Both work on
        // relative names, which keeps the folders' differing paths out of the arguments they are
        // given.
        QTemporaryDir launched, whole;
        const Ending fast = RunProgram(batchtest::BatchPath(), c, launched.path());
        const Ending reference = RunProgram(HUETRIM_WHOLE_PROGRAM, c, whole.path());
        EXPECT_EQ(fast.code, reference.code);
        EXPECT_EQ(WithoutTime(fast.err).toStdString(), WithoutTime(reference.err).toStdString());
        // Compared inside EXPECT_TRUE so that a failure prints a short message instead of two
        // binary files.
        EXPECT_TRUE(fast.result == reference.result) << "the results differ";
        EXPECT_EQ(fast.mode, reference.mode);
        EXPECT_EQ(fast.left, reference.left);
        // Checked against the case as well, because two programs that leave the same stray file
        // would still agree with each other.
        EXPECT_EQ(fast.left, c.left);
        EXPECT_EQ(fast.handedOver, !c.fast);
    }
}

// The temporary files of a folder: results not yet complete.
QStringList Temporaries(const QString& folder)
{
    return QDir(folder).entryList({ ".huetrim-*" }, QDir::Files | QDir::Hidden);
}

// The shim stops the program at its first write at an offset and creates the file "held" to say
// so. The signal is sent only after that, so it arrives in the middle of the write and not at a
// moment left to chance.
TEST(FastPath, AStopWhileTheResultIsWrittenLeavesTheOldResultAndNothingElse)
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP }) {
        SCOPED_TRACE(signal);
        QTemporaryDir dir;
        QFile in(dir.filePath("in.bmp"));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly) && in.write(Photo) == Photo.size());
        in.close();
        ExistingResult(dir.path(), 0644);
        QProcess process;
        process.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString held = dir.filePath("held");
        environment.insert("HUETRIM_TEST_HOLD", held);
        environment.insert("HUETRIM_TEST_DLOPEN_LOG", dir.filePath("dlopen"));
        environment.insert("LD_PRELOAD", HUETRIM_FAST_PATH_SHIM);
        process.setProcessEnvironment(environment);
        process.start(
            batchtest::BatchPath(), { "replace", "--from", "#7f8c5a", "--to", "#fff", "in.bmp", "-o", "out.bmp" });
        ASSERT_TRUE(process.waitForStarted(-1));
        // Looks for the marker about once a millisecond and also stops when the program ends by
        // itself. The assertion after it tells the two apart, so a run that never reaches the
        // write fails here instead of looping for ever.
        while (!QFile::exists(held) && !process.waitForFinished(1)) { }
        ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
        // The unfinished result must be in a temporary file at this point; otherwise finding none
        // after the stop would prove nothing.
        EXPECT_EQ(Temporaries(dir.path()).size(), 1);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        ASSERT_TRUE(process.waitForFinished(-1));
        // QProcess reports a program killed by a signal as a crash, so NormalExit shows that the
        // signal was handled and the program exited by itself. The code follows the shell's
        // convention: 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signal);
        EXPECT_EQ(Temporaries(dir.path()), QStringList());
        QFile old(dir.filePath("out.bmp"));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("an older result"));
        // Without this check the test could pass on the whole program's own handling of signals.
        EXPECT_FALSE(QFile::exists(dir.filePath("dlopen"))) << "the run was handed over";
    }
}

// Results are given the resolution of a new picture in a program without a screen, as the whole program, which reads
// every other picture into one, gives them.
TEST(FastPath, ANewPicturesResolutionIsQtsOwn)
{
    // Only the resolution is read, so a single pixel whose value is never set is enough.
    const QImage made(1, 1, QImage::Format_RGBX8888);
    EXPECT_EQ(made.dotsPerMeterX(), io::NewPictureDotsPerMeter);
    EXPECT_EQ(made.dotsPerMeterY(), io::NewPictureDotsPerMeter);
}

} // namespace

int main(int argc, char** argv)
{
    // GoogleTest goes first because it removes its own flags from argv. The application object is
    // a QCoreApplication, so the tests run without a screen, which the resolution test relies on.
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
