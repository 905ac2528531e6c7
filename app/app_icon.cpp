/*
 * Draws the icon at 16, 32 and 64 pixels, each a transparent square with eight rays round a filled
 * disc, and gathers the three into one QIcon.
 */
#include "app/app_icon.h"
#include <QPainter>
#include <QPixmap>
#include <QtMath>

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // At 64 px r is 14.08, so the rays run from 19 to 28 px off centre, inside the half-side
        // of 32.
        const double c = size / 2.0, r = size * 0.22;
        p.setPen(QPen(QColor(0xF5, 0xB0, 0x1A), qMax(1.0, size / 16.0)));
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(c + std::cos(a) * r * 1.35, c + std::sin(a) * r * 1.35),
                       QPointF(c + std::cos(a) * r * 2.0, c + std::sin(a) * r * 2.0));
        }
        p.setBrush(QColor(0xF5, 0xB0, 0x1A));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(c, c), r, r);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
