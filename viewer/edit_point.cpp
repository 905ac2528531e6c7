/*
 * Runs a small tool dialog about one chart point. It lists information lines and lets the user
 * type a new Y value (Apply) or remove the point (Delete); both go to the viewer's model. The
 * target viewer, series and index come from the constructor or from SetTarget, which also clears
 * the dialog's text. Return or Enter in the edit field runs Apply instead of closing the dialog,
 * and after an Apply the dialog follows the index the model reports for the moved point.
 */
#include "viewer/edit_point.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "core/prompt.h"
#include "core/window_place.h"
#include "settings/dialog_controls.h"
#include "settings/edit_checks.h"
#include "viewer/gview.h"

std::optional<double> parsePointValue(const QString& text)
{
    bool ok = false;
    // The C locale fixes '.' as the separator whatever the user's locale; trimming lets
    // surrounding spaces pass.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

TEditPoint::TEditPoint(QWidget* owner) : QDialog(owner, Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("EditPoint"));
    setWindowTitle(QStringLiteral("View/Edit Point"));
    setFixedSize(423, 215);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(8, 8, 301, 200);
    Memo1->setReadOnly(true);
    // Silver with dark text, whatever the window style's text colour.
    Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #C0C0C0; color: #000000; }"));
    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setGeometry(326, 182, 75, 25);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(315, 24, 98, 21);
    Button2 = new QPushButton(QStringLiteral("Apply"), this);
    Button2->setGeometry(326, 48, 75, 25);
    // Apply is enabled by any edit of the field and disabled again by each Apply, so a value is
    // applied once per change.
    Button2->setEnabled(false);
    Button3 = new QPushButton(QStringLiteral("Delete"), this);
    Button3->setGeometry(326, 77, 75, 25);
    // With no auto-default button, Return has no button to press; the event filter turns it into
    // Apply.
    for (QPushButton* b : {Button1, Button2, Button3}) b->setAutoDefault(false);
    setTabOrder(Memo1, Button1);
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, Button2);
    setTabOrder(Button2, Button3);
    Edit1->installEventFilter(this);
    // Installed last, so it runs first; Return inserts nothing and goes on to the dialog's own filter.
    ctl::filterKeys(Edit1, &FilterFloatKey);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Button2->setEnabled(true); });
    connect(Button2, &QPushButton::clicked, this, &TEditPoint::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TEditPoint::Button3Click);
}

TEditPoint::TEditPoint(TGview* viewer, int series, int index) : TEditPoint(static_cast<QWidget*>(viewer))
{
    Viewer = viewer;
    Series = series;
    PointIndex = index;
}

void TEditPoint::SetTarget(TGview* viewer, int series, int index)
{
    Viewer = viewer;
    Series = series;
    PointIndex = index;
    Edit1->setText(QString());
    Memo1->clear();
}

void TEditPoint::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred over the window that owns it at every showing; Qt's own
    // placement guesses a frame where no window manager draws one.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // The dialog is placed only when it has an owner window and a screen; otherwise it stays where
    // Qt put it.
    if (owner && screen()) move(placeInArea(frameGeometry().size(), owner->frameGeometry(), windowArea(*screen())));
}

void TEditPoint::AddInfoLine(const QString& text) { Memo1->appendPlainText(text); }

bool TEditPoint::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Button2Click();
            // Consuming the key keeps it from the line edit and from the dialog, so Return never
            // closes the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TEditPoint::Button2Click()
{
    Button2->setEnabled(false);
    const std::optional<double> value = parsePointValue(Edit1->text());
    // An unreadable value only disables Apply; Viewer is a QPointer, so a closed viewer reads null
    // and nothing is applied.
    if (!value || !Viewer) return;
    // A negative result leaves PointIndex as it was.
    const int at = Viewer->model().ApplyPointValue(Series, PointIndex, *value);
    // The point was put back after any other point of the same X: follow it.
    if (at >= 0) PointIndex = at;
}

void TEditPoint::Button3Click()
{
    // Without a prompt, no confirmation can be asked, so nothing is deleted.
    if (!Viewer || !Viewer->prompt()) return;
    if (Viewer->prompt()->ask(QStringLiteral("Warning!"), QStringLiteral("You are going to delete this point; Are you sure?"),
                              PromptIcon::Warning, PromptButtons::YesNo) != PromptAnswer::Yes)
        return;
    Viewer->model().DeletePoint(Series, PointIndex);
    // The dialog closes after the deletion.
    accept();
}
