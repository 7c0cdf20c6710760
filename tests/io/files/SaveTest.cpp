/*
 * Tests writing pictures through the real file system, down to the bytes, and what becomes of the
 * file already there when a write fails. A typical test writes a patterned picture, reads it back
 * and compares pixels, then lists the folder to see that no partial file stayed. Failures are
 * brought about by helpers held in a scope: a file-size limit, a folder that refuses new entries
 * and a small disk that can be filled. Their effect ends with their lifetime, so the order of
 * declaration and the inner blocks matter.
 */
#include "io/codecs/PictureDecoding.h"
#include "io/files/PictureFile.h"
#include "tests/io/PictureFixtures.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/fs.h>
#include <optional>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using io::ReadPictureFile;
using io::WritePictureFile;
using namespace io::fixtures;

namespace {

// Reads through unsigned bytes, so one above 0x7F does not spread its sign: 36 00 00 00 gives 54.
// The last byte is widened before its shift, since 24 bits up it could reach the sign bit of an
// int. Nothing checks the length here; callers make sure of it first.
std::uint32_t Le32(const QByteArray& bytes, int at)
{
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + at;
    return d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24);
}

int Le16(const QByteArray& bytes, int at)
{
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.constData()) + at;
    return d[0] | (d[1] << 8);
}

// Hidden and System bring in dot files, pipes, devices and dangling links, so leftovers of those
// kinds show too. The order by name makes two listings comparable.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Looks at the entry itself, so a link answers S_IFLNK whatever it leads to. A missing entry
// answers 0, the value the cases use for nothing there.
mode_t NodeType(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

// Makes a folder refuse new entries for as long as it lives: by its mode for an ordinary user, and for root, whom
// modes do not stop, by the immutable attribute where the file system has one.
class UnwritableFolder {
public:
    // locked_ stays false when the folder could not be locked, so callers ask IsLocked() before
    // relying on it.
    explicit UnwritableFolder(const QString& path)
        : path_(path)
    {
        if (::geteuid() != 0) {
            // Read and search rights remain, so files already there can still be opened; adding,
            // renaming and removing entries needs the write right taken away.
            locked_ = QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            return;
        }
        // The descriptor stays open for the destructor, which also tells by it which of the two
        // ways was used.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        // The attribute is added to the flags the folder has, because setting replaces the whole
        // set.
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            locked_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    // Must run before the folder is emptied or unmounted, so a lock is declared after the
    // temporary folder or disk it acts on.
    ~UnwritableFolder()
    {
        if (fd_ >= 0) {
            int flags = 0;
            if (locked_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd_);
        } else if (locked_) {
            QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool IsLocked() const { return locked_; }

private:
    QString path_;
    int fd_ = -1;
    bool locked_ = false;
};

// A small file system of its own, mounted over the folder for as long as it lives, in a mount namespace of this
// process alone so that nothing outside sees it. Mounting needs root or its capability; WhyNot() says what failed.
class SmallDisk {
public:
    // Each step needs the one before it, and the first that fails ends the attempt with its
    // reason, leaving mounted_ false so that the destructor unmounts nothing.
    SmallDisk(const QString& folder, const char* size)
        : folder_(QFile::encodeName(folder))
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            whyNot_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        // A new namespace starts as a copy whose shared mounts still pass changes back and forth.
        // Making all of them private, from the root down, keeps the tmpfs from appearing outside.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNot_ = std::string("mounts cannot be made private: ") + std::strerror(errno);
            return;
        }
        const std::string options = std::string("size=") + size;
        if (::mount("huetrim-test", folder_.constData(), "tmpfs", 0, options.c_str()) != 0) {
            whyNot_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool IsMounted() const { return mounted_; }
    const std::string& WhyNot() const { return whyNot_; }

    // Fills what room is left with one file.
    bool Fill(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, '\x5A');
        // Flushing after each block matters: QFile buffers, and a full disk shows only when the
        // bytes reach it. The loop ends at the first block that falls short, and the true below
        // means that the file could be opened, not that a given amount was written.
        while (file.write(block) == block.size() && file.flush()) { }
        return true;
    }

private:
    QByteArray folder_;
    bool mounted_ = false;
    std::string whyNot_;
};

// ImageMagick, converting what the writer wrote into another type, finds the same pixels in it.
void ExpectImageMagickReadsTheSamePixels(io::Result<void> (*write)(const QImage&, const QString&), const char* name,
    const char* convertedType, const char* convertedName)
{
    // The skip and the ASSERT checks return from this helper alone, so the tests that call it do
    // nothing after it.
    const QString convert = QStandardPaths::findExecutable("convert-im6.q16");
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick (convert-im6.q16) is not installed";
    QTemporaryDir dir;
    const QImage picture = MakePattern(13, 6);
    ASSERT_TRUE(write(picture, dir.filePath(name)));
    QProcess process;
    // The prefix in front of the output path sets the type ImageMagick writes, as in "PNG24:"
    // before a path ending in converted.png, so the file's ending does not decide it. No shell is
    // involved, so spaces in a path do no harm.
    process.start(convert, { dir.filePath(name), convertedType + dir.filePath(convertedName) });
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const std::optional<QImage> converted = ReadPictureFile(dir.filePath(convertedName));
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(LargestChannelDifference(*converted, picture), 0);
}

} // namespace

TEST(WritePictureFile, Writes24BitUncompressedBottomUpBmpThatReadsBackTheSame)
{
    QTemporaryDir dir;
    // Rows with and without padding, and enough of them to be written in several blocks.
    const QSize sizes[] = { { 1, 1 }, { 7, 5 }, { 4, 3 }, { 130, 2 }, { 1001, 1203 } };
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const QImage picture = MakePattern(size.width(), size.height());
        const QString path = dir.filePath("saved.bmp");
        ASSERT_TRUE(WritePictureFile(picture, path));
        const QByteArray bmp = ReadFile(path);
        // The headers take 14 + 40 = 54 bytes; a shorter file would put the reads below out of
        // range.
        ASSERT_GE(bmp.size(), 54);
        // Rows are padded to a multiple of 4 bytes: width 7 takes 21, rounded up to 24; width 4
        // takes 12 and needs no padding. A 7 x 5 picture is thus 54 + 24 * 5 = 174 bytes.
        const int rowBytes = (size.width() * 3 + 3) / 4 * 4;
        EXPECT_EQ(bmp.left(2), "BM");
        EXPECT_EQ(Le32(bmp, 2), static_cast<std::uint32_t>(bmp.size()));
        EXPECT_EQ(Le32(bmp, 10), 54u);
        EXPECT_EQ(Le32(bmp, 14), 40u); // the plain info header
        EXPECT_EQ(Le32(bmp, 18), static_cast<std::uint32_t>(size.width()));
        EXPECT_EQ(static_cast<std::int32_t>(Le32(bmp, 22)), size.height()); // positive: bottom-up
        EXPECT_EQ(Le16(bmp, 26), 1);
        EXPECT_EQ(Le16(bmp, 28), 24);
        EXPECT_EQ(Le32(bmp, 30), 0u); // uncompressed
        EXPECT_EQ(bmp.size(), 54 + rowBytes * size.height());
        // The first row stored is the bottom one, as blue, green, red.
        const QRgb bottomLeft = picture.pixel(0, size.height() - 1);
        EXPECT_EQ(static_cast<std::uint8_t>(bmp[54]), qBlue(bottomLeft));
        EXPECT_EQ(static_cast<std::uint8_t>(bmp[55]), qGreen(bottomLeft));
        EXPECT_EQ(static_cast<std::uint8_t>(bmp[56]), qRed(bottomLeft));

        const std::optional<QImage> read = ReadPictureFile(path);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(LargestChannelDifference(*read, picture), 0);
    }
}

TEST(WritePictureFile, ImageMagickReadsTheSamePixels)
{
    ExpectImageMagickReadsTheSamePixels(WritePictureFile, "saved.bmp", "PNG24:", "converted.png");
}

TEST(WritePictureFile, KeepsTheNameExactlyAndLeavesNothingElse)
{
    const char* const names[] = { "picture", "picture.jpg", "two words.bmp", "picture.BMP" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        // The name is used as given: no ending is added to "picture" or corrected in
        // "picture.jpg".
        ASSERT_TRUE(WritePictureFile(MakePattern(3, 3), dir.filePath(name)));
        EXPECT_EQ(Entries(dir.path()), QStringList { name });
    }
}

TEST(WritePictureFile, ReplacesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.gif");
    ASSERT_TRUE(WriteFile(path, EncodeGif(2, 2, MakePalette(), 0, { { 0, 0, 2, 2, { 1, 2, 3, 4 } } })));
    const QImage picture = MakePattern(5, 4);
    ASSERT_TRUE(WritePictureFile(picture, path));
    EXPECT_EQ(ReadFile(path).left(2), "BM");
    const std::optional<QImage> read = ReadPictureFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(LargestChannelDifference(*read, picture), 0);
    EXPECT_EQ(Entries(dir.path()), QStringList { "old.gif" });
}

TEST(WritePictureFile, RefusesWhatItMustNotWriteAndLeavesItAsItWas)
{
    QTemporaryDir dir;
    const QImage picture = MakePattern(4, 4);
    struct Case {
        const char* name;
        const char* target;
        std::function<bool(const QString& path)> make; // false if the fixture cannot be made here
        mode_t type; // what the target is before and after; 0 for nothing
        QImage picture;
        QString reason;
    };
    const Case cases[] = {
        { "an existing folder", "folder",
            [](const QString& path) { return QDir().mkdir(path) && WriteFile(path + "/inside", "kept"); }, S_IFDIR,
            picture, "a folder, not a file" },
        { "an existing named pipe", "pipe",
            [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0; }, S_IFIFO,
            picture, "not a regular file" },
        { "a link to a named pipe", "link",
            [&dir](const QString& path) {
                // The link leads to the pipe "linked", so a check of the path must follow the link
                // to see what would be written.
                return ::mkfifo(QFile::encodeName(dir.filePath("linked")).constData(), 0644) == 0
                    && QFile::link(dir.filePath("linked"), path);
            },
            S_IFLNK, picture, "not a regular file" },
        { "an existing device node", "device",
            [](const QString& path) {
                // Making a device node needs privilege; without it the case is reported as not
                // tried and the others go on.
                return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
            },
            S_IFCHR, picture, "not a regular file" },
        { "a folder that does not exist", "missing/picture.bmp", [](const QString&) { return true; }, 0, picture,
            QString::fromLocal8Bit(std::strerror(ENOENT)) },
        { "no picture", "empty.bmp", [](const QString&) { return true; }, 0, QImage(),
            QString::fromLocal8Bit(std::strerror(EINVAL)) },
    };
    // The cases share one folder, so what earlier ones made is still listed and a later refusal
    // must leave that alone too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.target);
        if (!c.make(path)) {
            std::cout << "Not tried: " << c.name << " cannot be made here" << std::endl;
            continue;
        }
        const QStringList before = Entries(dir.path());
        const io::Result<void> written = WritePictureFile(c.picture, path);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.failure().Text(), c.reason);
        // The target is still what it was: a link has not been replaced by a file, and a path with
        // nothing there has gained nothing.
        EXPECT_EQ(NodeType(path), c.type);
        EXPECT_EQ(Entries(dir.path()), before);
        if (c.type == S_IFDIR) {
            EXPECT_EQ(Entries(path), QStringList { "inside" });
        }
    }
    EXPECT_FALSE(WritePictureFile(picture, QString()));
}

TEST(WritePictureFile, KeepsTheExistingFileWhenTheDiskFillsUp)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.bmp");
    const QByteArray original = Encode(MakePattern(8, 8), "bmp");
    ASSERT_TRUE(WriteFile(path, original));
    {
        // A 64 x 64 BMP takes 54 + 192 * 64 = 12342 bytes, so the write passes the limit early.
        // The inner block ends the limit before the old file is read back.
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.IsActive());
        const io::Result<void> written = WritePictureFile(MakePattern(64, 64), path);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.failure().Text(), QString::fromLocal8Bit(std::strerror(EFBIG))) << "the system's reason";
    }
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(Entries(dir.path()), QStringList { "picture.bmp" }) << "no partial file is left behind";
}

TEST(WritePictureFile, KeepsTheExistingFileWhenTheDiskFillsUpAfterManyBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.bmp");
    const QByteArray original = Encode(MakePattern(8, 8), "bmp");
    ASSERT_TRUE(WriteFile(path, original));
    {
        // The picture takes 54 + 6000 * 1500 = 9000054 bytes and the limit is 5242980, so there is
        // room for more than half of it before the write has to fail.
        FileSizeLimit limit(5 * 1024 * 1024 + 100);
        ASSERT_TRUE(limit.IsActive());
        EXPECT_FALSE(WritePictureFile(MakePattern(2000, 1500), path));
    }
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(Entries(dir.path()), QStringList { "picture.bmp" }) << "no partial file is left behind";
}

TEST(WritePictureFile, InAFolderThatTakesNoNewFiles)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("existing.bmp");
    const QByteArray original = Encode(MakePattern(8, 8), "bmp");
    ASSERT_TRUE(WriteFile(existing, original));
    const QImage picture = MakePattern(6, 6);
    // Declared after the folder and so destroyed first; otherwise the temporary folder could not
    // remove its contents.
    UnwritableFolder lock(dir.path());
    if (!lock.IsLocked())
        GTEST_SKIP() << "cannot make a folder refuse new files here";

    EXPECT_FALSE(WritePictureFile(picture, dir.filePath("new.bmp")));
    EXPECT_EQ(Entries(dir.path()), QStringList { "existing.bmp" });

    // The existing file may be written in place, but it is never left half written.
    const bool written = WritePictureFile(picture, existing).has_value();
    const std::optional<QImage> read = ReadPictureFile(existing);
    ASSERT_TRUE(read.has_value());
    // Whether the write succeeds depends on the old file being writable where it is. Both outcomes
    // are accepted, but the file must then hold wholly the new picture or wholly the old bytes.
    if (written) {
        EXPECT_EQ(LargestChannelDifference(*read, picture), 0);
    } else {
        EXPECT_EQ(ReadFile(existing), original);
    }
    EXPECT_EQ(Entries(dir.path()), QStringList { "existing.bmp" });
}

TEST(WritePngFile, WritesALosslessPngThatReadsBackTheSame)
{
    QTemporaryDir dir;
    const QSize sizes[] = { { 1, 1 }, { 7, 5 }, { 130, 2 } };
    for (const QSize size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        QImage picture = MakePattern(size.width(), size.height());
        // As a picture read from a file with a profile may be.
        picture.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QString path = dir.filePath("saved.png");
        ASSERT_TRUE(io::WritePngFile(picture, path));
        const QByteArray png = ReadFile(path);
        // The 8 signature bytes and the first chunk make 33: length 4, type 4, data 13, checksum
        // 4. So the type is at 12, the data begins at 16, and after width and height come the
        // depth at 24 and the colour type at 25.
        ASSERT_GE(png.size(), 33);
        EXPECT_EQ(png.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.mid(12, 4), "IHDR");
        EXPECT_EQ(static_cast<std::uint8_t>(png[24]), 8); // bits per channel
        EXPECT_EQ(static_cast<std::uint8_t>(png[25]), 2); // RGB, no alpha
        EXPECT_FALSE(png.contains("iCCP")) << "no colour profile for a viewer to convert the pixels by";
        const std::optional<QImage> read = ReadPictureFile(path);
        ASSERT_TRUE(read.has_value());
        // The profile is dropped, yet the channel values must be the same numbers as before: the
        // pixels are not converted either.
        EXPECT_EQ(LargestChannelDifference(*read, picture), 0);
    }
}

TEST(WritePngFile, ImageMagickReadsTheSamePixels)
{
    ExpectImageMagickReadsTheSamePixels(io::WritePngFile, "saved.png", "BMP3:", "converted.bmp");
}

TEST(SavePictureFile, WritesTheTypeItsNameAsksForWhateverItsCaseAndBmpForEveryOtherName)
{
    using io::FileType;
    struct Case {
        const char* name;
        FileType type;
    };
    // Only the last ending counts, and it must match whole: "picture.png.bmp" and "picture.pngx"
    // are BMP, and so is "png", which has no dot.
    const Case cases[] = {
        { "picture.png", FileType::Png },
        { "PICTURE.PNG", FileType::Png },
        { "picture.Png", FileType::Png },
        { "picture.bmp.png", FileType::Png },
        { "picture.bmp", FileType::Bmp },
        { "picture", FileType::Bmp },
        { "picture.png.bmp", FileType::Bmp },
        { "picture.jpg", FileType::Jpeg },
        { "picture.JPEG", FileType::Jpeg },
        { "picture.gif", FileType::Gif },
        { "picture.pngx", FileType::Bmp },
        { "png", FileType::Bmp },
    };
    // With 15 pixels there are at most 15 colours, which fit a GIF palette of 256, so GIF can be
    // held to an exact match as well.
    const QImage picture = MakePattern(5, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        EXPECT_EQ(io::IsPngName(c.name), c.type == FileType::Png);
        ASSERT_TRUE(io::SavePictureFile(picture, dir.filePath(c.name)));
        EXPECT_EQ(Entries(dir.path()), QStringList { c.name });
        EXPECT_EQ(ReadFile(dir.filePath(c.name)), io::EncodePicture(picture, c.type).value_or(QByteArray()));
        if (c.type == FileType::Png) {
            EXPECT_EQ(ReadFile(dir.filePath(c.name)), io::EncodePng(picture));
        }
        if (c.type == FileType::Bmp) {
            EXPECT_EQ(ReadFile(dir.filePath(c.name)), io::EncodeBmp(picture));
        }
        const std::optional<QImage> read = ReadPictureFile(dir.filePath(c.name));
        ASSERT_TRUE(read.has_value());
        // JPEG is lossy; the others give back every pixel.
        EXPECT_LE(LargestChannelDifference(*read, picture), c.type == FileType::Jpeg ? 40 : 0);
    }
}

TEST(WritePngFile, RefusesAndKeepsTheOldFileAsTheBmpWriterDoes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.png");
    const QByteArray original = Encode(MakePattern(8, 8), "png");
    ASSERT_TRUE(WriteFile(path, original));
    {
        FileSizeLimit limit(256);
        ASSERT_TRUE(limit.IsActive());
        EXPECT_FALSE(io::WritePngFile(MakePattern(64, 64), path));
    }
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(Entries(dir.path()), QStringList { "picture.png" }) << "no partial file is left behind";

    ASSERT_TRUE(QDir().mkdir(dir.filePath("folder.png")));
    EXPECT_FALSE(io::WritePngFile(MakePattern(4, 4), dir.filePath("folder.png")));
    EXPECT_EQ(NodeType(dir.filePath("folder.png")), static_cast<mode_t>(S_IFDIR));
    EXPECT_FALSE(io::WritePngFile(MakePattern(4, 4), dir.filePath("missing/picture.png")));
    EXPECT_FALSE(io::WritePngFile(QImage(), dir.filePath("empty.png")));
    EXPECT_FALSE(io::WritePngFile(MakePattern(4, 4), QString()));
    // In name order, with no entry from the refused names: neither the missing folder nor
    // empty.png was created.
    EXPECT_EQ(Entries(dir.path()), (QStringList { "folder.png", "picture.png" }));
}

TEST(WritePictureFile, ReplacesAFileWhoseNameFillsAFolderEntry)
{
    QTemporaryDir dir;
    // A folder entry holds up to 255 bytes on common Linux file systems. A temporary name that
    // adds seven characters would fit at 248 but not at 249, and at 255 nothing can be added, so
    // the replacement cannot rely on lengthening the name.
    for (const int length : { 248, 249, 255 }) {
        SCOPED_TRACE(length);
        const QString name = QString(length - 4, QLatin1Char('n')) + ".bmp";
        const QString path = dir.filePath(name);
        ASSERT_TRUE(WriteFile(path, Encode(MakePattern(3, 3), "bmp")));
        const QImage picture = MakePattern(5, 4);
        ASSERT_TRUE(WritePictureFile(picture, path));
        const std::optional<QImage> read = ReadPictureFile(path);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(LargestChannelDifference(*read, picture), 0);
        EXPECT_EQ(Entries(dir.path()), QStringList { name });
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST(WritePictureFile, KeepsTheOldFileByteForByteWhateverTheDiskDoes)
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkdir(mountPoint));
    const QByteArray original = Encode(MakePattern(48, 48), "bmp"); // 7 KB
    const QImage larger = MakePattern(128, 128); // 48 KB as BMP
    // As many bytes as the original but other pixels, so a file left unchanged or half changed is
    // noticed.
    const QImage sameSize = MakePattern(48, 48).mirrored(true, false);
    struct Case {
        const char* name;
        bool inPlace; // the folder takes no new file, so the old one is written where it is
        bool diskFull;
        // The 16384 used below lies between the old file's 7 KB and the larger picture's 54 + 384
        // * 128 = 49206 bytes, so only the new contents run into it.
        rlim_t sizeLimit; // 0 for none
        QImage picture;
        bool written;
    };
    // On a full disk a second file beside the old one finds no room, even at the same size. In
    // place, the same size succeeds because the old file's room is used again, while the larger
    // picture needs more than there is and must fail with the old bytes kept.
    const Case cases[] = {
        { "beside, the disk full", false, true, 0, sameSize, false },
        { "in place, the disk full", true, true, 0, larger, false },
        { "beside, over a file-size limit", false, false, 16384, larger, false },
        { "in place, over a file-size limit", true, false, 16384, larger, false },
        { "in place, the disk full but the old file's room enough", true, true, 0, sameSize, true },
        { "in place, room enough", true, false, 0, larger, true },
        { "beside, room enough", false, false, 0, larger, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh disk for each case, unmounted at the end of the turn, so a filler does not reach
        // the next one.
        SmallDisk disk(mountPoint, "256k");
        if (!disk.IsMounted())
            GTEST_SKIP() << "no small file system to fill here: " << disk.WhyNot();
        const QString path = mountPoint + "/picture.bmp";
        ASSERT_TRUE(WriteFile(path, original));
        if (c.diskFull) {
            ASSERT_TRUE(disk.Fill(mountPoint + "/filler"));
        }
        const QStringList before = Entries(mountPoint);
        // Optional so that only some cases lock, and so that the lock can be lifted early. It is
        // declared after the disk, so a skip or failed ASSERT also lifts it before the unmount.
        std::optional<UnwritableFolder> lock;
        if (c.inPlace) {
            lock.emplace(mountPoint);
            if (!lock->IsLocked())
                GTEST_SKIP() << "cannot make a folder refuse new files here";
        }
        bool written = false;
        {
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit != 0) {
                limit.emplace(c.sizeLimit);
                ASSERT_TRUE(limit->IsActive());
            }
            written = WritePictureFile(c.picture, path).has_value();
        }
        lock.reset();
        EXPECT_EQ(written, c.written);
        if (c.written) {
            const std::optional<QImage> read = ReadPictureFile(path);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(LargestChannelDifference(*read, c.picture), 0);
        } else {
            EXPECT_TRUE(ReadFile(path) == original) << "the old file changed";
        }
        EXPECT_EQ(Entries(mountPoint), before) << "nothing is left behind";
    }
}

TEST(WritePictureFile, ADeferredWriteReplacesAsADurableOneDoes)
{
    using io::Durability;
    const QImage picture = MakePattern(300, 200);
    const QByteArray original = Encode(MakePattern(8, 8), "bmp");
    struct Case {
        const char* name;
        std::function<io::Result<void>(const QImage&, const QString&, Durability)> write;
    };
    const Case cases[] = {
        { "picture.bmp",
            [](const QImage& p, const QString& path, Durability d) { return WritePictureFile(p, path, d); } },
        { "picture.png",
            [](const QImage& p, const QString& path, Durability d) { return io::WritePngFile(p, path, d); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir durable;
        QTemporaryDir deferred;
        // The durable result serves as the reference, in a folder of its own so that the same name
        // can be used in both.
        ASSERT_TRUE(c.write(picture, durable.filePath(c.name), Durability::Durable));
        const QString path = deferred.filePath(c.name);
        ASSERT_TRUE(WriteFile(path, original));
        ASSERT_TRUE(c.write(picture, path, Durability::Deferred));
        EXPECT_EQ(ReadFile(path), ReadFile(durable.filePath(c.name)));
        EXPECT_EQ(Entries(deferred.path()), QStringList { c.name });

        // A write cut short leaves the old file as it was, with nothing beside it.
        ASSERT_TRUE(WriteFile(path, original));
        {
            FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.IsActive());
            EXPECT_FALSE(c.write(picture, path, Durability::Deferred));
        }
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_EQ(Entries(deferred.path()), QStringList { c.name });
    }
}

// The straight way from a BMP file to a filtered BMP file must give the bytes the way through a picture gives.
TEST(FilterBmpFile, GivesTheBytesOfReadingThenWritingThroughTheFilter)
{
    using io::Durability;
    QTemporaryDir dir;
    const auto bmp = [](int width, int height, int bits, bool topDown) {
        // A negative height is how a BMP marks rows stored from the top down.
        QByteArray bytes = BmpHeader(width, topDown ? -height : height, bits);
        const qsizetype offset = bytes.size();
        bytes.resize(offset + static_cast<qsizetype>((width * bits / 8 + 3) / 4 * 4) * height);
        // Seeded from the size, so a failure comes back the same on the next run. The padding is
        // filled with random bytes too, so padding copied from the input would show as a
        // difference.
        QRandomGenerator random(static_cast<quint32>(width * 31 + height));
        for (qsizetype i = offset; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(random.bounded(4) == 0 ? 0x40 : random.bounded(256));
        return bytes;
    };
    // Pixels with a blue of 0x40 turn green, so that a row written from the wrong place or not filtered shows.
    const io::RowFilter filter = [](std::uint32_t* pixels, int count) {
        // Blue is taken from bits 16 to 23, and the shift binds before the mask: 0xFF401020 gives
        // 0x40 and becomes 0xFF00FF00, opaque green.
        for (int i = 0; i < count; ++i)
            if ((pixels[i] >> 16 & 0xFF) == 0x40)
                pixels[i] = 0xFF00FF00u;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool straight; // false where it is left to the usual way
    };
    // 6003 bytes a row, stored as 6004, times 2100 is about 12.6 MB. It is used whole and, less
    // its last byte, as the file cut short.
    const QByteArray large = bmp(2001, 2100, 24, false);
    const Case cases[] = {
        { "one pixel", bmp(1, 1, 24, false), true },
        { "2 x 3, with padding", bmp(2, 3, 24, false), true },
        { "3 x 7", bmp(3, 7, 24, false), true },
        { "5 x 2, top down", bmp(5, 2, 24, true), true },
        { "32 bits", bmp(7, 5, 32, false), true },
        { "32 bits, top down", bmp(9, 4, 32, true), true },
        { "more bytes after the pixels", bmp(6, 6, 24, false) + "trailing", true },
        { "large, in many blocks and parts", large, true },
        { "large, top down", bmp(1999, 2100, 24, true), true },
        { "cut short", large.chopped(1), false },
        { "run-length", SmallRunLengthBmp(), false },
        { "a PNG", Encode(MakePattern(4, 4), "png"), false },
        { "not a picture", "words", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = dir.filePath("in.bmp");
        ASSERT_TRUE(WriteFile(in, c.bytes));
        const QString straight = dir.filePath("straight.bmp");
        // Two layers of result: the outer one is empty when the input is not of a kind this way
        // takes, the inner one tells whether the writing succeeded.
        const std::optional<io::Result<void>> written = io::FilterBmpFile(in, straight, filter, Durability::Deferred);
        ASSERT_EQ(written.has_value(), c.straight);
        if (!written)
            continue;
        ASSERT_TRUE(written->has_value()) << written->failure().Text().toStdString();
        const io::Result<QImage> picture = ReadPictureFile(in);
        ASSERT_TRUE(picture.has_value());
        const QString through = dir.filePath("through.bmp");
        // The usual way is given the same filter and the decoded picture, which makes its file the
        // reference for the straight one.
        ASSERT_TRUE(WritePictureFile(*picture, through, Durability::Deferred, filter).has_value());
        EXPECT_TRUE(ReadFile(straight) == ReadFile(through));
    }
    // A result that cannot be written says why, and leaves nothing behind.
    ASSERT_TRUE(WriteFile(dir.filePath("in.bmp"), bmp(4, 4, 24, false)));
    const auto missing
        = io::FilterBmpFile(dir.filePath("in.bmp"), dir.filePath("missing/out.bmp"), filter, Durability::Deferred);
    // The input is one the straight way takes, so a failure to write is reported through the inner
    // result and not as an empty outer one, which would mean that the usual way is to be tried.
    ASSERT_TRUE(missing.has_value());
    ASSERT_FALSE(missing->has_value());
    EXPECT_EQ(missing->failure().Text(), QString::fromLocal8Bit(std::strerror(ENOENT)));
}
