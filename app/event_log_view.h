#pragma once
#include <QObject>

class EventLog;
class QPlainTextEdit;

// Shows the event log in a text view, keeping only its last kMaxLines lines
// (the log itself, and its file, keep every line). Each change of the log
// costs the view a bounded amount of work: an appended line is appended, a
// line taken out or rewritten is taken out or rewritten in the view; only a
// log replaced whole (a clear, a reload) redraws it. The view keeps the newest
// line in sight until a person scrolls away from the end, and again once they
// scroll back to it; a redraw shows the end.
class EventLogView : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2000;

    EventLogView(const EventLog& log, QPlainTextEdit* view, int maxLines = kMaxLines, QObject* parent = nullptr);
    int redraws() const { return redraws_; }

private:
    void redraw();
    void appendLine(const QString& line);
    void removeLine(int index);
    void replaceLine(int index);
    void keepNewestInSight();

    const EventLog& log_;
    QPlainTextEdit* view_;
    int maxLines_;
    int shown_ = 0;   // the log's last shown_ lines are in the view
    int redraws_ = 0;
    bool following_ = true;   // the newest line stays in sight
};
