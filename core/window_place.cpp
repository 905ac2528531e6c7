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

QSize openingSize(const QSize& wanted, const QSize& area, int scrollBar)
{
    // Twice: a bar that one side needs may make the other side need its own.
    bool across = false, down = false;
    for (int i = 0; i < 2; ++i) {
        across = wanted.width() + (down ? scrollBar : 0) > area.width();
        down = wanted.height() + (across ? scrollBar : 0) > area.height();
    }
    return QSize(std::min(wanted.width() + (down ? scrollBar : 0), area.width()),
                 std::min(wanted.height() + (across ? scrollBar : 0), area.height()));
}
