#pragma once
#include <QObject>
#include <QStringList>

// The event log as a model of its own; the main window's memo is its view.
class EventLog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const QStringList& lines() const { return lines_; }
    void append(const QString& line);
    // Takes out one line (the web handler moves a client's counter line to
    // the end this way); an index out of range changes nothing.
    void removeAt(int index);
    void clear();
    void setLines(const QStringList& lines);

signals:
    void lineAppended(const QString& line);
    void lineRemoved(int index);   // the line that stood at index is gone
    void reset();                  // replaced whole

private:
    QStringList lines_;
};
