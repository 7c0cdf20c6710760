#include "bench/RatioReporter.h"
#include "io/PictureDecoding.h"
#include "io/PictureFile.h"
#include "io/PictureThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// huetrim-batch end to end against ImageMagick's -opaque (fuzz 0, the same result as tolerance 1) on the same files,
// and against the program's own decode-then-encode of them, the floor of any tool that reads and writes pictures: read
// and written as the tool does, with as many threads for each picture and its results left to the system to write out.
//
// The floor of one file is that decode-then-encode in a process of its own, started as the tool is, for each run: a run
// of the tool on one file cannot but start a process and load the libraries the picture code needs, so only what it
// costs beyond that is the tool's. The same decode-then-encode inside this process, started once with its libraries
// loaded, is printed beside it for what it shows, and stays the floor of a folder, where the tool starts once for many
// files. Either way each picture's memory comes fresh from the system, which clears every page of it first: malloc
// hands memory as large as a picture back to the system as soon as it is freed.
namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr int FolderSize = 32;
const char* const Key = "#7f8c5a";
const char* const Paint = "#ffffff";

struct Inputs {
    QString jpeg;
    QString bmp;
    QStringList folder; // half JPEG, half BMP
    QString out;
};

// Gradients with noise, like a photograph, with flat areas of the key colour.
QImage MakePhoto()
{
    QImage image(Width, Height, QImage::Format_RGBX8888);
    std::minstd_rand rng(1);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < Height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            int r = std::clamp(x * 255 / Width + noise(rng), 0, 255);
            int g = std::clamp(y * 255 / Height + noise(rng), 0, 255);
            int b = std::clamp((x + y) * 200 / (Width + Height) + 30 + noise(rng), 0, 255);
            if ((x / 200 + y / 150) % 5 == 0)
                r = 0x7f, g = 0x8c, b = 0x5a;
            line[x] = 0xFF000000u | static_cast<std::uint32_t>(r | (g << 8) | (b << 16));
        }
    }
    return image;
}

struct Child {
    int status = -1;
    long peakKb = 0;
};

// A fork rather than a spawn: a child sharing this process's memory until its exec would be measured at this
// process's peak.
Child Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Child child;
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    rusage usage {};
    if (pid > 0 && wait4(pid, &child.status, 0, &usage) == pid)
        child.peakKb = usage.ru_maxrss;
    return child;
}

int Processors()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The largest peak of each benchmark's children over its runs, in MB, by the name it was registered with.
std::map<std::string, double> peakMb;

void RunOrFail(benchmark::State& state, const std::vector<std::string>& args, const std::string& name = {})
{
    const Child c = Spawn(args);
    if (c.status != 0)
        state.SkipWithError(("failed: " + args.front()).c_str());
    const double mb = static_cast<double>(c.peakKb) / 1024.0;
    state.counters["peak MB"] = mb;
    if (!name.empty())
        peakMb[name] = std::max(peakMb[name], mb);
}

// Removes the result of the run before, outside the time. Replacing a file makes the file system free the old one's
// blocks, which costs from nothing to tens of milliseconds depending on how far the system has got with writing it out,
// and would decide which of two runs of one file is the faster.
void RemoveUntimed(benchmark::State& state, const QString& path)
{
    state.PauseTiming();
    QFile::remove(path);
    state.ResumeTiming();
}

// Pictures of 4 bytes a pixel.
double Pictures(double mb)
{
    return mb * 1024.0 * 1024.0 / (4.0 * Width * Height);
}

// The tool started and ended without a picture.
void BatchStart(benchmark::State& state)
{
    for (auto _ : state)
        RunOrFail(state, { HUETRIM_BATCH, "--version" });
}

void BatchOne(benchmark::State& state, const Inputs* in, const QString* file)
{
    const QString out = QDir(in->out).filePath(QStringLiteral("batch.bmp"));
    for (auto _ : state) {
        RemoveUntimed(state, out);
        RunOrFail(state,
            { HUETRIM_BATCH, "replace", "--from", Key, "--to", Paint, file->toStdString(), "-o", out.toStdString() },
            file == &in->jpeg ? "batch/jpeg" : "batch/bmp");
    }
    state.counters["pictures"] = Pictures(state.counters["peak MB"]);
}

void MagickOne(benchmark::State& state, const Inputs* in, const QString* file)
{
    const QString out = QDir(in->out).filePath(QStringLiteral("magick.bmp"));
    for (auto _ : state) {
        RemoveUntimed(state, out);
        RunOrFail(state, { "convert-im6.q16", file->toStdString(), "-fill", Paint, "-opaque", Key, out.toStdString() });
    }
}

void FloorOne(benchmark::State& state, const Inputs* in, const QString* file)
{
    const QString out = QDir(in->out).filePath(QStringLiteral("floor.bmp"));
    for (auto _ : state) {
        RemoveUntimed(state, out);
        RunOrFail(state, { HUETRIM_DECODE_ENCODE, file->toStdString(), out.toStdString() });
    }
}

void InProcessFloorOne(benchmark::State& state, const Inputs* in, const QString* file)
{
    const QString out = QDir(in->out).filePath(QStringLiteral("in-process.bmp"));
    io::SetThreadsPerPicture(Processors());
    for (auto _ : state) {
        RemoveUntimed(state, out);
        const std::optional<QImage> picture = io::ReadPictureFile(*file);
        if (!picture || !io::WritePictureFile(*picture, out, io::Durability::Deferred))
            state.SkipWithError("decode-encode failed");
    }
}

QString FolderOut(const Inputs& in, const char* kind)
{
    const QString dir = QDir(in.out).filePath(QString::fromLatin1(kind));
    QDir().mkpath(dir);
    return dir;
}

void BatchFolder(benchmark::State& state, const Inputs* in)
{
    std::vector<std::string> args = { HUETRIM_BATCH, "replace", "--from", Key, "--to", Paint, "--out-dir",
        FolderOut(*in, "batch").toStdString() };
    for (const QString& f : in->folder)
        args.push_back(f.toStdString());
    for (auto _ : state)
        RunOrFail(state, args, "batch/folder");
}

void MagickFolder(benchmark::State& state, const Inputs* in)
{
    // One convert per file, as many at once as there are processors.
    const std::string script = "printf '%s\\n' \"$@\" | xargs -P " + std::to_string(Processors())
        + " -I{} sh -c 'convert-im6.q16 \"$1\" -fill \"" + Paint + "\" -opaque \"" + Key + "\" \""
        + FolderOut(*in, "magick").toStdString() + "/$(basename \"$1\").bmp\"' sh {}";
    std::vector<std::string> args = { "sh", "-c", script, "sh" };
    for (const QString& f : in->folder)
        args.push_back(f.toStdString());
    for (auto _ : state)
        RunOrFail(state, args);
}

void FloorFolder(benchmark::State& state, const Inputs* in)
{
    const QString dir = FolderOut(*in, "floor");
    const int workerCount = std::min(Processors(), FolderSize);
    io::SetThreadsPerPicture(Processors() / workerCount);
    for (auto _ : state) {
        std::atomic<int> next = 0;
        std::atomic<bool> failed = false;
        std::vector<std::jthread> workers;
        for (int w = 0; w < workerCount; ++w)
            workers.emplace_back([&] {
                for (int i; (i = next++) < FolderSize;) {
                    const std::optional<QImage> picture = io::ReadPictureFile(in->folder[i]);
                    const QString out = QDir(dir).filePath(QString::number(i) + ".bmp");
                    if (!picture || !io::WritePictureFile(*picture, out, io::Durability::Deferred))
                        failed = true;
                }
            });
        workers.clear();
        if (failed)
            state.SkipWithError("decode-encode failed");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    io::ConfigureImageReading();
    // The runs of all the benchmarks are taken in a random order, so that none is always measured right after the
    // same other, whose files the system is still writing out: each then has as good a chance of a quiet run. Flags
    // given on the command line come after and win.
    std::vector<char*> args(argv, argv + argc + 1);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleaved);
    int argCount = argc + 1;
    benchmark::Initialize(&argCount, args.data());
    if (QStandardPaths::findExecutable(QStringLiteral("convert-im6.q16")).isEmpty()) {
        std::fprintf(stderr, "convert-im6.q16 (ImageMagick) is not installed\n");
        return 1;
    }

    QTemporaryDir dir;
    Inputs in;
    in.jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    in.bmp = dir.filePath(QStringLiteral("photo.bmp"));
    in.out = dir.filePath(QStringLiteral("out"));
    // The picture is gone before anything is measured, so that the children forked later start small.
    const bool made = [&] {
        const QImage photo = MakePhoto();
        QImageWriter jpeg(in.jpeg, "jpeg");
        jpeg.setQuality(90);
        return dir.isValid() && jpeg.write(photo) && io::WritePictureFile(photo, in.bmp) && QDir().mkpath(in.out);
    }();
    if (!made) {
        std::fprintf(stderr, "could not make the inputs in %s\n", qPrintable(dir.path()));
        return 1;
    }
    for (int i = 0; i < FolderSize; ++i) {
        const QString copy = dir.filePath(QStringLiteral("folder/%1.%2").arg(i).arg(i % 2 ? "bmp" : "jpg"));
        QDir().mkpath(dir.filePath(QStringLiteral("folder")));
        QFile::copy(i % 2 ? in.bmp : in.jpeg, copy);
        in.folder << copy;
    }

    // The machine is shared: each is run several times and its fastest run kept, the one least disturbed by others.
    const auto add = [](const std::string& name, int repetitions, auto run, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), run, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ComputeStatistics(
                "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
    };
    add("batch/start", 5, BatchStart);
    // A run of one file is short and the more easily disturbed: it is taken more often.
    const std::pair<const char*, const QString*> files[] = { { "jpeg", &in.jpeg }, { "bmp", &in.bmp } };
    for (const auto& [name, file] : files) {
        add(std::string("batch/") + name, 9, BatchOne, &in, file);
        add(std::string("magick/") + name, 9, MagickOne, &in, file);
        add(std::string("floor/") + name, 9, FloorOne, &in, file);
        add(std::string("in-process/") + name, 9, InProcessFloorOne, &in, file);
    }
    add("batch/folder", 5, BatchFolder, &in);
    add("magick/folder", 5, MagickFolder, &in);
    add("floor/folder", 5, FloorFolder, &in);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Each goal met or not, from the fastest runs; the peak memory is per worker, in pictures of 4 bytes a pixel.
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("\n%-7s %9s %9s %9s %9s  %-22s %-22s %-10s %s\n", "input", "batch ms", "magick ms", "floor ms",
        "in-proc ms", "batch/magick (goal)", "batch/floor (goal)", "in-process", "peak pictures/worker (goal)");
    for (const char* name : { "jpeg", "bmp", "folder" }) {
        const auto t = [&](const char* kind) {
            const auto it = reporter.fastestRealTimes.find(std::string(kind) + "/" + name);
            return it == reporter.fastestRealTimes.end() ? 0.0 : it->second;
        };
        const bool folder = std::string(name) == "folder";
        const double batch = t("batch"), magick = t("magick"), floor = t("floor");
        const double inProcess = folder ? floor : t("in-process");
        if (batch == 0 || magick == 0 || floor == 0 || inProcess == 0) {
            std::printf("%-7s not measured\n", name);
            continue;
        }
        const double goal = folder ? 0.5 : 0.6;
        const int workers = folder ? std::min(Processors(), FolderSize) : 1;
        const double pictures = Pictures(peakMb[std::string("batch/") + name]) / workers;
        std::printf("%-7s %9.0f %9.0f %9.0f %9.0f  %4.2f (<= %.1f) %-7s %4.2f (<= 1.2) %-7s %-10.2f %4.2f (about 2, %d "
                    "worker%s)\n",
            name, batch, magick, floor, inProcess, batch / magick, goal, verdict(batch / magick <= goal), batch / floor,
            verdict(batch / floor <= 1.2), batch / inProcess, pictures, workers, workers == 1 ? "" : "s");
    }
    std::printf("floor: for one file, the decode-then-encode in a process of its own started for each run; for the "
                "folder, inside this process\n"
                "in-process: the decode-then-encode inside this process, started once with its libraries loaded; "
                "batch over it (no goal)\n");
    if (const auto start = reporter.fastestRealTimes.find("batch/start"); start != reporter.fastestRealTimes.end())
        std::printf("the tool started and ended without a picture: %.0f ms\n", start->second);
    return 0;
}
