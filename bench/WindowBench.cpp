#include "app/History.h"
#include "app/Startup.h"
#include "app/frmHuetrim.h"
#include "bench/RatioReporter.h"
#include "platform/Picture.h"
#include "platform/Screen.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr color::ColorValue Block = color::RGB(20, 200, 90);
constexpr color::ColorValue Replacing = color::RGB(250, 240, 230);

// Gradients with a little noise, like a photograph, with a flat block of the colour to replace in the middle.
QImage MakePicture()
{
    QImage image(Width, Height, platform::Picture::Format);
    std::uint32_t seed = 1;
    for (int y = 0; y < Height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            const int r = std::clamp(x * 255 / Width + noise, 0, 255);
            const int g = std::clamp(y * 255 / Height + noise, 0, 255);
            const int b = std::clamp((x + y) * 200 / (Width + Height) + 30 + noise, 0, 255);
            row[x] = platform::ColorToPixel(color::RGB(r, g, b));
        }
    }
    for (int y = Height / 3; y < 2 * Height / 3; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::fill(row + Width / 3, row + 2 * Width / 3, platform::ColorToPixel(Block));
    }
    return image;
}

std::unique_ptr<app::frmHuetrim> OpenWindow(const QImage& picture)
{
    auto window = std::make_unique<app::frmHuetrim>();
    window->show();
    QApplication::processEvents();
    // As a load leaves it; the layout of the viewport is left out, since a picture this large exceeds its 16-bit
    // scroll range at the higher factors.
    window->picImg->setPicture(platform::Picture(picture.copy()));
    window->picImage->setPicture(window->picImg->GetPicture());
    window->currentScale = 1;
    for (QWidget* c : window->PictureControls())
        c->setEnabled(true);
    window->hsbTolerance->setValue(6);
    QApplication::processEvents();
    return window;
}

enum class Operation { Replace, Isolate, Outline };
const char* const OperationNames[] = { "Replace", "Isolate", "Outline" };

// From the click on an operation's button to the result on screen: the scan, the commit, the redisplay at the zoom
// factor and the repaint that the redisplay asks for. The two colours trade places between clicks, so that every
// click paints the block and the picture keeps changing, as in use.
void ClickToScreen(benchmark::State& state, const QImage* picture, Operation operation, int factor)
{
    const auto window = OpenWindow(*picture);
    window->currentScale = static_cast<std::int16_t>(factor);
    window->ResizeImage(window->currentScale);
    QApplication::processEvents();
    platform::CommandButton* const button = operation == Operation::Replace ? window->cmdReplace
        : operation == Operation::Isolate                                   ? window->cmdIsolate
                                                                            : window->cmdOutline;
    bool swapped = false;
    const auto swap = [&] {
        window->clrToReplace->setBackColor(swapped ? Replacing : Block);
        window->clrReplacing->setBackColor(swapped ? Block : Replacing);
        swapped = !swapped;
        QApplication::processEvents();
    };
    // Until undo holds as many steps as it keeps, every click's buffer is a new one, made ready in the background
    // while the user looks at the result; clicks given back to back here would wait for it. Those clicks come first.
    for (std::size_t kept = 0;
         kept < app::History::DefaultBudget / static_cast<std::size_t>(picture->sizeInBytes()) + 2; ++kept) {
        swap();
        button->click();
        QApplication::processEvents();
    }
    for (auto _ : state) {
        state.PauseTiming();
        swap();
        state.ResumeTiming();
        button->click();
        QApplication::processEvents();
    }
}

[[gnu::target_clones("avx2", "default")]] void InvertInPlace(std::uint32_t* pixels, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] ^= 0x00FFFFFFu;
}

// One in-place read-and-write pass over a picture of the same size, already in memory: the floor of a click.
void InPlacePass(benchmark::State& state, const QImage* picture)
{
    QImage pixels = picture->copy();
    auto* bits = reinterpret_cast<std::uint32_t*>(pixels.bits());
    const auto count = static_cast<std::size_t>(pixels.sizeInBytes() / 4);
    for (auto _ : state) {
        InvertInPlace(bits, count);
        benchmark::DoNotOptimize(bits);
        benchmark::ClobberMemory();
    }
}

// A scroll that exposes the whole viewport, repainted: the display moved between two places further apart than the
// viewport is large. Factor 0 is the floor: the picture as a load shows it, blitted at 1:1 without any zoom.
void ScrollRepaint(benchmark::State& state, const QImage* picture, int factor)
{
    const auto window = OpenWindow(*picture);
    if (factor > 0) {
        window->currentScale = static_cast<std::int16_t>(factor);
        window->ResizeImage(window->currentScale);
    }
    QApplication::processEvents();
    const double away = 2.0 * std::max(window->picContain->ScaleWidth(), window->picContain->ScaleHeight());
    bool far = false;
    for (auto _ : state) {
        far = !far;
        window->picImage->setLeft(far ? -away : 0.0);
        window->picImage->setTop(far ? -away : 0.0);
        QApplication::processEvents();
    }
}

struct Ratio {
    std::string name;
    std::string floor;
    double goal;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    app::ConfigureApplication(application);
    benchmark::Initialize(&argc, argv);

    const QImage picture = MakePicture();
    std::vector<Ratio> ratios;
    const auto add = [](const std::string& name, auto&&... args) {
        benchmark::RegisterBenchmark(name.c_str(), args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("InPlacePass", InPlacePass, &picture);
    for (int op = 0; op < 3; ++op)
        for (int factor : { 1, 8 }) {
            const std::string name
                = std::string("ClickToScreen/") + OperationNames[op] + "/" + std::to_string(factor) + "x";
            add(name, ClickToScreen, &picture, static_cast<Operation>(op), factor);
            ratios.push_back({ name, "InPlacePass", 2.0 });
        }
    add("ScrollRepaint/blit", ScrollRepaint, &picture, 0);
    for (int factor : { 1, 2, 4, 8 }) {
        const std::string name = "ScrollRepaint/" + std::to_string(factor) + "x";
        add(name, ScrollRepaint, &picture, factor);
        if (factor > 1)
            ratios.push_back({ name, "ScrollRepaint/blit", 1.2 });
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-30s %-20s %8s %6s\n", "benchmark", "floor", "ratio", "goal");
    for (const Ratio& r : ratios) {
        const auto t = reporter.realTimes.find(r.name);
        const auto f = reporter.realTimes.find(r.floor);
        if (t == reporter.realTimes.end() || f == reporter.realTimes.end())
            continue;
        const double ratio = t->second / f->second;
        std::printf("%-30s %-20s %8.2f %5.1fx%s\n", r.name.c_str(), r.floor.c_str(), ratio, r.goal,
            ratio <= r.goal ? "" : " (over)");
    }
    return 0;
}
