/*
 * Times loading, saving and encoding one generated picture in several formats and sets the times
 * against those of simpler work on the same data. main makes the picture and its files, reads some
 * back into memory, and publishes them through the global files pointer, which the benchmark
 * functions read. The benchmarks are then registered by name and run, and the reporter's times are
 * looked up by those names to print ratios. Memory peaks and clipboard pastes come last, outside
 * the library's loops.
 */
#include "bench/BenchSupport.h"
#include "bench/ProcessMemory.h"
#include "bench/RatioReporter.h"
#include "io/clipboard/Clipboard.h"
#include "io/codecs/PictureDecoding.h"
#include "io/codecs/PngEncoding.h"
#include "io/files/PictureFile.h"
#include "platform/memory/PictureMemory.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gif_lib.h>
#include <map>
#include <spng.h>
#include <string>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

// Loading, saving and copying a 12-megapixel picture, each against a floor measured in the same run, a lower bound of
// what it stands for: reading the file, the decoding library alone in this process (libjpeg-turbo, libspng, giflib)
// from the file's bytes already in memory, writing and syncing the same bytes. ImageMagick reading the same files in a
// process of its own, as a user would run it instead, is a peer: not a bound, a program to be at least as fast as.
// Peak memory and the clipboard are measured outside the benchmark loop and printed with the ratios.

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
// 4000 by 3000 pixels of 4 bytes are 48,000,000 bytes, about 45.8 MB.
constexpr double PictureMb = Width * Height * 4 / 1048576.0;

// Smooth gradients with a little noise, like a photograph.
QImage MakePhoto()
{
    QImage image(Width, Height, QImage::Format_RGBX8888);
    // A fixed seed gives the same picture on each run, so the encoded sizes and the times stay
    // comparable.
    std::uint32_t seed = 7;
    for (int y = 0; y < Height; ++y) {
        auto* row = image.scanLine(y);
        for (int x = 0; x < Width; ++x, row += 4) {
            // The unsigned product wraps at 32 bits, which is the generator's modulus.
            seed = seed * 1664525u + 1013904223u;
            // The top three bits, 0 to 7, less 4: noise from -4 to 3, the same for the three
            // channels of a pixel.
            const int noise = static_cast<int>(seed >> 29) - 4;
            row[0] = static_cast<uchar>(std::clamp(x * 255 / Width + noise, 0, 255));
            // Before the noise, green runs from 0 at the top left to (1333 + 2999) * 255 / 4333 =
            // 254 at the bottom right.
            row[1] = static_cast<uchar>(std::clamp((x / 3 + y) * 255 / (Width / 3 + Height) + noise, 0, 255));
            // Blue falls from 255 in the top row to 56 in the last, before the noise.
            row[2] = static_cast<uchar>(std::clamp(255 - y * 200 / Height + noise, 0, 255));
            row[3] = 255;
        }
    }
    return image;
}

// A GIF of the picture in 256 colours (3 bits of red and green, 2 of blue), which Qt cannot write.
bool WriteGif(const QImage& picture, const QString& path)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
    if (!gif)
        return false;
    GifColorType colours[256];
    // The index itself holds the colour: red in its top three bits, green in the next three, blue
    // in the last two. Index 224, binary 11100000, is therefore pure red. The rows below build
    // their indexes the same way, so no search for the nearest colour is needed.
    for (int i = 0; i < 256; ++i)
        colours[i] = { static_cast<GifByteType>((i >> 5) * 255 / 7), static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7),
            static_cast<GifByteType>((i & 3) * 255 / 3) };
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // From here on ok carries the first failure: the later steps are skipped, but the closing and
    // freeing below still run.
    bool ok = EGifPutScreenDesc(gif, Width, Height, 8, 0, map) == GIF_OK
        && EGifPutImageDesc(gif, 0, 0, Width, Height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(Width);
    for (int y = 0; ok && y < Height; ++y) {
        const uchar* p = picture.constScanLine(y);
        // The pixel 200, 100, 50 gives 6 << 5 | 3 << 2 | 0, index 204.
        for (int x = 0; x < Width; ++x, p += 4)
            line[static_cast<std::size_t>(x)]
                = static_cast<GifPixelType>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
        ok = EGifPutLine(gif, line.data(), Width) == GIF_OK;
    }
    // The close stands before ok in the condition so that it runs after a failure too.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    return ok;
}

// What the benchmarks work on, owned by main. The temporary directory, and each file in it, goes
// when this is destroyed, so it must outlive the benchmark runs.
struct Files {
    QTemporaryDir dir;
    QImage picture;
    QImage cutOut; // the photo with alpha: its left eighth wholly transparent, the next eighth half
    QString bmp, jpeg, png, gif;
    QString ownPng, ownPngWithAlpha; // written by the program's own PNG writer
    QByteArray bmpBytes, jpegBytes, pngBytes, gifBytes;
};

// Points to main's own Files, set before a benchmark is registered and valid until main returns.
Files* files = nullptr;

// Gives an empty array when the file cannot be opened.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ReadFileFloor(benchmark::State& state, const QString* path)
{
    // One byte more than the file, so the loop ends on a read that finds the end of the file, not
    // on a full buffer. Filling it with ones touches its pages before the time starts.
    std::vector<char> buffer(static_cast<std::size_t>(QFileInfo(*path).size()) + 1, 1);
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(*path).constData(), O_RDONLY | O_CLOEXEC);
        std::size_t done = 0;
        // A read may give less than was asked for, so each one continues where the last stopped.
        for (ssize_t got; (got = ::read(fd, buffer.data() + done, buffer.size() - done)) > 0;)
            done += static_cast<std::size_t>(got);
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
}

// Where the decoding libraries write in the floors: a picture's memory as a load has it, every page already touched,
// so that a floor pays neither for the kernel clearing pages nor for small pages a load does not use either.
std::size_t PictureBytes()
{
    // Rows are taken as packed, 16,000 bytes each with no padding, as the JPEG floor's row length
    // also has it.
    return static_cast<std::size_t>(Width) * Height * 4;
}

QImage TouchedPicture()
{
    QImage picture = platform::AllocatePicture(QSize(Width, Height));
    std::memset(picture.bits(), 1, PictureBytes());
    return picture;
}

void TurboJpegFloor(benchmark::State& state)
{
    // The decompressor and the picture are made once, outside the loop, so their setup is not in
    // the time.
    tjhandle handle = tjInitDecompress();
    QImage picture = TouchedPicture();
    for (auto _ : state) {
        // TJPF_RGBX writes four bytes a pixel in the order of the picture's own format, so no
        // conversion follows.
        tjDecompress2(handle, reinterpret_cast<const unsigned char*>(files->jpegBytes.constData()),
            static_cast<unsigned long>(files->jpegBytes.size()), picture.bits(), Width, Width * 4, Height, TJPF_RGBX,
            0);
        benchmark::DoNotOptimize(picture.bits());
    }
    tjDestroy(handle);
}

// libspng decoding the bytes into the picture's layout, with nothing composed afterwards.
void LibspngFloor(benchmark::State& state)
{
    QImage picture = TouchedPicture();
    for (auto _ : state) {
        // A libspng context decodes a single picture, so each iteration needs a new one, and
        // making it is part of the time.
        spng_ctx* context = spng_ctx_new(0);
        const bool ok = context
            && spng_set_png_buffer(
                   context, files->pngBytes.constData(), static_cast<std::size_t>(files->pngBytes.size()))
                == 0
            && spng_decode_image(context, picture.bits(), PictureBytes(), SPNG_FMT_RGBA8, 0) == 0;
        // Freed before the result is looked at, so that the early return leaks nothing.
        spng_ctx_free(context);
        if (!ok) {
            state.SkipWithError("libspng failed");
            return;
        }
        benchmark::DoNotOptimize(picture.bits());
    }
}

// A reading position in bytes held elsewhere, which giflib carries as its user data. It must live
// until the GIF is closed.
struct GifSource {
    const QByteArray* bytes;
    qsizetype at = 0;
};

// giflib's read callback: copies what is left, up to length, and moves the position on. With 10
// bytes left and 256 asked for it gives 10, then 0 on the next call; giflib takes a short count as
// a failed read.
int ReadGifBytes(GifFileType* gif, GifByteType* into, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const qsizetype count = std::clamp<qsizetype>(source->bytes->size() - source->at, 0, length);
    std::memcpy(into, source->bytes->constData() + source->at, static_cast<std::size_t>(count));
    source->at += count;
    return static_cast<int>(count);
}

// giflib decoding every row of the frame, without turning its colour indexes into pixels.
void GiflibFloor(benchmark::State& state)
{
    std::vector<GifPixelType> line(Width);
    for (auto _ : state) {
        // A new source for each iteration starts again from the first byte.
        GifSource source { &files->gifBytes };
        int error = 0;
        GifFileType* gif = DGifOpen(&source, ReadGifBytes, &error);
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        bool ok = gif;
        // Extensions, such as a graphic control block, may come before the frame. Each is read to
        // its last block, marked by a null pointer, because the next record starts only after it.
        while (ok && DGifGetRecordType(gif, &record) == GIF_OK && record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
            while (ok && block)
                ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
        }
        // This also catches a failed record read, which ends the loop above without an image
        // descriptor in record.
        ok = ok && record == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK;
        for (int y = 0; ok && y < Height; ++y)
            ok = DGifGetLine(gif, line.data(), Width) == GIF_OK;
        // Closed before ok is tested, so that both ways out release it.
        if (gif)
            DGifCloseFile(gif, &error);
        if (!ok) {
            state.SkipWithError("giflib failed");
            return;
        }
        benchmark::DoNotOptimize(line.data());
    }
}

// A peer, not a floor: ImageMagick reading the file in a process of its own.
void ImageMagickPeer(benchmark::State& state, const QString* path)
{
    // The search of PATH is done once, outside the time.
    const QString convert = QStandardPaths::findExecutable("convert-im6.q16");
    if (convert.isEmpty()) {
        state.SkipWithError("convert-im6.q16 is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        // Writing to null: discards the picture, so the time holds the start of the process and
        // the read, with no encoding.
        process.start(convert, { *path, "null:" });
        // A process that has not ended within a minute counts as failed.
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("ImageMagick failed");
            return;
        }
    }
}

void Load(benchmark::State& state, const QString* path)
{
    for (auto _ : state) {
        // The picture lives for one iteration, so letting it go is in the time as well.
        std::optional<QImage> picture = io::ReadPictureFile(*path);
        // The size is checked so that a failed or partial result is not timed as a quick load.
        if (!picture || picture->size() != QSize(Width, Height)) {
            state.SkipWithError("the picture did not load");
            return;
        }
        benchmark::DoNotOptimize(picture->constBits());
    }
}

void WriteAndSyncFloor(benchmark::State& state)
{
    const QByteArray name = QFile::encodeName(files->dir.filePath("floor.bmp"));
    for (auto _ : state) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // One call has to take the whole file: a short write counts as a failure, and fsync runs
        // only after a complete one.
        const bool ok = ::write(fd, files->bmpBytes.constData(), static_cast<std::size_t>(files->bmpBytes.size()))
                == files->bmpBytes.size()
            && ::fsync(fd) == 0;
        ::close(fd);
        // Removed outside the time, so that each iteration creates its file anew and does not pay
        // for freeing the old one's blocks.
        state.PauseTiming();
        ::unlink(name.constData());
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("could not write");
            return;
        }
    }
}

// Set against WriteAndSyncFloor: like it, each save here meets no earlier file, the last one being
// removed with the clock stopped.
void SaveBmp(benchmark::State& state)
{
    const QString path = files->dir.filePath("saved.bmp");
    for (auto _ : state) {
        if (!io::WritePictureFile(files->picture, path)) {
            state.SkipWithError("the save failed");
            return;
        }
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
    }
}

// Takes the picture by pointer, so that one function serves the photo and the cut-out. The file
// stays between iterations, so from the second on a save finds the one before it.
void SavePng(benchmark::State& state, const QImage* picture)
{
    const QString path = files->dir.filePath("saved.png");
    for (auto _ : state) {
        if (!io::WritePicture(*picture, path, io::FileType::Png, io::Durability::Durable)) {
            state.SkipWithError("the PNG could not be written");
            return;
        }
    }
}

// The encoder alone, into memory, which shows how much of Save/PNG is encoding and how much is the
// file.
void EncodePng(benchmark::State& state)
{
    for (auto _ : state) {
        const QByteArray png = io::EncodePngQuickly(files->picture);
        benchmark::DoNotOptimize(png.constData());
    }
}

// The fastest of a benchmark's repetitions where there are several, else its single run.
std::optional<double> Time(const RatioReporter& reporter, const std::string& name)
{
    if (const auto fastest = reporter.fastestRealTimes.find(name); fastest != reporter.fastestRealTimes.end())
        return fastest->second;
    if (const auto single = reporter.realTimes.find(name); single != reporter.realTimes.end())
        return single->second;
    // A name in neither map, as when a filter on the command line left the benchmark out. The
    // caller then drops that comparison.
    return std::nullopt;
}

// How far the resident memory rose above what it was before, in megabytes, at its highest while `work` ran.
template<typename Work> double PeakRiseMb(Work work)
{
    // VmHWM is the highest resident size so far, so without a reset it would still show the
    // benchmarks' own peak.
    if (!bench::ResetPeak())
        return -1;
    const long before = bench::StatusKb("VmRSS:");
    work();
    const long peak = bench::StatusKb("VmHWM:");
    std::printf("  (resident before %ld kB, highest %ld kB)\n", before, peak);
    // From 100,000 kB before to 108,192 kB at the highest is a rise of 8.0 MB.
    return before < 0 || peak < 0 ? -1 : (peak - before) / 1024.0;
}

// One paste as measured. Negative seconds mean that it could not be tried.
struct Paste {
    double seconds = -1;
    double longestStallMs = -1;
    qint64 bytes = 0;
};

// Puts the picture on the clipboard and has xclip, another program, take it in the type, while a timer in this
// program notes the longest time the event loop was kept from running.
Paste PasteWithXclip(const QString& type)
{
    Paste paste;
    const QString xclip = QStandardPaths::findExecutable("xclip");
    // xclip speaks to an X server, so under another platform there is nothing to measure.
    if (xclip.isEmpty() || QGuiApplication::platformName() != "xcb")
        return paste;
    const QString out = files->dir.filePath("pasted");
    QElapsedTimer clock;
    clock.start();
    // The clock's start counts as the first tick, so the first gap is measured from there.
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    // With the loop free, ticks come about 2 ms apart; a gap of 40 ms means that the loop was held
    // for nearly that long.
    ticker.setInterval(2);
    // The callback refers to the locals above, which are declared before the ticker and so outlive
    // it.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    // Started before the copy, so that time spent inside PutPictureOnClipboard shows as a gap
    // between ticks.
    ticker.start();
    io::PutPictureOnClipboard(files->picture);
    QProcess process;
    process.setStandardOutputFile(out);
    process.start(xclip, { "-selection", "clipboard", "-o", "-t", type });
    // This process owns the clipboard, so its event loop has to run to answer xclip. A blocking
    // wait for the process would leave the request unanswered.
    while (process.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const qint64 end = clock.nsecsElapsed();
    // The stretch after the last tick has no tick to end it, so it is counted here.
    longest = std::max(longest, end - lastTick);
    paste.seconds = end / 1e9;
    paste.longestStallMs = longest / 1e6;
    paste.bytes = QFileInfo(out).size();
    return paste;
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseDisplayOrOffscreen();
    QGuiApplication application(argc, argv);
    io::ConfigureImageReading();
    benchmark::Initialize(&argc, argv);

    // A local of main, so its directory is removed on the early returns as well.
    Files made;
    files = &made;
    made.picture = MakePhoto();
    made.bmp = made.dir.filePath("photo.bmp");
    made.jpeg = made.dir.filePath("photo.jpg");
    made.png = made.dir.filePath("photo.png");
    made.gif = made.dir.filePath("photo.gif");
    QImageWriter jpegWriter(made.jpeg, "jpeg");
    jpegWriter.setQuality(90);
    // The chain stops at the first file that cannot be made; without its inputs no figure below
    // would mean anything.
    if (!io::WritePictureFile(made.picture, made.bmp) || !jpegWriter.write(made.picture)
        || !QImageWriter(made.png, "png").write(made.picture.convertToFormat(QImage::Format_RGB32))
        || !WriteGif(made.picture, made.gif)) {
        std::fprintf(stderr, "could not make the test files\n");
        return 1;
    }
    made.cutOut = made.picture.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < Height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(made.cutOut.scanLine(y));
        // On a little-endian machine the top byte of the word is alpha. Columns 0 to 499 get 0,
        // columns 500 to 999 get 128, and the rest keep 255; the colour bytes stay as they were.
        for (int x = 0; x < Width / 4; ++x)
            row[x] = (row[x] & 0x00FFFFFFu) | (x < Width / 8 ? 0u : 0x80000000u);
    }
    made.ownPng = made.dir.filePath("own.png");
    made.ownPngWithAlpha = made.dir.filePath("own-alpha.png");
    if (!io::WritePicture(made.picture, made.ownPng, io::FileType::Png, io::Durability::Deferred)
        || !io::WritePicture(made.cutOut, made.ownPngWithAlpha, io::FileType::Png, io::Durability::Deferred)) {
        std::fprintf(stderr, "could not make the test files\n");
        return 1;
    }
    // bmpBytes is also what WriteAndSyncFloor writes. It comes from WritePictureFile on the same
    // picture that SaveBmp saves, so the two put the same content on disk.
    made.bmpBytes = ReadAll(made.bmp);
    made.jpegBytes = ReadAll(made.jpeg);
    made.pngBytes = ReadAll(made.png);
    made.gifBytes = ReadAll(made.gif);

    // The machine is shared: each is run several times and its fastest run kept, the one least disturbed by others.
    auto add = [](const char* name, auto&&... args) {
        benchmark::RegisterBenchmark(name, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(7)
            ->ComputeStatistics(
                "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
    };
    // The names are keys: the goals below look the times up by these exact strings, and a name
    // changed in one place only makes its row vanish from the table without an error. The pointers
    // are to members of made, which outlives the runs.
    add("Floor/ReadFile/BMP", ReadFileFloor, &made.bmp);
    add("Load/BMP", Load, &made.bmp);
    add("Floor/TurboJPEG/JPEG", TurboJpegFloor);
    add("Load/JPEG", Load, &made.jpeg);
    add("Floor/libspng/PNG", LibspngFloor);
    add("Peer/ImageMagick/PNG", ImageMagickPeer, &made.png);
    add("Load/PNG", Load, &made.png);
    add("Floor/giflib/GIF", GiflibFloor);
    add("Peer/ImageMagick/GIF", ImageMagickPeer, &made.gif);
    add("Load/GIF", Load, &made.gif);
    add("Floor/WriteAndSync/BMP", WriteAndSyncFloor);
    add("Save/BMP", SaveBmp);
    add("Encode/PNG", EncodePng);
    add("Load/PNG own", Load, &made.ownPng);
    add("Load/PNG own with alpha", Load, &made.ownPngWithAlpha);
    add("Save/PNG", SavePng, &made.picture);
    add("Save/PNG with alpha", SavePng, &made.cutOut);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-10s %-34s %10s %10s %8s %8s\n", "what", "against", "ms", "against ms", "ratio", "goal");
    // One comparison: the two benchmark names to look up and the highest ratio of the first to the
    // second that still meets the goal.
    struct Goal {
        const char* what;
        const char* against;
        std::string name;
        std::string floor;
        double goal;
    };
    const Goal goals[] = {
        { "Save BMP", "floor: write and sync", "Save/BMP", "Floor/WriteAndSync/BMP", 1.2 },
        { "Load BMP", "floor: reading the file", "Load/BMP", "Floor/ReadFile/BMP", 3.0 },
        { "Load JPEG", "floor: TurboJPEG decoding", "Load/JPEG", "Floor/TurboJPEG/JPEG", 1.15 },
        { "Load PNG", "floor: libspng decoding", "Load/PNG", "Floor/libspng/PNG", 1.2 },
        { "Load PNG", "peer: ImageMagick, a process", "Load/PNG", "Peer/ImageMagick/PNG", 1.0 },
        { "Load GIF", "floor: giflib decoding", "Load/GIF", "Floor/giflib/GIF", 1.3 },
        { "Load GIF", "peer: ImageMagick, a process", "Load/GIF", "Peer/ImageMagick/GIF", 1.0 },
        // Keeping alpha costs a fourth channel to filter and compress or inflate.
        { "Load RGBA", "the same PNG without alpha", "Load/PNG own with alpha", "Load/PNG own", 1.2 },
        { "Save RGBA", "the same PNG without alpha", "Save/PNG with alpha", "Save/PNG", 1.2 },
    };
    for (const Goal& g : goals) {
        const std::optional<double> t = Time(reporter, g.name);
        const std::optional<double> f = Time(reporter, g.floor);
        // With either time lacking there is no ratio, so the row is left out.
        if (!t || !f)
            continue;
        // 130 ms against 100 ms is 1.30x, marked over for a goal of 1.2 but not for one of 1.3.
        const double ratio = *t / *f;
        std::printf("%-10s %-34s %10.1f %10.1f %7.2fx %7.2fx%s\n", g.what, g.against, *t, *f, ratio, g.goal,
            ratio <= g.goal ? "" : " (over)");
    }

    std::printf("\n%-10s %28s %8s\n", "peak", "memory above before", "goal");
    // The goal of 8 MB is far below the picture's 45.8 MB, so a save that made a whole copy of it
    // would be over.
    const double saveRise
        = PeakRiseMb([] { static_cast<void>(io::WritePictureFile(files->picture, files->dir.filePath("peak.bmp"))); });
    std::printf("%-10s %25.1f MB %5.0f MB%s\n", "Save BMP", saveRise, 8.0, saveRise <= 8.0 ? "" : " (over)");
    const std::pair<const char*, const QString*> loads[] = { { "Load BMP", &made.bmp }, { "Load JPEG", &made.jpeg },
        { "Load PNG", &made.png }, { "Load GIF", &made.gif } };
    for (const auto& load : loads) {
        // Declared outside the measured work, so that the loaded picture is still held when the
        // peak is read. It is released at the end of each turn, before the next load takes its
        // starting figure.
        std::optional<QImage> result;
        const double rise = PeakRiseMb([&] { result = io::ReadPictureFile(*load.second); });
        // The result itself accounts for one picture, which is taken off: a rise of 68.7 MB is 1.5
        // pictures, so 0.5 above the result.
        const double above = rise / PictureMb - 1.0;
        std::printf(
            "%-10s %17.2f pictures above the result %5.0f%s\n", load.first, above, 1.0, above <= 1.0 ? "" : " (over)");
    }

    std::printf("\n%-10s %10s %14s %10s\n", "paste", "seconds", "longest stall", "bytes");
    // The slowest of a few pastes, each of a fresh copy.
    for (const char* type : { "image/png", "image/bmp" }) {
        Paste p;
        for (int run = 0; run < 3; ++run) {
            const Paste one = PasteWithXclip(QString::fromLatin1(type));
            // p starts at -1, so the first measured paste always replaces it. One that could not
            // be tried replaces it too, which leads to the message below.
            if (one.seconds < 0 || one.seconds > p.seconds)
                p = one;
            // What was lacking, the X server or xclip, would be lacking for the next run as well.
            if (one.seconds < 0)
                break;
        }
        if (p.seconds < 0) {
            std::printf("%-10s not measured: needs an X server (DISPLAY) and xclip\n", type);
            continue;
        }
        // The limit of 0.6 s holds for PNG alone, the 50 ms stall for both types: a BMP paste of
        // 0.9 s with a 12 ms stall is not marked.
        std::printf("%-10s %10.3f %11.1f ms %10lld%s\n", type, p.seconds, p.longestStallMs,
            static_cast<long long>(p.bytes),
            (type == std::string("image/png") && p.seconds > 0.6) || p.longestStallMs > 50 ? " (over: 0.6 s, 50 ms)"
                                                                                           : "");
    }
    return 0;
}
