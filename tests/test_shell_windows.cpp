#include <QAbstractButton>
#include <QApplication>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QStyleOptionComboBox>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <cmath>
#include <gtest/gtest.h>

#include "app/about_box.h"
#include "core/form1.h"
#include "app/main_window.h"
#include "app/tray_icon.h"
#include "records/list_labels.h"
#include "records/list_window.h"
#include "settings/setting_dialog.h"
#include "support/link_state_names.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/test_env.h"
#include "support/window_pictures.h"
#include "support/x_desktop.h"
#include "support/xvfb_child.h"
#include "app/qt_prompt.h"
#include "core/window_place.h"

namespace {

// A tray that the test can see and click, and take away or bring back.
class FakeTray : public TrayIcon {
public:
    explicit FakeTray(bool available) : present(available) {}
    bool available() const override { return present; }
    void show(const QString& tip) override
    {
        shown = true;
        this->tip = tip;
    }
    void hide() override { shown = false; }
    bool visible() const override { return shown; }
    bool present;
    bool shown = false;
    QString tip;
};

// The room a list, a time picker or a table column has for its text against
// its widest text: a list must show every item whole, a column every cell.
QStringList cutTexts(QWidget* w, const QString& name)
{
    QStringList out;
    const QFontMetrics fm = w->fontMetrics();
    if (auto* list = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(list);
        opt.editable = list->isEditable();
        opt.frame = list->hasFrame();
        const int room = list->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list).width();
        for (int i = 0; i < list->count(); ++i)
            if (fm.horizontalAdvance(list->itemText(i)) > room)
                out << name + QStringLiteral(" item \"%1\" wider than %2").arg(list->itemText(i)).arg(room);
    } else if (auto* picker = qobject_cast<QAbstractSpinBox*>(w)) {
        // The picker's text sits in its edit, which keeps 2 pixels each side.
        auto* edit = picker->findChild<QLineEdit*>();
        if (edit && fm.horizontalAdvance(picker->text()) + 4 > edit->contentsRect().width())
            out << name + QStringLiteral(" text \"%1\" wider than %2").arg(picker->text()).arg(edit->contentsRect().width() - 4);
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // A text longer than its field is read from its start, never from a
        // scrolled-in middle or end.
        if (fm.horizontalAdvance(edit->text()) + 4 > edit->contentsRect().width() && edit->cursorPosition() != 0)
            out << name + QStringLiteral(" shows \"%1\" from position %2").arg(edit->text().left(40)).arg(edit->cursorPosition());
    } else if (auto* table = qobject_cast<QTableView*>(w)) {
        const QAbstractItemModel* m = table->model();
        // A cell's text keeps the focus frame's margin and a pixel each side;
        // the grid line takes the column's last pixel.
        const int margin = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 1;
        const QFontMetricsF exact(table->font(), table);
        for (int c = 0; m && c < m->columnCount(); ++c)
            for (int r = 0; r < m->rowCount(); ++r) {
                const QString text = m->index(r, c).data().toString();
                if (std::ceil(exact.horizontalAdvance(text)) + margin > table->columnWidth(c)) {
                    out << name + QStringLiteral(" column %1: \"%2\" wider than %3").arg(c).arg(text).arg(table->columnWidth(c) - margin);
                    break;
                }
            }
    }
    return out;
}

// Names of the visible labels, buttons, fields, lists and tables under top
// that are smaller than their content needs or stick out of their parent.
QStringList clippedWidgets(QWidget* top)
{
    QStringList out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || w->window() != top) continue;
        // Qt's own parts of a control (a spin box's edit, a tab bar's scroll buttons).
        if (w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QTabBar*>(w->parentWidget()) ||
            qobject_cast<QComboBox*>(w->parentWidget()))
            continue;
        const bool content = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTableView*>(w);
        if (!content) continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) +
                                                             QLatin1Char(':') + w->property("text").toString()
                                                       : w->objectName();
        out << cutTexts(w, name);
        if (qobject_cast<QTableView*>(w)) continue;   // a table scrolls: its size needs nothing
        QSize need = w->minimumSizeHint();
        auto* label = qobject_cast<QLabel*>(w);
        if (label && label->wordWrap()) need = QSize(0, label->heightForWidth(w->width()));
        else if (label || qobject_cast<QAbstractButton*>(w)) need = w->sizeHint();
        if (w->width() < need.width() || w->height() < need.height())
            out << name + QStringLiteral(" %1x%2 < %3x%4").arg(w->width()).arg(w->height()).arg(need.width()).arg(need.height());
        else if (w->parentWidget() && !w->parentWidget()->rect().contains(w->geometry()))
            out << name + QStringLiteral(" outside its parent");
    }
    return out;
}

// Shows each page of the dialog in turn and collects what is clipped.
QStringList clippedDialogPages(TSetting& dlg, const std::function<void(int)>& onPage = {})
{
    QStringList out;
    for (int i = 0; i < dlg.PageControl1->count(); ++i) {
        dlg.PageControl1->setCurrentIndex(i);
        QCoreApplication::processEvents();
        for (const QString& c : clippedWidgets(&dlg)) out << dlg.PageControl1->tabText(i) + QStringLiteral(": ") + c;
        if (onPage) onPage(i);
    }
    return out;
}

class ShellWindows : public TempDirTest {
protected:
    FakePlatform fp;
    std::unique_ptr<TForm1> form;
    void SetUp() override
    {
        TempDirTest::SetUp();
        form = std::make_unique<TForm1>(fp.platform());
        form->HttpLoopbackOnly = true;
        form->Dati.HttpPort = QString::number(freeLoopbackPort());
    }
    void TearDown() override
    {
        form.reset();
        TempDirTest::TearDown();
    }
};

QAction* menuAction(QMainWindow& window, const QString& menu, const QString& entry)
{
    for (QAction* top : window.menuBar()->actions())
        if (top->text() == menu)
            for (QAction* a : top->menu()->actions())
                if (a->text() == entry) return a;
    ADD_FAILURE() << "no menu entry " << menu.toStdString() << " / " << entry.toStdString();
    return nullptr;
}

} // namespace

TEST_F(ShellWindows, TrayTooltipsRestoreAndClose)
{
    auto* tray = new FakeTray(true);
    MainWindow window(*form, std::unique_ptr<TrayIcon>(tray));
    TSetting dlg(*form, &window);
    window.show();
    dlg.show();
    const struct {
        const char* connect;
        bool test;
        const char* tip;
    } cases[] = {
        {"PCM dis.", false, ""},
        {"Disconnect", true, "Brackenmoor running in TEST MODE"},
        {"PCM dis.", false, "Brackenmoor running in TEST MODE"},
        {"Disconnect", false, "Brackenmoor connected and running"},
        {"Connect", true, "Brackenmoor is NOT running"},
    };
    for (const auto& c : cases) {
        form->SetLinkState(linkStateNamed(QLatin1String(c.connect)));
        form->Test.Checked = c.test;
        form->Close1Click();
        ASSERT_TRUE(waitUntil([&] { return !window.isVisible(); }));
        EXPECT_TRUE(tray->shown);
        EXPECT_EQ(tray->tip, QLatin1String(c.tip)) << c.connect;
        // The settings dialog stays open and usable meanwhile.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.isEnabled());
        tray->onLeftClick();
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(tray->shown);
    }
    form->Close1Click();
    ASSERT_TRUE(waitUntil([&] { return !window.isVisible(); }));
    tray->onRestore();
    EXPECT_TRUE(window.isVisible());

    // The tray's "Close" asks first; No keeps the program.
    form->Close1Click();
    ASSERT_TRUE(waitUntil([&] { return !window.isVisible(); }));
    fp.prompt.answers = {PromptAnswer::No};
    tray->onClose();
    EXPECT_EQ(fp.prompt.boxes.back().text, QStringLiteral("Close Brackenmoor?"));
    EXPECT_TRUE(tray->shown);
    EXPECT_TRUE(eventTexts(form->Memo1).contains(QStringLiteral("Closing program aborted.")));
}

TEST_F(ShellWindows, WithoutATrayTheWindowIsMinimised)
{
    auto* tray = new FakeTray(false);
    MainWindow window(*form, std::unique_ptr<TrayIcon>(tray));
    window.show();
    form->Close1Click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tray->shown);
    EXPECT_TRUE(window.isMinimized());
    EXPECT_FALSE(window.isHidden());
}

// The tray may go (a panel that crashes) and come at any time while the
// window is in it: the window is never left withdrawn without an icon.
TEST_F(ShellWindows, ATrayThatGoesLeavesTheWindowMinimisedAndOneThatComesTakesItBack)
{
    auto* tray = new FakeTray(true);
    MainWindow window(*form, std::unique_ptr<TrayIcon>(tray));
    window.show();
    form->SetLinkState(linkStateNamed(QStringLiteral("Disconnect")));
    form->Test.Checked = true;
    form->Close1Click();
    ASSERT_TRUE(waitUntil([&] { return window.isHidden() && tray->shown; }));
    const auto minimised = [&] { return window.isVisible() && window.isMinimized(); };
    const auto inTray = [&] { return window.isHidden() && tray->shown; };

    tray->present = false;
    ASSERT_TRUE(waitUntil(minimised, 10000));
    EXPECT_FALSE(tray->shown);
    tray->present = true;
    ASSERT_TRUE(waitUntil(inTray, 10000));
    EXPECT_EQ(tray->tip, QStringLiteral("Brackenmoor running in TEST MODE"));
    tray->onLeftClick();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(tray->shown);

    // Sent with no tray at all: minimised, and into the tray that comes later.
    tray->present = false;
    form->Close1Click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(minimised());
    tray->present = true;
    ASSERT_TRUE(waitUntil(inTray, 10000));

    // Brought back by the window system while no tray stood: out of the tray
    // for good, so a tray that comes later leaves it where it is; a dialog
    // minimised with it comes back with it.
    tray->present = false;
    ASSERT_TRUE(waitUntil(minimised, 10000));
    QWidget dialog(&window, Qt::Dialog);
    dialog.showMinimized();
    window.showNormal();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isMinimized());
    tray->present = true;
    QTest::qWait(2500);   // two turns of the tray's watch
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(tray->shown);
}

TEST_F(ShellWindows, MenusOpenAndCloseTheirWindows)
{
    MainWindow window(*form, std::make_unique<FakeTray>(true));
    TSetting dlg(*form, &window);
    TAboutBox about(&window);
    QWidget basic, computed, energy;
    window.setWindows(&dlg, &basic, &computed, &energy, &about);
    window.show();

    const struct {
        const char* menu;
        const char* entry;
        QWidget* opens;
    } entries[] = {
        {"Options", "Settings", &dlg},
        {"?", "About", &about},
        {"View", "Basic Variables", &basic},
        {"View", "Computed Variables", &computed},
        {"View", "Energy", &energy},
    };
    for (const auto& e : entries) {
        QAction* a = menuAction(window, QLatin1String(e.menu), QLatin1String(e.entry));
        ASSERT_TRUE(a);
        a->trigger();
        EXPECT_TRUE(e.opens->isVisible()) << e.entry;
        // A window already open stays open: it may stand where nobody sees it.
        a->trigger();
        EXPECT_TRUE(e.opens->isVisible()) << e.entry;
        // A window that is minimised is shown by the first click, not hidden.
        e.opens->showMinimized();
        a->trigger();
        EXPECT_TRUE(e.opens->isVisible()) << e.entry;
        EXPECT_FALSE(e.opens->isMinimized()) << e.entry;
        e.opens->hide();
    }
    for (QWidget* w : {&basic, &computed, &energy})
        EXPECT_FALSE(dlg.isVisible() && w == nullptr);

    menuAction(window, QStringLiteral("View"), QStringLiteral("Graphics"))->trigger();
    menuAction(window, QStringLiteral("?"), QStringLiteral("Help"))->trigger();
    ASSERT_EQ(fp.prompt.boxes.size(), 2u);
    EXPECT_EQ(fp.prompt.boxes[0].text, QStringLiteral("Graphics not yet implemented."));
    EXPECT_EQ(fp.prompt.boxes[1].text, QStringLiteral("Not yet available."));
    EXPECT_EQ(fp.prompt.boxes[1].caption, QStringLiteral("Brackenmoor"));
    EXPECT_EQ(fp.prompt.boxes[1].icon, PromptIcon::Warning);

    menuAction(window, QStringLiteral("File"), QStringLiteral("Tray"))->trigger();
    EXPECT_TRUE(window.tray().visible());
}

TEST_F(ShellWindows, AboutBoxTexts)
{
    TAboutBox about;
    const auto text = [&](const char* name) {
        auto* l = about.findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(text("ProductName"), QStringLiteral("Brackenmoor 32 "));
    EXPECT_EQ(text("Vers"), QStringLiteral("Vers. 3.4.2"));
    EXPECT_EQ(text("Label1"),
              QStringLiteral("For Solar Inverter Voltronic MKS/MS/MSX/PIP 4048 all series and MAX  1 or 2  MPPT Input"));
    EXPECT_EQ(text("Label3"), QStringLiteral("MPPT PCM60X solar charger"));
    EXPECT_FALSE(text("Copyright").isEmpty());
    EXPECT_FALSE(text("Comments").isEmpty());
    auto* picture = about.findChild<QLabel*>(QStringLiteral("ProgramIcon"));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture->pixmap().isNull());
    about.show();
    about.findChild<QAbstractButton*>(QStringLiteral("OKButton"))->click();
    EXPECT_FALSE(about.isVisible());
}

// A window centred over the desktop, a screen or its owner, kept on the screen.
TEST(Notices, OneBoxAtATimeModalToItsWindowWithoutWaiting)
{
    QWidget owner, other;
    auto* ownersButton = new QPushButton(QStringLiteral("set SBU"), &owner);
    auto* othersButton = new QPushButton(QStringLiteral("Close"), &other);
    int ownersClicks = 0, othersClicks = 0;
    QObject::connect(ownersButton, &QPushButton::clicked, [&] { ++ownersClicks; });
    QObject::connect(othersButton, &QPushButton::clicked, [&] { ++othersClicks; });
    owner.show();
    other.move(400, 0);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner) && QTest::qWaitForWindowExposed(&other));
    // A click as the window system delivers it, so that modality applies.
    const auto click = [](QPushButton* button) {
        QWidget* window = button->window();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
        QCoreApplication::processEvents();
    };
    const auto shownBoxes = [] {
        QList<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown << box;
        return shown;
    };

    QtPrompt prompt;
    prompt.setOwner(&owner);
    // Returns with the box on screen: no loop of its own runs under the caller.
    prompt.notify(QStringLiteral("Brackenmoor"), QStringLiteral("Inverter not connected."), PromptIcon::Warning);
    QMessageBox* box = prompt.openNotice();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), &owner);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // The owner takes no click while the box is open; another window does.
    click(ownersButton);
    click(othersButton);
    EXPECT_EQ(ownersClicks, 0);
    EXPECT_EQ(othersClicks, 1);

    // The same notice again is the box already open; another waits for it.
    prompt.notify(QStringLiteral("Brackenmoor"), QStringLiteral("Inverter not connected."), PromptIcon::Warning);
    prompt.notify(QStringLiteral("Brackenmoor"), QStringLiteral("Not yet available."), PromptIcon::Warning);
    prompt.notify(QStringLiteral("Brackenmoor"), QStringLiteral("Not yet available."), PromptIcon::Warning);
    EXPECT_EQ(shownBoxes(), QList<QMessageBox*>{box});
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return prompt.openNotice() && prompt.openNotice() != box; }));
    EXPECT_EQ(prompt.openNotice()->text(), QStringLiteral("Not yet available."));
    EXPECT_EQ(shownBoxes().size(), 1);
    prompt.openNotice()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return shownBoxes().isEmpty(); }));
    EXPECT_FALSE(prompt.openNotice());
    click(ownersButton);
    EXPECT_EQ(ownersClicks, 1);

    // With no window yet (the start), a notice holds the whole program.
    QtPrompt early;
    early.notify(QString(), QStringLiteral("Error reading Variables Log."), PromptIcon::Warning);
    ASSERT_TRUE(early.openNotice());
    EXPECT_EQ(early.openNotice()->windowModality(), Qt::ApplicationModal);
}

TEST(WindowPlace, CentredAndKeptOnTheScreen)
{
    const QRect screen(0, 0, 1024, 768), second(1024, 0, 1024, 768);
    const struct {
        QSize window;
        QRect over, on;
        QPoint at;
    } cases[] = {
        {{300, 348}, screen, screen, {362, 210}},
        {{1017, 585}, screen, screen, {3, 91}},
        {{1526, 902}, screen, screen, {0, 0}},                      // larger than the screen: its top-left shows
        {{423, 215}, {100, 50, 921, 506}, screen, {349, 195}},      // over its owner
        {{423, 215}, {800, 600, 921, 506}, screen, {601, 553}},     // owner half off the screen
        {{423, 215}, {-700, -400, 921, 506}, screen, {0, 0}},
        {{300, 200}, second, second, {1386, 284}},                  // the second of two screens
    };
    for (const auto& c : cases)
        EXPECT_EQ(placeCentred(c.window, c.over, c.on), c.at) << c.window.width() << "x" << c.window.height();
}

// A window opens at the size it wants, no larger than the available area;
// a side held short scrolls, and its bar takes room from the other side.
TEST(WindowPlace, OpeningSizeWithinTheArea)
{
    const QSize area(682, 512);   // 1024 x 768 at a scale of 1.5 (683 would be 1,025 device pixels)
    const struct {
        QSize wanted, open;
    } cases[] = {
        {{300, 348}, {300, 348}},      // fits: unchanged
        {{682, 512}, {682, 512}},      // just fits
        {{1017, 601}, {682, 512}},     // the main window at 1.5
        {{856, 406}, {682, 421}},      // too wide: the bar below adds to the height
        {{856, 500}, {682, 512}},      // ... which then no longer fits
        {{600, 700}, {615, 512}},      // too high: the bar beside adds to the width
        {{670, 700}, {682, 512}},      // ... which then no longer fits
        {{682, 800}, {682, 512}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openingSize(c.wanted, area, 15), c.open) << c.wanted.width() << "x" << c.wanted.height();
}

// At a fractional scale a window's position and size reach the window system
// each scaled and rounded, and the screen's area reaches the program rounded:
// the room and the place are worked out so that the window's device pixels
// lie inside the screen's, whatever its size and wherever it is centred.
TEST(WindowPlace, WindowsStayInsideTheScreensDevicePixels)
{
    const struct {
        double factor;
        QRect device;        // the available area in device pixels
        QPoint origin;       // the screen's top-left
        QSize screenSize;    // in device pixels
    } screens[] = {
        {1.0, {0, 0, 1024, 768}, {0, 0}, {1024, 768}},
        {1.25, {0, 0, 1024, 768}, {0, 0}, {1024, 768}},
        {1.5, {0, 0, 1024, 768}, {0, 0}, {1024, 768}},
        {1.75, {0, 0, 1024, 768}, {0, 0}, {1024, 768}},
        {2.0, {0, 0, 1366, 768}, {0, 0}, {1366, 768}},
        {1.5, {0, 27, 1366, 741}, {0, 0}, {1366, 768}},            // a panel along the top
        {1.25, {1920, 0, 1873, 1080}, {1920, 0}, {1920, 1080}},    // a second screen, a panel on its right
    };
    // What Qt makes of a device rectangle: the top-left from the origin and
    // the size, each divided and rounded.
    const auto logical = [](const QRect& d, const QPoint& origin, double f) {
        const QPoint from = d.topLeft() - origin;
        return QRect(origin + QPoint(qRound(from.x() / f), qRound(from.y() / f)),
                     QSize(qRound(d.width() / f), qRound(d.height() / f)));
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(testing::Message() << s.factor << " " << s.device.width() << "x" << s.device.height());
        const ScreenScale scale{s.origin, s.factor};
        const QRect desk = logical(s.device, s.origin, s.factor);
        const QRect pixels = deviceArea(desk, scale);
        EXPECT_TRUE(s.device.contains(pixels));
        EXPECT_GE(pixels.width(), s.device.width() - 1);   // a pixel at most is given up
        EXPECT_GE(pixels.height(), s.device.height() - 1);
        const QSize room = logicalRoom(pixels.size(), s.factor);
        EXPECT_TRUE(pixels.contains(deviceRect(QRect(desk.topLeft(), room), scale)));
        EXPECT_FALSE(pixels.contains(deviceRect(QRect(desk.topLeft(), room + QSize(1, 0)), scale)));
        EXPECT_FALSE(pixels.contains(deviceRect(QRect(desk.topLeft(), room + QSize(0, 1)), scale)));
        if (s.factor == 1.0) EXPECT_EQ(room, s.device.size());
        const WindowArea unframed{desk, scale, pixels, room.boundedTo(desk.size())};
        // Every size near the room, centred over the desktop and over owners
        // at its corners; without a frame, and with a window manager's (in
        // device pixels: the program gets each side scaled and rounded).
        const QRect owners[] = {desk, desk.translated(desk.width() / 2, desk.height() / 2),
                                desk.translated(-desk.width() / 2, -desk.height() / 2)};
        const QMargins frames[] = {{}, {1, 20, 1, 5}, {4, 27, 4, 4}, {0, 1, 0, 0}};
        for (const QMargins& frame : frames) {
            const QMargins told(qRound(frame.left() / s.factor), qRound(frame.top() / s.factor),
                                qRound(frame.right() / s.factor), qRound(frame.bottom() / s.factor));
            const WindowArea area = framedArea(unframed, told);
            // Of the room the frame leaves, little is given up.
            const QSize inside = deviceRect(QRect(desk.topLeft(), area.room), scale).size();
            EXPECT_GE(inside.width(), s.device.width() - frame.left() - frame.right() - 4) << frame.top();
            EXPECT_GE(inside.height(), s.device.height() - frame.top() - frame.bottom() - 4) << frame.top();
            for (int w = area.room.width() - 30; w <= area.room.width(); ++w)
                for (int h = area.room.height() - 3; h <= area.room.height(); ++h)
                    for (const QRect& over : owners) {
                        // The client part where it is placed, its frame round it.
                        const QRect at(placeInArea(QSize(w, h), over, area), QSize(w, h));
                        ASSERT_TRUE((frame.isNull() ? pixels : s.device).contains(deviceRect(at, scale).marginsAdded(frame)))
                            << w << "x" << h << " at " << at.x() << "," << at.y() << " framed by " << frame.top();
                    }
        }
        // A window larger than the room keeps its top-left on the screen and
        // is made no larger than the room.
        const QRect big = keepInPixels(QRect(desk.topLeft() + QPoint(3, 3), desk.size() + QSize(40, 40)), pixels, scale);
        EXPECT_TRUE(pixels.contains(deviceRect(big, scale)));
    }
}

// A window placed by its own rule (the quick help at 85,166) stays there
// where the screen has room for it; else it is made no larger than the room
// and moved back inside as far as needed, in device pixels too.
TEST(WindowPlace, KeptInsideTheArea)
{
    const auto areaOf = [](double f) {
        const ScreenScale scale{{0, 0}, f};
        const QRect desk(0, 0, qRound(1024 / f), qRound(768 / f));
        const QRect pixels = deviceArea(desk, scale);
        return WindowArea{desk, scale, pixels, logicalRoom(pixels.size(), f).boundedTo(desk.size())};
    };
    const struct {
        double factor;
        QRect window, kept;
    } cases[] = {
        {1.0, {85, 166, 834, 446}, {85, 166, 834, 446}},   // fits: unchanged
        {1.5, {85, 166, 834, 446}, {0, 66, 682, 446}},     // narrower, and moved up and left
        {1.5, {85, 40, 300, 200}, {85, 40, 300, 200}},
        {1.5, {-50, -20, 300, 200}, {0, 0, 300, 200}},
        {1.5, {600, 400, 300, 200}, {382, 312, 300, 200}},  // its device pixels inside too
        {1.0, {10, 10, 1200, 900}, {0, 0, 1024, 768}},
    };
    for (const auto& c : cases) {
        const WindowArea area = areaOf(c.factor);
        const QRect kept = keepInArea(c.window, area);
        EXPECT_EQ(kept, c.kept) << c.factor << " " << c.window.x() << "," << c.window.y();
        EXPECT_TRUE(area.pixels.contains(deviceRect(kept, area.scale))) << c.factor << " " << c.window.x();
    }
}

// The main window at a larger font needs more than the headless screen
// (800 x 600) has: ScreensChild checks it on a large virtual screen.
TEST_F(ShellWindows, LayoutsGrowWithTheFont)
{
    MainWindow window(*form, std::make_unique<FakeTray>(true));
    TSetting dlg(*form, &window);
    TAboutBox about(&window);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(clippedWidgets(&window).join(QLatin1Char('\n')), QString());
    for (int points : {8, 11}) {
        const QFont font(QStringLiteral("DejaVu Sans"), points);
        for (QWidget* w : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(&about)}) {
            w->hide();
            w->setFont(font);
            w->show();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(clippedWidgets(&about).join(QLatin1Char('\n')), QString()) << points;
        EXPECT_EQ(clippedDialogPages(dlg).join(QLatin1Char('\n')), QString()) << points;
    }
}

// ---- screenshots under a real X server ----

namespace {

QString screenshotDir()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
}

// A day's rows in the three lists, with the widest texts a day brings.
void fillLists(TForm1& form)
{
    form.VariablesList.SetHeader(basicLabels(form.Dati));
    form.ComputedList.SetHeader(computedLabels(form.Dati));
    form.ListEnergy.SetHeader();
    for (int i = 0; i < 3; ++i) {
        VAR v;
        v.Time = QStringLiteral("20:17:%1").arg(i, 2, 10, QLatin1Char('0'));
        v.Day = QStringLiteral("14/03/2026");
        const char* values[] = {"230.1", "49.98", "352.6[101.3]", "12.5", "52.40[52.38]", "100", "45", "0",
                                "50.01", "230.0", "3526", "3526", "70", "45[38]", "410"};
        for (int k = 0; k < 15; ++k) v.Values[k] = QLatin1String(values[k]);
        form.VariablesList.AddRow(v);
        VAR_COMP c;
        c.Time = v.Time;
        c.Day = v.Day;
        const char* computed[] = {"12.34", "3526.0", "1.234", "1.234", "12345.678", "12345.678", "1.234", "1.234", "12.345"};
        for (int k = 0; k < 9; ++k) c.Values[k] = QLatin1String(computed[k]);
        form.ComputedList.AddRow(c);
    }
}

} // namespace

// Runs in a child process on the X server that Screens.UnderXvfb starts, with
// the program's look; BRACKENMOOR_SHOT_TAG names the picture set.
TEST(ScreensChild, Capture)
{
    const QByteArray out = qgetenv("BRACKENMOOR_SCREENS_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "started by Screens.UnderXvfb";
    const QString tag = qEnvironmentVariable("BRACKENMOOR_SHOT_TAG");
    XDesktop desktop;
    const bool framed = ScreenRunFramed();
    if (framed) ASSERT_TRUE(desktop.startWindowManager());
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    FakePlatform fp;
    TForm1 form(fp.platform());
    form.HttpLoopbackOnly = true;
    form.Dati.HttpPort = QString::number(freeLoopbackPort());
    form.FormCreate();
    MainWindow window(form);
    TSetting dlg(form, &window);
    TAboutBox about(&window);
    fillLists(form);
    ListWindow variables(form.VariablesList, ListWindowLayout::variables(), &window);
    ListWindow computed(form.ComputedList, ListWindowLayout::computed(), &window);
    ListWindow energy(form.ListEnergy, ListWindowLayout::energy(), &window);
    window.show();
    QCoreApplication::processEvents();
    // Enough lines that the event log scrolls.
    for (int i = 1; i <= 30; ++i) form.LogEvent(QStringLiteral("Screenshot of the main window, line %1").arg(i));
    const QDir dir(QString::fromLocal8Bit(out));
    // Each window's picture from the X server, and every text in it readable.
    QSet<QWidget*> judged;
    const auto save = [&](QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        QThread::msleep(100);
        QCoreApplication::processEvents();
        // Framed by the window manager, the frame inside the screen (it was
        // given time at the window's first picture).
        if (framed) EXPECT_EQ(frameOffScreen(w, judged.contains(w) ? 0 : 10000), QString()) << name.toStdString();
        judged.insert(w);
        const QImage picture = windowPicture(w);
        EXPECT_TRUE(picture.save(dir.absoluteFilePath(tag + name))) << name.toStdString();
        // Where the window stands in the screen's device pixels, as the X
        // server has it: Qt's logical geometry is rounded at a fractional scale.
        const QRect onServer = serverGeometry(w), server = serverScreen();
        EXPECT_FALSE(onServer.isEmpty()) << name.toStdString();
        EXPECT_TRUE(server.contains(onServer))
            << name.toStdString() << ": " << onServer.x() << "," << onServer.y() << " " << onServer.width() << "x"
            << onServer.height() << " on a screen of " << server.width() << "x" << server.height();
        EXPECT_EQ(picture.size(), onServer.size()) << name.toStdString();
        EXPECT_EQ(unreadableTexts(w, picture).join(QLatin1Char('\n')).toStdString(), "") << name.toStdString();
        EXPECT_EQ(unreadableScrollBars(w, picture).join(QLatin1Char('\n')).toStdString(), "") << name.toStdString();
    };
    const QRect desk = window.screen()->availableGeometry();
    // In the middle: a window and a desktop of odd and even sizes differ by
    // half a pixel on each axis, which a whole pixel rounds either way.
    const auto centred = [&](QWidget& w) {
        const QPoint off = w.frameGeometry().center() - desk.center();
        return std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1;
    };
    save(&window, QStringLiteral("main_window.png"));
    // The main window opens in the middle of the desktop (a window manager
    // places windows by its own rule).
    if (!framed) EXPECT_TRUE(centred(window));
    EXPECT_EQ(clippedWidgets(&window).join(QLatin1Char('\n')), QString());
    // The event log at the bottom right and its button can be reached.
    for (const char* name : {"Memo1", "Button4"})
        EXPECT_EQ(unreachable(window.findChild<QWidget*>(QLatin1String(name))), QString());
    // At 96 dpi the main window fits a 1024 x 768 screen with its frame, as
    // the 1017 x 585 client area it was drawn for does.
    if (window.logicalDpiX() <= 96) {
        const QSize least = window.minimumSizeHint();
        EXPECT_LE(least.width(), 1017) << least.width();
        EXPECT_LE(least.height(), 768 - 60) << least.height();
    }
    // Where the screen has room for it, a window shows all of itself: no scroll bar.
    const auto scrollBars = [](QWidget* w) {
        QStringList out;
        for (QScrollArea* a : w->findChildren<QScrollArea*>())
            if (a->window() == w && (a->horizontalScrollBar()->isVisible() || a->verticalScrollBar()->isVisible()))
                out << a->widget()->objectName() + QStringLiteral(" scrolls");
        return out.join(QLatin1Char('\n'));
    };
    const bool roomy = window.screen()->geometry().width() >= 1024 * window.devicePixelRatio();
    if (roomy) EXPECT_EQ(scrollBars(&window), QString());
    // Long texts as the settings and the running totals give them: every
    // field shows its value from the start, a number whole.
    form.Dati.FullSolarEnergy = 0.0419504261111111;
    form.Dati.FullLineEnergy = 12345678.9012345;
    form.Dati.BattVoltageMin = 40.1234567890123;
    form.Dati.BattVoltageMax = 0.000123456789012345;
    form.Dati.PvVoltageMax = 549.999999999999;
    form.Dati.BattCurrentMin = -2147483648.0;
    form.Dati.Title = QStringLiteral("Welcome to the home server of the Brackenmoor installation on the hill, ") +
                      QString(200, QLatin1Char('x'));
    form.Dati.Address = QStringLiteral("a.very.long.mail.address.of.the.owner@example.invalid");
    dlg.show();
    // The timer pickers and the mail login as a fresh install shows them: off.
    const QStringList clipped = clippedDialogPages(dlg, [&](int i) {
        save(&dlg, QStringLiteral("settings_%1_%2.png").arg(i + 1).arg(dlg.PageControl1->widget(i)->objectName()));
    });
    EXPECT_EQ(clipped.join(QLatin1Char('\n')), QString());
    if (roomy) EXPECT_EQ(scrollBars(&dlg), QString());
    for (QPushButton* button : {dlg.Button1, dlg.Button2}) EXPECT_EQ(unreachable(button), QString());
    // Timer B on, per weekday: its pickers enabled and the round day buttons.
    dlg.PageControl1->setCurrentWidget(dlg.findChild<QWidget*>(QStringLiteral("TabSheet6")));
    dlg.CheckBox20->click();
    dlg.CheckBox4->click();
    QCoreApplication::processEvents();
    save(&dlg, QStringLiteral("settings_timer_weekly.png"));
    EXPECT_EQ(clippedWidgets(&dlg).join(QLatin1Char('\n')), QString());
    dlg.hide();
    // The About box stands in the middle of the screen, not of its owner.
    window.move(desk.topLeft());
    QCoreApplication::processEvents();
    about.show();
    save(&about, QStringLiteral("about_box.png"));
    EXPECT_EQ(unreachable(about.findChild<QWidget*>(QStringLiteral("OKButton"))), QString());
    if (!framed) EXPECT_TRUE(centred(about));
    about.hide();
    EXPECT_EQ(clippedWidgets(&about).join(QLatin1Char('\n')), QString());
    const std::pair<ListWindow*, const char*> lists[] = {
        {&variables, "basic_variables"}, {&computed, "computed_variables"}, {&energy, "energy"}};
    for (const auto& [list, name] : lists) {
        list->show();
        QCoreApplication::processEvents();
        save(list, QLatin1String(name) + QStringLiteral(".png"));
        for (QWidget* part : {static_cast<QWidget*>(list->dataView()), static_cast<QWidget*>(list->label())})
            EXPECT_EQ(unreachable(part), QString()) << name;
        EXPECT_EQ(clippedWidgets(list).join(QLatin1Char('\n')), QString()) << name;
        list->hide();
    }
    // Message boxes: the notices that start-up may show, and a question.
    QtPrompt prompt;
    const struct {
        const char* caption;
        const char* text;
        PromptIcon icon;
        const char* name;
    } notices[] = {
        {"", "Cannot create Directory for log file. Current directory will be used.", PromptIcon::None, "notice_log_folder"},
        {"Brackenmoor", "Error reading Variables Log.", PromptIcon::Warning, "notice_unread_log"},
        {"", "Error setcommstate", PromptIcon::Information, "notice_port"},
    };
    const auto shownBox = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    for (const auto& n : notices) {
        prompt.notify(QLatin1String(n.caption), QLatin1String(n.text), n.icon);
        QMessageBox* box = shownBox();
        ASSERT_TRUE(box) << n.name;
        save(box, QLatin1String(n.name) + QStringLiteral(".png"));
        box->close();
        QCoreApplication::processEvents();
    }
    // A command refused while not connected: the box over its window.
    window.show();
    prompt.setOwner(&window);
    prompt.notify(QStringLiteral("Brackenmoor"), QStringLiteral("Inverter not connected."), PromptIcon::Warning);
    ASSERT_TRUE(prompt.openNotice());
    QTest::qWaitForWindowExposed(prompt.openNotice());
    save(prompt.openNotice(), QStringLiteral("notice_not_connected.png"));
    prompt.openNotice()->close();
    QCoreApplication::processEvents();
    bool asked = false;
    QTimer::singleShot(300, [&] {
        if (QMessageBox* box = shownBox()) {
            asked = true;
            save(box, QStringLiteral("question_close.png"));
            box->button(QMessageBox::No)->click();
        }
    });
    EXPECT_EQ(prompt.ask(QStringLiteral("Brackenmoor"), QStringLiteral("Close Brackenmoor?"), PromptIcon::Question,
                         PromptButtons::YesNo),
              PromptAnswer::No);
    EXPECT_TRUE(asked);
}

TEST(Screens, UnderXvfb)
{
    if (!XvfbInstalled()) GTEST_SKIP() << "no Xvfb";
    const QString dir = screenshotDir();
    QDir().mkpath(dir);
    // Besides the common runs: fractional scales (1.25, 1.5, 1.75) on a
    // screen too small for the windows' full size, where they must scroll
    // and still fit the screen's device pixels, with a window manager's frame.
    std::vector<ScreenRun> runs(std::begin(kScreenRuns), std::end(kScreenRuns));
    for (const ScreenRun& r : {ScreenRun{"dpi120_1024_", "1024x768x24", "120", true},
                               ScreenRun{"dpi144_1024_", "1024x768x24", "144", true},
                               ScreenRun{"dpi168_1024_", "1024x768x24", "168", true}})
        runs.push_back(r);
    for (const ScreenRun& r : runs) {
        QProcessEnvironment env;
        env.insert(QStringLiteral("BRACKENMOOR_SCREENS_DIR"), dir);
        const ChildRun run = RunScreenChild(QStringLiteral("ScreensChild.*"), r, env);
        ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString() << "\n" << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << r.tag << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
        EXPECT_TRUE(QFile::exists(QDir(dir).absoluteFilePath(QLatin1String(r.tag) + QStringLiteral("about_box.png"))));
    }
}

namespace {

// The tray's icon as the desktop's tray holds it: Qt's own widget.
QWidget* trayIconWidget()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") == 0 && w->isVisible()) return w;
    return nullptr;
}

} // namespace

// The program's windows on a desktop with a window manager (openbox) and a
// system tray (trayer), minimised and brought back through the window system;
// run by TrayOnX.AcrossAMinimiseTheTrayAndBack.
TEST_F(ShellWindows, TrayOnXChild)
{
    if (!qEnvironmentVariableIsSet("BRACKENMOOR_TRAY_CHILD"))
        GTEST_SKIP() << "run by TrayOnX.AcrossAMinimiseTheTrayAndBack";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    XDesktop desktop;
    ASSERT_TRUE(desktop.startWindowManager());
    ASSERT_TRUE(desktop.startTray());
    // Qt follows the tray's owner.
    ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));

    MainWindow window(*form);   // with the desktop's own tray
    TSetting dlg(*form, &window);
    TAboutBox about(&window);
    window.setWindows(&dlg, nullptr, nullptr, nullptr, &about);
    QtPrompt prompt;
    prompt.setOwner(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Settings1Click();
    window.About1Click();
    prompt.notify(QStringLiteral("Brackenmoor"), QStringLiteral("Inverter not connected."), PromptIcon::Warning);
    QMessageBox* notice = prompt.openNotice();
    ASSERT_TRUE(notice);
    const std::vector<std::pair<const char*, QWidget*>> windows = {
        {"main window", &window}, {"settings", &dlg}, {"about", &about}, {"notice", notice}};
    const auto allIn = [&](XDesktop::State state) {
        return std::all_of(windows.begin(), windows.end(), [&](const auto& w) { return XDesktop::state(w.second) == state; });
    };
    ASSERT_TRUE(waitUntil([&] { return allIn(XDesktop::State::Normal); }));
    for (const auto& w : windows) ASSERT_TRUE(QTest::qWaitForWindowExposed(w.second)) << w.first;
    // Their places are taken once the window manager has framed them and each
    // stands with its frame inside the screen, as the fit with the frame leaves it.
    for (const auto& w : windows)
        ASSERT_TRUE(waitUntil([&] {
            return w.second->frameGeometry() != w.second->geometry() && serverScreen().contains(serverFrame(w.second)) &&
                   serverGeometry(w.second) == w.second->geometry();
        })) << w.first;
    std::vector<QRect> places;
    for (const auto& w : windows) places.push_back(serverGeometry(w.second));
    const auto rectText = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };

    // A minimise as the window manager's button or a taskbar asks it: the
    // window goes to the tray; the window manager minimises its dialogs with it.
    XDesktop::minimise(&window);
    ASSERT_TRUE(waitUntil([&] { return window.isHidden() && window.tray().visible(); }));
    ASSERT_TRUE(waitUntil([&] {
        return trayIconWidget() && XDesktop::reparented(trayIconWidget()) && XDesktop::viewable(trayIconWidget());
    }));
    for (const auto& w : windows)
        if (w.second != &window)
            EXPECT_TRUE(waitUntil([&] { return XDesktop::state(w.second) == XDesktop::State::Iconic; })) << w.first;

    // The tray ends (a panel that crashes): the window comes back minimised,
    // where the window manager's list reaches it.
    desktop.stopTray();
    ASSERT_TRUE(waitUntil([&] { return XDesktop::state(&window) == XDesktop::State::Iconic; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.tray().visible());

    // A tray comes again: the icon is back in it, and the window behind it.
    ASSERT_TRUE(desktop.startTray());
    ASSERT_TRUE(waitUntil([&] {
        return window.isHidden() && window.tray().visible() && trayIconWidget() &&
               XDesktop::reparented(trayIconWidget()) && XDesktop::viewable(trayIconWidget());
    }));
    EXPECT_NE(XDesktop::state(&window), XDesktop::State::Iconic);

    // A click on the icon brings back the window and every window that was
    // open with it, in their places; the notice holds the window again.
    ASSERT_TRUE(XDesktop::click(trayIconWidget()));
    ASSERT_TRUE(waitUntil([&] { return allIn(XDesktop::State::Normal); }))
        << int(XDesktop::state(&window)) << int(XDesktop::state(&dlg)) << int(XDesktop::state(&about))
        << int(XDesktop::state(notice));
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(windows[i].second->isVisible() && !windows[i].second->isMinimized()) << windows[i].first;
        EXPECT_TRUE(waitUntil([&] { return serverGeometry(windows[i].second) == places[i]; }, 5000))
            << windows[i].first << ": " << rectText(serverGeometry(windows[i].second)) << " was " << rectText(places[i]);
    }
    EXPECT_FALSE(window.tray().visible());
    EXPECT_EQ(QApplication::activeModalWidget(), notice);

    const auto states = [&] {
        std::string out;
        for (const auto& w : windows) out += std::string(" ") + w.first + "=" + std::to_string(int(XDesktop::state(w.second)));
        return out;
    };
    const auto behindTheIcon = [&] {
        return window.isHidden() && window.tray().visible() && trayIconWidget() &&
               XDesktop::reparented(trayIconWidget()) && XDesktop::viewable(trayIconWidget());
    };
    // A click through the X server until it does what it is for: once more
    // when the first came while the tray or the window manager still placed
    // what was clicked, as a user clicks again when nothing happens.
    const auto clickUntil = [](const std::function<QWidget*()>& target, QPoint at, const std::function<bool()>& done) {
        for (int click = 0; click < 3 && !done(); ++click) {
            QWidget* w = target();
            if (!w || !XDesktop::click(w, at.isNull() ? w->rect().center() : at)) break;
            waitUntil(done, 5000);
        }
        return done();
    };
    const auto backFromTheIcon = [&] { return !window.isHidden(); };

    // A trip after the first, the notice still open: the window manager has
    // mapped the window in its normal state since, and the window and the
    // windows with it come back minimised all the same when the tray ends.
    XDesktop::minimise(&window);
    ASSERT_TRUE(waitUntil(behindTheIcon)) << states();
    desktop.stopTray();
    ASSERT_TRUE(waitUntil([&] { return allIn(XDesktop::State::Iconic); })) << states();
    EXPECT_FALSE(window.tray().visible());
    // A tray that comes takes them back behind the icon, and a click brings
    // them all back, the notice on top.
    ASSERT_TRUE(desktop.startTray());
    ASSERT_TRUE(waitUntil(behindTheIcon)) << states();
    ASSERT_TRUE(clickUntil(trayIconWidget, {}, backFromTheIcon));
    ASSERT_TRUE(waitUntil([&] { return allIn(XDesktop::State::Normal); })) << states();
    EXPECT_TRUE(waitUntil([&] { return XDesktop::above(notice, &window); }));
    EXPECT_EQ(QApplication::activeModalWidget(), notice);

    // Input reaches the window again: the notice's OK, then a menu.
    QPointer<QAbstractButton> ok = notice->button(QMessageBox::Ok);
    ASSERT_TRUE(clickUntil([&] { return ok.data(); }, {}, [&] { return !prompt.openNotice(); }));
    QAction* file = window.menuBar()->actions().value(0);
    ASSERT_TRUE(file && file->menu());
    const QPoint fileTitle = window.menuBar()->actionGeometry(file).center();
    const auto menuBar = [&] { return static_cast<QWidget*>(window.menuBar()); };
    EXPECT_TRUE(clickUntil(menuBar, fileTitle, [&] { return file->menu()->isVisible(); }));
    ASSERT_TRUE(clickUntil(menuBar, fileTitle, [&] { return !file->menu()->isVisible(); }));

    // To the tray by File > Tray or the frame's close, which leave the dialogs
    // open: back from the icon, they stand above the window, and Options >
    // Settings shows the open dialog, never hides it.
    const struct {
        const char* way;
        std::function<void()> send;
    } ways[] = {
        {"File > Tray", [&] { menuAction(window, QStringLiteral("File"), QStringLiteral("Tray"))->trigger(); }},
        {"the frame's close", [&] { XDesktop::close(&window); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        ASSERT_TRUE(dlg.isVisible() && about.isVisible());
        w.send();
        ASSERT_TRUE(waitUntil(behindTheIcon));
        ASSERT_TRUE(clickUntil(trayIconWidget, {}, backFromTheIcon));
        ASSERT_TRUE(waitUntil([&] { return XDesktop::state(&window) == XDesktop::State::Normal; }));
        EXPECT_TRUE(waitUntil([&] { return XDesktop::above(&dlg, &window) && XDesktop::above(&about, &window); }));
        menuAction(window, QStringLiteral("Options"), QStringLiteral("Settings"))->trigger();
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(waitUntil([&] { return XDesktop::above(&dlg, &window); }));
    }
}

TEST(TrayOnX, AcrossAMinimiseTheTrayAndBack)
{
    if (!XvfbInstalled() || !XDesktop::installed()) GTEST_SKIP() << "no Xvfb, openbox or trayer";
    QProcessEnvironment env;
    env.insert(QStringLiteral("BRACKENMOOR_TRAY_CHILD"), QStringLiteral("1"));
    const ChildRun run = RunChildUnderXvfb(QStringLiteral("ShellWindows.TrayOnXChild"), QStringLiteral("1024x768x24"), env);
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString() << "\n" << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}
