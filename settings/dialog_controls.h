#pragma once
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QList>
#include <QStringList>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QRadioButton;

// How the settings dialog's controls behave when the program sets them:
// a check box, a radio group or an edit's text runs its change handler when
// the shown value changes (as a user's change would); a drop-down index or a
// picker's value runs none. Handlers are connected to the signals named here
// and nothing else, so these setters are the only way code sets a control.
namespace ctl {

// Handlers connect to QCheckBox::toggled.
void setChecked(QCheckBox* box, bool checked);
// Handlers connect to QLineEdit::textChanged. The edit shows the text from
// its start, however long it is (an edit held by limitChars takes what fits;
// one held by limitCharsWhole takes it whole).
void setText(QLineEdit* edit, const QString& text);
// Handlers connect to QComboBox::currentIndexChanged; setting it from code is silent.
void setListIndex(QComboBox* list, int index);
// Handlers connect to QDateTimeEdit::dateTimeChanged; setting it from code is silent.
void setPicker(QDateTimeEdit* picker, const QDateTime& value);

// Holds an edit to at most `count` characters, counted and cut as
// FitToChars does, when a key, a paste or setText would make it longer.
// (QLineEdit's own limit counts UTF-16 units and cuts a pair in half.)
void limitChars(QLineEdit* edit, int count);
// Holds what the user types or pastes into an edit to at most `count`
// characters, counted as limitChars counts them, by refusing whole a key, a
// paste or a drop that would make the text longer than that (and longer than
// it is, in characters or in UTF-8 bytes): the edit keeps its text, so a
// masked edit never keeps a part the user cannot see. A text the program sets
// (setText) is taken whole.
void limitCharsWhole(QLineEdit* edit, int count);

// A key filter in front of a number field: what a key would insert (whatever
// key is held with it) or an input method commits goes in only when
// NumberTextAllowed lets it, whole; keys that insert nothing (editing keys,
// Tab, shortcuts) stay the edit's own. A paste passes no filter.
void filterKeys(QLineEdit* edit, void (*filter)(QChar&));

} // namespace ctl

// An edit for a real number of the settings, wide enough in any font for the
// longest text such a number is shown with (15 significant digits, a sign
// and an exponent), so that a value is read whole, never cut or scrolled.
class NumberLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    static const QString& widestText();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A titled group of radio buttons, one chosen by index (-1: none).
// indexChanged is emitted whenever the chosen item changes, by the user or by setIndex.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& title, const QStringList& items, int columns, QWidget* parent = nullptr);
    int index() const { return index_; }
    void setIndex(int index);
    QRadioButton* button(int i) const { return buttons_.value(i); }

signals:
    void indexChanged(int index);

private:
    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
    int index_ = -1;
};
