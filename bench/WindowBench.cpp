#include "app/History.h"
#include "app/Startup.h"
#include "app/frmHuetrim.h"
#include "bench/BenchSupport.h"
#include "bench/ProcessMemory.h"
#include "bench/RatioReporter.h"
#include "bench/WindowSupport.h"
#include "io/files/PictureFile.h"
#include "ops/Operations.h"
#include "platform/Picture.h"
#include "platform/Screen.h"
#include "platform/memory/PictureMemory.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xcb/xcb.h>

// The real window, from the click on an operation's button to the result on the screen: on the X server named by
// DISPLAY where there is one (each click ends with a round trip that reads the result's pixel back from the window),
// else on Qt's offscreen platform. First clicks after a load and after an import are timed apart from later ones: the
// first must also wait for whatever the load left to be made ready. Each time is set against a floor measured in the
// same run, a lower bound of what it stands for. With --memory SMALL FILE, it prints the window's peak memory through
// loading FILE and through the first click after it, in pictures above the empty window; run so for a few kinds of
// file at the end, each in a process of its own.

namespace {

constexpr int Width = 4000;
constexpr int Height = 3000;
constexpr double PictureBytes = Width * Height * 4.0;
constexpr color::ColorValue Block = color::RGB(20, 200, 90);
constexpr color::ColorValue Replacing = color::RGB(250, 240, 230);

// Gradients with a little noise, like a photograph, with a flat block of the colour to replace in the middle.
QImage MakePicture()
{
    QImage image
        = bench::NoisyGradient(Width, Height, [](int x, int y) { return (x + y) * 200 / (Width + Height) + 30; });
    for (int y = Height / 3; y < 2 * Height / 3; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::fill(row + Width / 3, row + 2 * Width / 3, platform::ColorToPixel(Block));
    }
    return image;
}

struct Inputs {
    QImage picture;
    QTemporaryDir dir;
    QString bmp; // the picture as a file, for loads
    QByteArray bmpBytes; // and as the clipboard offers it, for imports
};

bool OnX()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t* XConnection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The pixel at that point of a window as the X server has it, which it answers only once it has done every request
// sent before: what the window painted and flushed is then on the screen.
std::optional<color::ColorValue> ScreenPixel(const QWidget& window, QPoint at)
{
    xcb_connection_t* c = XConnection();
    if (!c)
        return std::nullopt;
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(window.winId()),
        static_cast<std::int16_t>(at.x()), static_cast<std::int16_t>(at.y()), 1, 1, ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<color::ColorValue> pixel;
    if (xcb_get_image_data_length(reply) >= 4) {
        const std::uint8_t* p = xcb_get_image_data(reply);
        pixel = color::RGB(p[2], p[1], p[0]); // a 24-bit visual: blue, green, red
    }
    std::free(reply);
    return pixel;
}

class Window {
public:
    Window()
        : window_(std::make_unique<app::frmHuetrim>())
    {
        window_->show();
        Settle();
        window_->hsbTolerance->setValue(6);
    }

    app::frmHuetrim& operator*() const { return *window_; }
    app::frmHuetrim* operator->() const { return window_.get(); }

    static void Settle()
    {
        QApplication::processEvents();
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    // A copy of its own, since the clicks draw on it. The benchmarks place the display themselves (CentreOnBlock,
    // ScrollRepaint).
    void Put(const QImage& picture)
    {
        bench::ShowInWindow(*window_, picture.copy());
        Settle();
    }

    void Zoom(int factor)
    {
        bench::ZoomWindow(*window_, factor);
        Settle();
    }

    // The picture's middle, in the block, brought to the middle of the viewport.
    void CentreOnBlock(int factor)
    {
        const double tx = platform::Screen::TwipsPerPixelX();
        const double ty = platform::Screen::TwipsPerPixelY();
        window_->picImage->setLeft(window_->picContain->ScaleWidth() / 2 - Width / 2.0 * factor * tx);
        window_->picImage->setTop(window_->picContain->ScaleHeight() / 2 - Height / 2.0 * factor * ty);
        Settle();
    }

    // The colours to replace and the replacing one trade places before every click, so that every click changes the
    // picture, as in use.
    void SwapColours()
    {
        window_->clrToReplace->setBackColor(swapped_ ? Replacing : Block);
        window_->clrReplacing->setBackColor(swapped_ ? Block : Replacing);
        swapped_ = !swapped_;
        Settle();
    }

    // The click and everything it sets going, until its result is on the screen. False if on X the result's pixel
    // never arrived (a window covering this one, say).
    bool ClickToScreen(platform::CommandButton* button)
    {
        button->click();
        Settle();
        if (!OnX())
            return true;
        const QWidget& box = *window_->picImage;
        const QPoint inBox = box.mapFromGlobal(window_->picContain->mapToGlobal(window_->picContain->rect().center()));
        const color::ColorValue shown = platform::GetPixel(window_->picImage->hDC(), inBox.x(), inBox.y());
        const QPoint inWindow = box.mapTo(window_.get(), inBox);
        QElapsedTimer waited;
        waited.start();
        do {
            if (ScreenPixel(*window_, inWindow) == shown)
                return true;
            QApplication::processEvents();
        } while (waited.elapsed() < 5000);
        return false;
    }

private:
    std::unique_ptr<app::frmHuetrim> window_;
    bool swapped_ = false;
};

using Operation = const ops::Recoloring*;

// The button of an operation of ops::Recolorings, cmdName; one the window lacks ends the benchmark rather than let
// another button stand in for it.
platform::CommandButton* ButtonOf(const Window& w, Operation operation)
{
    auto* const button = w->findChild<platform::CommandButton*>(QStringLiteral("cmd") + QLatin1String(operation->name));
    if (!button) {
        std::fprintf(stderr, "the window has no button for %s\n", operation->name);
        std::abort();
    }
    return button;
}

// Later clicks, at a zoom factor: undo's history is filled first, since until it holds as many steps as it keeps,
// every click's buffer is a new one, made ready in the background while the user looks at the result.
void LaterClick(benchmark::State& state, const Inputs* in, Operation operation, int factor)
{
    Window w;
    w.Put(in->picture);
    w.Zoom(factor);
    w.CentreOnBlock(factor);
    platform::CommandButton* const button = ButtonOf(w, operation);
    const std::size_t steps = app::History::DefaultBudget / static_cast<std::size_t>(PictureBytes) + 2;
    for (std::size_t kept = 0; kept < steps; ++kept) {
        w.SwapColours();
        w.ClickToScreen(button);
    }
    for (auto _ : state) {
        state.PauseTiming();
        w.SwapColours();
        state.ResumeTiming();
        if (!w.ClickToScreen(button)) {
            state.SkipWithError("the result did not reach the screen");
            return;
        }
    }
}

enum class Arrival { Load, Import };

// The first click on a picture just loaded or imported, given the moment it shows.
void FirstClick(benchmark::State& state, const Inputs* in, Operation operation, Arrival arrival)
{
    Window w;
    platform::CommandButton* const button = ButtonOf(w, operation);
    for (auto _ : state) {
        state.PauseTiming();
        w.SwapColours();
        if (arrival == Arrival::Load) {
            w->LoadPictureFile(in->bmp);
        } else {
            auto* offer = new QMimeData;
            offer->setData(QStringLiteral("image/bmp"), in->bmpBytes);
            QGuiApplication::clipboard()->setMimeData(offer);
            Window::Settle();
            w->cmdImport->click();
        }
        Window::Settle();
        if (w->picImg->GetPicture().PixelWidth() != Width) {
            state.SkipWithError(arrival == Arrival::Load ? "the picture did not load" : "the import failed");
            return;
        }
        state.ResumeTiming();
        if (!w.ClickToScreen(button)) {
            state.SkipWithError("the result did not reach the screen");
            return;
        }
    }
}

// The floor of a click: its scan writes the result beside the picture (undo keeps the picture), with streaming stores
// that pass the caches by. No click can do less than read the picture once and write one of its size beside it, and a
// streaming copy does just that, as fast as memory allows.
void StreamingCopyFloor(benchmark::State& state, const Inputs* in)
{
    const QImage source = in->picture.copy();
    QImage target = platform::AllocatePicture(source.size());
    std::memset(target.bits(), 0, static_cast<std::size_t>(target.sizeInBytes()));
    uchar* const to = target.bits();
    for (auto _ : state) {
        bench::StreamCopy(source.constBits(), to, static_cast<std::size_t>(source.sizeInBytes()));
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
    }
}

// A scroll that exposes the whole viewport, repainted: the display moved between two places further apart than the
// viewport is large, at a zoom factor (0: none, as a load shows the picture).
void ScrollRepaint(benchmark::State& state, const Inputs* in, int factor)
{
    Window w;
    w.Put(in->picture);
    if (factor > 0)
        w.Zoom(factor);
    const double away = 2.0 * std::max(w->picContain->ScaleWidth(), w->picContain->ScaleHeight());
    bool far = false;
    for (auto _ : state) {
        far = !far;
        w->picImage->setLeft(far ? -away : 0.0);
        w->picImage->setTop(far ? -away : 0.0);
        Window::Settle();
    }
}

[[gnu::target_clones("avx2", "default")]] void ToScreen(const std::uint32_t* in, std::uint32_t* out, int count)
{
    for (int x = 0; x < count; ++x) {
        const std::uint32_t p = in[x];
        out[x] = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | 0xFF000000u;
    }
}

// Paints the top left of a picture in the working format 1:1, each pixel turned into the screen's format on the way:
// the least any repaint of the picture must do.
class PlainView : public QWidget {
public:
    PlainView(QWidget* parent, const QImage& picture)
        : QWidget(parent)
        , picture_(picture)
        , screen_(parent->size(), QImage::Format_RGB32)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(parent->size());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const uchar* in = picture_.constBits();
        uchar* out = screen_.bits();
        for (int y = 0; y < screen_.height(); ++y)
            ToScreen(reinterpret_cast<const std::uint32_t*>(in + y * picture_.bytesPerLine()),
                reinterpret_cast<std::uint32_t*>(out + y * screen_.bytesPerLine()), screen_.width());
        QPainter painter(this);
        painter.drawImage(0, 0, screen_);
    }

private:
    QImage picture_;
    QImage screen_;
};

// The floor of a scroll's repaint, a lower bound of any: the whole viewport repainted by Qt and handed to the screen,
// each of its pixels made from the picture's in one step.
void RepaintFloor(benchmark::State& state, const Inputs* in)
{
    Window w;
    auto* view = new PlainView(w->picContain, in->picture);
    view->show();
    Window::Settle();
    for (auto _ : state) {
        view->update();
        Window::Settle();
    }
}

// The memory child: the empty window, then the file loaded, then one click; the peaks printed in pictures above the
// empty window, once the thread that prepares and frees pictures has done what each step gave it. A small file of the
// same kind is loaded first, so that the code of its decoder is paged in before and what is measured is the picture's.
int MeasureMemory(const QString& small, const QString& path)
{
    Window w;
    const auto settled = [] {
        Window::Settle();
        platform::PreparedPicture(QSize(1, 1)).Take(); // it works in turn: what came before is done
        Window::Settle();
    };
    w->LoadPictureFile(small);
    settled();
    if (!bench::ResetPeak())
        return 2;
    const long empty = bench::StatusKb("VmRSS:");
    w->LoadPictureFile(path);
    settled();
    const long loaded = bench::StatusKb("VmHWM:");
    if (w->picImg->GetPicture().PixelWidth() != Width)
        return 3;
    w.SwapColours();
    w->cmdReplace->click();
    settled();
    const long clicked = bench::StatusKb("VmHWM:");
    std::printf("%.3f %.3f\n", (loaded - empty) * 1024.0 / PictureBytes, (clicked - empty) * 1024.0 / PictureBytes);
    return 0;
}

struct Ratio {
    std::string name;
    std::string floor;
    double goal;
};

} // namespace

int main(int argc, char** argv)
{
    bench::UseDisplayOrOffscreen();
    QApplication application(argc, argv);
    app::ConfigureApplication(application);
    if (argc == 4 && argv[1] == std::string("--memory"))
        return MeasureMemory(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);

    if (OnX())
        std::printf("platform: X server %s\n", qgetenv("DISPLAY").constData());
    else
        std::printf("platform: %s (no DISPLAY: no X server)\n", qPrintable(QGuiApplication::platformName()));

    Inputs in;
    in.picture = MakePicture();
    in.bmp = in.dir.filePath(QStringLiteral("picture.bmp"));
    if (!io::WritePictureFile(in.picture, in.bmp)) {
        std::fprintf(stderr, "could not write the picture file\n");
        return 1;
    }
    in.bmpBytes = io::EncodeBmp(in.picture);

    std::vector<Ratio> ratios;
    const auto add = [](const std::string& name, auto&&... args) {
        benchmark::RegisterBenchmark(name.c_str(), args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("Floor/StreamingCopy", StreamingCopyFloor, &in);
    for (const ops::Recoloring& op : ops::Recolorings) {
        const std::string operation = op.name;
        for (const auto& [arrival, after] :
            { std::pair(Arrival::Load, "Load"), std::pair(Arrival::Import, "Import") }) {
            const std::string name = "FirstClick/After" + std::string(after) + "/" + operation;
            add(name, FirstClick, &in, &op, arrival);
            ratios.push_back({ name, "Floor/StreamingCopy", 3.0 });
        }
        for (int factor : { 1, 8 }) {
            const std::string name = "LaterClick/" + operation + "/" + std::to_string(factor) + "x";
            add(name, LaterClick, &in, &op, factor);
            ratios.push_back({ name, "Floor/StreamingCopy", 3.0 });
        }
    }
    add("Floor/Repaint", RepaintFloor, &in);
    for (int factor : { 0, 1, 2, 4, 8 }) {
        const std::string name
            = factor == 0 ? "ScrollRepaint/unzoomed" : "ScrollRepaint/" + std::to_string(factor) + "x";
        add(name, ScrollRepaint, &in, factor);
        ratios.push_back({ name, "Floor/Repaint", 1.2 });
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-30s %-26s %8s %6s\n", "benchmark", "floor (a lower bound)", "ratio", "goal");
    for (const Ratio& r : ratios) {
        const auto t = reporter.realTimes.find(r.name);
        const auto f = reporter.realTimes.find(r.floor);
        if (t == reporter.realTimes.end() || f == reporter.realTimes.end())
            continue;
        const double ratio = t->second / f->second;
        std::printf("%-30s %-26s %7.2fx %5.1fx%s\n", r.name.c_str(), r.floor.c_str(), ratio, r.goal,
            ratio <= r.goal ? "" : " (over)");
    }

    // Each kind of file in a process of its own, so that its peak is the window's alone.
    std::printf(
        "\n%-12s %34s %34s\n", "peak memory", "through the load (goal 2 pictures)", "through the first click (goal 3)");
    const std::pair<const char*, const char*> kinds[] = { { "BMP", "bmp" }, { "JPEG", "jpg" }, { "PNG", "png" } };
    for (const auto& [kind, suffix] : kinds) {
        const QString path = in.dir.filePath(QStringLiteral("memory.") + QLatin1String(suffix));
        const QString small = in.dir.filePath(QStringLiteral("small.") + QLatin1String(suffix));
        if (!QImageWriter(path).write(in.picture) || !QImageWriter(small).write(in.picture.copy(0, 0, 64, 64))) {
            std::printf("%-12s could not be written\n", kind);
            continue;
        }
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--memory"), small, path });
        child.waitForFinished(120000);
        double loaded = -1, clicked = -1;
        const QByteArray out = child.readAllStandardOutput();
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0
            || std::sscanf(out.constData(), "%lf %lf", &loaded, &clicked) != 2) {
            std::printf("%-12s not measured (exit %d)\n", kind, child.exitCode());
            continue;
        }
        std::printf("%-12s %25.2f pictures%s %25.2f pictures%s\n", kind, loaded, loaded <= 2.0 ? "" : " (over)",
            clicked, clicked <= 3.0 ? "" : " (over)");
    }
    return 0;
}
