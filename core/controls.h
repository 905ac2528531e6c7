#pragma once
#include <QString>

// The state of the main window's published controls, kept apart from the
// widgets: the program reads and writes these; the window only shows them.
struct TPanel {
    QString Caption;
};

// The text of a value panel of the main window until the first reading gives
// it a value; the web replies that serve a panel's text serve the same.
inline const QString kNoReading = QStringLiteral("---");

struct TButton {
    QString Caption;
    bool Enabled = true;
};

struct TCheckBox {
    QString Caption;
    bool Checked = false;
    bool Enabled = true;
};
