/*
 * Builds the data viewer window: a menu bar, a chart canvas with two pan sliders, and a bottom row
 * of zoom buttons, a fit-method choice, a legend box and X/Y readouts. Every control calls the one
 * model_, which holds the chart state; the model calls back through onChanged, onTrackBars and
 * onFocus, and showModel copies its fields into the controls. File commands read and write chart
 * files, the text formats of data_text and an SVG picture. File choices go through dialogs_, and
 * questions and failures go through prompt_. The destructor clears the model's hooks and deletes
 * the canvas before the model itself goes.
 */
#include "viewer/gview.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSvgGenerator>
#include <QVBoxLayout>

#include "core/atomic_file.h"
#include "core/datetime.h"
#include "core/prompt.h"
#include "settings/screen_fit.h"
#include "viewer/chart_canvas.h"
#include "viewer/chart_file.h"
#include "viewer/clipping_device.h"
#include "viewer/data_text.h"
#include "viewer/edit_point.h"
#include "viewer/quick_help.h"
#include "viewer/viewer_dialogs.h"

namespace {
const QString kCaption = QStringLiteral("Tessariscope");
const QString kOverwrite = QStringLiteral("File already exist. Overwrite?");
const QString kTeeFilter = QStringLiteral("Tee files (*.tee *.TEE)");
const QString kTextFilter = QStringLiteral("Text files (*.txt *.TXT)");

// Frames a name label and a value label in one row; the value label takes the spare width.
QFrame* readoutPanel(QWidget* parent, QLabel* name, QLabel* value)
{
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* l = new QHBoxLayout(panel);
    l->setContentsMargins(4, 2, 4, 2);
    l->addWidget(name);
    l->addWidget(value, 1);
    return panel;
}
} // namespace

// prompt_ may be null: every use in this window checks it, and a missing prompt means no message
// and no overwrite.
TGview::TGview(Prompt* prompt, QWidget* owner) : QWidget(owner, Qt::Window), prompt_(prompt), model_(prompt)
{
    setObjectName(QStringLiteral("Gview"));
    setWindowTitle(QStringLiteral("Data viewer"));
    // dialogs_ points at the owned default; every file and printer choice below goes through
    // dialogs_.
    ownDialogs_ = std::make_unique<QtViewerDialogs>();
    dialogs_ = ownDialogs_.get();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildMenus(layout);

    auto* grid = new QGridLayout();
    grid->setSpacing(0);
    // The canvas reads model_, which is why the destructor deletes it first.
    canvas_ = new ChartCanvas(model_, this);
    TrackBar3 = new QSlider(Qt::Horizontal, this);
    TrackBar4 = new QSlider(Qt::Vertical, this);
    for (QSlider* s : {TrackBar3, TrackBar4}) {
        // The sliders are centred at 0, within -100..100.
        s->setRange(-100, 100);
        s->setValue(0);
    }
    grid->addWidget(canvas_, 0, 0);
    grid->addWidget(TrackBar4, 0, 1);
    grid->addWidget(TrackBar3, 1, 0);
    layout->addLayout(grid, 1);
    buildBottomPanel(layout);

    // Moving a slider pans through the model; showTrackBars sets the sliders back from the model.
    connect(TrackBar3, &QSlider::valueChanged, this, [this](int p) { model_.TrackBar3Change(p); });
    connect(TrackBar4, &QSlider::valueChanged, this, [this](int p) { model_.TrackBar4Change(p); });
    connect(canvas_, &ChartCanvas::pointPressed, this, &TGview::Chart1ClickSeries);
    connect(canvas_, &ChartCanvas::readoutsChanged, this, &TGview::showModel);

    // Every model change both schedules a repaint and copies the model's fields into the controls.
    model_.onChanged = [this] {
        canvas_->scheduleRefresh();
        showModel();
    };
    model_.onTrackBars = [this] { showTrackBars(); };
    model_.onFocus = [this] {
        if (canvas_->isVisible()) canvas_->setFocus();
    };
    resize(921, 506);   // client area 921 x 484 under the menu bar
    // The readouts are filled before the first model change.
    showModel();
}

TGview::~TGview()
{
    // The model's hooks point into this window, which is going.
    model_.onChanged = nullptr;
    model_.onTrackBars = nullptr;
    model_.onFocus = nullptr;
    // The chart reads the model, which goes before the child widgets do.
    delete canvas_;
    canvas_ = nullptr;
}

void TGview::buildMenus(QVBoxLayout* layout)
{
    auto* menu = new QMenuBar(this);
    QMenu* file = menu->addMenu(QStringLiteral("File"));
    // An empty name makes LoadChartFile ask for one.
    Open1 = file->addAction(QStringLiteral("Open"), this, [this] { LoadChartFile(QString()); });
    file->addAction(QStringLiteral("Save"), this, &TGview::Save1Click);
    file->addAction(QStringLiteral("Save as Text file"), this, &TGview::Saveastext1Click);
    file->addAction(QStringLiteral("Save data as Text in clipboard"), this, &TGview::SaveTextinclipboard1Click);
    file->addAction(QStringLiteral("Save graph in clipboard"), this, &TGview::Saveclipboard1Click);
    Opentext1 = file->addAction(QStringLiteral("Open Text"), this, &TGview::Opentext1Click);
    file->addAction(QStringLiteral("Print"), this, &TGview::Print1Click);
    Whitebackground1 = file->addAction(QStringLiteral("White background"));
    Whitebackground1->setCheckable(true);
    connect(Whitebackground1, &QAction::triggered, this, [this] {
        // The check mark is set from the model rather than from the click, so the menu always
        // shows what the model holds.
        model_.ToggleWhiteBackground();
        Whitebackground1->setChecked(model_.WhiteBackground);
    });
    menu->addMenu(QStringLiteral("X-axis"));
    QMenu* view = menu->addMenu(QStringLiteral("View"));
    Ori = view->addAction(QStringLiteral("Original Data"));
    Ori->setCheckable(true);
    Ori->setChecked(true);
    connect(Ori, &QAction::triggered, this, [this] {
        model_.ToggleOriginalData();
        Ori->setChecked(model_.OriginalData);
    });
    Mark1 = view->addAction(QStringLiteral("Marker"));
    Mark1->setCheckable(true);
    connect(Mark1, &QAction::triggered, this, [this] {
        model_.ToggleMarker();
        Mark1->setChecked(model_.Marker);
    });
    QMenu* zoom = menu->addMenu(QStringLiteral("Zoom"));
    zoom->addAction(QStringLiteral("Zoom out"), this, [this] { model_.ZoomOut(); });
    zoom->addAction(QStringLiteral("Last points"), this, [this] { model_.ShowLastPoints(); });
    menu->addAction(QStringLiteral("Help"), this, &TGview::Help1Click);
    layout->setMenuBar(menu);
}

void TGview::buildBottomPanel(QVBoxLayout* layout)
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("BottomPanel"));
    panel->setFixedHeight(58);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 0, 4, 2);

    GroupBox5 = new QGroupBox(QStringLiteral("Ydata"), panel);
    auto* zoomRow = new QHBoxLayout(GroupBox5);
    zoomRow->setContentsMargins(4, 0, 4, 2);
    Button1 = new QPushButton(QStringLiteral("Zoom out"), GroupBox5);
    Button4 = new QPushButton(QStringLiteral("-15% x"), GroupBox5);
    Button5 = new QPushButton(QStringLiteral("+15% x"), GroupBox5);
    Button8 = new QPushButton(QStringLiteral("-15% y"), GroupBox5);
    Button9 = new QPushButton(QStringLiteral("+15% y"), GroupBox5);
    Button4->setEnabled(false);
    Button5->setEnabled(false);
    // Narrow buttons: the whole panel fits a 1024-pixel screen with the
    // program's look.
    GroupBox5->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 5px; }"));
    for (QPushButton* b : {Button1, Button4, Button5, Button8, Button9}) zoomRow->addWidget(b);
    connect(Button1, &QPushButton::clicked, this, [this] { model_.ZoomOut(); });
    connect(Button4, &QPushButton::clicked, this, [this] { model_.ZoomXMinus(); });
    connect(Button5, &QPushButton::clicked, this, [this] { model_.ZoomXPlus(); });
    connect(Button8, &QPushButton::clicked, this, [this] { model_.ZoomYMinus(); });
    connect(Button9, &QPushButton::clicked, this, [this] { model_.ZoomYPlus(); });
    row->addWidget(GroupBox5);

    auto* fitting = new QGroupBox(QStringLiteral("Fitting method"), panel);
    auto* fitRow = new QHBoxLayout(fitting);
    fitRow->setContentsMargins(4, 0, 4, 2);
    Tipo = new QComboBox(fitting);
    Tipo->addItems({QStringLiteral("None"), QStringLiteral("Cubic Spline"), QStringLiteral("Beta Spline"),
                    QStringLiteral("Linear")});
    Tipo->setCurrentIndex(0);
    fitRow->addWidget(Tipo);
    // activated fires only on the user's choice, not on the setCurrentIndex in showModel, so that
    // sync never calls SetFitMethod back.
    connect(Tipo, &QComboBox::activated, this, [this](int index) { model_.SetFitMethod(index); });
    row->addWidget(fitting);

    auto* legendBox = new QGroupBox(panel);
    auto* legendRow = new QHBoxLayout(legendBox);
    legendRow->setContentsMargins(4, 0, 4, 2);
    CheckBox1 = new QCheckBox(QStringLiteral("Show legend"), legendBox);
    CheckBox1->setChecked(true);
    legendRow->addWidget(CheckBox1);
    // clicked is not emitted by setChecked, so showModel's updates of this box never reach
    // SetLegendVisible.
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) { model_.SetLegendVisible(on); });
    row->addWidget(legendBox);

    Label2 = new QLabel(QStringLiteral("X :"), panel);
    Label3 = new QLabel(QStringLiteral("0"), panel);
    Label9 = new QLabel(QStringLiteral("Y:"), panel);
    Label8 = new QLabel(QStringLiteral("0"), panel);
    // Room for a two-line date and time, so that moving the mouse never
    // re-lays the window out under the crosshair.
    for (QLabel* l : {Label3, Label8}) l->setMinimumSize(96, 30);
    row->addWidget(readoutPanel(panel, Label2, Label3), 1);
    row->addWidget(readoutPanel(panel, Label9, Label8), 1);
    Panel4 = new QLabel(QStringLiteral("---"), panel);
    Panel4->setFrameShape(QFrame::StyledPanel);
    Panel4->setAlignment(Qt::AlignCenter);
    Panel4->setMinimumWidth(80);
    row->addWidget(Panel4);
    // On a screen narrower than the row (a large font on a small screen) the
    // row scrolls and the chart keeps the window's width.
    fit_ = new ScreenFitArea(panel, this);
    fit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(fit_);
}

// The controls show what the model holds.
void TGview::showModel()
{
    GroupBox5->setTitle(model_.GroupCaption);
    Label2->setText(model_.XName);
    Label9->setText(model_.YName);
    Label3->setText(model_.XValueText);
    Label8->setText(model_.YValueText);
    Panel4->setText(model_.PointCountText);
    // setCurrentIndex does not emit activated, so copying the model here never loops back into the
    // model.
    if (Tipo->currentIndex() != model_.FitMethod) Tipo->setCurrentIndex(model_.FitMethod);
    Ori->setChecked(model_.OriginalData);
    Mark1->setChecked(model_.Marker);
    Whitebackground1->setChecked(model_.WhiteBackground);
    CheckBox1->setChecked(model_.chart.legendVisible);
}

void TGview::showTrackBars()
{
    // The model's synchronisation flag is set: these moves pan nothing.
    TrackBar3->setValue(model_.TrackBar3);
    TrackBar4->setValue(model_.TrackBar4);
}

void TGview::SetCaptions(const QString& group, const QString& xName, const QString& yName)
{
    model_.SetCaptions(group, xName, yName);
}

void TGview::SetTitles(const QString& leftAxis, const QString& chart, const QString& bottomAxis, const QString& foot)
{
    model_.SetTitles(leftAxis, chart, bottomAxis, foot);
}

void TGview::SetSeries(const QColor& colour1, const QString& name1, const QColor& colour2, const QString& name2)
{
    model_.SetSeries(colour1, name1, colour2, name2);
}

void TGview::SetDigits(int digits) { model_.Digits = digits; }

void TGview::SetWindowStart(int count, const QDateTime& start)
{
    // The model keeps only a double (0 for an invalid time); the QDateTime is kept so windowStart
    // can return it unchanged.
    windowStartTime_ = start;
    model_.SetWindowStart(count, start.isValid() ? dt::fromDateTime(start) : 0.0);
}

void TGview::SetWindowStart(int count, double start)
{
    // A start given as a double leaves no QDateTime to return.
    windowStartTime_ = QDateTime();
    model_.SetWindowStart(count, start);
}

QDateTime TGview::windowStart() const
{
    // A model start of 0 means no start and gives an invalid QDateTime.
    if (model_.WindowStart == 0) return QDateTime();
    // The kept time is returned only while it still converts to the model's value. Once the
    // model's start changes, the time is converted back from the double instead.
    if (windowStartTime_.isValid() && dt::fromDateTime(windowStartTime_) == model_.WindowStart) return windowStartTime_;
    return dt::toDateTime(model_.WindowStart);
}

bool TGview::AddPoint(double x1, double y1, double x2, double y2) { return model_.AddPoint(x1, y1, x2, y2); }

QString TGview::seriesTitle(int index) const
{
    // An index outside 0..3 gives an empty title.
    return index >= 0 && index < 4 ? model_.chart.series[size_t(index)].title : QString();
}

void TGview::message(const QString& text, int icon)
{
    if (prompt_) prompt_->ask(kCaption, text, PromptIcon(icon), PromptButtons::Ok);
}

bool TGview::refusedEmptySet(int set)
{
    // set is emptySetOf's answer; 1 or 2 warns with that set's name and tells the caller to stop.
    if (set == 0) return false;
    // Nothing true can stand in for a set without points: nothing is written.
    message(emptySetMessage(set, set == 1 ? model_.SeriesName1 : model_.SeriesName2), int(PromptIcon::Warning));
    return true;
}

bool TGview::readWhole(const QString& name, qint64 cap, QByteArray& bytes)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        message(QStringLiteral("Could not open file %1: %2").arg(name, f.errorString()), int(PromptIcon::Error));
        return false;
    }
    // A file larger than cap is refused before any reading.
    if (f.size() > cap) {
        message(QStringLiteral("Could not read file %1: it is too large.").arg(name), int(PromptIcon::Error));
        return false;
    }
    // Reading one byte past cap catches a file that grew after the size check. With cap 1000, 1001
    // bytes read means too large.
    bytes = f.read(cap + 1);
    if (f.error() != QFileDevice::NoError || bytes.size() > cap) {
        message(QStringLiteral("Could not read file %1: %2").arg(name, f.errorString()), int(PromptIcon::Error));
        return false;
    }
    return true;
}

void TGview::Save1Click()
{
    // The current folder at each chart save is also where the text save's dialog starts.
    saveFolder_ = QDir::currentPath();
    const QString name = dialogs_->saveFileName(this, saveFolder_, kTeeFilter, QStringLiteral("tee"));
    if (name.isEmpty()) return;
    // With no prompt to ask, an existing file is left unwritten.
    if (QFileInfo::exists(name) &&
        (!prompt_ || prompt_->ask(kCaption, kOverwrite, PromptIcon::Warning, PromptButtons::OkCancel) != PromptAnswer::Ok))
        return;
    // The right axis title is set to a fixed text before writing and stays in the model after the
    // save.
    model_.chart.right.title = QStringLiteral("LogTollbrake.$1964");
    QString error;
    if (!writeFileAtomically(name, writeChartFile(model_.chart), &error))
        message(QStringLiteral("Could not write file %1: %2").arg(name, error), int(PromptIcon::Error));
}

bool TGview::LoadChartFile(const QString& given)
{
    QString name = given;
    if (name.isEmpty()) {
        name = dialogs_->openFileName(this, QDir::currentPath(), kTeeFilter, QStringLiteral("tee"));
        if (name.isEmpty()) return false;
    }
    // Only a name without a suffix gets ".tee": "data" opens "data.tee", while "data.dat" is kept.
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".tee");
    QByteArray bytes;
    if (!readWhole(name, kMaxChartFileBytes, bytes)) return false;
    const ChartFileRead read = readChartFile(bytes);
    // A chart file that cannot be read leaves the model as it was.
    if (!read.chart) {
        message(QStringLiteral("Could not read chart file %1: %2.").arg(name, read.error), int(PromptIcon::Error));
        return false;
    }
    model_.LoadChart(*read.chart);
    return true;
}

void TGview::Saveastext1Click()
{
    // The text is formatted before any dialog, so an empty set is refused before a name is asked
    // for.
    const DataTextWrite text = formatDataText(model_.chart.firstPoints(), model_.chart.secondPoints());
    if (refusedEmptySet(text.emptySet)) return;
    const QString name = dialogs_->saveFileName(this, saveFolder_, kTextFilter, QStringLiteral("txt"));
    if (!name.isEmpty()) {
        if (QFileInfo::exists(name) &&
            (!prompt_ || prompt_->ask(kCaption, kOverwrite, PromptIcon::None, PromptButtons::OkCancel) != PromptAnswer::Ok))
            return;
        QString error;
        if (!writeFileAtomically(name, text.text, &error)) {
            message(QStringLiteral("Could not write file %1: %2").arg(name, error), int(PromptIcon::Error));
            return;
        }
        // The picture goes beside the text, named after it: "run.txt" gives "run.txt.svg".
        const QString picture = name + QStringLiteral(".svg");
        const QByteArray svg = svgPicture();
        // An empty picture means painting could not start; the text file is already written either
        // way.
        if (svg.isEmpty() || !writeFileAtomically(picture, svg, &error))
            message(QStringLiteral("Could not write the picture %1: %2").arg(picture, error), int(PromptIcon::Error));
    }
    // Focus returns to the chart also after a cancelled dialog or an early return above.
    if (canvas_->isVisible()) canvas_->setFocus();
}

void TGview::Opentext1Click()
{
    const QString name = dialogs_->openFileName(this, QDir::currentPath(), kTextFilter, QStringLiteral("txt"));
    if (!name.isEmpty()) LoadTextFile(name);
}

bool TGview::LoadTextFile(const QString& name)
{
    // Read as it is parsed: the reading ends at the point cap, so a huge file
    // is never held whole.
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        message(QStringLiteral("Could not open file %1: %2").arg(name, f.errorString()), int(PromptIcon::Error));
        return false;
    }
    const DataTextRead read = parseDataText(f);
    // stoppedEarly is not looked at: the groups read before the stop are loaded as they are.
    if (f.error() != QFileDevice::NoError) {
        message(QStringLiteral("Could not read file %1: %2").arg(name, f.errorString()), int(PromptIcon::Error));
        return false;
    }
    model_.LoadGroups(read.groups);
    return true;
}

void TGview::SaveTextinclipboard1Click()
{
    // The model's arrays are filled first; both the emptiness check and the text come from them.
    model_.CopySeriesToArrays();
    if (refusedEmptySet(emptySetOf(int(model_.PointsX.size()), int(model_.Points2X.size())))) return;
    CopyTextToClipboard(formatClipboardText(model_.PointsX, model_.PointsY, model_.Points2X, model_.Points2Y));
}

void TGview::CopyTextToClipboard(const QByteArray& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        message(QStringLiteral("Could not open clipboard."), int(PromptIcon::Error));
        return;
    }
    // The bytes are taken one per character.
    clipboard->setText(QString::fromLatin1(text));
    if (prompt_) prompt_->ask(kCaption, QStringLiteral("Text data saved in clipboard."), PromptIcon::None, PromptButtons::Ok);
}

QByteArray TGview::svgPicture()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // At least 200 by 150, even when the viewport is smaller.
    const QSize size = canvas_->viewport()->size().expandedTo(QSize(200, 150));
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(model_.chart.title);
    // Text as large against the chart as in the window.
    const int dpi = canvas_->logicalDpiY();
    generator.setResolution(dpi);
    // The canvas is brought up to date with the model before it is drawn into the picture.
    canvas_->refreshNow();
    QPainter out;
    // An empty result tells callers that nothing was drawn.
    if (!out.begin(&generator)) return QByteArray();
    out.fillRect(QRect(QPoint(0, 0), size), model_.chart.background);
    {
        // The generator keeps no clip: the chart is drawn through a device
        // that cuts lines and bars at the plot's edge itself.
        ClippingDevice clipping(out, size, dpi);
        QPainter painter(&clipping);
        canvas_->renderTo(painter, QRectF(QPointF(0, 0), size));
    }
    // The inner painter and the clipping device have finished, at the end of their scope, before
    // the outer painter ends.
    out.end();
    return buffer.data();
}

void TGview::Saveclipboard1Click()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        message(QStringLiteral("Could not open clipboard."), int(PromptIcon::Error));
        return;
    }
    // The clipboard takes ownership of the data. The SVG and the image both go in, so a receiver
    // can take either.
    auto* data = new QMimeData();
    data->setData(QStringLiteral("image/svg+xml"), svgPicture());
    data->setImageData(canvas_->picture());
    clipboard->setMimeData(data);
    if (prompt_)
        prompt_->ask(QGuiApplication::applicationDisplayName(), QStringLiteral("Graphics saved in Windows Clipboard."),
                     PromptIcon::None, PromptButtons::Ok);
}

void TGview::Print1Click()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!dialogs_->choosePrinter(this, printer)) return;
    // The chosen copy count is read before the printer is set to one copy; each copy is then
    // painted by its own begin and end pair. A count of 0 prints once.
    const int copies = std::max(1, printer.copyCount());
    // The chart prints on white; the screen's colour comes back on every path.
    const QColor held = model_.chart.background;
    // The destructor runs on every return below, including the two error returns, and restores the
    // screen background and redraws it.
    struct Restore {
        TGview* v;
        QColor c;
        ~Restore()
        {
            v->model_.chart.background = c;
            v->canvas_->refreshNow();
        }
    } restore{this, held};
    // The canvas is redrawn on white before any page is painted.
    model_.chart.background = Qt::white;
    canvas_->refreshNow();
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setCopyCount(1);
    for (int i = 0; i < copies; ++i) {
        QPainter painter;
        if (!painter.begin(&printer)) {
            message(QStringLiteral("Could not print the chart."), int(PromptIcon::Error));
            return;
        }
        // The painter's origin on a printer is already the printable area's corner, so the target
        // is the paint rectangle moved to (0,0).
        canvas_->renderTo(painter, QRectF(printer.pageLayout().paintRectPixels(printer.resolution())).translated(
                                       -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft()));
        if (!painter.end()) {
            message(QStringLiteral("Could not print the chart."), int(PromptIcon::Error));
            return;
        }
    }
}

void TGview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore; the window is fitted to
    // the screen only once, at its first own show.
    if (!event->spontaneous() && !fitted_) {
        fitted_ = true;
        fitOnScreen(*this, *fit_);
    }
}

void TGview::Help1Click()
{
    // An existing help window is raised rather than opening a second one.
    if (quickHelp_) {
        quickHelp_->raise();
        quickHelp_->activateWindow();
    } else {
        quickHelp_ = new TQuickHelp(prompt_, this);
        quickHelp_->show();
    }
    quickHelp_->ShowHelpFile(QStringLiteral("Help/View.rtf"));
}

void TGview::Chart1ClickSeries(int series, int index, Qt::MouseButton button, QPoint pixel)
{
    // Any click retargets the one edit dialog, which clears its text; only the middle button opens
    // it.
    if (editPoint_) editPoint_->SetTarget(this, series, index);
    else editPoint_ = new TEditPoint(this, series, index);
    if (button != Qt::MiddleButton) return;
    const ChartSeries& s = model_.chart.series[size_t(series)];
    // An index the series does not hold shows nothing.
    if (!s.validIndex(index)) return;
    editPoint_->AddInfoLine(QStringLiteral("Point Info: "));
    editPoint_->AddInfoLine(QStringLiteral("Point Index: ") + QString::number(index));
    editPoint_->AddInfoLine(QStringLiteral("Point Y-Value: ") + QString::number(s.y(index), 'f', model_.Digits) +
                            QLatin1Char(' ') + model_.YName);
    editPoint_->AddInfoLine(QStringLiteral("Point X-Value: ") + model_.XName + QLatin1Char(' ') +
                            dt::timeText(dt::toTime(s.x(index))));
    for (int i = 0; i < 3; ++i) editPoint_->AddInfoLine(QString());
    editPoint_->AddInfoLine(QStringLiteral("Extra info: "));
    editPoint_->AddInfoLine(QStringLiteral("Point X pixel coordinate: ") + QString::number(pixel.x()));
    editPoint_->AddInfoLine(QStringLiteral("Point Y pixel coordinate: ") + QString::number(pixel.y()));
    // The dialog is modal; the chart is redrawn after it closes because Apply or Delete may have
    // changed points.
    editPoint_->exec();
    canvas_->refreshNow();
}

void TGview::closeEvent(QCloseEvent* event)
{
    // The owner is told first, before the edit dialog is deleted.
    if (onClosed) onClosed();
    // The edit dialog goes when the window closes, whether or not it is open.
    if (editPoint_) delete editPoint_.data();
    QWidget::closeEvent(event);
}
