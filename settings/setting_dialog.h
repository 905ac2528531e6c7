#pragma once
#include <QDialog>

class TForm1;

// The settings dialog: edits the working copy of the settings record.
class TSetting : public QDialog {
    Q_OBJECT
public:
    TSetting(TForm1& form, QWidget* owner = nullptr);
    // Refills the working copy and the controls from the live settings.
    void LoadFromSettings();

private:
    TForm1& form_;
};
