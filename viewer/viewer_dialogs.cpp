/*
 * Implements the dialog interface with real Qt dialogs. Both file choices go through one helper
 * that builds a modal QFileDialog in save or open mode, and the printer choice runs a QPrintDialog
 * on the caller's printer.
 */
#include "viewer/viewer_dialogs.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {
QString runFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& folder, const QString& filter,
                      const QString& defaultSuffix)
{
    QFileDialog dialog(parent, QString(), folder, filter);
    dialog.setAcceptMode(mode);
    dialog.setDefaultSuffix(defaultSuffix);
    // The viewer asks before it replaces a file, itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // A save may name a file that does not exist yet, while an open must pick an existing one.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Cancelling, or accepting with nothing selected, both give an empty name, which callers read
    // as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}
} // namespace

QString QtViewerDialogs::saveFileName(QWidget* parent, const QString& folder, const QString& filter,
                                      const QString& defaultSuffix)
{
    return runFileDialog(parent, QFileDialog::AcceptSave, folder, filter, defaultSuffix);
}

QString QtViewerDialogs::openFileName(QWidget* parent, const QString& folder, const QString& filter,
                                      const QString& defaultSuffix)
{
    return runFileDialog(parent, QFileDialog::AcceptOpen, folder, filter, defaultSuffix);
}

bool QtViewerDialogs::choosePrinter(QWidget* parent, QPrinter& printer)
{
    // The dialog edits the caller's printer in place, and false is returned when it is cancelled.
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
