#pragma once
#include <QColor>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "viewer/edit_point.h"
#include "viewer/quick_help.h"
#include "viewer/viewer_model.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class ChartCanvas;
class Prompt;
class ViewerDialogs;

// The "Data viewer" window: two data sets drawn as bars with a fitted curve
// over each, zoom and pan, point information, files, clipboard, printing and
// quick help. Created hidden by the main form, titled and kept in step with
// the recorder's time window; everything it decides lives in its model.
class TGview : public QWidget {
    Q_OBJECT
public:
    explicit TGview(Prompt* prompt = nullptr, QWidget* owner = nullptr);
    ~TGview() override;

    // Set-up by the owner.
    void SetCaptions(const QString& group, const QString& xName, const QString& yName);
    void SetTitles(const QString& leftAxis, const QString& chart, const QString& bottomAxis, const QString& foot);
    void SetSeries(const QColor& colour1, const QString& name1, const QColor& colour2, const QString& name2);
    void SetDigits(int digits);
    void SetWindowStart(int count, const QDateTime& start);
    void SetWindowStart(int count, double start);

    // Data.
    bool AddPoint(double x1, double y1, double x2, double y2);
    void ShowLastPoints() { model_.ShowLastPoints(); }
    void RefreshFromSeries() { model_.RefreshFromSeries(); }
    void SplineClick() { model_.SplineClick(); }

    // Files, clipboard and printing (File menu).
    void Save1Click();
    bool LoadChartFile(const QString& name);
    void Saveastext1Click();
    void Opentext1Click();
    bool LoadTextFile(const QString& name);
    void SaveTextinclipboard1Click();
    void Saveclipboard1Click();
    void CopyTextToClipboard(const QByteArray& text);
    void Print1Click();
    void Help1Click();
    // A press on a point of a series.
    void Chart1ClickSeries(int series, int index, Qt::MouseButton button, QPoint pixel);

    void setDialogs(ViewerDialogs* dialogs) { dialogs_ = dialogs; }
    // Runs when the window closes (the owner unticks its menu entry).
    std::function<void()> onClosed;

    QAction* Open1 = nullptr;       // File "Open"
    QAction* Opentext1 = nullptr;   // File "Open Text"

    ViewerModel& model() { return model_; }
    const ViewerModel& model() const { return model_; }
    ChartCanvas* canvas() const { return canvas_; }
    Prompt* prompt() const { return prompt_; }
    TEditPoint* editPoint() const { return editPoint_; }
    TQuickHelp* quickHelp() const { return quickHelp_; }
    // The chart as an SVG picture.
    QByteArray svgPicture();

    // What the set-up calls left behind.
    QString groupCaption() const { return model_.GroupCaption; }
    QString xLabel() const { return model_.XName; }
    QString yLabel() const { return model_.YName; }
    QString chartTitle() const { return model_.chart.title; }
    QString leftAxisTitle() const { return model_.chart.left.title; }
    QString bottomAxisTitle() const { return model_.chart.bottom.title; }
    QString footText() const { return model_.chart.foot; }
    QString seriesTitle(int index) const;   // in series order: line 1, points 1, line 2, points 2
    QColor seriesColour(int set) const { return set == 0 ? model_.SeriesColor1 : model_.SeriesColor2; }
    int digits() const { return model_.Digits; }
    int windowStartCount() const { return model_.WindowStartCount; }
    QDateTime windowStart() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // At the first show: no larger than the screen's work area.
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus(class QVBoxLayout* layout);
    void buildBottomPanel(class QVBoxLayout* layout);
    void showModel();
    void showTrackBars();
    void message(const QString& text, int icon);
    // A text export while set `set` (1 or 2) is empty: says so and is true;
    // false for 0.
    bool refusedEmptySet(int set);
    bool readWhole(const QString& name, qint64 cap, QByteArray& bytes);

    Prompt* prompt_;
    ViewerModel model_;
    std::unique_ptr<ViewerDialogs> ownDialogs_;
    ViewerDialogs* dialogs_ = nullptr;
    ChartCanvas* canvas_ = nullptr;
    QSlider* TrackBar3 = nullptr;
    QSlider* TrackBar4 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QComboBox* Tipo = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Panel4 = nullptr;
    class ScreenFitArea* fit_ = nullptr;   // the bottom row, scrolling on a narrow screen
    bool fitted_ = false;
    QAction* Ori = nullptr;
    QAction* Mark1 = nullptr;
    QAction* Whitebackground1 = nullptr;
    QPointer<TEditPoint> editPoint_;
    QPointer<TQuickHelp> quickHelp_;
    QString saveFolder_;   // where the last Save pointed the save dialog
    QDateTime windowStartTime_;
};
