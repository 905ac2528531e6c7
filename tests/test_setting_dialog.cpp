#include <QCheckBox>
#include <QComboBox>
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

#include "core/form1.h"
#include "settings/dialog_commit.h"
#include "settings/dialog_controls.h"
#include "settings/next_reset_date.h"
#include "settings/setting_dialog.h"
#include "support/link_state_names.h"
#include "support/fakes.h"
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
    live.FullSolarEnergy = 1234.5;
    dlg->show();

    EXPECT_EQ(edit("Edit5")->text(), QStringLiteral("My house"));
    EXPECT_EQ(w<RadioGroup>("MeasTime")->index(), 4);
    EXPECT_EQ(w<QComboBox>("ComboBox6")->currentIndex(), 6);
    EXPECT_EQ(edit("Edit44")->text(), QStringLiteral("150"));
    EXPECT_EQ(edit("Edit48")->text(), QStringLiteral("-80"));
    EXPECT_EQ(edit("Edit46")->text(), QStringLiteral("1234.5"));
    EXPECT_DOUBLE_EQ(form->DatiEdit.BattVoltageMax, 100);
    EXPECT_EQ(edit("Edit20")->text(), live.HttpPort);
    EXPECT_TRUE(dlg->REBOOT->isEnabled());
    EXPECT_FALSE(edit("Edit3")->isEnabled());   // no authentication
    EXPECT_TRUE(edit("Edit1")->isEnabled());
    EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = 28/02/2021"));
    EXPECT_EQ(dt::toDate(form->DatiEdit.NextReset), d(2021, 2, 28));
    EXPECT_EQ(dlg->PageControl1->currentIndex(), 0);
    EXPECT_FALSE(applyEnabled());

    // Apply stores the clamped value.
    edit("Edit5")->setText(QStringLiteral("Other"));
    ASSERT_TRUE(applyEnabled());
    dlg->Button4Click();
    EXPECT_DOUBLE_EQ(form->Dati.BattVoltageMax, 100);
    EXPECT_EQ(dt::toDate(form->Dati.NextReset), d(2021, 2, 28));   // computed by loading, live now
    EXPECT_TRUE(iniText().contains("BattVoltageMax=100\r\n") || iniText().contains("BattVoltageMax=100\n"));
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

TEST_F(SettingDialog, ApplyWhileConnectedWaitsForThePollingThread)
{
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

    // Typed keys pass the filters first.
    const struct {
        const char* edit;
        const char* keys;
        const char* shown;
    } typed[] = {{"Edit20", "8a0, 8.0", "8080"}, {"Edit43", "4a5,.5x", "45.5"}, {"Edit52", "8.5", "85"}};
    for (const auto& t : typed) {
        QLineEdit* e = edit(t.edit);
        e->clear();
        QTest::keyClicks(e, QLatin1String(t.keys));
        EXPECT_EQ(e->text(), QLatin1String(t.shown)) << t.edit;
    }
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

TEST(NextResetDate, StepsOverMonthAndYearEndsToAValidDate)
{
    const struct {
        QDate start;
        int period;
        QDate next;
    } cases[] = {
        {d(2021, 3, 15), 0, d(2021, 3, 16)},  {d(2021, 3, 15), 1, d(2021, 4, 15)},
        {d(2021, 3, 15), 2, d(2022, 3, 15)},  {d(2021, 3, 15), 3, d(2021, 3, 15)},
        {d(2021, 3, 15), -1, d(2021, 3, 15)}, {d(2021, 12, 31), 0, d(2022, 1, 1)},
        {d(2023, 2, 28), 0, d(2023, 3, 1)},   {d(2021, 12, 15), 1, d(2022, 1, 15)},
        {d(2021, 1, 31), 1, d(2021, 2, 28)},  {d(2024, 1, 31), 1, d(2024, 2, 29)},
        {d(2021, 3, 31), 1, d(2021, 4, 30)},  {d(2024, 2, 29), 2, d(2025, 2, 28)},
        {d(2024, 2, 29), 1, d(2024, 3, 29)},  {d(2023, 12, 31), 1, d(2024, 1, 31)},
    };
    for (const auto& c : cases) {
        const QDate next = NextResetDate(c.period, c.start);
        EXPECT_TRUE(next.isValid());
        EXPECT_EQ(next, c.next) << c.start.toString(Qt::ISODate).toStdString() << " period " << c.period;
    }
    EXPECT_EQ(NextResetText(3, d(2021, 3, 15)), QStringLiteral("Next reset = NEVER"));
    EXPECT_EQ(NextResetText(0, d(2021, 3, 16)), QStringLiteral("Next reset = 16/03/2021"));
}

TEST_F(SettingDialog, TotalsGroupRecomputesTheNextDate)
{
    form->Dati.TotalEnergyStartDate = QStringLiteral("15/03/2021");
    form->Dati.RepeatEach = 2;
    dlg->show();
    EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = 15/03/2022"));
    dlg->ComboBox8->setCurrentIndex(3);
    EXPECT_EQ(form->DatiEdit.RepeatEach, 3);
    EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = NEVER"));
    EXPECT_TRUE(applyEnabled());
    dlg->ComboBox8->setCurrentIndex(1);
    dlg->DateTimePicker9->setDate(d(2024, 1, 31));
    EXPECT_EQ(form->DatiEdit.TotalEnergyStartDate, QStringLiteral("31/01/2024"));
    EXPECT_EQ(dt::toDate(form->DatiEdit.NextReset), d(2024, 2, 29));
    EXPECT_EQ(dlg->Label77->text(), QStringLiteral("Next reset = 29/02/2024"));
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
