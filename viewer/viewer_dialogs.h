#pragma once
#include <QString>

class QPrinter;
class QWidget;

// The file and print dialogs of the viewer, behind one interface so that
// tests answer them without a window.
class ViewerDialogs {
public:
    virtual ~ViewerDialogs() = default;
    // The chosen file's full name, or empty when cancelled. A name typed
    // without an extension gets the default one.
    virtual QString saveFileName(QWidget* parent, const QString& folder, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    virtual QString openFileName(QWidget* parent, const QString& folder, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // Sets the printer up; false when cancelled.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer) = 0;
};

class QtViewerDialogs : public ViewerDialogs {
public:
    QString saveFileName(QWidget* parent, const QString& folder, const QString& filter,
                         const QString& defaultSuffix) override;
    QString openFileName(QWidget* parent, const QString& folder, const QString& filter,
                         const QString& defaultSuffix) override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;
};
