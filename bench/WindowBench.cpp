#include "app/Startup.h"
#include "app/frmHuetrim.h"
#include "platform/Picture.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;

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
        std::fill(row + Width / 3, row + 2 * Width / 3, platform::ColorToPixel(color::RGB(20, 200, 90)));
    }
    return image;
}

// From the click on "&Replace Colors" to the result on screen: the scan, the commit, the redisplay at the zoom
// factor and the repaint that the redisplay asks for.
void ReplaceToScreen(benchmark::State& state, const QImage* picture, int factor)
{
    auto window = std::make_unique<app::frmHuetrim>();
    window->show();
    QApplication::processEvents();
    window->clrToReplace->setBackColor(color::RGB(20, 200, 90));
    window->hsbTolerance->setValue(6);
    for (QWidget* c : std::initializer_list<QWidget*> { window->clrReplacing, window->cmdCopy, window->cmdSave,
             window->cmdReplace, window->cmdOutline, window->cmdIsolate })
        c->setEnabled(true);
    for (auto _ : state) {
        state.PauseTiming();
        // A picture of its own, as a load gives: the commit then frees the one it replaces, as it does in use.
        window->picImg->setPicture(platform::Picture(picture->copy()));
        window->picImage->setPicture(window->picImg->GetPicture());
        // The zoom buttons would also lay the viewport out, whose 16-bit scroll range a picture this large
        // exceeds; the redisplay at the end of a scan only needs the factor.
        window->currentScale = static_cast<std::int16_t>(factor);
        window->ResizeImage(window->currentScale);
        QApplication::processEvents();
        state.ResumeTiming();
        window->cmdReplace->click();
        QApplication::processEvents();
    }
}

// The one copy a scan makes, when its first write detaches the drawing from the committed picture: what the
// figures above cannot go below.
void CopyToFreshBuffer(benchmark::State& state, const QImage* picture)
{
    for (auto _ : state) {
        QImage copy = picture->copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    app::ConfigureApplication(application);
    benchmark::Initialize(&argc, argv);

    const QImage picture = MakePicture();
    for (int factor : { 1, 8 })
        benchmark::RegisterBenchmark(
            ("ReplaceToScreen/" + std::to_string(factor) + "x").c_str(), ReplaceToScreen, &picture, factor)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("CopyToFreshBuffer", CopyToFreshBuffer, &picture)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
