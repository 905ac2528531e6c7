#pragma once
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QGroupBox;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;

// The "Data viewer" window: created hidden by the main form, titled and kept
// in step with the recorder's time window.
class TGview : public QWidget {
    Q_OBJECT
public:
    explicit TGview(QWidget* owner = nullptr);
    ~TGview() override;

    void SetCaptions(const QString& group, const QString& xName, const QString& yName);
    void SetTitles(const QString& leftAxis, const QString& chart, const QString& bottomAxis, const QString& foot);
    void SetSeries(const QColor& colour1, const QString& name1, const QColor& colour2, const QString& name2);
    void SetDigits(int digits);
    void SetWindowStart(int count, const QDateTime& start);

    QAction* Open1 = nullptr;       // File "Open"
    QAction* Opentext1 = nullptr;   // File "Open Text"

    // What the calls left behind, for the window and its later parts.
    QString groupCaption() const;
    QString xLabel() const;
    QString yLabel() const;
    QString chartTitle() const;
    QString leftAxisTitle() const;
    QString bottomAxisTitle() const;
    QString footText() const { return foot_; }
    QString seriesTitle(int index) const;   // 0,1: first set points/line; 2,3: second set
    QColor seriesColour(int set) const { return set == 0 ? colour1_ : colour2_; }
    int digits() const { return digits_; }
    int windowStartCount() const { return windowCount_; }
    QDateTime windowStart() const { return windowStart_; }

private:
    QGroupBox* info_ = nullptr;
    QLabel* xLabel_ = nullptr;
    QLabel* yLabel_ = nullptr;
    QLabel* xAxisValue_ = nullptr;
    QLabel* yAxisValue_ = nullptr;
    QChart* chart_ = nullptr;
    QChartView* view_ = nullptr;
    QScatterSeries* points1_ = nullptr;
    QLineSeries* line1_ = nullptr;
    QScatterSeries* points2_ = nullptr;
    QLineSeries* line2_ = nullptr;
    QString foot_;
    QColor colour1_, colour2_;
    QString name1_, name2_;
    int digits_ = 2;
    int windowCount_ = 0;
    QDateTime windowStart_;
};
