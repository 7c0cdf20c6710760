#include "app/Startup.h"
#include "app/frmHuetrim.h"
#include "bench/WindowSupport.h"
#include "ops/Counts.h"
#include "platform/Picture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;

// A 12-megapixel photograph's worth of gradients with a little noise, so that any tolerance catches a part of it.
QImage MakePicture()
{
    return bench::NoisyGradient(Width, Height, [](int, int) { return 120; });
}

// The window with the picture loaded, at a factor, the colour to replace in the picture's middle and F2 held, so
// that the preview is shown.
std::unique_ptr<app::frmHuetrim> OpenWindow(const QImage& picture, int factor, bool preview)
{
    auto window = std::make_unique<app::frmHuetrim>();
    window->show();
    QApplication::processEvents();
    bench::ShowInWindow(*window, picture);
    bench::ZoomWindow(*window, factor);
    window->clrToReplace->setBackColor(color::RGB(128, 128, 120));
    if (preview) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &press);
    }
    QApplication::processEvents();
    return window;
}

// The whole picture counted on one thread.
void CountOneThread(benchmark::State& state, const QImage* picture)
{
    color::ToleranceState w;
    w.intTolerance = 20;
    w.FindTolerance(color::RGB(128, 128, 120));
    const platform::Surface s = platform::Picture(*picture).ConstSurface();
    for (auto _ : state)
        benchmark::DoNotOptimize(ops::CountTolerance(s, w, 0, s.height));
}

// From a step of the slider to the counts over the whole picture in the window, the window's events running
// meanwhile: what the user waits for.
void CountsInTheWindow(benchmark::State& state, const QImage* picture)
{
    const auto window = OpenWindow(*picture, 1, true);
    int value = 2;
    for (auto _ : state) {
        value = value == 60 ? 2 : value + 1;
        const std::int64_t before = window->PreviewCounts() ? window->PreviewCounts()->within : -1;
        window->hsbTolerance->setValue(value);
        // Every step catches more of the picture than the one before, so the counts differ once they are in.
        while (!window->PreviewCounts() || window->PreviewCounts()->within == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

// A step of the slider and the repaint of the viewport it asks for, marks included; without the preview, the same
// repaint is the floor.
void StepAndRepaint(benchmark::State& state, const QImage* picture, int factor, bool preview)
{
    const auto window = OpenWindow(*picture, factor, preview);
    int value = 2;
    for (auto _ : state) {
        value = value == 60 ? 2 : value + 1;
        window->hsbTolerance->setValue(value);
        window->picContain->Client()->repaint();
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
    const auto add = [](const std::string& name, auto&&... args) {
        benchmark::RegisterBenchmark(name.c_str(), args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("Counts/OneThread", CountOneThread, &picture);
    add("Counts/InTheWindow", CountsInTheWindow, &picture);
    for (int factor : { 1, 8 }) {
        add("StepAndRepaint/" + std::to_string(factor) + "x/floor", StepAndRepaint, &picture, factor, false);
        add("StepAndRepaint/" + std::to_string(factor) + "x/marked", StepAndRepaint, &picture, factor, true);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\ngoals: Counts/InTheWindow within 50 ms on 12 MP; StepAndRepaint/*/marked within 16 ms\n");
    return 0;
}
