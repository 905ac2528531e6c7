#pragma once
#include <QScrollArea>

class QScreen;

// The whole content of a top-level window, in a scroll area that asks for
// all the room the content needs, so that where the screen is large enough
// the window is as it would be without it (no frame, no scroll bars). Only
// when fitOnScreen holds the window to a smaller screen does it scroll. Used
// by the shell's windows and the settings dialog alike.
class ScreenFitArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ScreenFitArea(QWidget* content, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // Wrapped texts take their height for the width given, as without the area.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The most room the area asks for (an invalid size: all its content needs).
    void setRoom(const QSize& room);
    int barExtent() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize room_;
};

// The screen a window stands on, or the primary one before it has one;
// null without any screen.
QScreen* screenOf(const QWidget& window);

// At a window's first show: where its wanted size (its size, grown to what
// its layout needs with the whole content in sight) with its frame exceeds
// the available area of its screen, opens it no larger than that area, in
// the middle of it: first at less than its wanted size, down to the least its
// layout needs, and where even that is too large `area` scrolls the rest;
// otherwise leaves it as it is, moved back inside where it stands past an
// edge. A window manager frames a window only once it is shown: the window is
// fitted again, the same way, when its frame becomes known, so that no
// minimum or fixed size is larger than the area less the frame.
void fitOnScreen(QWidget& window, ScreenFitArea& area);

// At a window's first show, for a window whose content shrinks (it scrolls
// by itself, or has no scroll area): holds it with its frame to the work area
// of its screen, no larger than that area and moved back inside as far as
// needed, so that it keeps its own place where the screen has room for it;
// again when its frame becomes known.
void keepOnScreen(QWidget& window);
