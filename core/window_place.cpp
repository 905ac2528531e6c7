#include "core/window_place.h"

#include <QScreen>
#include <algorithm>
#include <cmath>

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

namespace {

// Floating-point products of exact halves must not round a bound outwards.
constexpr double kSlack = 1e-9;

// One axis of deviceArea: the first device pixel and the end (one past the
// last) of a logical span that starts `start` pixels from the origin.
std::pair<int, int> deviceSpan(int start, int length, double f)
{
    // A logical start s came from a device start in [(s - 0.5) f, (s + 0.5) f):
    // the last of those is surely inside, the first bounds where the end can be.
    const int first = start == 0 ? 0 : int(std::ceil((start + 0.5) * f - kSlack)) - 1;
    const int earliest = start == 0 ? 0 : int(std::ceil((start - 0.5) * f - kSlack));
    return {first, earliest + int(std::ceil((length - 0.5) * f - kSlack))};
}

// The first device pixel at or after `from` (counted from the screen's
// origin) where a logical position lands once scaled and rounded.
int reachedFrom(int from, double f)
{
    int x = int(std::floor(from / f));
    while (qRound(x * f) < from) ++x;
    return qRound(x * f);
}

int roomFor(int device, double f)
{
    int n = int(std::floor((device + 0.5) / f + kSlack));
    while (n > 0 && qRound(n * f) > device) --n;
    return std::max(n, 0);
}

} // namespace

QRect deviceRect(const QRect& logical, const ScreenScale& scale)
{
    const QPoint from = logical.topLeft() - scale.origin;
    return QRect(scale.origin + QPoint(qRound(from.x() * scale.factor), qRound(from.y() * scale.factor)),
                 QSize(qRound(logical.width() * scale.factor), qRound(logical.height() * scale.factor)));
}

QRect deviceArea(const QRect& logical, const ScreenScale& scale)
{
    const QPoint from = logical.topLeft() - scale.origin;
    const auto [left, right] = deviceSpan(from.x(), logical.width(), scale.factor);
    const auto [top, bottom] = deviceSpan(from.y(), logical.height(), scale.factor);
    return QRect(scale.origin + QPoint(left, top), QSize(right - left, bottom - top));
}

QSize logicalRoom(const QSize& device, double factor)
{
    return QSize(roomFor(device.width(), factor), roomFor(device.height(), factor));
}

QRect keepInPixels(QRect window, const QRect& pixels, const ScreenScale& scale)
{
    // A logical pixel moves the device edges by about the factor: a few
    // steps settle any window that fits the logical area.
    for (int i = 0; i < 4; ++i) {
        const QRect d = deviceRect(window, scale);
        const int dx = d.right() > pixels.right() && d.left() > pixels.left() ? -1 : d.left() < pixels.left() ? 1 : 0;
        const int dy = d.bottom() > pixels.bottom() && d.top() > pixels.top() ? -1 : d.top() < pixels.top() ? 1 : 0;
        if (!dx && !dy) break;
        window.translate(dx, dy);
    }
    // Still past the area: larger than it, or pushed from the left or top.
    const QRect d = deviceRect(window, scale);
    const QSize fits = logicalRoom(QSize(pixels.right() + 1 - d.left(), pixels.bottom() + 1 - d.top()), scale.factor);
    window.setSize(window.size().boundedTo(fits));
    return window;
}

WindowArea windowArea(const QScreen& screen)
{
    WindowArea a;
    a.logical = screen.availableGeometry();
    a.scale = {screen.geometry().topLeft(), screen.devicePixelRatio()};
    a.pixels = deviceArea(a.logical, a.scale);
    a.room = logicalRoom(a.pixels.size(), a.scale.factor).boundedTo(a.logical.size());
    return a;
}

QPoint placeInArea(const QSize& window, const QRect& over, const WindowArea& area)
{
    const QRect at(placeCentred(window, over, area.logical), window);
    return keepInPixels(at, area.pixels, area.scale).topLeft();
}

QRect keepInArea(const QRect& window, const WindowArea& area)
{
    const QSize size = window.size().boundedTo(area.room);
    const QRect at(placeCentred(size, QRect(window.topLeft(), size), area.logical), size);
    return keepInPixels(at, area.pixels, area.scale);
}

QMargins deviceFrame(const QMargins& frame, double factor)
{
    // A side of n device pixels reads as qRound(n / factor): n < (m + 0.5) factor.
    const auto most = [factor](int m) { return std::max(0, int(std::ceil((m + 0.5) * factor - kSlack)) - 1); };
    return QMargins(most(frame.left()), most(frame.top()), most(frame.right()), most(frame.bottom()));
}

WindowArea framedArea(const WindowArea& area, const QMargins& frame)
{
    if (frame.isNull()) return area;
    WindowArea a = area;
    a.logical = area.logical.marginsRemoved(frame);
    a.pixels = area.pixels.marginsRemoved(deviceFrame(frame, area.scale.factor));
    // The client's device pixels start where a logical position lands, which
    // at a fractional scale may be a pixel past the frame's inner edge.
    const QPoint from = a.pixels.topLeft() - a.scale.origin;
    const QSize usable(a.pixels.right() + 1 - a.scale.origin.x() - reachedFrom(from.x(), a.scale.factor),
                       a.pixels.bottom() + 1 - a.scale.origin.y() - reachedFrom(from.y(), a.scale.factor));
    a.room = logicalRoom(usable, a.scale.factor).boundedTo(a.logical.size());
    return a;
}
