/*
 * Checks what a save does to a file's access rights, and how odd file names are kept, on a real
 * file system. The access tests put a file with a known owner, group or mode in a temporary
 * folder, save over it and look at what stands there afterwards. Two of them run the save in a
 * child process under a preloaded shim, whose log also holds modes a file had only for a moment.
 * The name tests turn raw bytes into a QString and back, then find files by such names.
 */
#include "io/files/FileNames.h"
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace io::fixtures;

namespace {

// Uses lstat, so a symbolic link is described itself rather than its target. The call's result is
// not looked at: after a failure the structure is still zeroed, and comparisons see mode 0.
struct stat StatOf(const QString& path)
{
    struct stat info { };
    ::lstat(io::EncodeFileName(path).constData(), &info);
    return info;
}

struct SaveRun {
    bool saved = false;
    QString log; // "mode path" for each mode each created file had
    QString error;
};

// Saves a picture under the name in a process of its own, watched by a shim that logs every mode of every file it
// creates, the moment it has it. The process may be run as another user or with another umask.
SaveRun SaveWatched(const QString& path, const QString& log, std::function<void()> inChild = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", HUETRIM_CREATED_MODES_SHIM);
    environment.insert("HUETRIM_CREATED_MODES", log);
    // The sanitizer's runtime insists on coming first, which the shim must do instead.
    const QString sanitizer = environment.value("ASAN_OPTIONS");
    // Options already set are kept in front: "a=1" becomes "a=1:verify_asan_link_order=0". With
    // none set the colon is left out.
    environment.insert(
        "ASAN_OPTIONS", (sanitizer.isEmpty() ? QString() : sanitizer + ":") + "verify_asan_link_order=0");
    process.setProcessEnvironment(environment);
    // The modifier runs in the child after fork and before exec, so a umask or user id set there
    // holds for the save tool alone and leaves the test process as it was.
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QStringLiteral(HUETRIM_SAVE_TOOL), { path });
    SaveRun run;
    // Covers a tool that did not start, took over two minutes or crashed. The log is not read
    // then, and saved stays false.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        run.error = "the save tool did not finish: " + process.readAllStandardError().right(300);
        return run;
    }
    run.saved = process.exitCode() == 0;
    run.error = process.readAllStandardError().right(300);
    run.log = QString::fromUtf8(ReadFile(log));
    return run;
}

// Every mode logged for a file of that folder, as "path mode" pairs.
std::vector<std::pair<QString, mode_t>> ModesIn(const QString& log, const QString& folder)
{
    std::vector<std::pair<QString, mode_t>> modes;
    for (const QString& line : log.split('\n', Qt::SkipEmptyParts)) {
        // Only the first space divides the line, so a path may hold spaces: "600 /tmp/x/two
        // words.bmp" gives 600, read as octal, and the whole path after it.
        const QString mode = line.section(' ', 0, 0);
        const QString path = line.section(' ', 1);
        // The added slash keeps /tmp/ab from matching the folder /tmp/a.
        if (path.startsWith(folder + '/'))
            modes.emplace_back(path, static_cast<mode_t>(mode.toUInt(nullptr, 8)));
    }
    return modes;
}

} // namespace

// Looks at two moments: the modes files had while the save was running, and the mode left at the
// end. Checking only the end would miss a temporary file that was readable to others until a later
// chmod.
TEST(SaveAccess, NoFileASaveCreatesIsEverMoreOpenThanTheFileItReplaces)
{
    struct Case {
        const char* name;
        mode_t old; // 0: no file there before
        mode_t umask;
        mode_t result;
    };
    const Case cases[] = {
        { "private.bmp", 0600, 022, 0600 },
        { "private.png", 0600, 022, 0600 },
        { "private.jpg", 0600, 022, 0600 },
        { "private.gif", 0600, 022, 0600 },
        { "private.webp", 0600, 022, 0600 },
        { "private.tif", 0600, 022, 0600 },
        { "group.bmp", 0640, 022, 0640 },
        { "read-only.png", 0400, 022, 0400 },
        { "everyone.bmp", 0666, 077, 0666 },
        { "set-group.bmp", 02640, 022, 02640 },
        { "new.bmp", 0, 077, 0600 },
        { "new.png", 0, 027, 0640 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The log gets a folder of its own, so it does not turn up in the listing of the picture's
        // folder below.
        QTemporaryDir logs;
        const QString path = dir.filePath(c.name);
        if (c.old != 0) {
            ASSERT_TRUE(WriteFile(path, Encode(MakePattern(2, 2), "bmp")));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.old), 0);
        }
        const mode_t umask = c.umask;
        const SaveRun run = SaveWatched(path, logs.filePath("modes"), [umask] { ::umask(umask); });
        ASSERT_TRUE(run.saved) << run.error.toStdString();
        const auto modes = ModesIn(run.log, dir.path());
        ASSERT_FALSE(modes.empty()) << "the save created no file that the shim saw: " << run.log.toStdString();
        // An existing file sets the bound by its own mode. A new one is bound by what the umask
        // leaves: 0666 without 027 is 0640.
        const mode_t most = c.old != 0 ? c.old : 0666 & ~c.umask;
        for (const auto& [file, mode] : modes) {
            SCOPED_TRACE(file.toStdString());
            // Leaves the permission bits beyond the bound: 0644 against 0600 gives 0044 and fails.
            // Set-id bits are compared further down.
            EXPECT_EQ(mode & ~most & 0777, 0u) << "mode " << std::oct << mode;
        }
        // The set-group bit counts here, so 02640 must come back whole. The 0666 file saved under
        // umask 077 must stay 0666.
        EXPECT_EQ(StatOf(path).st_mode & 07777, c.result) << std::oct << (StatOf(path).st_mode & 07777);
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList { c.name });
    }
}

TEST(SaveAccess, KeepsOwnerGroupAttributesAndAccessListWhereTheSystemAllows)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another owner";
    // An access list as the system stores it: version 2, then tag, permissions and id of each entry, sorted by tag:
    // the owner rw, user 1234 rw, the group r, the mask rw, others nothing.
    const auto entry = [](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        // Eight bytes an entry: tag at 0, permissions at 2, id at 4, in the machine's byte order.
        // With the 4 bytes of the version, five entries make 44.
        QByteArray bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &permissions, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    constexpr std::uint32_t Undefined = 0xFFFFFFFF;
    const QByteArray accessList = QByteArray::fromHex("02000000") + entry(0x01, 6, Undefined) + entry(0x02, 6, 1234)
        + entry(0x04, 4, Undefined) + entry(0x10, 6, Undefined) + entry(0x20, 0, Undefined);
    for (const char* name : { "shared.bmp", "shared.png" }) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QByteArray file = QFile::encodeName(path);
        ASSERT_TRUE(WriteFile(path, Encode(MakePattern(2, 2), "bmp")));
        ASSERT_EQ(::chown(file.constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(file.constData(), 02640), 0);
        const bool attributes = ::setxattr(file.constData(), "user.huetrim", "kept", 4, 0) == 0;
        // An access list's mask takes the place of the group bits in the mode, so 02640 reads as
        // 02660 from here on. That is why the state to compare with is taken only afterwards.
        const bool list = ::setxattr(file.constData(), "system.posix_acl_access", accessList.constData(),
                              static_cast<std::size_t>(accessList.size()), 0)
            == 0;
        const struct stat before = StatOf(path);

        ASSERT_TRUE(io::SavePictureFile(MakePattern(6, 4), path));
        const struct stat after = StatOf(path);
        EXPECT_NE(after.st_ino, before.st_ino) << "a new file, renamed over the old";
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << std::oct << (after.st_mode & 07777);
        if (!attributes || !list) {
            std::cout << "extended attributes or access lists are not kept by this file system: "
                      << std::strerror(errno) << '\n';
            continue;
        }
        char value[16] = {};
        EXPECT_EQ(::getxattr(file.constData(), "user.huetrim", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
        QByteArray copied(256, '\0');
        const ssize_t length = ::getxattr(
            file.constData(), "system.posix_acl_access", copied.data(), static_cast<std::size_t>(copied.size()));
        // A failed read returns -1, which is taken as no bytes and so differs from the list.
        EXPECT_EQ(copied.left(std::max<ssize_t>(length, 0)), accessList);
    }
}

TEST(SaveAccess, AnOwnerWhoCannotKeepTheGroupDropsItsPermissionsRatherThanGiveThemToAnother)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test runs the save as another user, which needs root";
    QTemporaryDir dir;
    QTemporaryDir logs;
    // A temporary folder is open to its owner only, and the save runs as another user, who must
    // create files in both.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(logs.path()).constData(), 0777), 0);
    // nobody's own file, but in root's group, which nobody cannot give a file to.
    const QString path = dir.filePath("theirs.bmp");
    const QByteArray file = QFile::encodeName(path);
    ASSERT_TRUE(WriteFile(path, Encode(MakePattern(2, 2), "bmp")));
    ASSERT_EQ(::chown(file.constData(), 65534, 0), 0);
    ASSERT_EQ(::chmod(file.constData(), 0664), 0);
    // The order matters: groups and group id go first, because after setuid the process may no
    // longer change them. If a step fails the child exits with 3 instead of saving as root, and
    // the run counts as not saved.
    const SaveRun run = SaveWatched(path, logs.filePath("modes"), [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
    });
    ASSERT_TRUE(run.saved) << run.error.toStdString();
    for (const auto& [created, mode] : ModesIn(run.log, dir.path()))
        EXPECT_EQ(mode & ~0664u & 0777, 0u) << created.toStdString() << " mode " << std::oct << mode;
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    // From 0664 the group's 6 is gone, because the new file belongs to group 65534 and not to
    // group 0. The others' 4 remains.
    EXPECT_EQ(after.st_mode & 07777, 0604u) << std::oct << (after.st_mode & 07777);
}

TEST(SaveAccess, AFileWithOtherHardLinksBecomesANewFileAndTheOtherNamesKeepTheOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.bmp");
    const QString other = dir.filePath("link.bmp");
    const QByteArray old = Encode(MakePattern(2, 2), "bmp");
    ASSERT_TRUE(WriteFile(path, old));
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    ASSERT_TRUE(io::WritePictureFile(MakePattern(5, 5), path));
    // Both names stood for one inode, so writing into it would have changed this name too. A new
    // file in its place does not.
    EXPECT_EQ(ReadFile(other), old);
    EXPECT_EQ(io::ReadPictureFile(path)->size(), QSize(5, 5));
    EXPECT_EQ(StatOf(path).st_nlink, 1u);
}

TEST(FileNames, KeepEveryByteOfANameAndShowWhatIsNotUtf8AsReplacementCharacters)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;
    };
    const QString replacement(QChar::ReplacementCharacter);
    // Each byte that is no part of valid UTF-8 is shown as one replacement character, not one for
    // the whole bad sequence: E2 82 gives two, ED B3 A9 three.
    const Case cases[] = {
        { "plain", "picture.bmp", "picture.bmp" },
        { "UTF-8", "caf\xc3\xa9 \xf0\x9f\x8e\xa8.png", QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x8e\xa8.png") },
        { "Latin-1", "lat\xe9.bmp", "lat" + replacement + ".bmp" },
        { "a sequence cut short", "a\xe2\x82.bmp", "a" + replacement + replacement + ".bmp" },
        { "an encoded surrogate", "s\xed\xb3\xa9.bmp", "s" + replacement + replacement + replacement + ".bmp" },
        { "an overlong slash", "o\xc0\xaf", "o" + replacement + replacement },
        { "all bytes high", "\x80\xff\xfe", replacement + replacement + replacement },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = io::DecodeFileName(c.bytes);
        EXPECT_EQ(io::EncodeFileName(name), c.bytes);
        EXPECT_EQ(io::DisplayFileName(name), c.shown);
    }
}

TEST(FileNames, AFileWhoseNameIsNotUtf8IsReadWrittenAndFoundFromTheNameADialogShows)
{
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    // Qt lists no such name, so the temporary folder cannot remove them itself.
    const auto removed = qScopeGuard([&folder] {
        // Runs before the temporary folder is removed, being declared after it. Either file may be
        // absent if the test stopped early; unlink then just fails.
        for (const char* name : { "/lat\xe9.bmp", "/lat\xe8.bmp" })
            ::unlink(folder + name);
    });
    const QString name = io::DecodeFileName(folder + "/lat\xe9.bmp");
    ASSERT_TRUE(io::WritePictureFile(MakePattern(3, 2), name));
    struct stat info { };
    ASSERT_EQ(::stat(folder + "/lat\xe9.bmp", &info), 0) << "written under the name's own bytes";
    const std::optional<QImage> read = io::ReadPictureFile(name);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), QSize(3, 2));

    // A dialog lists the name as Qt shows it; the file it stands for is found again.
    const QString shown = io::DisplayFileName(name);
    EXPECT_EQ(io::ExistingFileName(shown), name);
    EXPECT_TRUE(io::ReadPictureFile(io::ExistingFileName(shown)).has_value());
    // A name that leads to a file is taken as it is, as is one that stands for no entry.
    EXPECT_EQ(io::ExistingFileName(dir.path()), dir.path());
    const QString nowhere = dir.path() + "/gone" + QChar(QChar::ReplacementCharacter) + ".bmp";
    EXPECT_EQ(io::ExistingFileName(nowhere), nowhere);
    // Two names that show alike cannot be told apart: neither is taken.
    ASSERT_TRUE(io::WritePictureFile(MakePattern(1, 1), io::DecodeFileName(folder + "/lat\xe8.bmp")));
    // E8 and E9 each show as one replacement character, so the shown name now fits two files and
    // comes back unchanged.
    EXPECT_EQ(io::ExistingFileName(shown), shown);
}
