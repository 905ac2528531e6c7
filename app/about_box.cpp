#include "app/about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/app_icon.h"
#include "app/window_place.h"
#include "settings/dati.h"

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The designed size; the layout makes it larger when the font needs it.
    resize(300, 348);
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    // A light card: the navy product name needs a light ground to be read,
    // whatever the window style around it.
    panel->setObjectName(QStringLiteral("AboutPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#AboutPanel { background-color: #f4f1f8; border: 1px solid #9a84c4; }"
                                        "QFrame#AboutPanel QLabel { background-color: #f4f1f8; color: #1e1828; }"));
    auto* inner = new QVBoxLayout(panel);
    auto* picture = new QLabel(panel);
    picture->setObjectName(QStringLiteral("ProgramIcon"));
    picture->setPixmap(appIcon().pixmap(64, 64));
    inner->addWidget(picture);
    ProductName = new QLabel(QStringLiteral("Brackenmoor 32 "), panel);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setStyleSheet(QStringLiteral("color: navy; font-weight: bold; font-size: 16px;"));
    inner->addWidget(ProductName);
    Vers = new QLabel(QStringLiteral("Vers. ") + Version, panel);
    Vers->setObjectName(QStringLiteral("Vers"));
    inner->addWidget(Vers);
    auto* notice = new QLabel(QStringLiteral("Free software for the off-grid house."), panel);
    notice->setObjectName(QStringLiteral("Copyright"));
    notice->setWordWrap(true);
    inner->addWidget(notice);
    auto* comments = new QLabel(QStringLiteral("Watches and steers the inverter over a serial port or USB."), panel);
    comments->setObjectName(QStringLiteral("Comments"));
    comments->setWordWrap(true);
    inner->addWidget(comments);
    auto* label1 = new QLabel(
        QStringLiteral("For Solar Inverter Voltronic MKS/MS/MSX/PIP 4048 all series and MAX  1 or 2  MPPT Input"), panel);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setWordWrap(true);
    inner->addWidget(label1);
    auto* label3 = new QLabel(QStringLiteral("MPPT PCM60X solar charger"), panel);
    label3->setObjectName(QStringLiteral("Label3"));
    inner->addWidget(label3);
    layout->addWidget(panel);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    layout->addWidget(ok);
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Wrapped lines need more height in a wider font; the window's minimum
    // size does not know that by itself.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height()) resize(width(), needed);
    // Each showing opens centred; coming back from minimised keeps its place.
    if (!event->spontaneous()) centreOnScreen(*this);
}
