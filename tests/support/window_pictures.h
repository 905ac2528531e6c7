#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

class QGraphicsView;
class QWidget;

// A top-level window's picture as the X server holds it (not what Qt drew
// into its own buffer): the window's own contents, whatever lies beside it.
QImage windowPicture(QWidget* window);

// Where a top-level window stands on the X server, in the device pixels of
// the screen (Qt reckons in logical pixels, which a fractional scale rounds),
// and the X screen's own rectangle; an empty rectangle when the program does
// not run on X. Without a window manager the window is its own outer frame.
QRect serverGeometry(QWidget* window);
QRect serverScreen();
// Where the window manager's frame round a top-level window stands on the X
// server (device pixels): the window's X ancestor that the root holds; the
// window itself where no window manager framed it.
QRect serverFrame(QWidget* window);
// Under a window manager: waits until it has framed the window, then up to
// `insideMs` for the frame to lie inside the X screen.
// An empty text, or where the frame stands.
QString frameOffScreen(QWidget* window, int insideMs);

// Why `control` cannot be brought into sight, or an empty text: its window
// must lie on the screen's work area, and the control inside the window once
// the scroll areas it lies in have scrolled to it (a control larger than the
// view, such as a table that scrolls itself, shows its bottom-right corner).
QString unreachable(QWidget* control);

// The contrast of two colours as the common accessibility rule reckons it:
// (lighter luminance + 0.05) / (darker luminance + 0.05), from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// The enabled, visible controls under `window` whose text does not reach
// 4.5:1 against the background it is drawn on, each with its figures: once
// worked out from the text and background colours the style gives the
// control (for a rich-text document, each colour its text uses against the
// page), once measured on `picture` (the control's most frequent colour
// against its pixel that stands out most). Disabled controls are dimmed on
// purpose and left out.
QStringList unreadableTexts(QWidget* window, const QImage& picture);

// The visible scroll bars under `window` that do not read as such on
// `picture`, each with what is wrong: a groove drawn as a pattern (the base
// style's dither) or in colours far from the window's background, a handle
// that does not stand out from the groove at 3:1 where the bar can move (from
// 1.6 to 2.5:1 where its control is disabled: dimmed, still a handle; where
// the bar cannot move, the handle that fills it no more than 2.5:1 from the
// window's background), an arrow button with no arrow pointing its way (at 3:1 against the button
// where the bar can move, dimmer but still seen where it cannot).
QStringList unreadableScrollBars(QWidget* window, const QImage& picture);

// The texts a graphics view (a chart: its titles, its axes' labels) shows,
// each in its plain form as drawn, top to bottom and left to right; a text
// that did not fit is drawn cut short, ending in "...".
QStringList shownGraphicsTexts(QGraphicsView* view);
