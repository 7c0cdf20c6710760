#include "bench/BenchSupport.h"
#include "bench/RatioReporter.h"
#include "color/Tolerance.h"
#include "ops/Operations.h"
#include "ops/Presence.h"
#include "platform/QtEvents.h"
#include "platform/core/Events.h"
#include "platform/core/Surface.h"
#include "platform/memory/PictureMemory.h"

#include <QCoreApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t Width = 4000;
constexpr std::int32_t Height = 3000;
constexpr std::size_t PixelCount = static_cast<std::size_t>(Width) * Height;

struct Picture {
    const char* name;
    std::vector<std::uint32_t> pixels;
    color::ColorValue toReplace;
    std::int16_t tolerance;
    color::ColorValue replacing;
    color::ColorValue absent; // sought by the presence check, which then has to read everything
};

// Smooth gradients with noise, like a photograph: a colour to replace with a moderate tolerance hits scattered pixels.
Picture MakePhoto()
{
    Picture p { "photo", std::vector<std::uint32_t>(PixelCount), 0, 10, color::RGB(255, 255, 255), 0 };
    std::minstd_rand rng(1);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width; ++x) {
            const int r = std::clamp(x * 255 / Width + noise(rng), 0, 255);
            const int g = std::clamp(y * 255 / Height + noise(rng), 0, 255);
            const int b = std::clamp((x + y) * 200 / (Width + Height) + 30 + noise(rng), 0, 255);
            p.pixels[static_cast<std::size_t>(y) * Width + x] = platform::ColorToPixel(color::RGB(r, g, b));
        }
    p.toReplace = platform::PixelToColor(p.pixels[PixelCount / 2 + Width / 2]);
    p.absent = color::RGB(1, 254, 3);
    return p;
}

// The photograph cut out as a sprite is: a wholly transparent eighth at the left, whose pixels still hide their
// colours, then an eighth half transparent, the rest opaque. The scans on it against those on the photograph show
// what keeping the alpha costs.
Picture MakeCutOut(const Picture& photo)
{
    Picture p = photo;
    p.name = "cut-out";
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width / 4; ++x) {
            std::uint32_t& w = p.pixels[static_cast<std::size_t>(y) * Width + x];
            w = (w & platform::ColourBits) | (x < Width / 8 ? 0u : 0x80000000u);
        }
    return p;
}

// Large flat areas in a few colours with thin lines across them, like pixel art or a diagram.
Picture MakePixelArt()
{
    const color::ColorValue palette[]
        = { color::RGB(34, 32, 52), color::RGB(69, 40, 60), color::RGB(102, 57, 49), color::RGB(223, 113, 38),
              color::RGB(251, 242, 54), color::RGB(106, 190, 48), color::RGB(91, 110, 225), color::RGB(0, 0, 0) };
    Picture p { "pixel art", std::vector<std::uint32_t>(PixelCount), palette[5], 0, palette[4],
        color::RGB(255, 0, 255) };
    std::minstd_rand rng(2);
    constexpr std::int32_t Tile = 250;
    std::vector<int> tiles(static_cast<std::size_t>((Width / Tile + 1) * (Height / Tile + 1)));
    for (auto& t : tiles)
        t = static_cast<int>(rng() % 7);
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < Width; ++x) {
            int c = tiles[static_cast<std::size_t>((y / Tile) * (Width / Tile + 1) + x / Tile)];
            if (x % 97 == 0 || y % 89 == 0)
                c = 7;
            p.pixels[static_cast<std::size_t>(y) * Width + x] = platform::ColorToPixel(palette[c]);
        }
    return p;
}

// The progress caption as the window keeps it: made again only when the percentage changes.
struct Progress {
    void Show(std::int16_t percent)
    {
        if (percent == shown)
            return;
        shown = percent;
        caption = QString::number(percent) + QLatin1Char('%');
    }
    int shown = -1;
    QString caption;
};

class BenchHost : public ops::ScanHost {
public:
    explicit BenchHost(std::vector<std::uint32_t>& pixels)
        : pixels(pixels)
    {
    }
    platform::Surface WorkingSurface() override { return { pixels.data(), Width, Height, Width }; }
    void ShowProgress(std::int16_t percent) override { progress.Show(percent); }

private:
    std::vector<std::uint32_t>& pixels;
    Progress progress;
};

// The scan as the window runs it: the result made beside the picture, both in memory laid out as the window's.
class BesideHost : public ops::ScanHost {
public:
    BesideHost(const std::vector<std::uint32_t>& pixels)
        : source(platform::AllocatePicture(QSize(Width, Height)))
        , target(platform::AllocatePicture(QSize(Width, Height)))
    {
        std::memcpy(source.bits(), pixels.data(), PixelCount * sizeof(std::uint32_t));
        std::memset(target.bits(), 0, PixelCount * sizeof(std::uint32_t));
    }
    platform::Surface WorkingSurface() override { return Of(source); }
    platform::PassSurface WorkingPass() override
    {
        written = {};
        return { Of(source), Of(target), &written };
    }
    void ShowProgress(std::int16_t percent) override { progress.Show(percent); }

private:
    static platform::Surface Of(QImage& image)
    {
        return { reinterpret_cast<std::uint32_t*>(image.bits()), Width, Height, image.bytesPerLine() / 4 };
    }
    QImage source;
    QImage target;
    platform::PassExtent written;
    Progress progress;
};

// Time per pixel, which the console shows with its own prefix (ps, ns).
void SetPerPixel(benchmark::State& state)
{
    state.counters["time/px"] = benchmark::Counter(
        static_cast<double>(PixelCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// An operation in place on the picture.
void RunScan(benchmark::State& state, const Picture* picture, const ops::Recoloring* operation)
{
    std::vector<std::uint32_t> working = picture->pixels;
    BenchHost host(working);
    color::ToleranceState tolerance;
    tolerance.intTolerance = picture->tolerance;
    color::ColorValue Color = picture->toReplace;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(working.data(), picture->pixels.data(), PixelCount * sizeof(std::uint32_t));
        Color = picture->toReplace;
        tolerance.FindTolerance(Color);
        state.ResumeTiming();
        operation->scan(host, tolerance, Color, picture->replacing, Width, Height);
        benchmark::DoNotOptimize(working.data());
    }
    SetPerPixel(state);
}

void RunPresence(benchmark::State& state, const Picture* picture)
{
    std::vector<std::uint32_t> working = picture->pixels;
    BenchHost host(working);
    for (auto _ : state) {
        bool found = ops::CheckColorPresence(host, picture->absent, Width, Height).found;
        benchmark::DoNotOptimize(found);
    }
    SetPerPixel(state);
}

void RunBeside(benchmark::State& state, const Picture* picture, const ops::Recoloring* operation)
{
    BesideHost host(picture->pixels);
    color::ToleranceState tolerance;
    tolerance.intTolerance = picture->tolerance;
    color::ColorValue Color = picture->toReplace;
    for (auto _ : state) {
        state.PauseTiming();
        Color = picture->toReplace;
        tolerance.FindTolerance(Color);
        state.ResumeTiming();
        operation->scan(host, tolerance, Color, picture->replacing, Width, Height);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state);
}

// The floor of a scan that writes its result beside the picture, as the window's do, with streaming stores: the
// picture read once and copied beside it with stores of the same kind, in memory laid out as the window's.
void RunStreamingCopy(benchmark::State& state, const Picture* picture)
{
    QImage target = platform::AllocatePicture(QSize(Width, Height));
    std::memset(target.bits(), 0, PixelCount * sizeof(std::uint32_t));
    uchar* const to = target.bits();
    for (auto _ : state) {
        bench::StreamCopy(picture->pixels.data(), to, PixelCount * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
    SetPerPixel(state);
}

// The floor of a scan that works in place: every pixel read and written back where it is, with nothing decided.
void RunInPlacePass(benchmark::State& state, const Picture* picture)
{
    std::vector<std::uint32_t> working = picture->pixels;
    for (auto _ : state) {
        for (std::uint32_t& p : working)
            p |= platform::OpaqueBits;
        benchmark::DoNotOptimize(working.data());
        benchmark::ClobberMemory();
    }
    SetPerPixel(state);
}

[[gnu::target_clones("avx2", "default")]] std::uint32_t AnyBits(const std::uint32_t* pixels, std::size_t count)
{
    std::uint32_t any = 0;
    for (std::size_t i = 0; i < count; ++i)
        any |= pixels[i];
    return any;
}

// The floor of a scan that only reads, as the presence check does where the colour is absent: every pixel read once.
void RunReadPass(benchmark::State& state, const Picture* picture)
{
    const std::vector<std::uint32_t> working = picture->pixels;
    for (auto _ : state)
        benchmark::DoNotOptimize(AnyBits(working.data(), working.size()));
    SetPerPixel(state);
}

constexpr const char* Presence = "Presence";

constexpr const char* StreamingCopy = "Floor/StreamingCopy";
constexpr const char* InPlacePass = "Floor/InPlacePass";
constexpr const char* ReadPass = "Floor/ReadPass";

// Each scan's goal against its floor: Outline tests four neighbours of a pixel, the others the pixel alone.
double Goal(const std::string& scan)
{
    return scan.starts_with("Outline") ? 3.0 : 1.5;
}

std::string Beside(const char* operation)
{
    return std::string(operation) + " beside";
}

std::string BenchmarkName(const char* what, const Picture& p)
{
    return std::string(what) + "/" + p.name;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    platform::InstallQtEventPump();
    benchmark::Initialize(&argc, argv);

    const Picture photo = MakePhoto();
    const Picture pictures[] = { photo, MakeCutOut(photo), MakePixelArt() };
    // Each scan with the floor that bounds it from below.
    struct Ratio {
        std::string name;
        const char* floor;
    };
    std::vector<Ratio> ratios;
    const auto add = [](const std::string& name, auto&&... args) {
        benchmark::RegisterBenchmark(name.c_str(), args...)->Unit(benchmark::kMillisecond);
    };
    for (const Picture& p : pictures) {
        add(BenchmarkName(StreamingCopy, p), RunStreamingCopy, &p);
        add(BenchmarkName(InPlacePass, p), RunInPlacePass, &p);
        add(BenchmarkName(ReadPass, p), RunReadPass, &p);
        for (const ops::Recoloring& r : ops::Recolorings)
            add(BenchmarkName(r.name, p), RunScan, &p, &r);
        add(BenchmarkName(Presence, p), RunPresence, &p);
        // As the window runs them.
        for (const ops::Recoloring& r : ops::Recolorings)
            add(BenchmarkName(Beside(r.name).c_str(), p), RunBeside, &p, &r);
    }
    for (const ops::Recoloring& r : ops::Recolorings)
        ratios.push_back({ r.name, InPlacePass });
    ratios.push_back({ Presence, ReadPass });
    for (const ops::Recoloring& r : ops::Recolorings)
        ratios.push_back({ Beside(r.name), StreamingCopy });

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Milliseconds per iteration, so per pixel: ms x 1e6 / pixels gives nanoseconds. Each scan against its floor, a
    // lower bound of what it does: one that writes beside the picture against a streaming copy, one in place against a
    // pass that reads and writes every pixel where it is, one that only reads against a pass that reads them.
    std::printf("\n%-16s %-10s %9s %-20s %9s %7s\n", "scan", "picture", "ns/px", "floor", "x floor", "goal");
    for (const Picture& p : pictures) {
        for (const char* floor : { StreamingCopy, InPlacePass, ReadPass }) {
            const auto f = reporter.cpuTimes.find(BenchmarkName(floor, p));
            if (f != reporter.cpuTimes.end())
                std::printf("%-16s %-10s %9.3f\n", floor, p.name, f->second * 1e6 / PixelCount);
        }
        for (const Ratio& r : ratios) {
            const auto t = reporter.cpuTimes.find(BenchmarkName(r.name.c_str(), p));
            const auto f = reporter.cpuTimes.find(BenchmarkName(r.floor, p));
            if (t == reporter.cpuTimes.end() || f == reporter.cpuTimes.end())
                continue;
            const double goal = Goal(r.name);
            const double ratio = t->second / f->second;
            std::printf("%-16s %-10s %9.3f %-20s %8.2fx %6.1fx%s\n", r.name.c_str(), p.name,
                t->second * 1e6 / PixelCount, r.floor, ratio, goal, ratio <= goal ? "" : " (over)");
        }
    }

    // Each scan on the cut-out against the same scan on the photograph it was cut from: the cost of its alpha.
    std::printf("\n%-17s %9s %7s\n", "scan", "x photo", "goal");
    std::vector<std::string> scans;
    for (const ops::Recoloring& r : ops::Recolorings) {
        scans.push_back(r.name);
        scans.push_back(Beside(r.name));
    }
    scans.push_back(Presence);
    for (const std::string& scan : scans) {
        const auto rgb = reporter.cpuTimes.find(BenchmarkName(scan.c_str(), pictures[0]));
        const auto rgba = reporter.cpuTimes.find(BenchmarkName(scan.c_str(), pictures[1]));
        if (rgb == reporter.cpuTimes.end() || rgba == reporter.cpuTimes.end())
            continue;
        const double ratio = rgba->second / rgb->second;
        std::printf("%-17s %9.2f %6.1fx%s\n", scan.c_str(), ratio, 1.1, ratio <= 1.1 ? "" : " (over)");
    }
    return 0;
}
