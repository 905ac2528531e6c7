#include "settings/screen_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include "core/window_place.h"

ScreenFitArea::ScreenFitArea(QWidget* content, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(content);
    content->installEventFilter(this);
}

int ScreenFitArea::barExtent() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
}

QSize ScreenFitArea::minimumSizeHint() const
{
    const QSize content = widget()->minimumSizeHint().expandedTo(widget()->minimumSize());
    if (!room_.isValid()) return content;
    // Held short: room for the scroll bars besides the content, within the room.
    return (content + QSize(barExtent(), barExtent())).boundedTo(room_);
}

QSize ScreenFitArea::sizeHint() const
{
    if (room_.isValid()) return minimumSizeHint();
    return widget()->sizeHint().expandedTo(minimumSizeHint());
}

bool ScreenFitArea::hasHeightForWidth() const { return !room_.isValid() && widget()->hasHeightForWidth(); }

int ScreenFitArea::heightForWidth(int width) const { return widget()->heightForWidth(width); }

void ScreenFitArea::setRoom(const QSize& room)
{
    room_ = room;
    updateGeometry();
}

bool ScreenFitArea::eventFilter(QObject* watched, QEvent* event)
{
    // The content's needs changed (a font, a longer text): the window's
    // layout hears of it, as it would without the scroll area.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

QScreen* screenOf(const QWidget& window)
{
    return window.screen() ? window.screen() : QGuiApplication::primaryScreen();
}

void fitOnScreen(QWidget& window, ScreenFitArea& area)
{
    QScreen* screen = screenOf(window);
    if (!screen) return;
    area.setRoom(QSize());
    if (window.layout()) window.layout()->activate();
    const QSize least = window.minimumSizeHint();
    const QSize wanted = window.size().expandedTo(least);
    // Before a window manager has framed it the frame is the window itself.
    const QSize frame = window.frameGeometry().size() - window.size();
    // The room and the place are worked out in the screen's device pixels:
    // at a fractional scale a window as large as the logical area is not.
    const WindowArea desk = windowArea(*screen);
    const QSize room = desk.room - frame;
    if (openingSize(wanted, room, area.barExtent()) == wanted) return;
    // A window larger than its least size gives up that room first; only
    // what is still too large at its least size scrolls.
    const QSize scrolled = openingSize(least, room, area.barExtent());
    const QSize open = wanted.boundedTo(room).expandedTo(scrolled);
    // The window's own parts beside the area (menu bar, margins) keep their room.
    if (scrolled != least) area.setRoom(scrolled - (least - area.minimumSizeHint()));
    if (window.layout()) window.layout()->activate();
    // A window of fixed size keeps one, the smaller.
    if (window.minimumSize() == window.maximumSize()) window.setFixedSize(open);
    else window.resize(open);
    // Wherever it was to stand at its wanted size, it now stands inside the area.
    window.move(placeInArea(open + frame, desk.logical, desk));
}

void keepOnScreen(QWidget& window)
{
    QScreen* screen = screenOf(window);
    if (!screen) return;
    const QRect outer = window.frameGeometry();
    const QRect kept = keepInArea(outer, windowArea(*screen));
    if (kept == outer) return;
    window.resize(kept.size() - (outer.size() - window.size()));
    window.move(kept.topLeft());
}
