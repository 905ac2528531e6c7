/*
 * Checks a shown window from its screenshot and from the X server's own view of it. windowPicture
 * grabs the server's copy once two grabs agree, and the server* functions ask the X server where
 * the window and its frame stand. unreachable scrolls the enclosing scroll areas to a control.
 * unreadableTexts and unreadableScrollBars judge contrast from palette colours and from pixels
 * measured on the picture, and return one line per problem, empty when all passes.
 */
#include "support/window_pictures.h"

#include <QAbstractButton>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QAbstractItemView>
#include <QAction>
#include <QHeaderView>
#include <QMenuBar>
#include <QTabBar>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <xcb/xcb.h>

#include "support/test_env.h"

namespace {

constexpr double kLeast = 4.5;

// Relative luminance: each sRGB channel from 0 to 1 is made linear (a straight division near
// black, a power curve above), then weighted towards green. White gives 1, black gives 0.
double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

// A label for reports: the class name, with "#objectName" when set, and up to 30 characters of the
// text or group box title in quotes.
QString describe(QWidget* w)
{
    QString text = w->property("text").toString();
    if (auto* box = qobject_cast<QGroupBox*>(w)) text = box->title();
    const QString kind = QString::fromLatin1(w->metaObject()->className());
    return (w->objectName().isEmpty() ? kind : kind + QLatin1Char('#') + w->objectName()) +
           (text.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(text.left(30)));
}

// The text a control shows, empty when it shows none.
QString shownText(QWidget* w)
{
    // A label showing a picture has no text to judge.
    if (auto* l = qobject_cast<QLabel*>(w)) return l->pixmap().isNull() ? l->text().trimmed() : QString();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().trimmed();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().trimmed();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().trimmed();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title().trimmed();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w)) return t->toPlainText().trimmed();
    if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText().trimmed();
    if (auto* t = qobject_cast<QTabBar*>(w)) return t->tabText(t->currentIndex()).trimmed();
    // Headers and item views are judged by their first section or first cell only; an empty model
    // gives no text.
    if (auto* h = qobject_cast<QHeaderView*>(w))
        return h->model() && h->count() ? h->model()->headerData(0, h->orientation()).toString().trimmed() : QString();
    if (auto* v = qobject_cast<QAbstractItemView*>(w))
        return v->model() && v->model()->rowCount() ? v->model()->index(0, 0).data().toString().trimmed() : QString();
    if (auto* m = qobject_cast<QMenuBar*>(w)) return m->actions().isEmpty() ? QString() : m->actions().first()->text();
    return QString();
}

// The colours the text of a rich-text document is drawn in.
QList<QColor> documentColours(const QTextDocument& doc, const QColor& plain)
{
    QList<QColor> out;
    // Fragments of only whitespace draw no visible ink and are skipped. A fragment without its own
    // foreground brush uses `plain`, the palette's text colour. Each colour is listed once.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.text().trimmed().isEmpty()) continue;
            const QBrush brush = f.charFormat().foreground();
            const QColor c = brush.style() == Qt::NoBrush ? plain : brush.color();
            if (!out.contains(c)) out << c;
        }
    return out;
}

// The most frequent colour of the area, and the colour in it that stands
// out most against that one.
std::pair<QColor, QColor> measured(const QImage& picture, const QRect& area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y) | 0xFF000000u];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    QColor best = QColor::fromRgb(ground);
    // Starting at 1 keeps the ground colour itself as the answer when no pixel differs from it.
    double bestRatio = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double r = contrastRatio(QColor::fromRgb(it.key()), QColor::fromRgb(ground));
        if (r > bestRatio) {
            bestRatio = r;
            best = QColor::fromRgb(it.key());
        }
    }
    return {QColor::fromRgb(ground), best};
}

} // namespace

namespace {

xcb_connection_t* xConnection()
{
    // Null when the application does not run on X, as on the offscreen platform; each function
    // below then returns an empty rectangle.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

} // namespace

QRect serverGeometry(QWidget* window)
{
    xcb_connection_t* c = xConnection();
    if (!c) return QRect();
    const auto id = xcb_window_t(window->winId());
    // xcb replies are allocated for the caller and freed below with std::free. A failed request
    // gives null and leaves the rectangle empty.
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    xcb_translate_coordinates_reply_t* at =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, rootWindow(c), 0, 0), nullptr);
    QRect out;
    // The border is counted on both sides: 100 wide with a border of 1 gives 102.
    if (size && at) out = QRect(at->dst_x, at->dst_y, size->width + 2 * size->border_width, size->height + 2 * size->border_width);
    std::free(size);
    std::free(at);
    return out;
}

QRect serverScreen()
{
    xcb_connection_t* c = xConnection();
    if (!c) return QRect();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
}

QRect serverFrame(QWidget* window)
{
    xcb_connection_t* c = xConnection();
    if (!c) return QRect();
    const xcb_window_t root = rootWindow(c);
    xcb_window_t outer = xcb_window_t(window->winId());
    for (;;) {
        // Climbs the X tree until the parent is the root; the last window before it is the
        // outermost ancestor, which is the frame under a window manager. A failed query is taken
        // as reaching the root.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, outer), nullptr);
        const xcb_window_t parent = tree ? tree->parent : root;
        std::free(tree);
        if (parent == root || parent == XCB_WINDOW_NONE) break;
        outer = parent;
    }
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, outer), nullptr);
    QRect out;
    if (g) out = QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
    std::free(g);
    return out;
}

QString frameOffScreen(QWidget* window, int insideMs)
{
    const auto text = [](const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    // While no window manager has framed the window, frame and geometry are the same window and so
    // the same rectangle. This first wait uses waitUntil's default limit.
    if (!waitUntil([&] { return serverFrame(window) != serverGeometry(window); }))
        return QStringLiteral("never framed: ") + text(serverFrame(window));
    const QRect screen = serverScreen();
    if (waitUntil([&] { return screen.contains(serverFrame(window)); }, insideMs)) return QString();
    return QStringLiteral("frame %1 (client %2) is not inside the screen's %3")
        .arg(text(serverFrame(window)), text(serverGeometry(window)), text(screen));
}

QString unreachable(QWidget* control)
{
    const QString name = control->objectName();
    QWidget* window = control->window();
    const QRect desk = window->screen()->availableGeometry();
    // Uses the work area, so a window under a panel or off the desk counts as unreachable before
    // any scrolling is tried.
    if (!desk.contains(window->frameGeometry()))
        return name + QStringLiteral(": window %1,%2 %3x%4 is not inside the screen's %5x%6")
                          .arg(window->frameGeometry().x()).arg(window->frameGeometry().y())
                          .arg(window->frameGeometry().width()).arg(window->frameGeometry().height())
                          .arg(desk.width()).arg(desk.height());
    QRect seen = window->rect();
    // Walks outward from the control and scrolls each scroll area it meets. `seen` ends as the
    // viewport of the outermost one, in window coordinates.
    for (QWidget* p = control->parentWidget(); p && p != window; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            // Scrolled as far as it goes towards the control's bottom-right corner.
            const QRect in(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
            // Puts the control's right and bottom edges at the viewport's: a right edge at 499 in
            // the content with a viewport 300 wide gives 200. The scroll bar clamps values outside
            // its range.
            area->horizontalScrollBar()->setValue(in.right() + 1 - area->viewport()->width());
            area->verticalScrollBar()->setValue(in.bottom() + 1 - area->viewport()->height());
            QCoreApplication::processEvents();
            seen = QRect(area->viewport()->mapTo(window, QPoint(0, 0)), area->viewport()->size());
        }
    // A control larger than the view (a table that scrolls itself) shows its
    // bottom-right corner.
    const QRect at(control->mapTo(window, QPoint(0, 0)), control->size());
    const bool fits = at.width() <= seen.width() && at.height() <= seen.height();
    // A control that fits must be wholly in view; a larger one only needs its bottom-right pixel
    // in view.
    if (!(fits ? seen.contains(at) : seen.contains(at.bottomRight())))
        return name + QStringLiteral(": at %1,%2 %3x%4 out of sight").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    return QString();
}

QImage windowPicture(QWidget* window)
{
    QScreen* screen = window->screen();
    // An unexposed window has nothing to grab, and the null image tells the caller so.
    if (!screen || !QTest::qWaitForWindowExposed(window)) return QImage();
    const auto grab = [&] {
        QCoreApplication::processEvents();
        // Grabs by window id, so the pixels come from the server. Converting to one format lets
        // two grabs compare pixel for pixel.
        return screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    // A loaded machine may not have drawn the window yet: the picture counts
    // once two taken a moment apart agree.
    QImage last = grab();
    // Takes at most 20 further grabs 100 ms apart, about two seconds; if none agree, the last one
    // is returned all the same.
    for (int i = 0; i < 20; ++i) {
        QTest::qWait(100);
        QImage next = grab();
        if (next == last) break;
        last = std::move(next);
    }
    return last;
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // Lighter over darker, each plus 0.05: black on white is 1.05 / 0.05 = 21, and equal colours
    // give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QStringList unreadableTexts(QWidget* window, const QImage& picture)
{
    QStringList out;
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.prepend(window);
    for (QWidget* w : all) {
        // Skips hidden or disabled controls and controls that belong to another top-level window.
        if (w->window() != window || !w->isVisible() || !w->isEnabled()) continue;
        const QString text = shownText(w);
        if (text.isEmpty()) continue;
        // Text views draw on their viewport, in the view's own colours.
        auto* scroll = qobject_cast<QAbstractScrollArea*>(w);
        QWidget* surface = scroll ? scroll->viewport() : w;
        const QPalette pal = w->palette();
        // The Active group is used. Scroll areas paint text in Text on Base rather than in the
        // widget's own roles.
        const QColor ground = pal.color(QPalette::Active, scroll ? QPalette::Base : w->backgroundRole());
        const QColor ink = pal.color(QPalette::Active, scroll ? QPalette::Text : w->foregroundRole());
        QList<QColor> inks{ink};
        // A rich-text edit is judged by every colour its document uses, not just the palette's.
        if (auto* rich = qobject_cast<QTextEdit*>(w)) inks = documentColours(*rich->document(), ink);
        for (const QColor& c : inks) {
            const double r = contrastRatio(c, ground);
            if (r < kLeast)
                out << QStringLiteral("%1: %2 on %3 is %4:1").arg(describe(w), hex(c), hex(ground)).arg(r, 0, 'f', 2);
        }
        // The picture: the control's area inside its border, when all of it is
        // in sight (a control scrolled partly out shows only part of itself).
        if (surface->visibleRegion() != QRegion(surface->rect())) continue;
        // The picture is in device pixels (a large font scales the whole window).
        const double dpr = picture.devicePixelRatio();
        // The control's rectangle in window coordinates, 2 logical pixels in on each side to leave
        // its border out, then scaled by the device pixel ratio and clipped. At ratio 2, a 40 by
        // 20 control gives 72 by 32.
        const QRectF logical = QRectF(surface->mapTo(window, QPoint(0, 0)), surface->size()).adjusted(2, 2, -2, -2);
        const QRect area = QRectF(logical.topLeft() * dpr, logical.size() * dpr).toAlignedRect().intersected(picture.rect());
        if (area.width() < 3 || area.height() < 3) continue;
        // The most frequent colour is taken as the ground, and the pixel furthest from it as the
        // ink.
        const auto [seen, seenInk] = measured(picture, area);
        const double r = contrastRatio(seenInk, seen);
        if (r < kLeast)
            out << QStringLiteral("%1: pictured %2 on %3 is %4:1").arg(describe(w), hex(seenInk), hex(seen)).arg(r, 0, 'f', 2);
    }
    return out;
}

namespace {

// The option a scroll bar gives its style when it paints (its own filler is
// not public).
QStyleOptionSlider scrollBarOption(const QScrollBar* bar)
{
    // Filled as the bar itself would be: initFrom brings the state, palette and rectangle, and the
    // rest brings the range and position. subControlRect then places each part where painting put
    // it.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    return opt;
}

// The share of pixels that differ from both their right and their lower
// neighbour: nearly all of them in a dither, few along the edges of flat shapes.
double patterned(const QImage& picture, const QRect& area)
{
    int all = 0, odd = 0;
    // Stops one short of the right and bottom edges, so each pixel's neighbours stay inside
    // `area`. A checkerboard scores 1, a flat fill 0 and an empty area 0.
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            const QRgb c = picture.pixel(x, y);
            ++all;
            if (c != picture.pixel(x + 1, y) && c != picture.pixel(x, y + 1)) ++odd;
        }
    return all ? double(odd) / all : 0;
}

// Where an arrow drawn in `area` points along the bar: its base holds more of
// its pixels than its tip. -1 towards the bar's start (up, left), +1 towards
// its end, 0 when nothing there stands out from the button at `least`.
int arrowPointing(const QImage& picture, const QRect& area, Qt::Orientation along, double least)
{
    // The button's most frequent colour stands for its face; ink is every pixel at least `least`
    // from it.
    const QColor button = measured(picture, area).first;
    QList<QPoint> ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (contrastRatio(QColor::fromRgb(picture.pixel(x, y)), button) >= least) ink << QPoint(x, y);
    if (ink.size() < 4) return 0;
    int first = INT_MAX, last = INT_MIN;
    for (const QPoint& p : ink) {
        const int at = along == Qt::Vertical ? p.y() : p.x();
        first = std::min(first, at);
        last = std::max(last, at);
    }
    // Twice the position against first + last: no rounding at an odd length.
    int nearStart = 0, nearEnd = 0;
    for (const QPoint& p : ink) {
        const int at = 2 * (along == Qt::Vertical ? p.y() : p.x());
        // With first 10 and last 15 the sum is 25: pixel 12 counts near the start (24) and pixel
        // 13 near the end (26). At an even length, pixels at the exact middle count for neither.
        if (at < first + last) ++nearStart;
        else if (at > first + last) ++nearEnd;
    }
    // More ink near the end means the base is there and the tip at the start, so the result is -1;
    // a tie gives 0.
    return nearEnd > nearStart ? -1 : nearStart > nearEnd ? 1 : 0;
}

} // namespace

QStringList unreadableScrollBars(QWidget* window, const QImage& picture)
{
    QStringList out;
    const double dpr = picture.devicePixelRatio();
    const QColor background = window->palette().color(QPalette::Active, QPalette::Window);
    for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
        if (bar->window() != window || !bar->isVisible() || bar->visibleRegion() != QRegion(bar->rect())) continue;
        // Named after the bar's grandparent when it has one, otherwise after the bar itself,
        // followed by its orientation.
        const QString name = describe(bar->parentWidget()->parentWidget() ? bar->parentWidget()->parentWidget() : bar) +
                             (bar->orientation() == Qt::Vertical ? QStringLiteral(" vertical bar") : QStringLiteral(" horizontal bar"));
        const QStyleOptionSlider opt = scrollBarOption(bar);
        // A part of the bar in the picture's device pixels, less `inset` of them each side.
        const auto pictured = [&](QStyle::SubControl part, int inset) {
            // The part's rectangle comes from the style in bar coordinates, is mapped into the
            // window and then into device pixels, and is shrunk by `inset` to keep the part's edge
            // pixels out of the measure.
            const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
            const QRectF logical(bar->mapTo(window, r.topLeft()), r.size());
            return QRectF(logical.topLeft() * dpr, logical.size() * dpr)
                .toAlignedRect()
                .adjusted(inset, inset, -inset, -inset)
                .intersected(picture.rect());
        };
        // At least one device pixel, rounded up: a ratio of 1.25 gives 2.
        const int edge = std::max(1, int(std::ceil(dpr)));
        // A bar can move only when it is enabled and its range spans more than one value.
        const bool live = bar->isEnabled() && bar->maximum() > bar->minimum();
        const QRect groove = pictured(QStyle::SC_ScrollBarGroove, edge);
        // When over a quarter of the groove's pixels differ from both their neighbours, the groove
        // is taken as a dither.
        if (const double p = patterned(picture, groove); p > 0.25)
            out << QStringLiteral("%1: groove drawn as a pattern (%2% of its pixels)").arg(name).arg(int(p * 100));
        // The groove's own colour shows beside the handle. The handle of a
        // bar that cannot move fills it, dimmed as a disabled one: all is in
        // view, and nothing there looks like a bar that could be dragged.
        QRect page = pictured(QStyle::SC_ScrollBarAddPage, edge);
        // The groove's own colour is measured on the larger of the two page areas beside the
        // handle.
        if (const QRect sub = pictured(QStyle::SC_ScrollBarSubPage, edge); sub.width() * sub.height() > page.width() * page.height())
            page = sub;
        const QRect handle = pictured(QStyle::SC_ScrollBarSlider, edge);
        // Under 3 pixels each way there is no page area to measure; the handle then fills the
        // groove and stands for it.
        const bool roomy = page.width() >= 3 && page.height() >= 3;
        const QColor ground = measured(picture, roomy ? page : handle).first;
        if (roomy && contrastRatio(ground, background) > 1.5)
            out << QStringLiteral("%1: groove %2 far from the window's %3").arg(name, hex(ground), hex(background));
        if (!roomy && !live && contrastRatio(ground, background) > 2.5)
            out << QStringLiteral("%1: handle %2 of a bar that cannot move is not dimmed on the window's %3")
                       .arg(name, hex(ground), hex(background));
        if (roomy && handle.width() >= 3 && handle.height() >= 3) {
            const QColor grip = measured(picture, handle).first;
            const double r = contrastRatio(grip, ground);
            if (live && r < 3)
                out << QStringLiteral("%1: handle %2 on groove %3 is %4:1").arg(name, hex(grip), hex(ground)).arg(r, 0, 'f', 2);
            // A disabled bar that could move still shows where its view
            // stands: its handle is dimmed, yet reads as a handle, and stays
            // well below a live one's 3:1 so the two are told apart at a glance.
            if (!bar->isEnabled() && (r < 1.6 || r > 2.5))
                out << QStringLiteral("%1: disabled handle %2 on groove %3 is %4:1, not 1.6 to 2.5:1")
                           .arg(name, hex(grip), hex(ground))
                           .arg(r, 0, 'f', 2);
        }
        const struct {
            QStyle::SubControl button;
            int towards;
        } arrows[] = {{QStyle::SC_ScrollBarSubLine, -1}, {QStyle::SC_ScrollBarAddLine, 1}};
        // The first button must point to the start (-1) and the last to the end (+1). On a
        // disabled or still bar, the arrow need only reach 1.5:1 against its button instead of
        // 3:1.
        for (const auto& a : arrows) {
            const QRect area = pictured(a.button, edge);
            if (area.width() < 3 || area.height() < 3) continue;
            const int points = arrowPointing(picture, area, bar->orientation(), live ? 3.0 : 1.5);
            if (points != a.towards)
                out << QStringLiteral("%1: %2 button shows no arrow pointing %3")
                           .arg(name, a.towards < 0 ? QStringLiteral("first") : QStringLiteral("last"),
                                bar->orientation() == Qt::Vertical ? (a.towards < 0 ? QStringLiteral("up") : QStringLiteral("down"))
                                                                   : (a.towards < 0 ? QStringLiteral("left") : QStringLiteral("right")));
        }
    }
    return out;
}

QStringList shownGraphicsTexts(QGraphicsView* view)
{
    struct Shown {
        QPointF at;
        QString text;
    };
    std::vector<Shown> shown;
    // Uses dynamic_cast because QGraphicsItem is not a QObject, so qobject_cast does not apply;
    // hidden and empty texts are left out.
    for (QGraphicsItem* item : view->scene()->items()) {
        auto* t = dynamic_cast<QGraphicsTextItem*>(item);
        if (t && t->isVisible() && !t->toPlainText().isEmpty()) shown.push_back({t->scenePos(), t->toPlainText()});
    }
    // Sorted by each text's scene position, y first, so a row of labels reads left to right.
    std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
        return std::make_pair(a.at.y(), a.at.x()) < std::make_pair(b.at.y(), b.at.x());
    });
    QStringList out;
    for (const Shown& s : shown) out << s.text;
    return out;
}
