// The main window's view of the event log: bounded, and changed line by line.
#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "app/event_log_view.h"
#include "app/main_window.h"
#include "records/event_log.h"
#include "support/web_form_test.h"

namespace {

QStringList shown(const QPlainTextEdit& view)
{
    const QString text = view.toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

QStringList numbered(int from, int to)
{
    QStringList lines;
    for (int i = from; i <= to; ++i) lines << QStringLiteral("line %1").arg(i);
    return lines;
}

TEST(EventLogView, KeepsTheLastLinesAndFollowsEachChange)
{
    EventLog log;
    log.setLines(numbered(1, 6));
    QPlainTextEdit view;
    EventLogView binding(log, &view, 4);
    EXPECT_EQ(shown(view), numbered(3, 6));

    for (const QString& line : numbered(7, 10)) log.append(line);
    EXPECT_EQ(shown(view), numbered(7, 10));
    EXPECT_EQ(log.lines(), numbered(1, 10));   // the log keeps every line

    // A line taken out of the shown part goes from the view, at any place in it.
    struct Case {
        int index;
        QStringList after;
    } cases[] = {
        {7, {"line 7", "line 9", "line 10"}},     // a middle line
        {8, {"line 7", "line 9"}},                // the last line
        {6, {"line 9"}},                          // the first shown line
        {0, {"line 9"}},                          // older than the view: the view stays
    };
    for (const Case& c : cases) {
        log.removeAt(c.index);
        EXPECT_EQ(shown(view), c.after) << c.index;
    }
    log.append(QStringLiteral("new"));
    EXPECT_EQ(shown(view), (QStringList{"line 9", "new"}));
    // A line rewritten in place is rewritten in the view, when it shows there.
    log.replaceAt(5, QStringLiteral("line 9, rewritten"));
    log.replaceAt(0, QStringLiteral("older than the view"));
    EXPECT_EQ(shown(view), (QStringList{"line 9, rewritten", "new"}));
    EXPECT_EQ(binding.redraws(), 1);

    // Replaced whole, the log is drawn anew, and cleared it leaves an empty view.
    log.setLines(numbered(1, 3));
    EXPECT_EQ(shown(view), numbered(1, 3));
    log.clear();
    EXPECT_EQ(shown(view), QStringList());
    log.append(QStringLiteral("after the clear"));
    EXPECT_EQ(shown(view), QStringList{"after the clear"});
    EXPECT_EQ(binding.redraws(), 3);
}

class EventLogViewOfWebClients : public WebFormTest {};

TEST_F(EventLogViewOfWebClients, MainPageRequestsNeverRedrawTheLog)
{
    // A long day's log: the clients' counter lines move to its end request by request.
    form->Memo1.setLines(numbered(1, 20000));
    QPlainTextEdit view;
    EventLogView binding(form->Memo1, &view);
    const QHostAddress first(QStringLiteral("127.0.0.1")), second(QStringLiteral("127.0.0.2"));
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(get("/", first).status, 200);
        ASSERT_EQ(get("/Main", second).status, 200);
        ASSERT_EQ(get("/Gauges", first).status, 200);   // logs a line of its own
    }
    EXPECT_EQ(binding.redraws(), 1);
    const QStringList lines = form->Memo1.lines();
    EXPECT_EQ(lines.size(), 20000 + 2 + 5);
    EXPECT_EQ(shown(view), lines.mid(lines.size() - EventLogView::kMaxLines));
    EXPECT_TRUE(lines.last().contains(QLatin1String("Access gauges page.")));
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QLatin1String("[ipstart]127.0.0.2[ipend] requested webpage [CS]5[CE]")));
}

TEST_F(EventLogViewOfWebClients, TheMainWindowShowsTheClientLinesAsTheyMove)
{
    MainWindow window(*form);
    // As at a start: the day's log is read back before the window first shows.
    form->Memo1.setLines(numbered(1, 300));
    window.resize(1017, 585);
    window.show();
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    ASSERT_TRUE(memo);
    QScrollBar* bar = memo->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto newestInSight = [bar] { return bar->value() == bar->maximum(); };
    EXPECT_TRUE(newestInSight());
    form->LogEvent(QStringLiteral("Connected"));
    for (int i = 0; i < 3; ++i) {
        get("/", QHostAddress(QStringLiteral("127.0.0.1")));
        get("/Main", QHostAddress(QStringLiteral("127.0.0.2")));
        get("/Gauges", QHostAddress(QStringLiteral("127.0.0.1")));
        EXPECT_TRUE(newestInSight()) << i;
    }
    EXPECT_EQ(shown(*memo), form->Memo1.lines());

    // Scrolled up by hand, the view stays where it was put; back at the end, it follows again.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    form->LogEvent(QStringLiteral("while scrolled up"));
    get("/Main", QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_EQ(bar->value(), 0);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    form->LogEvent(QStringLiteral("back at the end"));
    get("/Main", QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_TRUE(newestInSight());
    // For a look by eye: beside the test program, under the build folder.
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts"));
    window.grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/artifacts/event_log_view.png"));
}

} // namespace
