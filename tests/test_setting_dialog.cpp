#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QDir>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimeEdit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "automation/totals_dates.h"
#include "core/form1.h"
#include "core/text_codec.h"
#include "link/read_plot.h"
#include "settings/dialog_commit.h"
#include "settings/dialog_controls.h"
#include "settings/next_reset_date.h"
#include "settings/read_on_request_rule.h"
#include "settings/setting_dialog.h"
#include "support/link_state_names.h"
#include "support/fakes.h"
#include "support/http_test_client.h"
#include "support/mail_capture.h"
#include "support/qt_printers.h"
#include "support/test_env.h"

namespace {

class SettingDialog : public TempDirTest {
protected:
    FakePlatform fp;
    std::unique_ptr<MailCapturingForm> form;   // no mail leaves a test
    std::unique_ptr<TSetting> dlg;

    void SetUp() override
    {
        TempDirTest::SetUp();
        form = std::make_unique<MailCapturingForm>(fp.platform());
        form->HttpLoopbackOnly = true;
        form->Dati.HttpPort = QString::number(freeLoopbackPort());
        dlg = std::make_unique<TSetting>(*form);
    }
    void TearDown() override
    {
        dlg.reset();
        form.reset();
        TempDirTest::TearDown();
    }
    template <typename T>
    T* w(const char* name) const
    {
        T* found = dlg->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QLineEdit* edit(const char* name) const { return w<QLineEdit>(name); }
    void reopen()
    {
        dlg->hide();
        dlg->show();
    }
    bool applyEnabled() const { return dlg->Button4->isEnabled(); }
    // A polling thread that rests between its (empty) cycles, or parks after
    // each while the main window's read-on-request box is ticked; it serves
    // the form's apply as the real one does.
    void startPollThread(int restMs)
    {
        PollPlan plan;
        plan.sleepMs = [restMs] { return restMs; };
        plan.apply = {&form->RequestApplySettings, [f = form.get()] { f->ApplySettingsFromThread(); }, nullptr, true};
        plan.parkForWeb = [f = form.get()] {
            bool park = false;
            f->Synchronize([&] { park = f->ReqByWeb.Checked; });
            return park;
        };
        form->PollThread = std::make_unique<ReadPlot>(std::move(plan), form->MainThreadCalls, false);
        form->SetLinkState(TForm1::LinkState::Inverter);
    }
    QStringList log() const { return eventTexts(form->Memo1); }
    QByteArray iniText() const { return readAll(form->platform().settingsPath); }
};

QDate d(int y, int m, int day) { return QDate(y, m, day); }

} // namespace

TEST(DialogControls, CodeSetsRunHandlersOnlyForBoxesGroupsAndEdits)
{
    QCheckBox box;
    QLineEdit edit;
    QComboBox list;
    list.addItems({QStringLiteral("a"), QStringLiteral("b")});
    QTimeEdit picker;
    RadioGroup group(QStringLiteral("g"), {QStringLiteral("x"), QStringLiteral("y")}, 2);
    int boxRuns = 0, editRuns = 0, listRuns = 0, pickerRuns = 0, groupRuns = 0;
    QObject::connect(&box, &QCheckBox::toggled, [&] { ++boxRuns; });
    QObject::connect(&edit, &QLineEdit::textChanged, [&] { ++editRuns; });
    QObject::connect(&list, &QComboBox::currentIndexChanged, [&] { ++listRuns; });
    QObject::connect(&picker, &QDateTimeEdit::dateTimeChanged, [&] { ++pickerRuns; });
    QObject::connect(&group, &RadioGroup::indexChanged, [&] { ++groupRuns; });

    for (int i = 0; i < 2; ++i) {   // the second round sets the same values: no handler
        ctl::setChecked(&box, true);
        ctl::setText(&edit, QStringLiteral("12"));
        group.setIndex(1);
        ctl::setListIndex(&list, 1);
        ctl::setPicker(&picker, QDateTime(QDate(2026, 1, 1), QTime(6, 30)));
    }
    EXPECT_EQ(boxRuns, 1);
    EXPECT_EQ(editRuns, 1);
    EXPECT_EQ(groupRuns, 1);
    EXPECT_EQ(listRuns, 0);
    EXPECT_EQ(pickerRuns, 0);
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_EQ(picker.time(), QTime(6, 30));
    group.button(0)->click();   // a user's choice runs it
    EXPECT_EQ(group.index(), 0);
    EXPECT_EQ(groupRuns, 2);
}

TEST_F(SettingDialog, LoadingShowsTheLiveValuesClampsOutOfRangeAndLeavesApplyDisabled)
{
    TDati& live = form->Dati;
    live.Title = QStringLiteral("My house");
    live.MeasTime = 4;
    live.RefreshWeb = 6;
    live.BattVoltageMax = 150;   // the edit allows 0 to 100
    live.BattCurrentMin = -80;
    live.Reboot = 2;
    live.AuthRequired = false;
    live.Useinternal = false;
    live.TotalEnergyStartDate = QStringLiteral("31/01/2021");
    live.RepeatEach = 1;
    live.NextReset = dt::fromDate(d(2026, 3, 31));
    live.FullSolarEnergy = 1234.5;
    live.FullLineEnergy = 0.0419504261111111;
    dlg->show();

    EXPECT_EQ(edit("Edit5")->text(), QStringLiteral("My house"));
    EXPECT_EQ(w<RadioGroup>("MeasTime")->index(), 4);
    EXPECT_EQ(w<QComboBox>("ComboBox6")->currentIndex(), 6);
    EXPECT_EQ(edit("Edit44")->text(), QStringLiteral("150"));
    EXPECT_EQ(edit("Edit48")->text(), QStringLiteral("-80"));
    EXPECT_EQ(edit("Edit46")->text(), QStringLiteral("1234.5"));
    // A long start value is shown as stored (a rounded text would be stored
    // back), read from its start in a field wide enough for it.
    EXPECT_EQ(edit("Edit45")->text(), QStringLiteral("0.0419504261111111"));
    EXPECT_EQ(edit("Edit45")->cursorPosition(), 0);
    EXPECT_GE(edit("Edit45")->minimumSizeHint().width(),
              edit("Edit45")->fontMetrics().horizontalAdvance(QStringLiteral("-0.0419504261111111")));
    EXPECT_DOUBLE_EQ(form->DatiEdit.BattVoltageMax, 100);
    EXPECT_EQ(edit("Edit20")->text(), live.HttpPort);
    EXPECT_TRUE(dlg->REBOOT->isEnabled());
    EXPECT_FALSE(edit("Edit3")->isEnabled());   // no authentication
    EXPECT_TRUE(edit("Edit1")->isEnabled());
    // The next date from today (the 14th of March 2026), as the running program counts it.
    EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = 31/03/2026"));
    EXPECT_EQ(dt::toDate(form->DatiEdit.NextReset), d(2026, 3, 31));
    EXPECT_EQ(dlg->PageControl1->currentIndex(), 0);
    EXPECT_FALSE(applyEnabled());

    // Apply stores the clamped value.
    edit("Edit5")->setText(QStringLiteral("Other"));
    ASSERT_TRUE(applyEnabled());
    dlg->Button4Click();
    EXPECT_DOUBLE_EQ(form->Dati.BattVoltageMax, 100);
    EXPECT_EQ(dt::toDate(form->Dati.NextReset), d(2026, 3, 31));
    EXPECT_TRUE(iniText().contains("BattVoltageMax=100\r\n") || iniText().contains("BattVoltageMax=100\n"));
}

TEST_F(SettingDialog, AChoiceOutsideItsListShowsNoItemAndStaysUntilTheUserChooses)
{
    struct Choice {
        const char* name;
        int TDati::*field;
    };
    const Choice groups[] = {{"MeasTime", &TDati::MeasTime}, {"RefreshTime", &TDati::UpdateLog}};
    const Choice lists[] = {{"ComboBox6", &TDati::RefreshWeb},     {"ComboBox8", &TDati::RepeatEach},
                            {"ComboBox9", &TDati::NumOfAttempt},  {"ComboBox10", &TDati::Interval},
                            {"ComboBox11", &TDati::PowerThreshold}};
    for (int value : {42, -1}) {
        SCOPED_TRACE(value);
        dlg->hide();
        for (const Choice& c : groups) form->Dati.*c.field = 1;   // the groups show a choice first
        dlg->show();
        for (const Choice& c : groups) form->Dati.*c.field = value;
        for (const Choice& c : lists) form->Dati.*c.field = value;
        reopen();
        for (const Choice& c : groups) EXPECT_EQ(w<RadioGroup>(c.name)->index(), -1) << c.name;
        for (const Choice& c : lists) {
            EXPECT_EQ(w<QComboBox>(c.name)->currentIndex(), -1) << c.name;
            EXPECT_EQ(w<QComboBox>(c.name)->currentText(), QString()) << c.name;
        }
        EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = NEVER"));
        EXPECT_FALSE(applyEnabled());

        // An Apply for another change keeps them as they are.
        edit("Edit5")->setText(QStringLiteral("Other %1").arg(value));
        dlg->Button4Click();
        for (const Choice& c : groups) EXPECT_EQ(form->Dati.*c.field, value) << c.name;
        for (const Choice& c : lists) EXPECT_EQ(form->Dati.*c.field, value) << c.name;
        EXPECT_TRUE(iniText().contains("MeasTime=" + QByteArray::number(value) + "\r\n"));
    }
    // A choice of the user's replaces it.
    w<RadioGroup>("MeasTime")->button(3)->click();
    w<QComboBox>("ComboBox6")->setCurrentIndex(2);
    dlg->Button4Click();
    EXPECT_EQ(form->Dati.MeasTime, 3);
    EXPECT_EQ(form->Dati.RefreshWeb, 2);
}

TEST_F(SettingDialog, CancelThenReopenShowsTheLiveRecordAgain)
{
    form->Dati.Title = QStringLiteral("Live");
    dlg->show();
    edit("Edit5")->setText(QStringLiteral("Typed"));
    dlg->REBOOTClick();
    dlg->Button2Click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(form->Dati.Title, QStringLiteral("Live"));
    dlg->show();
    EXPECT_EQ(edit("Edit5")->text(), QStringLiteral("Live"));
    EXPECT_EQ(form->DatiEdit.Title, QStringLiteral("Live"));
    EXPECT_FALSE(applyEnabled());
    // OK with nothing to apply only closes.
    dlg->Button1Click();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(iniText(), QByteArray("<missing>"));
}

TEST_F(SettingDialog, ApplyWhileDisconnectedAppliesAndSavesAtOnce)
{
    dlg->show();
    edit("Edit12")->setText(QStringLiteral("Sun today"));
    dlg->Button4Click();
    EXPECT_FALSE(applyEnabled());
    EXPECT_TRUE(dlg->PageControl1->isEnabled());
    EXPECT_FALSE(form->RequestApplySettings);
    EXPECT_EQ(form->Label18.Caption, QStringLiteral("Sun today"));   // applied
    EXPECT_TRUE(iniText().contains("Aux1=Sun today"));               // saved
    EXPECT_FALSE(log().contains(QStringLiteral("Waiting apply data from settings...")));
}

TEST_F(SettingDialog, LettersBeyondLatin1AreSavedReadBackAndShownAsTyped)
{
    const QString title = QStringLiteral("Солнце €5");
    const QString label = QStringLiteral("Ток 太陽 😀");
    const QString unit = QStringLiteral("кВт·ч");
    const QByteArray titleOnPage = "&#1057;&#1086;&#1083;&#1085;&#1094;&#1077; &#8364;5";
    const QByteArray nameOnPage = "&#1058;&#1086;&#1082; &#22826;&#38525; &#128512; (&#1082;&#1042;&#1090;\xB7&#1095;)";
    dlg->show();
    for (const auto& [name, text] : {std::pair{"Edit5", title}, {"Edit12", label}, {"Edit6", unit}}) {
        // Key by key, each key giving its letter (QTest::keyClicks knows ASCII only).
        edit(name)->clear();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, edit(name), Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
            i += n - 1;
        }
        ASSERT_EQ(edit(name)->text(), text) << name;
    }
    dlg->Button1Click();

    // Saved as UTF-8, shown in the window and on the page at once.
    EXPECT_TRUE(iniText().contains("Title=" + title.toUtf8() + "\r\n")) << iniText().toStdString();
    EXPECT_TRUE(iniText().contains("Aux1=" + label.toUtf8() + "\r\n"));
    EXPECT_EQ(form->Label18.Caption, label);
    EXPECT_EQ(form->Label38.Caption, unit);
    EXPECT_EQ(form->Web.MainPage.line(form->Web.WelcomeLine), titleOnPage);
    EXPECT_EQ(form->Web.MainPage.line(form->Web.ComputedNameLines[0]), nameOnPage);
    dlg->show();
    EXPECT_EQ(edit("Edit5")->text(), title);
    dlg->hide();

    // Read back by the next start: the same texts everywhere.
    auto again = std::make_unique<TForm1>(fp.platform());
    again->FormCreate();
    EXPECT_EQ(again->Dati.Title, title);
    EXPECT_EQ(again->Dati.Aux1, label);
    EXPECT_EQ(again->Label18.Caption, label);
    EXPECT_EQ(again->Web.MainPage.line(again->Web.WelcomeLine), titleOnPage);
    EXPECT_EQ(again->Web.MainPage.line(again->Web.ComputedNameLines[0]), nameOnPage);
    TSetting reopened(*again);
    reopened.show();
    EXPECT_EQ(reopened.findChild<QLineEdit*>(QStringLiteral("Edit12"))->text(), label);
}

// A label or unit holds 30 characters, an emoji counting as one and never
// cut in half: typed, pasted, or brought from a longer stored text.
TEST_F(SettingDialog, LabelsHoldThirtyCharactersNeverHalfOfOne)
{
    const QString e = QStringLiteral("😀");
    const QString a29 = QStringLiteral("abcdefghijklmnopqrstuvwxyz012");
    const auto type = [](QLineEdit* edit, const QString& text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
            i += n - 1;
        }
    };
    form->Dati.Aux2 = e.repeated(40);                        // longer than the edit holds
    form->Dati.UnitAux2 = QStringLiteral("Ж").repeated(29) + e + e;
    dlg->show();
    EXPECT_FALSE(applyEnabled());
    EXPECT_EQ(edit("Edit13")->text(), e.repeated(30));
    EXPECT_EQ(edit("Edit18")->text(), QStringLiteral("Ж").repeated(29) + e);
    EXPECT_EQ(form->DatiEdit.Aux2, e.repeated(30));

    edit("Edit7")->clear();
    type(edit("Edit7"), a29 + e + e + QStringLiteral("x"));    // the emoji as the 30th, then two more keys
    EXPECT_EQ(edit("Edit7")->text(), a29 + e);
    EXPECT_EQ(form->DatiEdit.AcVoltage, a29 + e);
    edit("Edit12")->clear();
    type(edit("Edit12"), e.repeated(31));
    EXPECT_EQ(edit("Edit12")->text(), e.repeated(30));

    // A paste keeps what fits of it, from its start.
    QGuiApplication::clipboard()->setText(QStringLiteral("Ж") + e + QStringLiteral("tail"));
    edit("Edit8")->setText(a29.left(28));
    edit("Edit8")->setCursorPosition(2);
    edit("Edit8")->paste();
    EXPECT_EQ(edit("Edit8")->text(), a29.left(2) + QStringLiteral("Ж") + e + a29.mid(2, 26));
    EXPECT_EQ(edit("Edit8")->cursorPosition(), 5);
    // The free texts hold far more (see below).
    edit("Edit5")->setText(e.repeated(100));
    EXPECT_EQ(form->DatiEdit.Title, e.repeated(100));

    dlg->Button1Click();
    EXPECT_TRUE(iniText().contains("AC Voltage=" + (a29 + e).toUtf8() + "\r\n")) << iniText().toStdString();
    EXPECT_TRUE(iniText().contains("Aux2=" + e.repeated(30).toUtf8() + "\r\n"));
    EXPECT_FALSE(iniText().contains('?'));
}

// The free texts hold the 2047 characters that the settings file gives back,
// counted and cut as the labels are: what the edit shows comes back whole
// after a restart.
TEST_F(SettingDialog, FreeTextsHoldWhatTheSettingsFileGivesBackWhole)
{
    const QString e = QStringLiteral("😀");
    const struct {
        const char* name;
        QString TDati::*field;
        QChar letter;
    } texts[] = {{"Edit5", &TDati::Title, u'Ж'},   {"Edit1", &TDati::Smtp, u's'}, {"Edit29", &TDati::Address, u'€'},
                 {"Edit3", &TDati::Username, u'u'}, {"Edit30", &TDati::UrlProxy, u'太'}};
    form->Dati.AuthRequired = true;
    form->Dati.ProxyRequired = true;   // every one of them enabled
    dlg->show();
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        QLineEdit* text = edit(t.name);
        ASSERT_TRUE(text->isEnabled());
        // From the program: what passes is cut from the end, never half an emoji.
        ctl::setText(text, QString(2046, t.letter) + e + e + QStringLiteral("tail"));
        EXPECT_EQ(text->text(), QString(2046, t.letter) + e);
        // A key and a paste keep what fits, before the cursor.
        text->setCursorPosition(3);
        QTest::sendKeyEvent(QTest::Click, text, Qt::Key_unknown, QStringLiteral("k"), Qt::NoModifier);
        QGuiApplication::clipboard()->setText(e + QStringLiteral("pasted"));
        text->setCursorPosition(1);
        text->paste();
        EXPECT_EQ(text->text(), QString(2046, t.letter) + e);
        text->setCursorPosition(text->text().size());
        QTest::keyClick(text, Qt::Key_Backspace);
        text->paste();
        EXPECT_EQ(text->text(), QString(2046, t.letter) + e);
        EXPECT_EQ(form->DatiEdit.*t.field, text->text());
    }
    dlg->Button1Click();
    dlg.reset();
    form.reset();

    TForm1 again(fp.platform());
    for (const auto& t : texts) EXPECT_EQ(again.Dati.*t.field, QString(2046, t.letter) + e) << t.name;
}

namespace {
// Key by key, each key giving one character (an emoji's two units at once).
void typeKeys(QLineEdit* edit, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n - 1;
    }
}
} // namespace

// A password edit takes 372 characters, an emoji counting as one; a key or a
// paste that would pass that is refused whole, so the masked text the user
// cannot see is never a part of what was typed.
TEST_F(SettingDialog, PasswordEditsTake372CharactersAndRefuseMoreWhole)
{
    const QString e = QStringLiteral("😀");
    form->Dati.AuthRequired = true;   // the mail password's edit is enabled
    dlg->show();
    for (const auto& [name, field] : {std::pair{"Edit35", &TDati::MainPassword}, {"Edit4", &TDati::MailPassword}}) {
        SCOPED_TRACE(name);
        QLineEdit* pw = edit(name);
        ASSERT_EQ(pw->echoMode(), QLineEdit::Password);
        typeKeys(pw, e.repeated(372));
        ASSERT_EQ(pw->text(), e.repeated(372));
        typeKeys(pw, e + QStringLiteral("x"));   // a 373rd, of either size
        EXPECT_EQ(pw->text(), e.repeated(372));
        QGuiApplication::clipboard()->setText(QStringLiteral("ab€"));
        pw->setCursorPosition(10);
        pw->paste();
        EXPECT_EQ(pw->text(), e.repeated(372));

        // Room for one: a paste of two is refused, one of one taken where it goes.
        pw->setCursorPosition(10);
        QTest::keyClick(pw, Qt::Key_Backspace);
        EXPECT_EQ(pw->text(), e.repeated(371));
        QGuiApplication::clipboard()->setText(QStringLiteral("ab"));
        pw->paste();
        EXPECT_EQ(pw->text(), e.repeated(371));
        QGuiApplication::clipboard()->setText(QStringLiteral("€"));
        pw->paste();
        EXPECT_EQ(pw->text(), e.repeated(4) + QStringLiteral("€") + e.repeated(367));
        // A paste over a selection counts what stays: 372 letters replace them all.
        pw->selectAll();
        QGuiApplication::clipboard()->setText(QStringLiteral("Ж").repeated(372));
        pw->paste();
        EXPECT_EQ(pw->text(), QStringLiteral("Ж").repeated(372));
        EXPECT_EQ(form->DatiEdit.*field, pw->text());
    }
}

// A longer password written into the settings file by hand is the program's
// text, not the user's typing: the edit shows it whole, the user can shorten
// it but not lengthen it, and an Apply of something else keeps it whole in
// the running program (the file keeps its start, see the settings file).
TEST_F(SettingDialog, HandWrittenLongPasswordIsShownWholeAndKeptByAnApply)
{
    const QString longPassword = QStringLiteral("Ж").repeated(2047);
    form->Dati.MainPassword = longPassword;
    dlg->show();
    // (Compared with ==: a failure would print the whole password otherwise.)
    QLineEdit* pw = edit("Edit35");
    EXPECT_TRUE(pw->text() == longPassword);
    EXPECT_FALSE(applyEnabled());
    pw->setCursorPosition(pw->text().size());
    typeKeys(pw, QStringLiteral("x"));
    EXPECT_TRUE(pw->text() == longPassword);
    QTest::keyClick(pw, Qt::Key_Backspace);
    EXPECT_TRUE(pw->text() == longPassword.left(2046));
    typeKeys(pw, QStringLiteral("x"));
    EXPECT_TRUE(pw->text() == longPassword.left(2046));
    pw->setSelection(0, 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("€"));   // one more byte than the Ж it replaces
    pw->paste();
    EXPECT_TRUE(pw->text() == longPassword.left(2046));
    QGuiApplication::clipboard()->setText(QStringLiteral("a"));
    pw->paste();
    EXPECT_TRUE(pw->text() == QStringLiteral("a") + longPassword.left(2045));
    dlg->Button2Click();

    reopen();
    EXPECT_TRUE(edit("Edit35")->text() == longPassword);
    edit("Edit5")->setText(QStringLiteral("Another title"));
    dlg->Button4Click();
    EXPECT_TRUE(form->Dati.MainPassword == longPassword);
    EXPECT_EQ(log().filter(QStringLiteral("[Main] Password is longer than 1488 bytes")).size(), 1)
        << log().join('\n').toStdString();
}

// Past the 372 characters a change is taken only when it makes the text no
// longer in characters and in bytes: a hand-written password of 400 "a" is
// stored whole, and 400 emoji in its place would not be.
TEST_F(SettingDialog, PasswordPastTheLimitIsNeverLengthenedInCharactersOrInBytes)
{
    const QString handWritten = QStringLiteral("a").repeated(400);
    form->Dati.MainPassword = handWritten;
    dlg->show();
    QLineEdit* pw = edit("Edit35");
    ASSERT_TRUE(pw->text() == handWritten);
    const QString e = QStringLiteral("😀");
    const struct {
        const char* name;
        int from, length;   // the selection the paste replaces
        QString pasted;
        QString result;     // empty: refused, the field keeps its text
    } pastes[] = {
        {"400 emoji for 400 letters", 0, 400, e.repeated(400), {}},
        {"an emoji for one letter", 10, 1, e, {}},
        {"a Cyrillic letter for one", 399, 1, QStringLiteral("Ж"), {}},
        {"401 letters for 400", 0, 400, QStringLiteral("b").repeated(401), {}},
        {"373 emoji for 400 letters", 0, 400, e.repeated(373), {}},
        {"a letter for one", 0, 1, QStringLiteral("b"), QStringLiteral("b") + handWritten.mid(1)},
        {"300 letters for 400", 0, 400, QStringLiteral("b").repeated(300), QStringLiteral("b").repeated(300)},
    };
    for (const auto& p : pastes) {
        ctl::setText(pw, handWritten);
        pw->setSelection(p.from, p.length);
        QGuiApplication::clipboard()->setText(p.pasted);
        pw->paste();
        const QString expected = p.result.isEmpty() ? handWritten : p.result;
        EXPECT_TRUE(pw->text() == expected) << p.name;   // (==: a failure would print it whole)
        EXPECT_TRUE(form->DatiEdit.MainPassword == expected) << p.name;
    }
    // Within the 372 characters anything is taken: it is always stored whole.
    pw->selectAll();
    QGuiApplication::clipboard()->setText(e.repeated(372));
    pw->paste();
    EXPECT_EQ(pw->text(), e.repeated(372));
    dlg->Button4Click();
    EXPECT_EQ(form->Dati.MainPassword, e.repeated(372));
}

// A long password with letters beyond Latin-1 typed into the dialog is the
// password of the next start, whole, for a web command and for mail.
TEST_F(SettingDialog, LongPasswordBeyondLatin1ComesBackWholeForAWebCommandAfterARestart)
{
    const QString main = textcodec::leftChars(QStringLiteral("Пароль😀€").repeated(50), 372);
    const QString mail = textcodec::leftChars(QStringLiteral("€ключ😀").repeated(80), 372);
    form->Dati.AuthRequired = true;
    dlg->show();
    typeKeys(edit("Edit35"), main);
    typeKeys(edit("Edit4"), mail);
    ASSERT_EQ(edit("Edit35")->text(), main);
    ASSERT_EQ(edit("Edit4")->text(), mail);
    dlg->Button4Click();
    EXPECT_EQ(form->Dati.MainPassword, main);
    EXPECT_TRUE(log().filter(QStringLiteral("Password")).isEmpty()) << log().join('\n').toStdString();
    EXPECT_FALSE(iniText().contains(main.left(6).toUtf8()));
    dlg.reset();
    form.reset();

    MailCapturingForm again(fp.platform());
    again.HttpLoopbackOnly = true;
    again.FormCreate();
    EXPECT_EQ(again.Dati.MainPassword, main);
    EXPECT_EQ(again.Dati.MailPassword, mail);
    const quint16 port = again.Dati.HttpPort.toUShort();
    const QByteArray given = main.toUtf8();
    EXPECT_TRUE(pumpedPost(port, "/ExecCommand", "#LOG*" + given + "$").body.startsWith("Command LOG received at: "));
    EXPECT_EQ(pumpedPost(port, "/ExecCommand", "#LOG*" + given.chopped(4) + "$").body,
              QByteArray("*Password not matching*"));
    EXPECT_EQ(again.BadPasswordCount, 1);
}

TEST_F(SettingDialog, ApplyWhileConnectedWaitsForThePollingThread)
{
    startPollThread(600000);
    for (const char* state : {"Disconnect", "PCM dis."}) {
        form->SetLinkState(linkStateNamed(QLatin1String(state)));
        form->Memo1.clear();
        form->RequestApplySettings = false;
        reopen();
        edit("Edit12")->setText(QLatin1String(state));
        dlg->Button4Click();
        EXPECT_TRUE(form->RequestApplySettings) << state;
        EXPECT_EQ(log(), QStringList{QStringLiteral("Waiting apply data from settings...")});
        EXPECT_FALSE(dlg->PageControl1->isEnabled());
        EXPECT_TRUE(dlg->Button1->isEnabled());   // the right-hand column stays usable
        EXPECT_TRUE(dlg->CheckBox29->isEnabled());
        EXPECT_EQ(form->Dati.Aux1, QLatin1String(state));   // copied now, applied later
        EXPECT_NE(form->Label18.Caption, QLatin1String(state));

        // What the polling thread runs between two cycles.
        form->ApplySettingsFromThread();
        EXPECT_TRUE(dlg->PageControl1->isEnabled());
        EXPECT_FALSE(applyEnabled());
        EXPECT_EQ(form->Label18.Caption, QLatin1String(state));
        EXPECT_TRUE(log().contains(QStringLiteral("Data from settings ok.")));
        EXPECT_TRUE(iniText().contains(QByteArray("Aux1=") + state));
    }

    // OK while connected only asks the thread: no waiting line, pages stay enabled.
    form->Memo1.clear();
    form->RequestApplySettings = false;
    reopen();
    edit("Edit12")->setText(QStringLiteral("By OK"));
    dlg->Button1Click();
    EXPECT_TRUE(form->RequestApplySettings);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(dlg->PageControl1->isEnabled());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(form->Dati.Aux1, QStringLiteral("By OK"));
}

TEST_F(SettingDialog, ApplyKeepsRunTimeValuesTheProgramChangedUnlessTheUserEditedThem)
{
    form->Dati.FullSolarEnergy = 100;
    form->Dati.FullLineEnergy = 50;
    form->Dati.Reboot = 1;
    dlg->show();
    // Meanwhile the program moves on.
    form->Dati.FullSolarEnergy = form->TotalSolarEnergy = 101.5;
    form->Dati.FullLineEnergy = form->TotalLineEnergy = 50.25;
    form->Dati.Reboot = 2;
    form->Dati.NextReset = 47000;
    form->Dati.ConditionTime = 0;
    edit("Edit5")->setText(QStringLiteral("Edited title"));
    dlg->Button4Click();
    EXPECT_DOUBLE_EQ(form->Dati.FullSolarEnergy, 101.5);
    EXPECT_DOUBLE_EQ(form->TotalSolarEnergy, 101.5);
    EXPECT_DOUBLE_EQ(form->TotalLineEnergy, 50.25);
    EXPECT_EQ(form->Dati.Reboot, 2);
    EXPECT_DOUBLE_EQ(form->Dati.NextReset, 47000);

    // What the user typed or cleared does reach the live record, also on a second Apply.
    edit("Edit46")->setText(QStringLiteral("42"));
    dlg->REBOOTClick();
    dlg->Button4Click();
    EXPECT_DOUBLE_EQ(form->TotalSolarEnergy, 42);
    EXPECT_EQ(form->Dati.Reboot, 0);
    form->Dati.FullSolarEnergy = form->TotalSolarEnergy = 43;
    edit("Edit5")->setText(QStringLiteral("Again"));
    dlg->Button4Click();
    EXPECT_DOUBLE_EQ(form->TotalSolarEnergy, 43);

    // While connected the typed start value becomes the running total at once,
    // so the cycles before the thread's apply carry it on.
    form->SetLinkState(linkStateNamed(QStringLiteral("Disconnect")));
    edit("Edit45")->setText(QStringLiteral("7"));
    dlg->Button4Click();
    EXPECT_DOUBLE_EQ(form->TotalLineEnergy, 7);
    EXPECT_DOUBLE_EQ(form->TotalSolarEnergy, 43);
}

TEST_F(SettingDialog, NumericEditsStoreCheckedValuesSilently)
{
    using Get = std::function<QString(const TDati&)>;
    const auto num = [](double TDati::*f) {
        return Get([f](const TDati& t) { return QString::number(t.*f, 'g', 15); });
    };
    const auto text = [](QString TDati::*f) { return Get([f](const TDati& t) { return t.*f; }); };
    const struct {
        const char* edit;
        const char* typed;
        Get field;
        const char* stored;   // nullptr: the field keeps its loaded value
        bool marks;
    } cases[] = {
        {"Edit20", "", text(&TDati::HttpPort), "0", true},
        {"Edit20", "8080", text(&TDati::HttpPort), "8080", true},
        {"Edit20", "70000", text(&TDati::HttpPort), "65535", true},
        {"Edit20", "99999999999", text(&TDati::HttpPort), "65535", true},
        {"Edit20", "1-2", text(&TDati::HttpPort), nullptr, false},
        {"Edit2", "1-2", text(&TDati::MailPort), nullptr, true},
        {"Edit2", "587", text(&TDati::MailPort), "587", true},
        {"Edit31", "x", text(&TDati::PortProxy), nullptr, true},
        {"Edit48", "-", num(&TDati::BattCurrentMin), "-100", true},
        {"Edit48", "-8", num(&TDati::BattCurrentMin), "-8", true},
        {"Edit48", "-1", num(&TDati::BattCurrentMin), "-1", true},
        {"Edit47", "-250", num(&TDati::BattCurrentMax), "-200", true},
        {"Edit51", "150", num(&TDati::PvCurrentMax), "100", true},
        {"Edit43", "12.5", num(&TDati::BattVoltageMin), "12.5", true},
        {"Edit44", "abc", num(&TDati::BattVoltageMax), nullptr, false},
        {"Edit44", "-", num(&TDati::BattVoltageMax), "0", true},
        {"Edit54", "101", num(&TDati::InverterTMin), "100", true},
        {"Edit53", "", num(&TDati::InverterTMax), "0", true},
        {"Edit57", "600", num(&TDati::PvVoltageMax), "550", true},
        {"Edit59", "9001", num(&TDati::SolarPowMax), "9000", true},
        {"Edit61", "-5", num(&TDati::OutPowMax), "0", true},
        {"Edit46", "99999999999999", num(&TDati::FullSolarEnergy), "99999999999", true},
        {"Edit45", "", num(&TDati::FullLineEnergy), "0", true},
        {"Edit45", "x", num(&TDati::FullLineEnergy), nullptr, false},
    };
    form->Dati.MailPort = QStringLiteral("25");
    form->Dati.PortProxy = QStringLiteral("80");
    form->Dati.FullLineEnergy = 3;
    for (const auto& c : cases) {
        reopen();
        const QString before = c.field(form->DatiEdit);
        edit(c.edit)->setText(QLatin1String(c.typed));
        EXPECT_EQ(c.field(form->DatiEdit), c.stored ? QString::fromLatin1(c.stored) : before) << c.edit << " " << c.typed;
        EXPECT_EQ(applyEnabled(), c.marks) << c.edit << " " << c.typed;
        EXPECT_EQ(edit(c.edit)->text(), QLatin1String(c.typed));   // the edit keeps what was typed
    }
    EXPECT_TRUE(fp.prompt.boxes.empty());

    // The PCM60X threshold: integer keys, real check, stored truncated.
    reopen();
    edit("Edit52")->setText(QStringLiteral("75.9"));
    EXPECT_EQ(form->DatiEdit.ThPcm, 75);
    edit("Edit52")->setText(QStringLiteral("700"));
    EXPECT_EQ(form->DatiEdit.ThPcm, 600);

    // Typed keys pass the filters first, whatever key is held with them: what
    // a key would insert goes in only when the filter lets all of it through,
    // so what the field shows is what it stores. Keys that insert nothing
    // (editing keys, shortcuts) stay the edit's own. The shortcuts come with
    // the letter (as QTest sends them) or with its control code (as X11 does).
    struct Press {
        Qt::Key key;
        QString text;
        Qt::KeyboardModifiers mods;
    };
    const auto keys = [](const char* typed) {
        QList<Press> presses;
        for (const char* c = typed; *c; ++c) presses.append({Qt::Key_unknown, QString(QLatin1Char(*c)), {}});
        return presses;
    };
    const auto with = [](Qt::KeyboardModifiers mods, Qt::Key key, const QString& text) {
        return Press{key, text, mods};
    };
    const Qt::KeyboardModifiers alt = Qt::AltModifier, ctrl = Qt::ControlModifier, ctrlAlt = ctrl | alt;
    const Press end{Qt::Key_End, QString(), {}};
    const auto ctrlKey = [&](Qt::Key key, char letter) { return with(ctrl, key, QString(QLatin1Char(letter))); };
    const auto ctrlCode = [&](Qt::Key key, char letter) { return with(ctrl, key, QString(QChar(letter - 'a' + 1))); };
    const struct {
        const char* edit;
        const char* before;
        QList<Press> presses;
        const char* shown;
        Get field;
        const char* stored;
    } typed[] = {
        {"Edit20", "", keys("8a0, 8.0"), "8080", text(&TDati::HttpPort), "8080"},
        {"Edit43", "", keys("4a5,.5x"), "45.5", num(&TDati::BattVoltageMin), "45.5"},
        {"Edit52", "", keys("8.5"), "85", Get([](const TDati& t) { return QString::number(t.ThPcm); }), "85"},
        {"Edit44", "65", {end, with(alt, Qt::Key_A, "a"), with(alt, Qt::Key_X, "x")}, "65",
         num(&TDati::BattVoltageMax), "65"},
        {"Edit44", "65",
         {with(ctrlAlt, Qt::Key_A, "a"), with(ctrlAlt, Qt::Key_E, "€") /* AltGr+E on Windows */,
          with(Qt::GroupSwitchModifier, Qt::Key_E, "€"), with(alt | Qt::ShiftModifier, Qt::Key_A, "A"),
          with(alt, Qt::Key_unknown, "😀"), with(ctrl | Qt::ShiftModifier, Qt::Key_unknown, QString(QChar(0x200C)))},
         "65", num(&TDati::BattVoltageMax), "65"},
        {"Edit44", "6", {with(alt, Qt::Key_5, "5"), with(ctrlAlt, Qt::Key_Period, ".")}, "65.",
         num(&TDati::BattVoltageMax), "65"},
        {"Edit20", "80", {ctrlCode(Qt::Key_A, 'a'), with({}, Qt::Key_7, "7")}, "7", text(&TDati::HttpPort), "7"},
        {"Edit20", "80", {ctrlKey(Qt::Key_A, 'a'), with({}, Qt::Key_7, "7"), ctrlCode(Qt::Key_Z, 'z')}, "80",
         text(&TDati::HttpPort), "80"},
        {"Edit20", "80", {ctrlKey(Qt::Key_A, 'a'), ctrlKey(Qt::Key_C, 'c'), end, ctrlKey(Qt::Key_V, 'v')}, "8080",
         text(&TDati::HttpPort), "8080"},
        {"Edit20", "81", {ctrlCode(Qt::Key_A, 'a'), ctrlCode(Qt::Key_X, 'x'), with({}, Qt::Key_9, "9"),
                          ctrlCode(Qt::Key_V, 'v')}, "981", text(&TDati::HttpPort), "981"},
    };
    for (const auto& t : typed) {
        reopen();
        QLineEdit* e = edit(t.edit);
        e->setText(QLatin1String(t.before));
        for (const Press& p : t.presses) QTest::sendKeyEvent(QTest::Click, e, p.key, p.text, p.mods);
        EXPECT_EQ(e->text(), QString::fromUtf8(t.shown)) << t.edit << " " << t.before;
        EXPECT_EQ(t.field(form->DatiEdit), QLatin1String(t.stored)) << t.edit << " " << t.before;
    }

    // What an input method commits is filtered as a key's text is, whole.
    QLineEdit* port = edit("Edit20");
    port->setText(QStringLiteral("80"));
    for (const char* commit : {"ab", "1a", "12"}) {
        QInputMethodEvent im;
        im.setCommitString(QLatin1String(commit));
        QCoreApplication::sendEvent(port, &im);
    }
    EXPECT_EQ(port->text(), QStringLiteral("8012"));
    EXPECT_EQ(form->DatiEdit.HttpPort, QStringLiteral("8012"));

    // Tab (its text a control code) moves on from a number field.
    QApplication::setActiveWindow(dlg.get());
    port->setFocus();
    ASSERT_TRUE(port->hasFocus());
    QTest::keyClick(port, Qt::Key_Tab);
    EXPECT_FALSE(port->hasFocus());
    EXPECT_EQ(port->text(), QStringLiteral("8012"));
}

TEST_F(SettingDialog, TimerBWeekdayEditsTouchOnlyTheirDay)
{
    TDati& live = form->Dati;
    live.TimerB = true;
    live.ProgWeekly = true;
    live.OnSp = 0;
    live.OnSpLun = 1;
    live.OnSpDom = 2;
    live.TimeBOnDom = dt::fromTime(QTime(7, 0));
    live.TimeBOnLun = dt::fromTime(QTime(5, 0));
    dlg->show();
    ASSERT_EQ(dlg->RadioGroup1->index(), 0);   // Monday
    EXPECT_EQ(dlg->ComboBox2->currentIndex(), 1);
    EXPECT_EQ(dlg->DateTimePicker3->time(), QTime(5, 0));
    EXPECT_FALSE(dlg->CheckBox4->isChecked());
    EXPECT_FALSE(applyEnabled());

    dlg->RadioGroup1->button(6)->click();   // Sunday
    EXPECT_EQ(dlg->ComboBox2->currentIndex(), 2);
    EXPECT_EQ(dlg->DateTimePicker3->time(), QTime(7, 0));
    EXPECT_FALSE(applyEnabled());

    dlg->ComboBox7->setCurrentIndex(1);   // as the user picks it
    EXPECT_TRUE(applyEnabled());
    EXPECT_EQ(form->DatiEdit.OffSpDom, 1);
    EXPECT_EQ(form->DatiEdit.OffSpLun, 0);
    EXPECT_EQ(form->DatiEdit.OffSp, 0);
    dlg->DateTimePicker3->setTime(QTime(6, 30));
    const TDateTime today = dt::fromDate(fp.clock.now().date());
    EXPECT_DOUBLE_EQ(form->DatiEdit.TimeBOnDom, today + dt::fromTime(QTime(6, 30)));
    EXPECT_DOUBLE_EQ(form->DatiEdit.TimeBOnLun, live.TimeBOnLun);
    EXPECT_DOUBLE_EQ(form->DatiEdit.TimeBOn, live.TimeBOn);

    // The daily program: its own fields, no weekday's.
    dlg->CheckBox4->click();
    EXPECT_FALSE(form->DatiEdit.ProgWeekly);
    EXPECT_TRUE(dlg->RadioGroup1->isHidden());
    EXPECT_EQ(dlg->ComboBox2->currentIndex(), 0);
    dlg->DateTimePicker3->setTime(QTime(8, 15, 20));
    EXPECT_DOUBLE_EQ(form->DatiEdit.TimeBOn, today + dt::fromTime(QTime(8, 15, 20)));
    EXPECT_DOUBLE_EQ(form->DatiEdit.TimeBOnDom, today + dt::fromTime(QTime(6, 30)));
    dlg->CheckBox4->click();   // back to the week: Sunday's own values again
    EXPECT_EQ(dlg->DateTimePicker3->time(), QTime(6, 30));

    // Disabling Timer B disables its controls and keeps its fields.
    dlg->CheckBox20->click();
    EXPECT_FALSE(dlg->DateTimePicker3->isEnabled());
    EXPECT_FALSE(dlg->RadioGroup1->isEnabled());
    EXPECT_FALSE(form->DatiEdit.TimerB);
    EXPECT_EQ(form->DatiEdit.OffSpDom, 1);

    // Timer A's pickers follow its box.
    EXPECT_FALSE(dlg->DateTimePicker1->isEnabled());
    dlg->CheckBox3->click();
    EXPECT_TRUE(dlg->DateTimePicker1->isEnabled());
    dlg->DateTimePicker2->setTime(QTime(23, 0));
    EXPECT_DOUBLE_EQ(form->DatiEdit.TimeAOff, today + dt::fromTime(QTime(23, 0)));
}

TEST(NextTotalsDate, TheFirstPeriodDateFromTodayPastTodayOnceItsLineIsWritten)
{
    const struct {
        QDate start;
        int period;
        QDate today;
        bool todayWritten;
        QDate next;
    } cases[] = {
        {d(2020, 1, 1), 1, d(2026, 3, 14), false, d(2026, 4, 1)},   // not start + one period
        {d(2020, 1, 1), 2, d(2026, 3, 14), false, d(2027, 1, 1)},
        {d(2020, 1, 1), 0, d(2026, 3, 14), false, d(2026, 3, 14)},
        {d(2020, 1, 1), 0, d(2026, 3, 14), true, d(2026, 3, 15)},
        {d(2020, 3, 14), 1, d(2026, 3, 14), false, d(2026, 3, 14)},  // today is a period date
        {d(2020, 3, 14), 1, d(2026, 3, 14), true, d(2026, 4, 14)},   // ... whose line is written
        {d(2020, 3, 14), 2, d(2026, 3, 14), true, d(2027, 3, 14)},
        {d(2021, 1, 31), 1, d(2026, 2, 1), false, d(2026, 2, 28)},   // a short month takes its last day
        {d(2024, 2, 29), 2, d(2025, 1, 1), false, d(2025, 2, 28)},
        {d(2026, 5, 1), 1, d(2026, 3, 14), false, d(2026, 6, 1)},    // a start ahead: one period after it
        {d(2020, 1, 1), 3, d(2026, 3, 14), false, QDate()},          // "NEVER"
        {QDate(), 1, d(2026, 3, 14), false, QDate()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(totals::nextDate(c.start, c.period, c.today, c.todayWritten), c.next)
            << c.start.toString(Qt::ISODate).toStdString() << " period " << c.period << " today "
            << c.today.toString(Qt::ISODate).toStdString() << " written " << c.todayWritten;
    EXPECT_EQ(NextResetText(3, QDate()), QStringLiteral("Next reset = NEVER"));
    EXPECT_EQ(NextResetText(-1, QDate()), QStringLiteral("Next reset = NEVER"));   // no period: no date
    EXPECT_EQ(NextResetText(0, d(2021, 3, 16)), QStringLiteral("Next reset = 16/03/2021"));
}

TEST_F(SettingDialog, TotalsGroupRecomputesTheNextDate)
{
    form->Dati.TotalEnergyStartDate = QStringLiteral("15/03/2021");
    form->Dati.RepeatEach = 2;
    dlg->show();
    EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = 15/03/2026"));
    dlg->ComboBox8->setCurrentIndex(3);
    EXPECT_EQ(form->DatiEdit.RepeatEach, 3);
    EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = NEVER"));
    EXPECT_TRUE(applyEnabled());
    dlg->ComboBox8->setCurrentIndex(1);
    dlg->DateTimePicker9->setDate(d(2024, 1, 31));
    EXPECT_EQ(form->DatiEdit.TotalEnergyStartDate, QStringLiteral("31/01/2024"));
    EXPECT_EQ(dt::toDate(form->DatiEdit.NextReset), d(2026, 3, 31));
    EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = 31/03/2026"));
}

TEST_F(SettingDialog, ApplyKeepsTheRunningTotalsDateAndWritesNoHistoryLineOfItsOwn)
{
    const QString history = QStringLiteral("Log/EnergyTotalSolarHistory.csv");
    const auto historyLines = [&] { return readAll(history).count("\r\n"); };
    const QString todayLine = QStringLiteral("14/03/2020,14/03/2026,1.000,0.000,0.000,0.000,0.000\r\n");
    const struct {
        const char* name;
        const char* start;
        int period;
        bool lineOfToday;   // today's line is in the history already
        int editPeriod;     // -1: another field is edited
        QDate next;         // live after Apply
        int lines;          // history lines after the supervisor's step
    } cases[] = {
        {"any apply", "01/01/2020", 1, false, -1, d(2026, 4, 1), 0},
        {"period edited", "01/01/2020", 1, false, 2, d(2027, 1, 1), 0},
        {"today is a period date, its line written", "14/03/2020", 2, true, 1, d(2026, 4, 14), 1},
        {"today is a period date, no line yet", "14/03/2020", 2, false, 1, d(2026, 3, 14), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QStringLiteral("Log")).removeRecursively();
        QDir().mkpath(QStringLiteral("Log"));
        if (c.lineOfToday) writeFile(history, todayLine.toLatin1());
        form->MakeTotalEnergyHistoryFileName();
        form->Dati.TotalEnergyStartDate = QLatin1String(c.start);
        form->Dati.RepeatEach = c.period;
        form->ComputeNextTotalsDate();   // as at start
        const TDateTime running = form->Dati.NextReset;
        reopen();
        EXPECT_EQ(form->DatiEdit.NextReset, running);
        if (c.editPeriod < 0)
            edit("Edit5")->setText(QLatin1String(c.name));
        else
            dlg->ComboBox8->setCurrentIndex(c.editPeriod);
        dlg->Button4Click();
        EXPECT_EQ(dt::toDate(form->Dati.NextReset), c.next);
        // The supervisor's step, a few seconds later.
        form->Today = dt::fromDateTime(fp.clock.now());
        form->TotalsHistoryDate();
        form->TotalsHistoryDate();
        EXPECT_EQ(historyLines(), c.lines);
    }
}

TEST_F(SettingDialog, BoxesThatActAtOnceAndEnablingRules)
{
    form->Dati.Useinternal = true;
    form->Dati.AuthRequired = false;
    form->Dati.EnablePCM = true;
    form->Dati.Enable = false;
    dlg->show();
    EXPECT_FALSE(edit("Edit1")->isEnabled());
    EXPECT_FALSE(dlg->CheckBox1->isEnabled());
    dlg->Useinternal->click();
    EXPECT_TRUE(edit("Edit1")->isEnabled());
    EXPECT_FALSE(edit("Edit3")->isEnabled());   // only with authentication
    dlg->CheckBox1->click();
    EXPECT_TRUE(edit("Edit3")->isEnabled());
    EXPECT_TRUE(edit("Edit4")->isEnabled());

    EXPECT_TRUE(dlg->CheckBox5->isEnabled());
    EXPECT_FALSE(dlg->DateTimePicker10->isEnabled());   // "Connect Pcm60x at" is off
    dlg->NOPCM->click();
    EXPECT_FALSE(dlg->CheckBox5->isEnabled());
    EXPECT_FALSE(dlg->Edit52->isEnabled());
    dlg->NOPCM->click();
    EXPECT_TRUE(dlg->DateTimePicker10->isEnabled());

    // Not settings: verbose log and the web server, at once, without Apply.
    reopen();
    dlg->CheckBox2->click();
    EXPECT_TRUE(form->VerboseLog);
    ASSERT_TRUE(form->StartWebServer(0, nullptr, true));
    dlg->HTTPdisable->click();
    EXPECT_FALSE(form->WebServerActive());
    dlg->HTTPdisable->click();
    EXPECT_TRUE(form->WebServerActive());
    EXPECT_FALSE(applyEnabled());

    // The dialog's read-on-request box switches the main window's at once.
    form->Dati.AutoReConnect = true;
    dlg->ReqByWeb->click();
    EXPECT_TRUE(form->ReqByWeb.Checked);
    EXPECT_TRUE(form->Dati.ReqByWeb);
    EXPECT_TRUE(applyEnabled());
}

TEST_F(SettingDialog, MainWindowReadOnRequestBoxIsFollowedByTheDialog)
{
    form->Dati.AutoReConnect = true;
    form->SavedAutoReConnect = true;
    dlg->show();
    ASSERT_TRUE(dlg->CheckBox29->isChecked());
    form->SetReqByWebChecked(true);
    EXPECT_TRUE(dlg->ReqByWeb->isChecked());
    EXPECT_TRUE(form->DatiEdit.ReqByWeb);
    EXPECT_TRUE(applyEnabled());
    form->SetReqByWebChecked(false);
    EXPECT_FALSE(dlg->ReqByWeb->isChecked());
    EXPECT_TRUE(dlg->CheckBox29->isChecked());
}

TEST_F(SettingDialog, DefaultButtonsAskAndRefillTheLabels)
{
    form->Dati.Aux9 = QStringLiteral("Mine");
    form->Dati.UnitAux9 = QStringLiteral("Wh");
    form->Dati.PvInputCorrent = QStringLiteral("PV Input Current");
    form->Dati.AcVoltage = QStringLiteral("Mine");
    form->Dati.Aux1 = QStringLiteral("Mine");
    dlg->show();
    fp.prompt.answers = {PromptAnswer::No, PromptAnswer::Yes, PromptAnswer::Yes};
    dlg->Button6Click();
    EXPECT_EQ(edit("Edit50")->text(), QStringLiteral("Mine"));
    EXPECT_FALSE(applyEnabled());
    dlg->Button6Click();
    EXPECT_EQ(edit("Edit50")->text(), QStringLiteral("LOAD En. (24h)"));
    EXPECT_EQ(edit("Edit49")->text(), QStringLiteral("kWh"));
    EXPECT_EQ(edit("Edit18")->text(), QStringLiteral("W"));
    EXPECT_EQ(form->DatiEdit.Aux9, QStringLiteral("LOAD En. (24h)"));
    EXPECT_TRUE(applyEnabled());
    dlg->Button5Click();
    EXPECT_EQ(edit("Edit10")->text(), QStringLiteral("PV Input Corrent"));
    EXPECT_EQ(form->DatiEdit.AcVoltage, QStringLiteral("AC Voltage"));
    EXPECT_EQ(form->DatiEdit.Aux1, QStringLiteral("Solar Energy (24h)"));
    ASSERT_EQ(fp.prompt.boxes.size(), 3u);
    EXPECT_EQ(fp.prompt.boxes[0].text, QStringLiteral("Reset label to default value. Are you sure?"));
    EXPECT_EQ(fp.prompt.boxes[0].caption, QStringLiteral("Brackenmoor"));
}

TEST_F(SettingDialog, TestMailAsksToApplyFirstAndShowsTheOutcome)
{
    form->Dati.Smtp = QStringLiteral("old.example");
    dlg->show();
    edit("Edit1")->setText(QStringLiteral("new.example"));
    fp.prompt.answers = {PromptAnswer::Cancel, PromptAnswer::Ok};
    dlg->btnSendMailClick();
    EXPECT_EQ(fp.prompt.boxes.back().text, QStringLiteral("Apply data before?"));
    EXPECT_EQ(form->Dati.Smtp, QStringLiteral("old.example"));
    EXPECT_TRUE(applyEnabled());
    EXPECT_FALSE(dlg->btnSendMail->isEnabled());
    EXPECT_EQ(dlg->Label46->text(), QStringLiteral("Try sending test message..."));
    emit form->testMailFinished(QStringLiteral("Success!"));
    EXPECT_EQ(dlg->Label46->text(), QStringLiteral("Success!"));
    EXPECT_TRUE(dlg->btnSendMail->isEnabled());

    dlg->btnSendMailClick();   // OK: applied first
    EXPECT_EQ(form->Dati.Smtp, QStringLiteral("new.example"));
    EXPECT_FALSE(applyEnabled());
}

TEST_F(SettingDialog, ApplyInTestModeIsCarriedOutByThePollingThread)
{
    form->Dati.EnablePCM = false;
    form->Dati.MeasTime = 0;
    form->ApplySettings();
    form->SetTestChecked(true);
    form->Connect1Click();
    ASSERT_EQ(form->Connect1.Caption, QStringLiteral("Disconnect"));
    dlg->show();
    edit("Edit12")->setText(QStringLiteral("From the thread"));
    dlg->Button4Click();
    EXPECT_FALSE(dlg->PageControl1->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return log().contains(QStringLiteral("Data from settings ok.")); }, 20000));
    EXPECT_TRUE(dlg->PageControl1->isEnabled());
    EXPECT_FALSE(form->RequestApplySettings);
    EXPECT_EQ(form->Label18.Caption, QStringLiteral("From the thread"));
    EXPECT_TRUE(iniText().contains("Aux1=From the thread"));

    // An Apply that arrives the moment the dialog opens again is carried out
    // in the next round.
    bool again = true;
    QObject::connect(form.get(), &TForm1::settingsAppliedFromThread, form.get(), [&] {
        if (!std::exchange(again, false)) return;
        form->Dati.Aux1 = QStringLiteral("Right after");
        form->RequestApplySettings = true;
    });
    form->RequestApplySettings = true;
    EXPECT_TRUE(waitUntil([&] { return log().count(QStringLiteral("Data from settings ok.")) == 3; }, 20000));
    EXPECT_FALSE(form->RequestApplySettings);
    EXPECT_TRUE(iniText().contains("Aux1=Right after"));
    form->Connect1Click();   // disconnect
    EXPECT_EQ(form->Connect1.Caption, QStringLiteral("Connect"));
}

TEST(ReadOnRequestRule, AutoReconnectIsOffWhileReadingOnRequestAndTheUsersChoiceIsKept)
{
    const struct {
        bool reqByWeb, autoReconnect, saved;   // the record as it goes live, the kept choice
        bool liveAfter, savedAfter;
    } cases[] = {
        {false, true, false, true, true},     // mode off: the record's value is the user's
        {false, false, true, false, false},
        {true, true, false, false, true},     // the mode forces it off, the user's tick is kept
        {true, false, true, false, true},     // the forced off is never remembered
        {true, false, false, false, false},
    };
    for (const auto& c : cases) {
        TDati rec;
        rec.ReqByWeb = c.reqByWeb;
        rec.AutoReConnect = c.autoReconnect;
        bool saved = c.saved;
        ReadOnRequestRule::settle(rec, saved);
        EXPECT_EQ(rec.AutoReConnect, c.liveAfter) << c.reqByWeb << c.autoReconnect << c.saved;
        EXPECT_EQ(saved, c.savedAfter) << c.reqByWeb << c.autoReconnect << c.saved;
        ReadOnRequestRule::settle(rec, saved);   // settling twice changes nothing
        EXPECT_EQ(rec.AutoReConnect, c.liveAfter);
        EXPECT_EQ(saved, c.savedAfter);
        // Leaving the mode gives the kept choice back.
        rec.ReqByWeb = false;
        ReadOnRequestRule::leave(rec, saved);
        EXPECT_EQ(rec.AutoReConnect, c.reqByWeb ? c.savedAfter : c.liveAfter);
    }
    TDati rec;
    rec.AutoReConnect = true;
    EXPECT_TRUE(ReadOnRequestRule::enter(rec));
    EXPECT_FALSE(rec.AutoReConnect);
    EXPECT_FALSE(ReadOnRequestRule::enter(rec));
}

TEST_F(SettingDialog, ReadOnRequestWithAutoReconnectAppliesAutoReconnectOffAndUntickingBringsItBack)
{
    enum class Source { DialogBox, MainWindowBox, TimerA };
    const struct {
        const char* name;
        Source source;
        bool ok;   // OK instead of Apply
    } cases[] = {
        {"dialog box, Apply", Source::DialogBox, false},   {"dialog box, OK", Source::DialogBox, true},
        {"main window, Apply", Source::MainWindowBox, false}, {"main window, OK", Source::MainWindowBox, true},
        {"Timer A, Apply", Source::TimerA, false},         {"Timer A, OK", Source::TimerA, true},
    };
    const auto commit = [&](bool ok) {
        if (!dlg->isVisible()) dlg->show();
        if (ok)
            dlg->Button1Click();
        else
            dlg->Button4Click();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->SetReqByWebChecked(false);
        form->Dati.ReqByWeb = false;
        form->Dati.AutoReConnect = true;
        form->Dati.TimerA = c.source == Source::TimerA;
        form->Dati.TimeAOn = dt::fromTime(QTime(8, 0, 0));
        form->ApplySettings();
        ASSERT_TRUE(form->SavedAutoReConnect);
        reopen();
        ASSERT_TRUE(dlg->CheckBox29->isChecked());

        switch (c.source) {
        case Source::DialogBox: dlg->ReqByWeb->click(); break;
        case Source::MainWindowBox: form->SetReqByWebChecked(true); break;
        case Source::TimerA:
            form->PreviousTickTime = dt::fromTime(QTime(7, 59, 59));
            form->TickTime = dt::fromTime(QTime(8, 0, 0));
            form->RunTimeProgramA();
            break;
        }
        ASSERT_TRUE(form->ReqByWeb.Checked);
        EXPECT_FALSE(dlg->CheckBox29->isChecked());   // the working copy follows at once
        EXPECT_TRUE(applyEnabled());
        commit(c.ok);
        EXPECT_TRUE(form->Dati.ReqByWeb);
        EXPECT_FALSE(form->Dati.AutoReConnect);
        EXPECT_FALSE(form->DatiEdit.AutoReConnect);
        EXPECT_TRUE(form->SavedAutoReConnect);
        // The file keeps the user's choice: the forced off is the run's state.
        EXPECT_TRUE(iniText().contains("AutoReConnect=1\r\n"));
        EXPECT_TRUE(iniText().contains("ReqByWeb=1\r\n"));
        {
            // A restart from that file takes the mode up with reconnect off;
            // leaving the mode then gives it back.
            MailCapturingForm restarted(fp.platform());
            restarted.HttpLoopbackOnly = true;
            restarted.FormCreate();
            EXPECT_TRUE(restarted.ReqByWeb.Checked);
            EXPECT_FALSE(restarted.Dati.AutoReConnect);
            restarted.SetReqByWebChecked(false);
            EXPECT_TRUE(restarted.Dati.AutoReConnect);
        }

        // A further apply in the mode keeps the user's choice, not the forced off.
        reopen();
        edit("Edit5")->setText(QLatin1String(c.name));
        commit(c.ok);
        EXPECT_FALSE(form->Dati.AutoReConnect);
        EXPECT_TRUE(form->SavedAutoReConnect);

        // Leaving the mode gives it back, and the next apply stores it.
        reopen();
        dlg->ReqByWeb->click();
        EXPECT_TRUE(form->Dati.AutoReConnect);
        EXPECT_TRUE(dlg->CheckBox29->isChecked());
        commit(c.ok);
        EXPECT_TRUE(form->Dati.AutoReConnect);
        EXPECT_TRUE(iniText().contains("AutoReConnect=1\r\n"));
        EXPECT_TRUE(iniText().contains("ReqByWeb=0\r\n"));
    }

    // The box ticked while the mode is on: the apply keeps it off, and it is
    // the user's choice when the mode ends.
    form->Dati.AutoReConnect = false;
    form->Dati.ReqByWeb = false;
    form->ApplySettings();
    reopen();
    dlg->ReqByWeb->click();
    dlg->CheckBox29->click();
    dlg->Button4Click();
    EXPECT_FALSE(form->Dati.AutoReConnect);
    EXPECT_FALSE(dlg->CheckBox29->isChecked());
    EXPECT_FALSE(applyEnabled());
    form->SetReqByWebChecked(false);
    EXPECT_TRUE(form->Dati.AutoReConnect);
}

TEST_F(SettingDialog, AnApplyNeverWaitsForAThreadThatWillNotComeToIt)
{
    // Parked for read on request: applied at once.
    form->SetReqByWebChecked(true);
    startPollThread(0);
    ASSERT_TRUE(waitUntil([&] { return form->PollThread->Suspended(); }));
    dlg->show();
    edit("Edit12")->setText(QStringLiteral("While parked"));
    dlg->Button4Click();
    EXPECT_EQ(form->Label18.Caption, QStringLiteral("While parked"));
    EXPECT_TRUE(dlg->PageControl1->isEnabled());
    EXPECT_FALSE(form->RequestApplySettings);
    EXPECT_FALSE(log().contains(QStringLiteral("Waiting apply data from settings...")));
    EXPECT_TRUE(form->PollThread->Suspended());   // and the thread read nothing for it

    // No thread at all while a link is open: at once too.
    form->PollThread.reset();
    edit("Edit12")->setText(QStringLiteral("No thread"));
    dlg->Button4Click();
    EXPECT_EQ(form->Label18.Caption, QStringLiteral("No thread"));
    EXPECT_TRUE(dlg->PageControl1->isEnabled());
    EXPECT_FALSE(form->RequestApplySettings);
}

TEST_F(SettingDialog, AWaitingApplyIsCarriedOutByADisconnectOrTheShutdownSave)
{
    const struct {
        const char* name;
        std::function<void(TForm1&)> end;
    } cases[] = {
        {"disconnect", [](TForm1& f) { f.Connect1Click(); }},
        {"shutdown save", [](TForm1& f) { f.SaveOnEndSession(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form->EndSessionSaved = false;
        startPollThread(600000);   // busy with its rest
        reopen();
        edit("Edit12")->setText(QLatin1String(c.name));
        dlg->Button4Click();
        ASSERT_FALSE(dlg->PageControl1->isEnabled());
        c.end(*form);
        EXPECT_TRUE(dlg->PageControl1->isEnabled());
        EXPECT_FALSE(form->RequestApplySettings);
        EXPECT_EQ(form->Label18.Caption, QLatin1String(c.name));
        EXPECT_TRUE(iniText().contains(QByteArray("Aux1=") + c.name));
        form->PollThread.reset();
    }
}

TEST_F(SettingDialog, AnEditInTheRightHandColumnDuringTheWaitKeepsApplyEnabled)
{
    form->Dati.EnableReboot = false;
    startPollThread(600000);
    dlg->show();
    edit("Edit12")->setText(QStringLiteral("Waiting"));
    dlg->Button4Click();
    ASSERT_FALSE(dlg->PageControl1->isEnabled());
    dlg->CheckBox7->click();   // "Reboot PC enabled", beside the locked pages
    form->ApplySettingsFromThread();
    EXPECT_EQ(form->Label18.Caption, QStringLiteral("Waiting"));
    EXPECT_FALSE(form->Dati.EnableReboot);   // only Apply and OK copy the working copy
    EXPECT_TRUE(applyEnabled());
    dlg->Button4Click();
    form->ApplySettingsFromThread();
    EXPECT_TRUE(form->Dati.EnableReboot);
    EXPECT_FALSE(applyEnabled());
}
