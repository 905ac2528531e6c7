#pragma once
#include <QDialog>

// The chart viewer's point dialog.
class TEditPoint : public QDialog {
    Q_OBJECT
public:
    explicit TEditPoint(QWidget* owner = nullptr);
};
