#include "bench/RatioReporter.h"
#include "io/codecs/PictureDecoding.h"
#include "io/files/PictureFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// huetrim-batch end to end against the other command-line tools that do the same (ImageMagick's and GraphicsMagick's
// -opaque at fuzz 0, which is replace at tolerance 1, and vips's ifthenelse on an equality mask), on the same files,
// each case as a user would run it: one 12-megapixel JPEG, BMP and PNG, 32 large files, and 200 and 10,000 small
// sprites. Every tool's results are read back and compared with the batch tool's before anything is timed; a tool
// whose results differ is shown, and left out of the goal. The floors are independent tools: cp for a BMP, whose
// result is as long as its input, and djpeg for a JPEG read into a BMP.
namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr int LargeFiles = 32;
const char* const Key = "#7f8c5a";
const char* const Paint = "#ffffff";
const char* const KeyChannels = "127 140 90";

int Processors()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Gradients with noise, like a photograph, with flat areas of the key colour.
QImage MakePhoto(int width, int height, unsigned seed)
{
    QImage image(width, height, QImage::Format_RGBX8888);
    std::minstd_rand rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int r = std::clamp(x * 255 / width + noise(rng), 0, 255);
            int g = std::clamp(y * 255 / height + noise(rng), 0, 255);
            int b = std::clamp((x + y) * 200 / (width + height) + 30 + noise(rng), 0, 255);
            if ((x * 20 / width + y * 20 / height) % 5 == 0)
                r = 0x7f, g = 0x8c, b = 0x5a;
            line[x] = 0xFF000000u | static_cast<std::uint32_t>(r | (g << 8) | (b << 16));
        }
    }
    return image;
}

bool Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Shell(const std::string& script)
{
    return { "sh", "-c", script };
}

std::string Quoted(const QString& path)
{
    std::string quoted = "'";
    quoted.append(path.toStdString());
    quoted.push_back('\'');
    return quoted;
}

// A case: its inputs, the file or folder its results go to, and the command each tool runs on them.
struct Case {
    std::string name;
    QStringList inputs;
    QString list; // the inputs, one per line
    QString out; // a file for one input, a folder for many
    bool many = false;
    QString folder; // for many: where they all are
    QString names; // for many: their names in that folder, one per line
};

// The results of one tool for a case, where it puts them.
QString OutputOf(const Case& c, const std::string& tool)
{
    return c.many
        ? c.out + "/" + QString::fromStdString(tool)
        : c.out + "." + QString::fromStdString(tool) + "." + QFileInfo(c.inputs.front()).suffix().replace("jpg", "bmp");
}

std::vector<std::string> BatchCommand(const Case& c)
{
    std::vector<std::string> args = { HUETRIM_BATCH, "replace", "--from", Key, "--to", Paint, "-q" };
    const std::vector<std::string> rest = c.many
        ? std::vector<std::string> { "--files-from", c.list.toStdString(), "--out-dir",
              OutputOf(c, "batch").toStdString() }
        : std::vector<std::string> { c.inputs.front().toStdString(), "-o", OutputOf(c, "batch").toStdString() };
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// A shell's words for the name a result takes, as the batch tool names it: the input's.
const char* const ResultName = "o=$(basename \"$f\"); ";

// ImageMagick and GraphicsMagick: convert for one file, a JPEG's result written as BMP as the batch tool is asked to
// write it; for many, mogrify in groups of files, as many at once as there are processors.
std::vector<std::string> MagickCommand(
    const Case& c, const std::string& convert, const std::string& mogrify, const std::string& into)
{
    const std::string options = " -fill '" + std::string(Paint) + "' -opaque '" + Key + "'";
    if (!c.many) {
        const QString out = OutputOf(c, convert.substr(0, 2));
        return Shell(convert + " " + Quoted(c.inputs.front()) + options + " " + (out.endsWith(".bmp") ? "BMP3:" : "")
            + Quoted(out));
    }
    // From the inputs' folder, by their names: GraphicsMagick puts a result under the whole name it was given. Each
    // result keeps its input's type, as the batch tool's do.
    const std::string out = Quoted(OutputOf(c, convert.substr(0, 2)));
    return Shell("mkdir -p " + out + " && cd " + Quoted(c.folder) + " && xargs -P " + std::to_string(Processors())
        + " -n 64 " + mogrify + " " + into + " " + out + " -type TrueColor" + options + " <" + Quoted(c.names));
}

// vips has no one command for it: an equality mask, made one band, then the paint where it is set.
std::string VipsOne(const std::string& in, const std::string& out, const std::string& scratch)
{
    return "vips relational_const " + in + " " + scratch + "m.v equal \"" + KeyChannels + "\" && vips bandbool "
        + scratch + "m.v " + scratch + "b.v and && vips linear " + in + " " + scratch
        + "p.v 0 255 --uchar && vips ifthenelse " + scratch + "b.v " + scratch + "p.v " + in + " " + out;
}

std::vector<std::string> VipsCommand(const Case& c, const QString& scratch)
{
    if (!c.many)
        return Shell(VipsOne(Quoted(c.inputs.front()), Quoted(OutputOf(c, "vi")), Quoted(scratch + "/")));
    const QString out = OutputOf(c, "vi");
    return Shell("mkdir -p " + Quoted(out) + " && cd " + Quoted(c.folder) + " && xargs -P "
        + std::to_string(Processors()) + " -I{} sh -c 'f=\"$1\"; " + ResultName + "s=$(mktemp -d -p " + Quoted(scratch)
        + "); " + VipsOne("\"$f\"", Quoted(out) + "/\"$o\"", "$s/") + "; r=$?; rm -rf \"$s\"; exit $r' sh {} <"
        + Quoted(c.names));
}

// The short name a tool's results are kept under.
std::string ShortName(const std::string& tool)
{
    return tool == "magick" ? "co" : tool == "vips" ? "vi" : tool;
}

// The results' pixels, by name.
std::map<QString, QImage> Results(const Case& c, const std::string& tool)
{
    std::map<QString, QImage> results;
    const QString out = OutputOf(c, tool);
    if (!c.many) {
        results[QString()] = io::ReadPictureFile(out).value_or(QImage());
        return results;
    }
    for (const QString& name : QDir(out).entryList(QDir::Files))
        results[QFileInfo(name).completeBaseName()] = io::ReadPictureFile(QDir(out).filePath(name)).value_or(QImage());
    return results;
}

bool SamePixels(const std::map<QString, QImage>& a, const std::map<QString, QImage>& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [name, picture] : a) {
        const auto other = b.find(name);
        if (other == b.end() || picture.isNull() || picture.size() != other->second.size())
            return false;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if ((picture.pixel(x, y) & 0xFFFFFF) != (other->second.pixel(x, y) & 0xFFFFFF))
                    return false;
    }
    return true;
}

// Each run starts with no result of the run before, removed outside the time: replacing a file makes the file system
// free the old one's blocks, which costs from nothing to tens of milliseconds.
void Timed(benchmark::State& state, const std::vector<std::string>& command, const QString& out, bool many)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (many)
            QDir(out).removeRecursively();
        else
            QFile::remove(out);
        state.ResumeTiming();
        if (!Run(command))
            state.SkipWithError(("failed: " + command.back()).c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    io::ConfigureImageReading();
    // The runs of all the benchmarks are taken in a random order, so that none is always measured right after the
    // same other, whose files the system is still writing out. Flags given on the command line come after and win.
    std::vector<char*> args(argv, argv + argc + 1);
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleaved);
    int argCount = argc + 1;
    benchmark::Initialize(&argCount, args.data());

    QTemporaryDir dir;
    const auto path = [&dir](const QString& name) { return dir.filePath(name); };
    QDir().mkpath(path("scratch"));
    // The inputs, made before anything is measured, the pictures gone so that the children forked later start small.
    std::vector<Case> cases;
    {
        const QImage photo = MakePhoto(Width, Height, 1);
        for (const char* type : { "jpeg", "bmp", "png" }) {
            const QString file = path(QStringLiteral("photo.") + (type == std::string("jpeg") ? "jpg" : type));
            QImageWriter writer(file, type);
            writer.setQuality(90);
            if (type == std::string("bmp") ? !io::WritePictureFile(photo, file).has_value() : !writer.write(photo)) {
                std::fprintf(stderr, "could not make %s\n", qPrintable(file));
                return 1;
            }
            cases.push_back({ type, { file }, {}, path(QStringLiteral("out-") + type), false, {}, {} });
        }
        Case large { "32 large", {}, path("large.list"), path("out-large"), true, path("large"), path("large.names") };
        QDir().mkpath(path("large"));
        // BMP and PNG, whose results every tool must give exactly: a JPEG's result is a JPEG, which each encodes its
        // way.
        for (int i = 0; i < LargeFiles; ++i) {
            const QString from = cases[static_cast<std::size_t>(1 + i % 2)].inputs.front();
            large.inputs << path(QStringLiteral("large/%1.%2").arg(i).arg(QFileInfo(from).suffix()));
            QFile::copy(from, large.inputs.back());
        }
        cases.push_back(large);
        for (const int count : { 200, 10000 }) {
            const QString folder = path(QStringLiteral("sprites%1").arg(count));
            Case sprites { std::to_string(count) + " sprites", {}, path(QStringLiteral("sprites%1.list").arg(count)),
                path(QStringLiteral("out-sprites%1").arg(count)), true, folder, folder + ".names" };
            QDir().mkpath(folder);
            for (int i = 0; i < count; ++i) {
                sprites.inputs << QStringLiteral("%1/%2.png").arg(folder).arg(i);
                MakePhoto(24 + i % 41, 24 + i % 37, static_cast<unsigned>(i)).save(sprites.inputs.back(), "png");
            }
            cases.push_back(sprites);
        }
        for (Case& c : cases)
            if (c.many) {
                QFile list(c.list);
                QFile names(c.names);
                QStringList bare;
                for (const QString& input : c.inputs)
                    bare << QFileInfo(input).fileName();
                if (!list.open(QIODevice::WriteOnly) || list.write(c.inputs.join('\n').toUtf8() + '\n') < 0
                    || !names.open(QIODevice::WriteOnly) || names.write(bare.join('\n').toUtf8() + '\n') < 0)
                    return 1;
            }
    }

    struct Tool {
        std::string name;
        std::string program;
    };
    std::vector<Tool> peers;
    for (const Tool& t : { Tool { "magick", "convert-im6.q16" }, Tool { "gm", "gm" }, Tool { "vips", "vips" } }) {
        if (QStandardPaths::findExecutable(QString::fromStdString(t.program)).isEmpty())
            std::printf("%s (%s) is not installed: left out\n", t.name.c_str(), t.program.c_str());
        else
            peers.push_back(t);
    }
    const auto commandOf = [&](const Case& c, const std::string& tool) {
        if (tool == "batch")
            return BatchCommand(c);
        if (tool == "vips")
            return VipsCommand(c, path("scratch"));
        return tool == "magick" ? MagickCommand(c, "convert-im6.q16", "mogrify-im6.q16", "-path")
                                : MagickCommand(c, "gm convert", "gm mogrify", "-output-directory");
    };

    // Every peer's results compared with the batch tool's, once, before any time is taken.
    std::map<std::string, std::map<std::string, bool>> agrees;
    for (const Case& c : cases) {
        if (!Run(BatchCommand(c))) {
            std::fprintf(stderr, "huetrim-batch failed on %s\n", c.name.c_str());
            return 1;
        }
        const auto ours = Results(c, "batch");
        for (const Tool& t : peers) {
            const bool ran = Run(commandOf(c, t.name));
            agrees[c.name][t.name] = ran && SamePixels(ours, Results(c, ShortName(t.name)));
            if (!agrees[c.name][t.name])
                std::printf("%s on %s: %s\n", t.name.c_str(), c.name.c_str(),
                    ran ? "results differ from ours, left out of the goal" : "failed, left out of the goal");
        }
    }

    // The machine is shared: each is run several times and its fastest run kept, the one least disturbed by others.
    const auto add = [](const std::string& name, int repetitions, auto run) {
        benchmark::RegisterBenchmark(name.c_str(), run)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ComputeStatistics(
                "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
            ->ReportAggregatesOnly(true);
    };
    for (const Case& c : cases) {
        const bool huge = c.name == "10000 sprites" || c.name == "32 large";
        std::vector<std::string> tools = { "batch" };
        for (const Tool& t : peers)
            tools.push_back(t.name);
        for (const std::string& tool : tools) {
            const auto command = commandOf(c, tool);
            const QString out = OutputOf(c, ShortName(tool));
            const bool many = c.many;
            // vips starts four processes a file: its runs over many files are long, and taken fewer times.
            const int repetitions = tool == "batch" ? (huge ? 5 : 9) : (huge || (tool == "vips" && many) ? 2 : 5);
            add(tool + "/" + c.name, repetitions,
                [command, out, many](benchmark::State& s) { Timed(s, command, out, many); });
        }
    }
    const Case& bmp = cases[1];
    const Case& jpeg = cases[0];
    add("cp/bmp", 9, [&](benchmark::State& s) {
        Timed(s, { "cp", bmp.inputs.front().toStdString(), OutputOf(bmp, "cp").toStdString() }, OutputOf(bmp, "cp"),
            false);
    });
    if (!QStandardPaths::findExecutable("djpeg").isEmpty())
        add("djpeg/jpeg", 9, [&](benchmark::State& s) {
            Timed(s,
                { "djpeg", "-bmp", "-outfile", OutputOf(jpeg, "djpeg").toStdString(),
                    jpeg.inputs.front().toStdString() },
                OutputOf(jpeg, "djpeg"), false);
        });

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto time = [&](const std::string& name) {
        const auto it = reporter.fastestRealTimes.find(name);
        return it == reporter.fastestRealTimes.end() ? 0.0 : it->second;
    };
    std::printf("\n%-14s %9s", "case", "batch ms");
    for (const Tool& t : peers)
        std::printf(" %9s", (t.name + " ms").c_str());
    std::printf("  %-28s %s\n", "batch/fastest peer (<= 0.5)", "verdict");
    for (const Case& c : cases) {
        const double ours = time("batch/" + c.name);
        std::printf("%-14s %9.0f", c.name.c_str(), ours);
        double fastest = 0;
        std::string fastestName;
        for (const Tool& t : peers) {
            const double theirs = time(t.name + "/" + c.name);
            std::printf(" %8.0f%s", theirs, agrees[c.name][t.name] ? " " : "*");
            if (agrees[c.name][t.name] && theirs > 0 && (fastest == 0 || theirs < fastest)) {
                fastest = theirs;
                fastestName = t.name;
            }
        }
        if (ours == 0 || fastest == 0)
            std::printf("  %-28s %s\n", "not measured", "");
        else
            std::printf("  %4.2f (%-6s)                %s\n", ours / fastest, fastestName.c_str(),
                ours / fastest <= 0.5 ? "met" : "MISSED");
    }
    std::printf("* results differ from ours, or the tool failed: left out\n");
    if (const double cp = time("cp/bmp"), ours = time("batch/bmp"); cp > 0 && ours > 0)
        std::printf("BMP to BMP: batch %.1f ms, cp %.1f ms: %.2fx cp (goal <= 1.3) %s\n", ours, cp, ours / cp,
            ours / cp <= 1.3 ? "met" : "MISSED");
    if (const double djpeg = time("djpeg/jpeg"), ours = time("batch/jpeg"); djpeg > 0 && ours > 0)
        std::printf("JPEG to BMP: batch %.1f ms, djpeg %.1f ms: %.2fx djpeg\n", ours, djpeg, ours / djpeg);
    return 0;
}
