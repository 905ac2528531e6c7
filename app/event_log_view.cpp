#include "app/event_log_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "records/event_log.h"

EventLogView::EventLogView(const EventLog& log, QPlainTextEdit* view, int maxLines, QObject* parent)
    : QObject(parent ? parent : view), log_(log), view_(view), maxLines_(qMax(1, maxLines))
{
    // The view drops its oldest lines by itself as new ones come.
    view_->setMaximumBlockCount(maxLines_);
    connect(&log, &EventLog::lineAppended, this, &EventLogView::appendLine);
    connect(&log, &EventLog::lineRemoved, this, &EventLogView::removeLine);
    connect(&log, &EventLog::lineReplaced, this, &EventLogView::replaceLine);
    connect(&log, &EventLog::reset, this, &EventLogView::redraw);
    // Only a person's scrolling decides whether the view follows: the text
    // edit itself moves the bar when it is laid out, shown or resized, and a
    // view filled before the window showed must still end on its newest line.
    QScrollBar* bar = view_->verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this,
            [this, bar] { following_ = bar->sliderPosition() >= bar->maximum(); });
    connect(bar, &QAbstractSlider::rangeChanged, this, &EventLogView::keepNewestInSight);
    redraw();
}

void EventLogView::keepNewestInSight()
{
    if (!following_) return;
    QScrollBar* bar = view_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void EventLogView::redraw()
{
    ++redraws_;
    const QStringList& lines = log_.lines();
    shown_ = int(qMin<qsizetype>(lines.size(), maxLines_));
    view_->setPlainText(lines.mid(lines.size() - shown_).join(QLatin1Char('\n')));
    view_->moveCursor(QTextCursor::End);
    following_ = true;
    keepNewestInSight();
}

void EventLogView::appendLine(const QString& line)
{
    view_->appendPlainText(line);
    shown_ = qMin(shown_ + 1, maxLines_);
    keepNewestInSight();
}

void EventLogView::replaceLine(int index)
{
    const int first = int(log_.lines().size()) - shown_;
    if (index < first) return;   // an older line than the view shows
    const QTextBlock block = view_->document()->findBlockByNumber(index - first);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(log_.lines()[index]);
    keepNewestInSight();
}

void EventLogView::removeLine(int index)
{
    // Before the removal the view held the log's lines from `first` on.
    const int first = int(log_.lines().size()) + 1 - shown_;
    if (index < first) return;   // an older line than the view shows
    QTextDocument* doc = view_->document();
    const QTextBlock block = doc->findBlockByNumber(index - first);
    if (!block.isValid()) return;
    QTextCursor cursor(doc);
    if (block.next().isValid()) {
        cursor.setPosition(block.position());
        cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    } else if (block.previous().isValid()) {
        // The last line goes with the line end before it.
        cursor.setPosition(block.position() - 1);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    } else {
        cursor.select(QTextCursor::Document);
    }
    cursor.removeSelectedText();
    --shown_;
    keepNewestInSight();
}
