#include "viewer/gview.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QMenuBar>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QHBoxLayout>

TGview::TGview(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Data viewer"));
    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar(this);
    auto* file = menu->addMenu(QStringLiteral("File"));
    Open1 = file->addAction(QStringLiteral("Open"));
    Opentext1 = file->addAction(QStringLiteral("Open Text"));
    layout->setMenuBar(menu);

    chart_ = new QChart();
    points1_ = new QScatterSeries();
    line1_ = new QLineSeries();
    points2_ = new QScatterSeries();
    line2_ = new QLineSeries();
    for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(points1_), static_cast<QAbstractSeries*>(line1_),
                               static_cast<QAbstractSeries*>(points2_), static_cast<QAbstractSeries*>(line2_)})
        chart_->addSeries(s);
    chart_->createDefaultAxes();
    view_ = new QChartView(chart_, this);
    layout->addWidget(view_, 1);

    info_ = new QGroupBox(this);
    auto* infoLayout = new QHBoxLayout(info_);
    xLabel_ = new QLabel(info_);
    yLabel_ = new QLabel(info_);
    xAxisValue_ = new QLabel(info_);
    yAxisValue_ = new QLabel(info_);
    for (QLabel* l : {xLabel_, yLabel_, xAxisValue_, yAxisValue_}) infoLayout->addWidget(l);
    layout->addWidget(info_);
    resize(800, 600);
}

TGview::~TGview() = default;

void TGview::SetCaptions(const QString& group, const QString& xName, const QString& yName)
{
    info_->setTitle(group);
    xLabel_->setText(xName + QStringLiteral(" = "));
    yLabel_->setText(yName + QStringLiteral(" = "));
    xAxisValue_->setText(QStringLiteral("10"));
    yAxisValue_->setText(QStringLiteral("10"));
}

void TGview::SetTitles(const QString& leftAxis, const QString& chart, const QString& bottomAxis, const QString& foot)
{
    chart_->setTitle(chart);
    const auto vertical = chart_->axes(Qt::Vertical);
    if (!vertical.isEmpty()) vertical.first()->setTitleText(leftAxis);
    const auto horizontal = chart_->axes(Qt::Horizontal);
    if (!horizontal.isEmpty()) horizontal.first()->setTitleText(bottomAxis);
    foot_ = foot;
}

void TGview::SetSeries(const QColor& colour1, const QString& name1, const QColor& colour2, const QString& name2)
{
    colour1_ = colour1;
    colour2_ = colour2;
    name1_ = name1;
    name2_ = name2;
    points1_->setName(name1 + QStringLiteral(" points"));
    line1_->setName(name1 + QStringLiteral(" interpolated"));
    points2_->setName(name2 + QStringLiteral(" points"));
    line2_->setName(name2 + QStringLiteral(" interpolated"));
    points1_->setColor(colour1);
    line1_->setColor(colour1);
    points2_->setColor(colour2);
    line2_->setColor(colour2);
}

void TGview::SetDigits(int digits) { digits_ = digits; }

void TGview::SetWindowStart(int count, const QDateTime& start)
{
    windowCount_ = count;
    windowStart_ = start;
}

QString TGview::groupCaption() const { return info_->title(); }
QString TGview::xLabel() const { return xLabel_->text(); }
QString TGview::yLabel() const { return yLabel_->text(); }
QString TGview::chartTitle() const { return chart_->title(); }

QString TGview::leftAxisTitle() const
{
    const auto a = chart_->axes(Qt::Vertical);
    return a.isEmpty() ? QString() : a.first()->titleText();
}

QString TGview::bottomAxisTitle() const
{
    const auto a = chart_->axes(Qt::Horizontal);
    return a.isEmpty() ? QString() : a.first()->titleText();
}

QString TGview::seriesTitle(int index) const
{
    switch (index) {
    case 0: return points1_->name();
    case 1: return line1_->name();
    case 2: return points2_->name();
    case 3: return line2_->name();
    default: return QString();
    }
}
