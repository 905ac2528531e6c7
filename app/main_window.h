#pragma once
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "app/tray_icon.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QGroupBox;
class ScreenFitArea;
class TForm1;
struct TPanel;
struct TButton;

// The main window: shows the main form's state and forwards clicks to it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Without a tray icon of its own the window uses the desktop's tray.
    explicit MainWindow(TForm1& form, std::unique_ptr<TrayIcon> tray = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Windows opened from the menus (set by the start-up code once created).
    void setWindows(QWidget* settings, QWidget* basicList, QWidget* computedList, QWidget* energyList,
                    QWidget* about);
    TrayIcon& tray() const { return *tray_; }

    // Menu entries that open windows: each shows its window, also when it is
    // minimised, and raises it (a dialog's own close hides it).
    void Settings1Click();
    void Variables1Click();   // Basic Variables
    void Energy1Click();      // Computed Variables
    void Energy2Click();      // Energy
    void About1Click();

public slots:
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildBody();
    // A caption and its value panel; the panel keeps room for `widest`, the
    // widest text it shows in use, so the window does not jump as values come.
    QLabel* addValue(class QGridLayout* grid, int row, TPanel* caption, TPanel* panel, const char* widest,
                     int column = 0);
    QLabel* addValue(class QGridLayout* grid, int row, const QString& caption, TPanel* panel, const char* widest,
                     int column = 0);
    QPushButton* addButton(class QBoxLayout* box, TButton* model, void (TForm1::*click)());
    void toTray(bool hide);
    // Each second while the window is in the tray: a tray that goes leaves the
    // window minimised, and one that comes takes it back behind the icon.
    void followTray();
    // Back from the tray or from minimised: the windows minimised with this
    // one come back, and they and its open dialogs go above it.
    void bringBackItsWindows();
    // The windows brought back from the tray with this one go above it, the
    // open notice on top and active.
    void raiseBroughtBack();

    TForm1& form_;
    QHash<QLabel*, TPanel*> panels_;
    QHash<QLabel*, TPanel*> captions_;   // labels whose text follows the settings
    QHash<QPushButton*, TButton*> buttons_;
    QPushButton* connect_ = nullptr;
    QCheckBox* test_ = nullptr;
    QCheckBox* reqByWeb_ = nullptr;
    QLabel* clock_ = nullptr;
    QGroupBox* pcmGroup_ = nullptr;
    QGroupBox* computedGroup_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    ScreenFitArea* fit_ = nullptr;   // the body, scrolling on a screen too small for it
    std::unique_ptr<TrayIcon> tray_;
    QPointer<QWidget> settings_, basicList_, computedList_, energyList_, about_;
    QList<QPointer<QWidget>> broughtBack_;   // back from minimised with the window, to stand above it
    // Sent to the tray: hidden behind the icon, or minimised while the
    // desktop has no tray; until the user brings it back.
    bool inTray_ = false;
    bool closing_ = false;
    bool placed_ = false;
};
