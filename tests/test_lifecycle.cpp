/*
 * Drives TForm1 through its window life with a FakePlatform. The fake records each prompt box it
 * shows in `boxes` and hands out the queued `answers` in order. Closing without ReallyClose, and
 * minimising, only emit trayRequested and set the tray tip that matches the link state. A real
 * close asks first. On Yes it stops the timers, frees the links, the polling thread and the
 * viewer, and writes the totals file. On No it logs and keeps running. Further cases cover a
 * MainWindow over the form, the event-log clear, auto connect at a show, and an apply of the
 * settings still waiting at close.
 */
#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "support/link_state_names.h"

#include "core/form1.h"
#include "app/main_window.h"
#include "support/fakes.h"
#include "support/test_env.h"

class Lifecycle : public TempDirTest {
protected:
    // Matches a substring, because each event-log line carries more than the bare text.
    bool logged(const TForm1& form, const QString& text)
    {
        for (const QString& l : form.Memo1.lines())
            if (l.contains(text)) return true;
        return false;
    }
};

TEST_F(Lifecycle, FrameCloseAndMinimiseGoToTheTrayWithTheRightTip)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    // Counts every tray request: one per frame close in the table and one for the minimise.
    QSignalSpy tray(&form, &TForm1::trayRequested);
    const struct {
        const char* connect;
        bool test;
        const char* tip;
    } cases[] = {
        {"PCM dis.", false, ""},   // first trip while only the charger is connected: no tip yet
        {"Disconnect", false, "Brackenmoor connected and running"},
        {"Disconnect", true, "Brackenmoor running in TEST MODE"},
        {"PCM dis.", false, "Brackenmoor running in TEST MODE"},   // keeps the previous tip
        {"Connect", true, "Brackenmoor is NOT running"},
    };
    for (const auto& c : cases) {
        form.SetLinkState(linkStateNamed(QString::fromLatin1(c.connect)));
        form.Test.Checked = c.test;
        // ReallyClose is unset, so FormClose refuses the close and the form goes to the tray.
        EXPECT_FALSE(form.FormClose());   // not a real close
        EXPECT_EQ(form.TrayTip(), QString::fromLatin1(c.tip)) << c.connect;
    }
    form.ApplicationEvents1Minimize();
    EXPECT_EQ(tray.count(), int(std::size(cases)) + 1);
    // A close to the tray never asks anything.
    EXPECT_TRUE(fp.prompt.boxes.empty());
}

TEST_F(Lifecycle, CloseAnsweredNoKeepsRunningAndLogs)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    // The answer is queued before the close, and the single prompt consumes it.
    fp.prompt.answers.push_back(PromptAnswer::No);
    form.ReallyClose = true;
    EXPECT_FALSE(form.FormClose());
    // A refused close clears ReallyClose, so a later frame close goes to the tray again.
    EXPECT_FALSE(form.ReallyClose);
    EXPECT_TRUE(logged(form, QStringLiteral("Closing program aborted.")));
    ASSERT_EQ(fp.prompt.boxes.size(), 1u);
    EXPECT_EQ(fp.prompt.boxes[0].text, QStringLiteral("Close Brackenmoor?"));
    EXPECT_EQ(fp.prompt.boxes[0].caption, QStringLiteral("Brackenmoor"));
    // Nothing is torn down on No: the viewer and the inverter link are still there.
    EXPECT_TRUE(form.Gview);
    EXPECT_TRUE(form.InverterLink);
}

TEST_F(Lifecycle, CloseAnsweredYesStopsTimersAndFreesLinksAndViewer)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    form.HttpLoopbackOnly = true;   // the settings apply starts the web server
    form.FormCreate();
    // With every day log switched off the totals are still written.
    form.Dati.LogBasic = form.Dati.LogComputed = form.Dati.LogEvent = form.Dati.LogEnergy = false;
    ASSERT_FALSE(form.TotalEnergyName.isEmpty());
    ASSERT_FALSE(QFile::exists(form.TotalEnergyName));
    form.Timer->setEnabled(true);
    form.Timer3->setEnabled(true);
    fp.prompt.answers.push_back(PromptAnswer::Yes);
    form.ReallyClose = true;
    EXPECT_TRUE(form.FormClose());
    EXPECT_FALSE(form.Timer->enabled());
    EXPECT_FALSE(form.Timer1->enabled());
    EXPECT_FALSE(form.Timer3->enabled());
    // After the close Timer1 is disabled and its interval reads 1000.
    EXPECT_EQ(form.Timer1->interval(), 1000);
    EXPECT_FALSE(form.InverterLink);
    EXPECT_FALSE(form.PcmLink);
    EXPECT_FALSE(form.PollThread);
    EXPECT_FALSE(form.Gview);
    EXPECT_FALSE(form.DisconnectRequested);
    EXPECT_TRUE(QFile::exists(form.TotalEnergyName));
    // With the day logs off, no basic log is created, even though the totals are written.
    EXPECT_FALSE(QFile::exists(form.BasicLogName));
}

TEST_F(Lifecycle, MainWindowShowsTheFormAndCloseMenuAsksFirst)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    // The window is built over the form before FormCreate, and it takes its title from Caption.
    MainWindow window(form);
    form.HttpLoopbackOnly = true;   // the settings apply starts the web server
    form.FormCreate();
    window.show();
    EXPECT_EQ(window.windowTitle(), form.Caption);
    fp.prompt.answers.push_back(PromptAnswer::No);
    // Close2Click goes through the same confirmation. A No leaves the window shown.
    form.Close2Click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(logged(form, QStringLiteral("Closing program aborted.")));
    EXPECT_TRUE(QDir(QStringLiteral("Log")).exists());
}

TEST_F(Lifecycle, ClearEventLogAsksAndOnlyYesClears)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    form.LogEvent(QStringLiteral("one"));
    // The two answers are consumed one per click, in order.
    fp.prompt.answers = {PromptAnswer::No, PromptAnswer::Yes};
    form.Button4Click();
    EXPECT_EQ(form.Memo1.lines().size(), 1);
    form.Button4Click();
    EXPECT_TRUE(form.Memo1.lines().isEmpty());
    EXPECT_EQ(fp.prompt.boxes[0].text, QStringLiteral("Event log will be deleted. Are you sure?"));
}

TEST_F(Lifecycle, AutoConnectAtAShowOnlyFromAnIdleLink)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    form.HttpLoopbackOnly = true;
    form.Dati.EnablePCM = false;
    form.SetTestChecked(true);
    // Connected by hand, then "Auto Connect" ticked, then back from the tray.
    form.Connect1Click();
    ASSERT_EQ(form.linkState(), TForm1::LinkState::Inverter);
    form.Dati.AutoConnect = true;
    // A show with AutoConnect set leaves a link that is already up as it is, rather than toggling
    // it.
    form.FormShow();
    EXPECT_EQ(form.linkState(), TForm1::LinkState::Inverter);
    form.FormShow();
    EXPECT_EQ(form.linkState(), TForm1::LinkState::Inverter);

    // At the start, from an idle link, the first show connects, once.
    TForm1 fresh(fp.platform());
    fresh.HttpLoopbackOnly = true;
    fresh.Dati.EnablePCM = false;
    fresh.SetTestChecked(true);
    fresh.Dati.AutoConnect = true;
    // The first show of a fresh, idle form connects once. The second show finds the link up.
    fresh.FormShow();
    EXPECT_EQ(fresh.linkState(), TForm1::LinkState::Inverter);
    fresh.FormShow();
    EXPECT_EQ(fresh.linkState(), TForm1::LinkState::Inverter);
    fresh.Connect1Click();
    ASSERT_EQ(fresh.linkState(), TForm1::LinkState::Idle);
    // After a disconnect by hand, a show with AutoConnect set does not connect again.
    fresh.FormShow();
    EXPECT_EQ(fresh.linkState(), TForm1::LinkState::Idle);
}

TEST_F(Lifecycle, CloseCarriesOutAnApplyStillWaiting)
{
    FakePlatform fp;
    TForm1 form(fp.platform());
    form.HttpLoopbackOnly = true;
    form.FormCreate();
    form.Dati.Aux1 = QStringLiteral("Applied at close");
    form.RequestApplySettings = true;   // asked of a thread that never came to it
    fp.prompt.answers.push_back(PromptAnswer::Yes);
    form.ReallyClose = true;
    // The close carries out the waiting apply itself. It clears the flag, shows Aux1 in Label18,
    // writes it to the settings file and logs the success.
    ASSERT_TRUE(form.FormClose());
    EXPECT_FALSE(form.RequestApplySettings);
    EXPECT_EQ(form.Label18.Caption, QStringLiteral("Applied at close"));
    EXPECT_TRUE(readAll(fp.platform().settingsPath).contains("Aux1=Applied at close"));
    EXPECT_TRUE(logged(form, QStringLiteral("Data from settings ok.")));
}
