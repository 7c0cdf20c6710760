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

void RunMemcpy(benchmark::State& state, const Picture* picture)
{
    std::vector<std::uint32_t> target(PixelCount, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), picture->pixels.data(), PixelCount * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    SetPerPixel(state);
}

// The floor of a scan that works in place: every pixel read and written back where it is, with nothing decided.
void RunInPlace(benchmark::State& state, const Picture* picture)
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

constexpr const char* Presence = "Presence";

// Each scan's goal against memcpy: Outline tests four neighbours of a pixel, the others the pixel alone.
double Goal(const std::string& scan)
{
    return scan == "Outline" ? 3.0 : 1.5;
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

    const Picture pictures[] = { MakePhoto(), MakePixelArt() };
    for (const Picture& p : pictures) {
        benchmark::RegisterBenchmark(BenchmarkName("memcpy", p).c_str(), RunMemcpy, &p)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(BenchmarkName("in place", p).c_str(), RunInPlace, &p)
            ->Unit(benchmark::kMillisecond);
        for (const ops::Recoloring& r : ops::Recolorings)
            benchmark::RegisterBenchmark(BenchmarkName(r.name, p).c_str(), RunScan, &p, &r)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(BenchmarkName(Presence, p).c_str(), RunPresence, &p)
            ->Unit(benchmark::kMillisecond);
        for (const ops::Recoloring& r : ops::Recolorings)
            benchmark::RegisterBenchmark(BenchmarkName(Beside(r.name).c_str(), p).c_str(), RunBeside, &p, &r)
                ->Unit(benchmark::kMillisecond);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Milliseconds per iteration, so per pixel: ms x 1e6 / pixels gives nanoseconds. Each scan against a copy of the
    // picture (memcpy) and against an in-place pass that reads and writes every pixel, the true floor of a scan.
    std::printf("\n%-10s %-10s %9s %9s %10s %7s\n", "scan", "picture", "ns/px", "x memcpy", "x in place", "goal");
    for (const Picture& p : pictures) {
        const auto base = reporter.cpuTimes.find(BenchmarkName("memcpy", p));
        const auto floor = reporter.cpuTimes.find(BenchmarkName("in place", p));
        if (base == reporter.cpuTimes.end() || floor == reporter.cpuTimes.end())
            continue;
        std::printf("%-10s %-10s %9.3f %9.2f %10.2f %7s\n", "memcpy", p.name, base->second * 1e6 / PixelCount, 1.0,
            base->second / floor->second, "");
        std::printf("%-10s %-10s %9.3f %9.2f %10.2f %7s\n", "in place", p.name, floor->second * 1e6 / PixelCount,
            floor->second / base->second, 1.0, "");
        std::vector<std::string> inPlace;
        for (const ops::Recoloring& r : ops::Recolorings)
            inPlace.push_back(r.name);
        inPlace.push_back(Presence);
        for (const std::string& scan : inPlace) {
            const auto t = reporter.cpuTimes.find(BenchmarkName(scan.c_str(), p));
            if (t == reporter.cpuTimes.end())
                continue;
            const double goal = Goal(scan);
            const double ratio = t->second / base->second;
            std::printf("%-10s %-10s %9.3f %9.2f %10.2f %5.1fx%s\n", scan.c_str(), p.name, t->second * 1e6 / PixelCount,
                ratio, t->second / floor->second, goal, ratio <= goal ? "" : " (over)");
        }
        // As the window runs them; these write every pixel, so memcpy is their measure.
        for (const ops::Recoloring& r : ops::Recolorings) {
            const std::string name = Beside(r.name);
            const auto t = reporter.cpuTimes.find(BenchmarkName(name.c_str(), p));
            if (t == reporter.cpuTimes.end())
                continue;
            std::printf("%-17s %-10s %9.3f %9.2f %10.2f\n", name.c_str(), p.name, t->second * 1e6 / PixelCount,
                t->second / base->second, t->second / floor->second);
        }
    }
    return 0;
}
