#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include "app/app_icon.h"
#include "app/desktop_state.h"
#include "app/event_log_view.h"
#include "app/window_place.h"
#include "core/form1.h"
#include "settings/screen_fit.h"

MainWindow::MainWindow(TForm1& form, std::unique_ptr<TrayIcon> tray, QWidget* parent)
    : QMainWindow(parent), form_(form), tray_(tray ? std::move(tray) : makeSystemTrayIcon())
{
    setObjectName(QStringLiteral("Form1"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(appIcon());
    resize(1017, 585);
    buildMenus();
    buildBody();

    tray_->onLeftClick = [this] { form_.Restore1Click(); };
    tray_->onRestore = [this] { form_.Restore1Click(); };
    tray_->onClose = [this] { form_.Close3Click(); };

    connect(&form_, &TForm1::displayChanged, this, &MainWindow::refresh);
    connect(&form_, &TForm1::trayRequested, this, &MainWindow::toTray);
    connect(&form_, &TForm1::closeRequested, this, [this] { close(); });
    new EventLogView(form_.Memo1, memo_);

    // The state changes on the main thread from many places; a light periodic
    // refresh keeps the window in step without every writer having to tell it.
    auto* tick = new QTimer(this);
    connect(tick, &QTimer::timeout, this, &MainWindow::refresh);
    tick->start(250);
    refresh();

    // The window manager may still raise and focus the window it mapped
    // again after the windows brought back with it went above it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
        if (broughtBack_.isEmpty() || !focus || focus != windowHandle()) return;
        raiseBroughtBack();
        broughtBack_.clear();
    });

    // A tray may go (a panel that crashes or restarts) or come at any time.
    auto* trayWatch = new QTimer(this);
    connect(trayWatch, &QTimer::timeout, this, &MainWindow::followTray);
    trayWatch->start(1000);
}

MainWindow::~MainWindow() = default;

void MainWindow::setWindows(QWidget* settings, QWidget* basicList, QWidget* computedList, QWidget* energyList,
                            QWidget* about)
{
    settings_ = settings;
    basicList_ = basicList;
    computedList_ = computedList;
    energyList_ = energyList;
    about_ = about;
}

namespace {

// Shows a window, also one that the window manager has minimised (a minimised
// window still counts as visible), in its place and on top.
void showWindow(QWidget* w)
{
    if (!w) return;
    if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
    w->raise();
}

// A window of the program that belongs to the main window: a dialog, a
// notice or a list opened from it (not a menu or a tip).
bool ownedBy(const QWidget* w, const QWidget* main)
{
    const Qt::WindowType type = w->windowType();
    return w != main && (type == Qt::Window || type == Qt::Dialog) && w->parentWidget() &&
           w->parentWidget()->window() == main;
}

} // namespace

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Tray"), [this] { form_.Close1Click(); });
    file->addAction(QStringLiteral("Close"), [this] { form_.Close2Click(); });
    QMenu* options = menuBar()->addMenu(QStringLiteral("Options"));
    options->addAction(QStringLiteral("Settings"), this, &MainWindow::Settings1Click);
    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    view->addAction(QStringLiteral("Basic Variables"), this, &MainWindow::Variables1Click);
    view->addAction(QStringLiteral("Energy"), this, &MainWindow::Energy2Click);
    view->addAction(QStringLiteral("Computed Variables"), this, &MainWindow::Energy1Click);
    view->addAction(QStringLiteral("Graphics"), [this] { form_.Graphics1Click(); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("?"));
    help->addAction(QStringLiteral("About"), this, &MainWindow::About1Click);
    help->addAction(QStringLiteral("Help"), [this] { form_.Help1Click(); });
}

void MainWindow::Settings1Click() { showWindow(settings_); }

void MainWindow::About1Click() { showWindow(about_); }

void MainWindow::Variables1Click() { showWindow(basicList_); }
void MainWindow::Energy1Click() { showWindow(computedList_); }
void MainWindow::Energy2Click() { showWindow(energyList_); }

namespace {

// A value panel as wide as its widest text at the font it is shown with (the
// style sheet's, at the screen's dpi), and never narrower than its own text.
class ValuePanel : public QLabel {
public:
    ValuePanel(const QString& text, const char* widest) : QLabel(text), widest_(QLatin1String(widest)) {}
    QSize sizeHint() const override { return roomFor(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return roomFor(QLabel::minimumSizeHint()); }

private:
    QSize roomFor(QSize hint) const
    {
        const int extra = fontMetrics().horizontalAdvance(widest_) - fontMetrics().horizontalAdvance(text());
        if (extra > 0) hint.rwidth() += extra;
        return hint;
    }
    QString widest_;
};

// The widest texts the panels show in use.
constexpr const char* kBasicWidest = "352.6[101.3]";   // an inverter value beside the charger's
constexpr const char* kNumberWidest = "12345.678";      // energies, totals, charger values
constexpr const char* kStatusWidest = "Line-solar charge";

} // namespace

QLabel* MainWindow::addValue(QGridLayout* grid, int row, TPanel* caption, TPanel* panel, const char* widest,
                             int column)
{
    QLabel* value = addValue(grid, row, caption->Caption, panel, widest, column);
    auto* name = qobject_cast<QLabel*>(grid->itemAtPosition(row, column)->widget());
    captions_.insert(name, caption);
    return value;
}

QLabel* MainWindow::addValue(QGridLayout* grid, int row, const QString& caption, TPanel* panel, const char* widest,
                             int column)
{
    grid->addWidget(new QLabel(caption), row, column);
    auto* value = new ValuePanel(panel->Caption, widest);
    value->setObjectName(QStringLiteral("valuePanel"));
    value->setFrameShape(QFrame::Panel);
    value->setFrameShadow(QFrame::Sunken);
    value->setAlignment(Qt::AlignCenter);
    grid->addWidget(value, row, column + 1);
    panels_.insert(value, panel);
    return value;
}

QPushButton* MainWindow::addButton(QBoxLayout* box, TButton* model, void (TForm1::*click)())
{
    auto* b = new QPushButton(model->Caption);
    box->addWidget(b);
    buttons_.insert(b, model);
    connect(b, &QPushButton::clicked, this, [this, click] {
        (form_.*click)();
        refresh();
    });
    return b;
}

void MainWindow::buildBody()
{
    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);

    // Left: connection, commands and the clock.
    auto* left = new QVBoxLayout();
    connect_ = addButton(left, &form_.Connect1, &TForm1::Connect1Click);
    auto* linkState = new QLabel();
    linkState->setFrameShape(QFrame::Panel);
    linkState->setFrameShadow(QFrame::Sunken);
    linkState->setAlignment(Qt::AlignCenter);
    panels_.insert(linkState, &form_.Label1);
    left->addWidget(linkState);
    test_ = new QCheckBox(form_.Test.Caption);
    left->addWidget(test_);
    connect(test_, &QCheckBox::clicked, this, [this](bool on) { form_.SetTestChecked(on); });
    addButton(left, &form_.Button5, &TForm1::Button5Click);
    addButton(left, &form_.Button6, &TForm1::Button6Click);
    addButton(left, &form_.Button7, &TForm1::Button7Click);
    addButton(left, &form_.Button8, &TForm1::Button8Click);
    addButton(left, &form_.Button1, &TForm1::Button1Click);
    addButton(left, &form_.GetPR, &TForm1::GetPRClick);
    addButton(left, &form_.Button9, &TForm1::Button9Click);
    addButton(left, &form_.Button10, &TForm1::Button10Click);
    addButton(left, &form_.PCM, &TForm1::PCMClick);
    auto* source = new QLabel();
    panels_.insert(source, &form_.Label51);
    left->addWidget(source);
    left->addStretch(1);
    clock_ = new QLabel();
    clock_->setFrameShape(QFrame::Panel);
    clock_->setFrameShadow(QFrame::Sunken);
    clock_->setAlignment(Qt::AlignCenter);
    panels_.insert(clock_, &form_.Panel3);
    left->addWidget(clock_);
    outer->addLayout(left);

    // Middle: basic values and the charger.
    auto* middle = new QVBoxLayout();
    auto* basic = new QGroupBox(QStringLiteral("Basic values"));
    auto* bg = new QGridLayout(basic);
    const struct { TPanel* caption; TPanel* panel; TPanel* unit; } basics[] = {
        {&form_.Label2, &form_.Label4, &form_.Label24},   {&form_.Label3, &form_.Label5, &form_.Label26},
        {&form_.Label6, &form_.Panel6, &form_.Label27},   {&form_.Label47, &form_.Panel25, &form_.Label48},
        {&form_.Label7, &form_.Panel7, &form_.Label25},   {&form_.Label8, &form_.Panel1, &form_.Label28},
        {&form_.Label9, &form_.Panel5, &form_.Label29},   {&form_.Label10, &form_.Panel8, &form_.Label30},
        {&form_.Label12, &form_.Panel13, &form_.Label36}, {&form_.Label11, &form_.Panel15, &form_.Label37},
        {&form_.Label13, &form_.Panel12, &form_.Label35}, {&form_.Label14, &form_.Panel11, &form_.Label34},
        {&form_.Label15, &form_.Panel10, &form_.Label33}, {&form_.Label16, &form_.Panel9, &form_.Label32},
        {&form_.Label17, &form_.Panel14, &form_.Label31},
    };
    int row = 0;
    for (const auto& b : basics) {
        addValue(bg, row, b.caption, b.panel, kBasicWidest);
        bg->addWidget(new QLabel(b.unit->Caption), row++, 2);
    }
    middle->addWidget(basic);
    pcmGroup_ = new QGroupBox();
    auto* pg = new QGridLayout(pcmGroup_);
    const struct { const char* caption; TPanel* panel; } pcm[] = {
        {"PV input voltage (V)", &form_.Panel33}, {"Battery voltage (V)", &form_.Panel29},
        {"Charging current (A)", &form_.Panel32}, {"Charging power (W)", &form_.Panel31},
        {"Temperature (C)", &form_.Panel30},
    };
    // One column: the basic values above set the width, the charger's five
    // values take no more of it.
    row = 0;
    for (const auto& p : pcm) addValue(pg, row++, QString::fromLatin1(p.caption), p.panel, kNumberWidest);
    pg->setColumnStretch(1, 1);
    pg->setRowStretch(row, 1);   // spare height below the values, not inside them
    middle->addWidget(pcmGroup_);
    outer->addLayout(middle);

    // Right: computed values, status and the event log.
    auto* right = new QVBoxLayout();
    computedGroup_ = new QGroupBox();
    auto* cg = new QGridLayout(computedGroup_);
    const struct { TPanel* caption; TPanel* panel; TPanel* unit; } computed[] = {
        {&form_.Label18, &form_.Panel16, &form_.Label38}, {&form_.Label19, &form_.Panel17, &form_.Label39},
        {&form_.Label20, &form_.Panel18, &form_.Label40}, {&form_.Label21, &form_.Panel19, &form_.Label41},
        {&form_.Label22, &form_.Panel20, &form_.Label42}, {&form_.Label23, &form_.Panel21, &form_.Label43},
        {&form_.Label53, &form_.Panel26, &form_.Label54}, {&form_.Label55, &form_.Panel27, &form_.Label56},
        {&form_.Label49, &form_.Panel28, &form_.Label50},
    };
    row = 0;
    for (const auto& c : computed) {
        addValue(cg, row / 2, c.caption, c.panel, kNumberWidest, (row % 2) * 3);
        auto* unit = new QLabel(c.unit->Caption);
        captions_.insert(unit, c.unit);
        cg->addWidget(unit, row / 2, (row % 2) * 3 + 2);
        ++row;
    }
    right->addWidget(computedGroup_);
    auto* status = new QGroupBox(QStringLiteral("Status"));
    auto* sg = new QGridLayout(status);
    addValue(sg, 0, QStringLiteral("Mode"), &form_.Panel22, kStatusWidest, 0);
    addValue(sg, 0, QStringLiteral("Battery"), &form_.Panel23, kStatusWidest, 2);
    addValue(sg, 1, QStringLiteral("Load"), &form_.Panel24, kStatusWidest, 0);
    addValue(sg, 1, QStringLiteral("Output"), &form_.Panel4, kStatusWidest, 2);
    right->addWidget(status);
    auto* logHeader = new QHBoxLayout();
    logHeader->addWidget(new QLabel(QStringLiteral("Event log")));
    logHeader->addStretch(1);
    reqByWeb_ = new QCheckBox(form_.ReqByWeb.Caption);
    connect(reqByWeb_, &QCheckBox::clicked, this, [this](bool on) { form_.SetReqByWebChecked(on); });
    logHeader->addWidget(reqByWeb_);
    auto* clear = new QPushButton(QStringLiteral("Clear>>"));
    clear->setObjectName(QStringLiteral("Button4"));
    connect(clear, &QPushButton::clicked, this, [this] { form_.Button4Click(); });
    logHeader->addWidget(clear);
    right->addLayout(logHeader);
    memo_ = new QPlainTextEdit();
    memo_->setObjectName(QStringLiteral("Memo1"));
    memo_->setReadOnly(true);
    right->addWidget(memo_, 1);
    outer->addLayout(right, 1);

    fit_ = new ScreenFitArea(central, this);
    setCentralWidget(fit_);
}

void MainWindow::refresh()
{
    setWindowTitle(form_.Caption);
    for (auto it = panels_.constBegin(); it != panels_.constEnd(); ++it) {
        const QString& text = it.value()->Caption;
        if (!text.isEmpty() || it.key() == clock_) it.key()->setText(text);
    }
    for (auto it = buttons_.constBegin(); it != buttons_.constEnd(); ++it) {
        it.key()->setText(it.value()->Caption);
        it.key()->setEnabled(it.value()->Enabled);
    }
    for (auto it = captions_.constBegin(); it != captions_.constEnd(); ++it) it.key()->setText(it.value()->Caption);
    test_->setChecked(form_.Test.Checked);
    test_->setEnabled(form_.Test.Enabled);
    reqByWeb_->setChecked(form_.ReqByWeb.Checked);
    pcmGroup_->setTitle(form_.GroupBox3.Caption);
    computedGroup_->setTitle(form_.GroupBox2.Caption);
}

void MainWindow::toTray(bool hide)
{
    if (hide) {
        inTray_ = true;
        // Without a tray to come back from, minimise instead of hiding.
        if (!tray_->available()) {
            if (!isMinimized() || isHidden()) showMinimisedOnDesktop(this);
            return;
        }
        tray_->show(form_.TrayTip());
        QTimer::singleShot(0, this, [this] {
            if (inTray_ && tray_->available()) QWidget::hide();
        });
    } else {
        inTray_ = false;
        tray_->hide();
        showNormalOnDesktop(this);
        raise();
        bringBackItsWindows();
    }
}

void MainWindow::bringBackItsWindows()
{
    // The window manager minimised the window's notices and dialogs with it;
    // left so, a notice would hold the window with nobody seeing it. Its
    // dialogs left open go above it too: none may stay hidden behind it.
    broughtBack_.clear();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible()) continue;
        const bool minimised = w->isMinimized();
        if (minimised) showWindow(w);
        if (minimised || ownedBy(w, this)) broughtBack_ << w;
    }
    if (broughtBack_.isEmpty() || !windowHandle())
        activateWindow();
    else if (windowHandle()->isExposed())
        raiseBroughtBack();
    else
        // The window manager puts the window it maps again on top of them:
        // they go above it once it is on the screen.
        windowHandle()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        raiseBroughtBack();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::raiseBroughtBack()
{
    QWidget* top = nullptr;
    for (const QPointer<QWidget>& w : std::as_const(broughtBack_))
        if (w && w->isVisible()) {
            renewOwner(w);
            (top = w)->raise();
        }
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) (top = modal)->raise();
    if (top) top->activateWindow();
}

void MainWindow::followTray()
{
    if (!inTray_ || closing_) return;
    const bool tray = tray_->available();
    if (!tray && isHidden()) {
        // Never left withdrawn with no icon to bring it back.
        tray_->hide();
        showMinimisedOnDesktop(this);
    } else if (tray && !isHidden()) {
        tray_->show(form_.TrayTip());
        hide();
    }
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The first show centres the window on the desktop; it then stays where
    // the user puts it, also across trips to the tray.
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        fitOnScreen(*this, *fit_);
        centreOnScreen(*this);
    }
    if (!event->spontaneous()) QTimer::singleShot(0, this, [this] { form_.FormShow(); });
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    if (isMinimized()) {
        if (inTray_) return;
        // Minimised by the user: to the tray (or, with none, left minimised
        // until a tray comes), its dialogs minimised with it. A window manager
        // does so itself only while it knows they belong to the window, which
        // it may forget once the window was withdrawn to the tray.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->isMinimized() && ownedBy(w, this)) w->showMinimized();
        form_.ApplicationEvents1Minimize();
    } else if (inTray_ && !isHidden()) {
        // Brought back by the window system while it stood in for the tray,
        // with the windows that were minimised with it.
        inTray_ = false;
        tray_->hide();
        bringBackItsWindows();
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    if (form_.FormClose()) {
        closing_ = true;
        tray_->hide();
        event->accept();
        QCoreApplication::exit(0);
    } else {
        event->ignore();
    }
}
