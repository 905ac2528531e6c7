#pragma once
#include <QDialog>
#include <QPointer>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TGview;

// A typed Y value: a finite number with '.' as decimal separator; anything
// else (empty, a lone '-', "nan", "inf", 1e999) is none.
std::optional<double> parsePointValue(const QString& text);

// "View/Edit Point": what is known of one point of the viewer's chart, with
// a new Y value (Apply) or its removal (Delete).
class TEditPoint : public QDialog {
    Q_OBJECT
public:
    explicit TEditPoint(QWidget* owner = nullptr);
    TEditPoint(TGview* viewer, int series, int index);

    void SetTarget(TGview* viewer, int series, int index);
    void AddInfoLine(const QString& text);

    void Button2Click();   // Apply
    void Button3Click();   // Delete

    QPointer<TGview> Viewer;
    int Series = -1;        // the series' place in the chart (0..3)
    int PointIndex = 0;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
