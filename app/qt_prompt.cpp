/*
 * Shows the program's message boxes through Qt. ask blocks in the box's own exec and maps the
 * button pressed to a PromptAnswer. notify queues notices, and showNext shows them one at a time
 * without blocking. open_ and openNotice_ describe the box on screen and waiting_ holds the rest
 * in arrival order. A finished box clears open_ and brings up the next.
 */
#include "app/qt_prompt.h"

#include <QMessageBox>

namespace {
// PromptIcon::None and any value outside the cases give NoIcon.
QMessageBox::Icon toIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Error: return QMessageBox::Critical;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

PromptAnswer QtPrompt::ask(const QString& caption, const QString& text, PromptIcon icon, PromptButtons buttons)
{
    QMessageBox box(toIcon(icon), caption, text);
    switch (buttons) {
    case PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case PromptButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int result = box.exec();
    // A box ended without a button (the program ends under it) agrees to nothing.
    if (!box.clickedButton()) {
        // A Yes/No box closed this way reads as No, an OK/Cancel one as Cancel.
        switch (buttons) {
        case PromptButtons::Ok: return PromptAnswer::Ok;
        case PromptButtons::YesNo: return PromptAnswer::No;
        case PromptButtons::OkCancel: return PromptAnswer::Cancel;
        }
    }
    switch (result) {
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    case QMessageBox::Cancel: return PromptAnswer::Cancel;
    // Ok and any result not listed read as Ok.
    default: return PromptAnswer::Ok;
    }
}

QtPrompt::~QtPrompt()
{
    // The box on screen answers to this prompt: it goes with it.
    delete open_;
}

void QtPrompt::setOwner(QWidget* window) { owner_ = window; }

void QtPrompt::notify(const QString& caption, const QString& text, PromptIcon icon)
{
    const Notice notice{caption, text, icon};
    // A notice equal to the open one in caption, text and icon raises that box instead of adding
    // another.
    if (open_ && openNotice_ == notice) {
        open_->raise();
        open_->activateWindow();
        return;
    }
    for (const Notice& w : waiting_)
        if (w == notice) return;
    waiting_.push_back(notice);
    // With a box already open, the new notice waits until that box's finished handler shows it.
    if (!open_) showNext();
}

void QtPrompt::showNext()
{
    if (waiting_.empty()) return;
    openNotice_ = waiting_.front();
    waiting_.pop_front();
    auto* box = new QMessageBox(toIcon(openNotice_.icon), openNotice_.caption, openNotice_.text, QMessageBox::Ok,
                                owner_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Modal by show(), not exec(): the caller goes on, and no nested loop
    // stands between an end and the program's own event loop.
    box->setWindowModality(owner_ ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [this] {
        // Cleared before showNext so the next notice can open; with an empty queue open_ stays
        // null.
        open_ = nullptr;
        showNext();
    });
    open_ = box;
    box->show();
}
