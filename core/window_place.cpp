#include "core/window_place.h"

#include <algorithm>

QPoint placeCentred(const QSize& window, const QRect& over, const QRect& screen)
{
    int x = over.left() + (over.width() - window.width()) / 2;
    int y = over.top() + (over.height() - window.height()) / 2;
    x = std::max(screen.left(), std::min(x, screen.left() + screen.width() - window.width()));
    y = std::max(screen.top(), std::min(y, screen.top() + screen.height() - window.height()));
    return QPoint(x, y);
}
