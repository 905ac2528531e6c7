#pragma once
#include <QDialog>

class QLabel;

// The About box: product name, version and what the program is for.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);
    QLabel* ProductName = nullptr;
    QLabel* Vers = nullptr;
    void OKButtonClick() { hide(); }

protected:
    void showEvent(QShowEvent* event) override;
};
