// One event-log line per main-page client, with its count.
#include <gtest/gtest.h>

#include "support/web_form_test.h"

namespace {

class WebClients : public WebFormTest {};

const QHostAddress kFirst(QStringLiteral("127.0.0.1"));
const QHostAddress kSecond(QStringLiteral("127.0.0.2"));   // loopback too

QString renewed(const QString& time, const QString& address, int count)
{
    return time + QStringLiteral("[ipstart]") + address + QStringLiteral("[ipend] requested webpage [CS]") +
           QString::number(count) + QStringLiteral("[CE]");
}

TEST_F(WebClients, EachAddressKeepsOneLineWithItsCountAtTheBottom)
{
    form->Memo1.setLines({QStringLiteral("[14/03/2026 11:00:00] Connected ")});
    ASSERT_EQ(get("/", kFirst).status, 200);
    ASSERT_EQ(form->Memo1.lines().size(), 2);
    // The first request is logged as an event (with the log's own frame, if any).
    EXPECT_TRUE(form->Memo1.lines()[1].contains(renewed(QStringLiteral("14/03/2026 12:00:00"), "127.0.0.1", 1)));

    fp.clock.advance(5000);
    ASSERT_EQ(get("/Main", kSecond).status, 200);
    fp.clock.advance(5000);
    ASSERT_EQ(get("/", kFirst).status, 200);
    fp.clock.advance(5000);
    ASSERT_EQ(get("/", kFirst).status, 200);
    const QStringList lines = form->Memo1.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("[14/03/2026 11:00:00] Connected "));
    EXPECT_TRUE(lines[1].contains(renewed(QStringLiteral("14/03/2026 12:00:05"), "127.0.0.2", 1)));
    // Renewed lines are written directly, without the event frame.
    EXPECT_EQ(lines[2], renewed(QStringLiteral("14/03/2026 12:00:15"), "127.0.0.1", 3));
    // Other routes are not counted.
    get("/Graphics", kSecond);
    get("/DataGauges", kFirst);
    EXPECT_EQ(form->Memo1.lines(), lines);
}

TEST_F(WebClients, AddressesMatchWholeAndOnlyInWellFormedLines)
{
    form->Memo1.setLines({
        QStringLiteral("10:00:00[ipstart]127.0.0.11[ipend] requested webpage [CS]7[CE]"),   // longer address
        QStringLiteral("[ipend]127.0.0.1[ipstart] swapped markers [CS]9[CE]"),
        QStringLiteral("[ipstart]127.0.0.1 without end [CS]9[CE]"),
        QStringLiteral("10:00:01[ipstart]127.0.0.1[ipend] requested webpage [CS]41[CE]"),
    });
    get("/", kFirst);
    const QStringList lines = form->Memo1.lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].contains(QLatin1String("127.0.0.11[ipend] requested webpage [CS]7[CE]")));
    EXPECT_EQ(lines[3], renewed(QStringLiteral("14/03/2026 12:00:00"), "127.0.0.1", 42));
    // After the log is cleared the address counts from 1 again.
    form->Memo1.clear();
    get("/", kFirst);
    ASSERT_EQ(form->Memo1.lines().size(), 1);
    EXPECT_TRUE(form->Memo1.lines()[0].endsWith(QLatin1String("[CS]1[CE]")) ||
                form->Memo1.lines()[0].endsWith(QLatin1String("[CS]1[CE] ")));
}

} // namespace
