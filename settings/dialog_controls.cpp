#include "settings/dialog_controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QValidator>

#include "core/text_codec.h"
#include "settings/edit_checks.h"

namespace {

// Whether the line edit inserts the text of a key, as it decides: never a
// control code (Backspace, Return, Tab, Escape, Ctrl+letter on X11), nor the
// text of a Ctrl or Ctrl+Shift shortcut, save a format character; any other
// text whatever key is held with it (Alt+letter, AltGr, Ctrl+Alt).
bool insertsText(const QKeyEvent& key)
{
    const QString text = key.text();
    if (text.isEmpty()) return false;
    const QChar first = text.front();
    if (first.category() == QChar::Other_Format) return true;
    const Qt::KeyboardModifiers mods = key.modifiers();
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    return first.category() != QChar::Other_Control;
}

class KeyFilter : public QObject {
public:
    KeyFilter(QObject* parent, void (*filter)(QChar&)) : QObject(parent), filter_(filter) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            // Keys that insert nothing (editing keys, shortcuts) stay the edit's own.
            const auto* key = static_cast<QKeyEvent*>(event);
            return insertsText(*key) && !NumberTextAllowed(key->text(), filter_);
        }
        if (event->type() == QEvent::InputMethod) {
            // A refused commit goes whole; the composition shown goes on.
            auto* im = static_cast<QInputMethodEvent*>(event);
            if (!NumberTextAllowed(im->commitString(), filter_)) im->setCommitString(QString());
        }
        return false;
    }

private:
    void (*filter_)(QChar&);
};

// The edit hands every new text to its validator before it shows it or
// announces it, and takes the validator's version of it.
class CharLimit : public QValidator {
public:
    CharLimit(QObject* parent, int count) : QValidator(parent), count_(count) {}
    State validate(QString& text, int& cursor) const override
    {
        text = FitToChars(text, count_, cursor);
        return Acceptable;
    }

private:
    int count_;
};

// Refuses a change past the limit: the edit undoes what the user did and
// keeps its text. Past the limit (a longer text the program set) a change is
// taken when it makes the text no longer, in characters and in UTF-8 bytes,
// so it can be shortened but never grow past what was stored whole.
class WholeCharLimit : public QValidator {
public:
    WholeCharLimit(QLineEdit* edit, int count) : QValidator(edit), count_(count)
    {
        keep(edit->text());
        connect(edit, &QLineEdit::textChanged, this, &WholeCharLimit::keep);
    }
    State validate(QString& text, int&) const override
    {
        const int n = textcodec::charCount(text);
        if (n <= count_) return Acceptable;
        return n <= shownChars_ && text.toUtf8().size() <= shownBytes_ ? Acceptable : Invalid;
    }

private:
    void keep(const QString& shown)
    {
        shownChars_ = textcodec::charCount(shown);
        shownBytes_ = shown.toUtf8().size();
    }
    int count_;
    int shownChars_ = 0;
    qsizetype shownBytes_ = 0;
};

} // namespace

namespace ctl {

void setChecked(QCheckBox* box, bool checked) { box->setChecked(checked); }

void setText(QLineEdit* edit, const QString& text)
{
    // The program's text is not the user's typing: an edit that refuses
    // typing past its limit takes it whole (a password written into the
    // settings file by hand stays what it is).
    const QValidator* whole = dynamic_cast<const WholeCharLimit*>(edit->validator());
    if (whole) edit->setValidator(nullptr);
    // QLineEdit announces textChanged only for a new text.
    if (edit->text() != text) edit->setText(text);
    if (whole) edit->setValidator(whole);
    // Setting a text leaves the cursor at its end, which scrolls a long
    // text to its last characters; the text is read from its start.
    edit->setCursorPosition(0);
}

void setListIndex(QComboBox* list, int index)
{
    const QSignalBlocker quiet(list);
    list->setCurrentIndex(index);
}

void setPicker(QDateTimeEdit* picker, const QDateTime& value)
{
    const QSignalBlocker quiet(picker);
    // A time picker keeps its own date: only the time of day is shown.
    if (qobject_cast<QTimeEdit*>(picker))
        picker->setTime(value.time());
    else if (qobject_cast<QDateEdit*>(picker))
        picker->setDate(value.date());
    else
        picker->setDateTime(value);
}

void limitChars(QLineEdit* edit, int count) { edit->setValidator(new CharLimit(edit, count)); }

void limitCharsWhole(QLineEdit* edit, int count) { edit->setValidator(new WholeCharLimit(edit, count)); }

void filterKeys(QLineEdit* edit, void (*filter)(QChar&)) { edit->installEventFilter(new KeyFilter(edit, filter)); }

} // namespace ctl

const QString& NumberLineEdit::widestText()
{
    static const QString widest = QStringLiteral("-8.88888888888888e-888");
    return widest;
}

QSize NumberLineEdit::sizeHint() const
{
    // QLineEdit's own hint is 17 'x' plus its margins and frame: keep those,
    // with room for the widest number instead of the 'x'.
    QSize hint = QLineEdit::sizeHint();
    const QFontMetrics fm = fontMetrics();
    hint.setWidth(hint.width() - 17 * fm.horizontalAdvance(QLatin1Char('x')) + fm.horizontalAdvance(widestText()));
    return hint;
}

RadioGroup::RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this))
{
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        buttons_.append(b);
        grid->addWidget(b, i / columns, i % columns);
    }
    connect(group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (!on || id == index_) return;
        index_ = id;
        emit indexChanged(id);
    });
}

void RadioGroup::setIndex(int index)
{
    if (index == index_) return;
    if (index < 0 || index >= buttons_.size()) {
        // No item chosen: the exclusive group has to let go of the checked one.
        group_->setExclusive(false);
        for (QRadioButton* b : buttons_) b->setChecked(false);
        group_->setExclusive(true);
        index_ = -1;
        emit indexChanged(-1);
        return;
    }
    buttons_[index]->setChecked(true);
}
