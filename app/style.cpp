#include "app/style.h"

QString amethystKamriStyleSheet()
{
    return QStringLiteral(R"(
QWidget { background-color: #2b2238; color: #ece6f5; font-size: 9pt; }
QMenuBar, QMenu { background-color: #3a2e4d; color: #ece6f5; }
QMenuBar::item:selected, QMenu::item:selected { background-color: #6b4f99; }
QGroupBox { border: 1px solid #6b4f99; border-radius: 4px; margin-top: 1.2em; padding: 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; color: #c9b3ef; }
QPushButton { background-color: #4a3a63; border: 1px solid #7d62ab; border-radius: 3px; padding: 3px 10px; }
QPushButton:hover { background-color: #5c4880; }
QPushButton:pressed { background-color: #7d62ab; }
QPushButton:disabled { color: #8a8199; border-color: #4a3a63; }
QLabel#valuePanel { background-color: #1e1828; border: 1px solid #4a3a63; color: #ffe9a8; padding: 1px 4px; }
QPlainTextEdit, QTableView, QLineEdit, QComboBox, QTimeEdit, QDateEdit, QSpinBox {
  background-color: #1e1828; border: 1px solid #4a3a63; selection-background-color: #6b4f99; }
QHeaderView::section { background-color: #3a2e4d; color: #ece6f5; border: 1px solid #2b2238; }
QCheckBox::indicator, QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid #9a84c4; background: #1e1828; }
QCheckBox::indicator:checked, QRadioButton::indicator:checked { background: #c9b3ef; }
QCheckBox:disabled { color: #8a8199; }
QTabBar::tab { background: #3a2e4d; padding: 4px 10px; }
QTabBar::tab:selected { background: #6b4f99; }
)");
}
