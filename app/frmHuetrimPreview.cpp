#include "app/frmHuetrim.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QToolTip>
#include <algorithm>
#include <atomic>
#include <memory>

namespace app {

namespace {
// One count of the whole picture, split into bands of rows counted on the pool's threads at once.
struct CountJob {
    QImage picture; // a share of the picture: it stays as it was while counted, whatever the window does meanwhile
    color::ToleranceState window;
    std::atomic<int> pending { 0 };
    std::atomic<std::int64_t> within { 0 };
    std::atomic<std::int64_t> outside { 0 };
};

QString CountsText(const ops::ToleranceCounts& c, std::int64_t pixels)
{
    const QLocale locale;
    const auto share = [&](std::int64_t n) {
        return pixels > 0 ? locale.toString(100.0 * static_cast<double>(n) / static_cast<double>(pixels), 'f', 1)
                          : QStringLiteral("0");
    };
    return QStringLiteral("Within tolerance: %1 pixels (%2 %)\nWholly outside: %3 pixels (%4 %)")
        .arg(locale.toString(c.within), share(c.within), locale.toString(c.outside), share(c.outside));
}
} // namespace

bool frmHuetrim::PreviewActive() const
{
    return hsbTolerance->isSliderDown() || hsbTolerance->hasFocus() || previewKeyHeld;
}

color::ToleranceState frmHuetrim::PreviewWindow() const
{
    // The slider's value as it stands, even mid-drag, where the window's own bounds wait for the drag's end.
    color::ToleranceState w;
    w.intTolerance = static_cast<std::int16_t>(hsbTolerance->Value() - 1);
    w.FindTolerance(clrToReplace->BackColor());
    return w;
}

void frmHuetrim::UpdatePreview()
{
    if (!PreviewActive() || picImg->GetPicture().IsEmpty()) {
        picImage->setPreview(std::nullopt);
        QToolTip::hideText();
        return;
    }
    const color::ToleranceState w = PreviewWindow();
    picImage->setPreview(w);
    const QImage& picture = picImg->GetPicture().Image();
    const PreviewKey key { picture.cacheKey(),
        { w.intRedMin, w.intRedMax, w.intGreenMin, w.intGreenMax, w.intBlueMin, w.intBlueMax } };
    if (key == previewCounted)
        return;
    previewCounted = key;
    CountInBackground(w);
}

void frmHuetrim::CountInBackground(const color::ToleranceState& w)
{
    const std::uint64_t generation = ++previewGeneration;
    auto job = std::make_shared<CountJob>();
    job->picture = picImg->GetPicture().Image();
    job->window = w;
    const int height = job->picture.height();
    const int bands = std::clamp(previewPool.maxThreadCount(), 1, 8);
    const int rows = (height + bands - 1) / bands;
    job->pending = (height + rows - 1) / rows;
    const QPointer<frmHuetrim> self(this);
    for (int first = 0; first < height; first += rows) {
        previewPool.start([job, first, rows, generation, self] {
            const platform::Surface s = platform::Picture(job->picture).ConstSurface();
            const ops::ToleranceCounts c = ops::CountTolerance(s, job->window, first, first + rows);
            job->within += c.within;
            job->outside += c.outside;
            if (--job->pending != 0)
                return;
            const ops::ToleranceCounts total { job->within.load(), job->outside.load() };
            // Handed to the window's thread, where the window is known to be still there or not.
            QMetaObject::invokeMethod(
                qApp,
                [self, generation, total] {
                    if (self)
                        self->ShowCounts(generation, total);
                },
                Qt::QueuedConnection);
        });
    }
}

void frmHuetrim::ShowCounts(std::uint64_t generation, const ops::ToleranceCounts& counts)
{
    // A count asked for before the latest is of a window or a picture no longer shown.
    if (generation != previewGeneration)
        return;
    previewCounts = counts;
    const QImage& picture = picImg->GetPicture().Image();
    const QString text = CountsText(counts, std::int64_t { picture.width() } * picture.height());
    hsbTolerance->setToolTipText(text);
    hsbTolerance->setAccessibleDescription(text);
    if (PreviewActive() && hsbTolerance->isVisible())
        QToolTip::showText(hsbTolerance->mapToGlobal(QPoint(0, hsbTolerance->height())), text, hsbTolerance);
}

bool frmHuetrim::TakePreviewKey(QObject* watched, QEvent* e)
{
    // A key released in another window is never seen here: leaving the window lets it go.
    if (e->type() == QEvent::WindowDeactivate && watched == this && previewKeyHeld) {
        previewKeyHeld = false;
        UpdatePreview();
        return false;
    }
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<QKeyEvent*>(e);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (key->key() != Qt::Key_F2 || !widget || widget->window() != this)
        return false;
    // Held down, the key repeats: only its first press and its last release count.
    if (!key->isAutoRepeat()) {
        previewKeyHeld = e->type() == QEvent::KeyPress;
        UpdatePreview();
    }
    return true;
}

} // namespace app
