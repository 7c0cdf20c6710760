#pragma once

#include "app/History.h"
#include "color/Tolerance.h"
#include "ops/Counts.h"
#include "platform/ComDlg.h"
#include "platform/Controls.h"
#include "platform/PictureBox.h"
#include "view/Geometry.h"

#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

namespace io {
class ClipboardImport;
}

class QAction;

namespace app {

// The one window of the program. It owns every control and all state; its handlers are the program's entry points.
// The tolerance state is inherited privately so that its fields and procedures are this window's own members.
class frmHuetrim : public QWidget, private color::ToleranceState {
    Q_OBJECT
public:
    frmHuetrim();
    ~frmHuetrim() override;

    // Public members.
    color::ColorValue Color = 0;
    QString currentImage;
    std::int16_t currentScale = 0;
    using color::ToleranceState::FindTolerance;
    using color::ToleranceState::GetRGB;
    using color::ToleranceState::intTolerance;
    void ResizeImage(const std::int16_t& imgScale);
    // The same at any factor, those below 1x included.
    void ResizeImage(const view::ZoomFactor& zoom);
    // The factor the display is at: currentScale, or the overview's fraction below 1x.
    view::ZoomFactor CurrentZoom() const;

    // Read-only view of the tolerance window, for the readouts and for tests.
    const color::ToleranceState& Tolerance() const { return *this; }

    // Controls, in the window's own order.
    platform::ScrollBar* hsbTolerance;
    platform::CommandButton* cmdIsolate;
    platform::CommandButton* cmdOutline;
    platform::CommandButton* cmd8x;
    platform::CommandButton* cmdImport;
    platform::CommandButton* cmd4X;
    platform::CommandButton* cmd2X;
    platform::CommandButton* cmd1X;
    platform::PictureBox* clrHighlight;
    platform::PictureBox* picContain;
    platform::PictureBox* picImg;
    platform::PictureBox* Command1;
    platform::ScrollBar* HScroll1;
    platform::ScrollBar* VScroll1;
    platform::PictureBox* picImage;
    platform::CommandButton* cmdSave;
    platform::CommandButton* cmdCopy;
    platform::CommandButton* cmdReplace;
    platform::CommandButton* cmdLoad;
    platform::CommonDialog ComDlg;
    platform::PictureBox* clrReplacing;
    platform::PictureBox* clrToReplace;
    platform::Label* lblWithin;
    // In lblWithin's place, shown instead of a colour over a wholly transparent pixel.
    platform::Label* lblTransparent;
    platform::Label* lblExp;
    platform::Label* lblTol;
    platform::Label* Label10;
    platform::Label* Label9;
    platform::Label* Label8;
    platform::Label* Label7;
    platform::Label* lblBlue;
    platform::Label* lblGreen;
    platform::Label* lblRed;
    platform::ImageBox* Image1;
    platform::Label* Label6;
    platform::Label* Label5;
    platform::Label* Label4;
    platform::Label* Label3;
    platform::Label* Label2;
    platform::Label* Label1;

    // The window's caption.
    QString Caption() const { return windowTitle(); }
    void setCaption(const QString& c) { setWindowTitle(c); }

    // Show the window centred on the screen, as the program does at start.
    void ShowCentred();

    // The controls that need a picture: disabled at start, every successful load and import enables them together.
    std::vector<QWidget*> PictureControls() const;
    // The commands held disabled while a scan or the presence check runs, because they would replace the working
    // picture, start a second scan or change what a scan reads. The zoom buttons, save, copy and the tolerance help
    // stay usable mid-scan; a new command belongs here unless it is as harmless during a scan as they are.
    std::vector<QWidget*> CommandsHeldDuringScan() const;
    // The same for the commands that have a key but no button: undo and redo would replace the working picture.
    std::vector<QAction*> ActionsHeldDuringScan() const;

    // The counts of the live tolerance preview over the whole picture, once the latest has been made.
    const std::optional<ops::ToleranceCounts>& PreviewCounts() const { return previewCounts; }

    // Loads the picture file exactly as "&Load Picture" does once its dialog has returned that path: caption,
    // message on failure, enabling. An empty path does nothing, nor does a load asked for while a file is read.
    void LoadPictureFile(const QString& path);
    // The file last loaded, where it was read only in part; a save over it asks first.
    QString partlyRead;

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    using color::ToleranceState::CheckTolerance;
    void ArrangeScrollBars();
    // What a step of the viewport's bars moves the display picture by, as the last layout set it.
    view::ScrollUnit scrollUnit;
    // Where a zoom kept a point, the display's offset beyond its bar's whole steps, in twips; until the bar moves.
    double fineLeft = 0;
    double fineTop = 0;
    // Below 1x, the factor shown; currentScale is then 1.
    std::optional<view::ZoomFactor> overview;

    void CreateControls();
    void DescribeForAssistiveTechnologies();
    void WireEvents();
    void SetTabOrder();

    // Event handlers.
    void Form_Load();
    void Form_MouseMove(int Button, int Shift, float X, float Y);
    void cmdLoad_Click();
    void cmdImport_Click();
    void cmdReplace_Click();
    void cmdOutline_Click();
    void cmdIsolate_Click();
    void hsbTolerance_Change();
    void hsbTolerance_Scroll();
    void lblExp_Click();
    void cmd1X_Click();
    void cmd2X_Click();
    void cmd4X_Click();
    void cmd8x_Click();
    void Zoom(std::int16_t factor);
    // Any factor, as the zoom buttons do: laid out afresh from the top-left corner.
    void ZoomTo(view::ZoomFactor zoom);
    // A step through the zoom factors (view::ZoomSteps) keeping the point `at`, in twips from the viewport's inner
    // corner, over the same point of the picture.
    void StepZoomAt(int steps, QPointF at);
    void ZoomWholePicture();
    view::ZoomFactor WholePictureZoom() const;
    // The display scrolled so that its corner is `offset` twips from the viewport's in that bar's direction, finer
    // than the bar's unit where it is coarser than a twip.
    void ScrollDisplayTo(platform::ScrollBar* bar, double offset);
    // Redoes the display at its current factor, as every change of the working picture ends.
    void Redisplay();
    void clrToReplace_MouseMove(int Button, int Shift, float X, float Y);
    void clrReplacing_MouseDown(int Button, int Shift, float X, float Y);
    void clrReplacing_MouseMove(int Button, int Shift, float X, float Y);
    void picContain_MouseMove(int Button, int Shift, float X, float Y);
    void picImage_MouseDown(int Button, int Shift, float X, float Y);
    void picImage_MouseMove(int Button, int Shift, float X, float Y);
    void VScroll1_Change();
    void VScroll1_Scroll();
    void HScroll1_Change();
    void HScroll1_Scroll();
    void cmdCopy_Click();
    void cmdSave_Click();
    void ChooseReplacingColor();
    void CheckColorPresence();
    // The keyboard's ways to what the mouse does on the swatches and the display picture.
    void clrToReplace_KeyDown(int KeyCode, int Shift);
    void clrReplacing_KeyDown(int KeyCode, int Shift);
    void picImage_KeyDown(int KeyCode, int Shift);
    // The colour dialog for the colour to replace, which then sets the tolerance window as a pick does.
    void ChooseColorToReplace();
    // The pick cursor of the focused display picture: a picture pixel's display pixels, moved by the arrow keys.
    void MovePickCursor(int dx, int dy);
    // Where the pick cursor's pixel is read, in twips from the display picture's corner.
    QPointF PickCursorTwips() const;
    // The cursor's cell (view::DisplayAxis) for a display pixel.
    QPoint PickCursorCellAt(QPoint displayPixel) const;
    QPoint pickCursor;

    // Makes a picture the working picture and shows it at 1:1, as a load or an import ends.
    void ShowPicture(const platform::Picture& picture);

    // The keys beyond the access keys: the standard ones for the commands, undo and redo, Escape for a scan.
    void CreateShortcuts();
    void Undo();
    void Redo();
    // Makes a picture the working picture, commits it and redisplays it at the current zoom, as an operation ends.
    void ShowStep(const platform::Picture& picture);
    bool TakeDrag(QDropEvent* e);
    // Moves the bars' values by the wheel, unless a scan holds the viewport.
    void ScrollByWheel(QWidget* over, QWheelEvent* e);

    // The live tolerance preview: while the slider is held or has the focus, or F2 is held, the display marks the
    // pixels within the slider's tolerance and the slider's tooltip counts them over the whole picture.
    bool PreviewActive() const;
    color::ToleranceState PreviewWindow() const;
    void UpdatePreview();
    void CountInBackground(const color::ToleranceState& w);
    void ShowCounts(std::uint64_t generation, const ops::ToleranceCounts& counts);
    bool TakePreviewKey(QObject* watched, QEvent* e);
    struct PreviewKey {
        qint64 picture = 0;
        std::int16_t bounds[6] = {};
        bool operator==(const PreviewKey&) const = default;
    };
    bool previewKeyHeld = false;
    std::optional<ops::ToleranceCounts> previewCounts;
    std::uint64_t previewGeneration = 0;
    PreviewKey previewCounted;
    // The counts' own threads: the window's end waits for a count under way, which then reaches nothing.
    QThreadPool previewPool;

    History history;
    bool cancelRequested = false;
    // A file or the clipboard is being read: the window is handled meanwhile, and a second load then would name
    // another file.
    bool loading = false;
    // The import under way, which closing the window cancels.
    io::ClipboardImport* importing = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QAction* cancelAction = nullptr;
    QPoint wheelRemainder;
    int zoomWheelRemainder = 0;
    class ScanGuard;
    template<typename Scan> void RunScan(Scan scan);

    // The window tests reach private steps through this (tests/support/WindowAccess.h).
    friend struct TestAccess;
};

} // namespace app
