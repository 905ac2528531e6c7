#pragma once
#include <QString>

// The state of the main window's published controls, kept apart from the
// widgets: the program reads and writes these; the window only shows them.
struct TPanel {
    QString Caption;
};

struct TButton {
    QString Caption;
    bool Enabled = true;
};

struct TCheckBox {
    QString Caption;
    bool Checked = false;
    bool Enabled = true;
};
