#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "core/form1.h"
#include "support/link_state_names.h"
#include "support/fakes.h"
#include "support/test_env.h"

// A main form that keeps every mail the program asks for instead of sending it.
class MailCapturingForm : public TForm1 {
public:
    using TForm1::TForm1;
    struct Mail {
        QString text;
        bool interactive;
        QString attachment;
    };
    std::vector<Mail> mails;
    int SendMail(const QString& text, bool interactive, const QString& attachment) override
    {
        mails.push_back({text, interactive, attachment});
        return 1;
    }
    QStringList mailTexts() const
    {
        QStringList out;
        for (const Mail& m : mails) out << m.text;
        return out;
    }
};

// The supervisor on a fake clock with a mail-capturing form, connected as far
// as the supervisor can tell; the web server stays off.
class SupervisedFormTest : public TempDirTest {
protected:
    void SetUp() override { TempDirTest::SetUp(); }
    void TearDown() override
    {
        form.reset();
        TempDirTest::TearDown();
    }
    void startAt(const QDateTime& start, const QByteArray& extraSettings = QByteArray())
    {
        form.reset();
        writeFile(fp.platform().settingsPath, "[Http]\r\nPort=none\r\n" + extraSettings);
        fp.clock.setNow(start);
        form = std::make_unique<MailCapturingForm>(fp.platform());
        form->FormCreate();
        form->Memo1.clear();
        form->Dati.AutoReConnect = false;
        form->SetLinkState(linkStateNamed(QStringLiteral("Disconnect")));
        form->Timer1->setInterval(1000);
        form->Timer->setEnabled(true);
    }
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) fp.clock.advance(1000);
    }
    // The supervisor stops (disconnected) and the clock goes on to `at`;
    // the supervisor then runs again and ticks once.
    void resumeAt(const QDateTime& at)
    {
        form->Timer->setEnabled(false);
        fp.clock.setNow(at.addMSecs(-1000));
        form->Timer->setEnabled(true);
        tick();
    }
    QStringList messages() const { return eventTexts(form->Memo1); }

    FakePlatform fp;
    std::unique_ptr<MailCapturingForm> form;
};
