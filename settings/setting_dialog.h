#pragma once
#include <QDialog>
#include <functional>
#include <vector>

#include "core/datetime.h"
#include "settings/dialog_commit.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QWidget;
class RadioGroup;
class ScreenFitArea;
class TForm1;

// The settings dialog: not modal; edits the working copy DatiEdit of the
// settings record and copies it into the live record on Apply or OK. Every
// control has the object name of its field in the forms of the program
// (Edit20, CheckBox29, ...), so that tests and the handlers' names agree.
class TSetting : public QDialog {
    Q_OBJECT
public:
    TSetting(TForm1& form, QWidget* owner = nullptr);

    // Copies the live record into the working copy and sets every control from it.
    void LoadFromSettings();
    // Each showing: loads, then disables Apply (loading runs value handlers).
    void FormShow();
    // There are changes that the live record does not have yet.
    void MarkModified();
    void Button4Click();   // Apply
    void Button1Click();   // OK
    void Button2Click();   // Cancel
    // Timer B's pickers and priority lists from the daily fields or the chosen weekday's.
    void ShowTimerBDay();
    // The working copy's next totals date from its period and start date,
    // by the running program's rule (TForm1::NextTotalsDate); also shown in
    // the "Next reset" label.
    void RefreshNextReset();
    void btnSendMailClick();
    void Button5Click();   // "Default" of the page "Basic "
    void Button6Click();   // "Default" of the page "Computed"
    void REBOOTClick();    // "Clear REBOOT"

    // ---- frame ----
    QTabWidget* PageControl1 = nullptr;
    QPushButton* Button4 = nullptr;   // Apply
    QPushButton* Button1 = nullptr;   // OK
    QPushButton* Button2 = nullptr;   // Cancel
    QPushButton* REBOOT = nullptr;
    QCheckBox* AutoReArm = nullptr;
    QCheckBox* AutoConnect = nullptr;
    QCheckBox* CheckBox29 = nullptr;   // Auto Reconnect
    QCheckBox* CheckBox7 = nullptr;    // Reboot PC enabled
    // ---- controls that other code sets or that depend on others ----
    QCheckBox* ReqByWeb = nullptr;
    QCheckBox* HTTPdisable = nullptr;
    QCheckBox* CheckBox2 = nullptr;    // Display all errors on log
    QCheckBox* CheckBox1 = nullptr;    // Authentication Required
    QCheckBox* CheckBox19 = nullptr;   // Proxy required
    QCheckBox* Useinternal = nullptr;
    QPushButton* btnSendMail = nullptr;
    QLabel* Label46 = nullptr;         // test mail progress
    QCheckBox* NOPCM = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QLineEdit* Edit52 = nullptr;
    QTimeEdit* DateTimePicker10 = nullptr;
    QDateEdit* DateTimePicker9 = nullptr;
    QComboBox* ComboBox8 = nullptr;
    QLabel* Label77 = nullptr;
    // Timer page
    QCheckBox* CheckBox3 = nullptr;    // Timer A enabled
    QTimeEdit* DateTimePicker1 = nullptr;
    QTimeEdit* DateTimePicker2 = nullptr;
    QCheckBox* TAnext = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox20 = nullptr;   // Timer B enabled
    QCheckBox* CheckBox4 = nullptr;    // NO weekly
    RadioGroup* RadioGroup1 = nullptr; // days of the week
    QTimeEdit* DateTimePicker3 = nullptr;
    QTimeEdit* DateTimePicker4 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QComboBox* ComboBox7 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Number { Port, PortMarkAlways, GaugeInt, GaugeReal, PcmVolts, Total };

    void buildFrame();
    QWidget* buildMainPage();
    QWidget* buildMailPage();
    QWidget* buildBasicPage();
    QWidget* buildComputedPage();
    QWidget* buildEnergyPage();
    QWidget* buildTimerPage();
    QWidget* buildReArmPage();
    QWidget* buildGaugesPage();
    QWidget* buildPcmPage();

    // Value controls: each stores its whole value into one field of the
    // working copy and marks the dialog modified; its loader sets it from there.
    QLineEdit* textEdit(const char* name, QString TDati::*field, int maxChars = 0);   // 0: no limit
    // A text edit shown as '*' that takes no more of a password than the
    // settings file keeps whole: typing or pasting past it is refused whole.
    QLineEdit* passwordEdit(const char* name, QString TDati::*field);
    QCheckBox* checkBox(const char* name, const QString& caption, bool TDati::*field,
                        std::function<void(bool)> also = {});
    RadioGroup* radioGroup(const char* name, const QString& title, const QStringList& items, int columns,
                           int TDati::*field);
    QComboBox* list(const char* name, const QStringList& items, int TDati::*field, bool editable = false);
    // A numeric edit: key filter, silent range check, store; shown gives the
    // text that loading puts in the edit.
    QLineEdit* numberEdit(const char* name, Number kind, double minimum, double maximum,
                          std::function<QString()> shown, std::function<void(double)> store);
    QTimeEdit* timePicker(const char* name, std::function<void(TDateTime)> store);
    // A time picker's value as the working copy keeps it: today plus the
    // picked time of day in whole seconds.
    TDateTime pickedTime(const QTime& time) const;

    // Enabling rules that follow the boxes.
    void UpdateMailEnabling();
    void UpdateTimerAEnabling();
    void UpdateTimerBEnabling();
    void onTestMailFinished(const QString& outcome);
    void onAppliedFromThread();
    void onMainBoxesChanged();
    // Stores a timer B value for every day, or for the day shown when weekly.
    template <typename T>
    void storeTimerB(T TDati::*daily, T TDati::*TimerBDay::*weekday, T value);
    using LabelEdits = QList<std::pair<QLineEdit*, QString TDati::*>>;
    // After a Yes: the labels back to setDefaults' texts, in the record and the edits.
    void resetLabels(void (*setDefaults)(TDati&), const LabelEdits& edits);

    // Apply and OK: copies the working copy into the live record; true when
    // the polling thread carries out the apply.
    bool commit();

    TForm1& form_;
    ScreenFitArea* fit_ = nullptr;   // the pages and the column, scrolling on a small screen
    bool fitted_ = false;
    std::vector<std::function<void()>> loaders_;
    DialogBaseline base_;
    // The working copy was changed after the last Apply or OK copied it.
    bool editedSinceCommit_ = false;
    QList<QWidget*> mailSmtp_, mailAuth_, proxy_, timerA_, timerB_;
    // The label pages' edits with the fields they show, for their "Default" buttons.
    LabelEdits basicEdits_, computedEdits_;
};
