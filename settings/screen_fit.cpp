#include "settings/screen_fit.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>
#include <functional>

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

namespace {

// The window manager's frame round a top-level window, as the window system
// last told it: none before the window manager has framed it, nor while it
// is read from a frame still being built (a side less than nothing). The
// widget's own frame geometry is not used: it keeps the frame it first read
// until the window next moves or changes size, which a window manager that
// frames a window where it stands may never make it do.
QMargins frameOf(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    const bool built = frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0;
    return built ? frame : QMargins();
}

// Puts a window's client part at `client`, its frame round it.
void moveClientTo(QWidget& window, const QPoint& client)
{
    // QWidget::move takes the frame's place, as far as Qt knows the frame.
    window.move(client - (window.geometry().topLeft() - window.frameGeometry().topLeft()));
}

// Fits a window again once the window manager has framed it: its first fit
// came before the frame. Qt reads the frame when the window manager moves the
// window into it (a Move event) or tells it its place, which one that frames a
// window where it stands may never do: for a while after the show the frame
// is looked at, and while none is known the window is asked to stand where it
// is, frame included, which a window manager answers (nothing happens without one).
// While the window manager is still framing the window, the frame read may be
// a passing one, and a size asked for then may be lost to the size it took
// the window with: the window is fitted once its frame has held a moment.
class FrameWatch : public QObject {
public:
    static constexpr int kLookMs = 5000;
    static constexpr int kAskEveryMs = 2000;
    static constexpr int kSettleMs = 150;

    FrameWatch(QWidget& window, std::function<void()> fit) : QObject(&window), window_(window), fit_(std::move(fit))
    {
        setObjectName(QStringLiteral("screenFitFrameWatch"));
        fitted_ = frameOf(window);
        window.installEventFilter(this);
        since_.start();
        look_.start(100, this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) check();
        return false;
    }

    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == settle_.timerId()) {
            settle_.stop();
            fit_();
            return;
        }
        check();
        QWindow* handle = window_.windowHandle();
        if (fitted_.isNull() && handle && window_.isVisible() && !window_.isMinimized() && since_.elapsed() >= askAt_) {
            askAt_ = since_.elapsed() + kAskEveryMs;
            handle->setFramePosition(handle->position());
        }
        if (since_.hasExpired(kLookMs)) look_.stop();
    }

private:
    void check()
    {
        // A window taken off the screen and back (to the tray) is framed anew:
        // a frame missing meanwhile is nothing new.
        const QMargins frame = frameOf(window_);
        if (frame.isNull() || frame == fitted_) return;
        fitted_ = frame;
        // Not inside the window's own move or resize, and not before the
        // frame has held.
        settle_.start(kSettleMs, this);
    }

    QWidget& window_;
    std::function<void()> fit_;
    QMargins fitted_;
    QElapsedTimer since_;
    qint64 askAt_ = 1000;
    QBasicTimer look_;
    QBasicTimer settle_;
};

// Runs `fit` now and again whenever the window's frame turns out other than
// it was fitted with.
void fitNowAndWhenFramed(QWidget& window, const std::function<void()>& fit)
{
    fit();
    if (!window.findChild<QObject*>(QStringLiteral("screenFitFrameWatch"), Qt::FindDirectChildrenOnly))
        new FrameWatch(window, fit);
}

// What a window needs, measured once before it is held to a screen.
struct FitNeeds {
    QSize wanted;      // its size, grown to what its layout needs with the whole content in sight
    QSize least;       // the least its layout needs, the whole content in sight
    QSize areaLeast;   // the least of that the scroll area takes
};

FitNeeds measure(QWidget& window, ScreenFitArea& area)
{
    area.setRoom(QSize());
    if (window.layout()) window.layout()->activate();
    const QSize least = window.minimumSizeHint();
    return {window.size().expandedTo(least), least, area.minimumSizeHint()};
}

void fitTo(QWidget& window, ScreenFitArea& area, const FitNeeds& needs)
{
    QScreen* screen = screenOf(window);
    if (!screen) return;
    // The room and the place are worked out in the screen's device pixels:
    // at a fractional scale a window as large as the logical area is not.
    const WindowArea desk = framedArea(windowArea(*screen), frameOf(window));
    if (openingSize(needs.wanted, desk.room, area.barExtent()) == needs.wanted) {
        // It fits; a window manager's place that leaves its frame past the
        // edge is moved back inside.
        const QRect client = window.geometry();
        const QRect kept = keepInArea(client, desk);
        if (kept.topLeft() != client.topLeft()) moveClientTo(window, kept.topLeft());
        return;
    }
    // A window larger than its least size gives up that room first; only
    // what is still too large at its least size scrolls.
    const QSize scrolled = openingSize(needs.least, desk.room, area.barExtent());
    const QSize open = needs.wanted.boundedTo(desk.room).expandedTo(scrolled);
    // The window's own parts beside the area (menu bar, margins) keep their room.
    area.setRoom(scrolled != needs.least ? scrolled - (needs.least - needs.areaLeast) : QSize());
    if (window.layout()) window.layout()->activate();
    // A window of fixed size keeps one, the smaller.
    if (window.minimumSize() == window.maximumSize()) window.setFixedSize(open);
    else window.resize(open);
    // Wherever it was to stand at its wanted size, it now stands inside the area.
    moveClientTo(window, placeInArea(open, desk.logical, desk));
}

} // namespace

void fitOnScreen(QWidget& window, ScreenFitArea& area)
{
    if (!screenOf(window)) return;
    const FitNeeds needs = measure(window, area);
    QPointer<ScreenFitArea> held(&area);
    fitNowAndWhenFramed(window, [&window, held, needs] {
        if (held) fitTo(window, *held, needs);
    });
}

void keepOnScreen(QWidget& window)
{
    fitNowAndWhenFramed(window, [&window] {
        QScreen* screen = screenOf(window);
        if (!screen) return;
        const QRect client = window.geometry();
        const QRect kept = keepInArea(client, framedArea(windowArea(*screen), frameOf(window)));
        if (kept == client) return;
        window.resize(kept.size());
        moveClientTo(window, kept.topLeft());
    });
}
