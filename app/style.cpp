#include "app/style.h"

#include <QApplication>

// The arrow images live in a static library: register them explicitly so the
// linker keeps them.
static void initLookImages() { Q_INIT_RESOURCE(look); }

// Disabled controls take a dimmer text and a flat background, so a field that
// does not apply reads as such. Radio indicators are round (a radius of half
// the indicator's outer size), check boxes square. Lists and time pickers name
// their drop-down and spin buttons with a width: the style then reserves that
// room beside the text instead of drawing the buttons over it, and the arrows
// are images, since the base style would paint them in the dark text colour of
// its own palette. Scroll bars style every part of themselves: left to the
// base style, their page is a black-and-white dither and their arrows dark;
// a bar that cannot move (a list too short to scroll) or whose control is
// disabled draws its handle and arrows dimmed. A dimmed handle still stands
// out from the groove (about 1.75:1, a live one 3.3:1), so a disabled list
// shows where its view stands; a bar that cannot move shows it end to end.
QString amethystKamriStyleSheet()
{
    return QStringLiteral(R"(
QWidget { background-color: #2b2238; color: #ece6f5; font-size: 9pt; }
QWidget:disabled { color: #7d7390; }
QMenuBar, QMenu { background-color: #3a2e4d; color: #ece6f5; }
QMenuBar::item:selected, QMenu::item:selected { background-color: #6b4f99; }
QGroupBox { border: 1px solid #6b4f99; border-radius: 4px; margin-top: 1.2em; padding: 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; color: #c9b3ef; }
QGroupBox::title:disabled { color: #7d7390; }
QPushButton { background-color: #4a3a63; border: 1px solid #7d62ab; border-radius: 3px; padding: 3px 10px; }
QPushButton:hover { background-color: #5c4880; }
QPushButton:pressed { background-color: #7d62ab; }
QPushButton:disabled { color: #7d7390; background-color: #332a42; border-color: #4a3a63; }
QLabel#valuePanel { background-color: #1e1828; border: 1px solid #4a3a63; color: #ffe9a8; padding: 1px 4px; }
QPlainTextEdit, QTableView, QLineEdit, QComboBox, QTimeEdit, QDateEdit, QSpinBox {
  background-color: #1e1828; border: 1px solid #4a3a63; selection-background-color: #6b4f99; }
QLineEdit:disabled, QComboBox:disabled, QTimeEdit:disabled, QDateEdit:disabled, QSpinBox:disabled {
  background-color: #2b2238; color: #7d7390; border: 1px dotted #4a3a63; }
QLineEdit, QComboBox, QTimeEdit, QDateEdit, QSpinBox { padding: 1px 3px; }
QComboBox { padding-right: 2px; }
QComboBox::drop-down { subcontrol-origin: border; subcontrol-position: top right; width: 16px;
  border-left: 1px solid #4a3a63; }
QComboBox::down-arrow { image: url(:/look/arrow-down.svg); width: 10px; height: 10px; }
QComboBox::down-arrow:disabled { image: url(:/look/arrow-down-disabled.svg); }
QComboBox QAbstractItemView { background-color: #1e1828; selection-background-color: #6b4f99; }
QTimeEdit, QDateEdit, QSpinBox { padding-right: 18px; }
QTimeEdit::up-button, QDateEdit::up-button, QSpinBox::up-button {
  subcontrol-origin: border; subcontrol-position: top right; width: 16px; border-left: 1px solid #4a3a63; }
QTimeEdit::down-button, QDateEdit::down-button, QSpinBox::down-button {
  subcontrol-origin: border; subcontrol-position: bottom right; width: 16px; border-left: 1px solid #4a3a63; }
QTimeEdit::up-button:hover, QDateEdit::up-button:hover, QSpinBox::up-button:hover,
QTimeEdit::down-button:hover, QDateEdit::down-button:hover, QSpinBox::down-button:hover { background-color: #4a3a63; }
QTimeEdit::up-arrow, QDateEdit::up-arrow, QSpinBox::up-arrow { image: url(:/look/arrow-up.svg); width: 8px; height: 8px; }
QTimeEdit::down-arrow, QDateEdit::down-arrow, QSpinBox::down-arrow { image: url(:/look/arrow-down.svg); width: 8px; height: 8px; }
QTimeEdit::up-arrow:disabled, QDateEdit::up-arrow:disabled, QSpinBox::up-arrow:disabled { image: url(:/look/arrow-up-disabled.svg); }
QTimeEdit::down-arrow:disabled, QDateEdit::down-arrow:disabled, QSpinBox::down-arrow:disabled { image: url(:/look/arrow-down-disabled.svg); }
QHeaderView::section { background-color: #3a2e4d; color: #ece6f5; border: 1px solid #2b2238; }
QCheckBox::indicator, QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid #9a84c4; background: #1e1828; }
QRadioButton::indicator { border-radius: 7px; }
QCheckBox::indicator:checked { background: #c9b3ef; }
QRadioButton::indicator:checked { background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
  stop: 0 #c9b3ef, stop: 0.55 #c9b3ef, stop: 0.65 #1e1828, stop: 1 #1e1828); }
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: #5a4d70; background: #2b2238; }
QCheckBox::indicator:checked:disabled { background: #6e6480; }
QRadioButton::indicator:checked:disabled { background: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
  stop: 0 #6e6480, stop: 0.55 #6e6480, stop: 0.65 #2b2238, stop: 1 #2b2238); }
QScrollBar { background: #241c30; border: none; }
QScrollBar:vertical { width: 15px; margin: 15px 0; }
QScrollBar:horizontal { height: 15px; margin: 0 15px; }
QScrollBar::handle { background: #7d62ab; border: 1px solid #9a84c4; border-radius: 3px; }
QScrollBar::handle:vertical { min-height: 20px; margin: 1px 2px; }
QScrollBar::handle:horizontal { min-width: 20px; margin: 2px 1px; }
QScrollBar::handle:hover { background: #8f78bb; }
QScrollBar::handle:pressed { background: #9a84c4; }
QScrollBar::handle:disabled { background: #4f3f69; border-color: #5e4b7e; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QScrollBar::add-line, QScrollBar::sub-line { background: #3a2e4d; border: 1px solid #4a3a63; subcontrol-origin: margin; }
QScrollBar::add-line:vertical { height: 15px; subcontrol-position: bottom; }
QScrollBar::sub-line:vertical { height: 15px; subcontrol-position: top; }
QScrollBar::add-line:horizontal { width: 15px; subcontrol-position: right; }
QScrollBar::sub-line:horizontal { width: 15px; subcontrol-position: left; }
QScrollBar::add-line:hover, QScrollBar::sub-line:hover { background: #4a3a63; }
QScrollBar::add-line:pressed, QScrollBar::sub-line:pressed { background: #6b4f99; }
QScrollBar::add-line:disabled, QScrollBar::sub-line:disabled { background: #2b2238; border-color: #3a2e4d; }
QScrollBar::up-arrow, QScrollBar::down-arrow, QScrollBar::left-arrow, QScrollBar::right-arrow { width: 10px; height: 10px; }
QScrollBar::up-arrow { image: url(:/look/arrow-up.svg); }
QScrollBar::down-arrow { image: url(:/look/arrow-down.svg); }
QScrollBar::left-arrow { image: url(:/look/arrow-left.svg); }
QScrollBar::right-arrow { image: url(:/look/arrow-right.svg); }
QScrollBar::up-arrow:disabled { image: url(:/look/arrow-up-disabled.svg); }
QScrollBar::down-arrow:disabled { image: url(:/look/arrow-down-disabled.svg); }
QScrollBar::left-arrow:disabled { image: url(:/look/arrow-left-disabled.svg); }
QScrollBar::right-arrow:disabled { image: url(:/look/arrow-right-disabled.svg); }
QAbstractScrollArea::corner { background: #2b2238; border: none; }
QTabBar::tab { background: #3a2e4d; padding: 4px 10px; }
QTabBar::tab:selected { background: #6b4f99; }
QTabBar::tab:disabled { color: #7d7390; }
)");
}

void applyProgramLook(QApplication& app)
{
    initLookImages();
    app.setStyleSheet(amethystKamriStyleSheet());
}
