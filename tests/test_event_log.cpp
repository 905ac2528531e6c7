#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "core/form1.h"
#include "support/fakes.h"
#include "support/test_env.h"

class EventLogTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        fp.clock.setNow(QDateTime(QDate(2021, 3, 5), QTime(9, 7, 3)));
        form = std::make_unique<TForm1>(fp.platform());
        form->EventLogName = QStringLiteral("events.txt");
    }
    FakePlatform fp;
    std::unique_ptr<TForm1> form;
};

TEST_F(EventLogTest, LineFormatAndJoin)
{
    form->LogEvent(QStringLiteral("Command executed."));
    fp.clock.setNow(QDateTime(QDate(2021, 12, 25), QTime(23, 59, 59)));
    form->LogEvent(QString());
    ASSERT_EQ(form->Memo1.lines().size(), 2);
    EXPECT_EQ(form->Memo1.lines()[0], QStringLiteral("[05/03/2021 09:07:03] Command executed. "));
    EXPECT_EQ(form->Memo1.lines()[1], QStringLiteral("[25/12/2021 23:59:59]  "));
    const QString joined = form->JoinEventLog();
    EXPECT_EQ(joined, QStringLiteral("[05/03/2021 09:07:03] Command executed. \\n[25/12/2021 23:59:59]  \\n"));
    EXPECT_FALSE(joined.contains(QLatin1Char('\n')));
    form->Memo1.clear();
    EXPECT_EQ(form->JoinEventLog(), QString());
}

TEST_F(EventLogTest, SaveThenLoadGivesTheSameLines)
{
    const QStringList lines = {QStringLiteral("[05/03/2021 09:07:03] first "), QStringLiteral("caf\u00e9 \u00b0C"),
                               QString(), QStringLiteral("last")};
    form->Memo1.setLines(lines);
    form->SaveEventLog();
    EXPECT_EQ(readAll(QStringLiteral("events.txt")),
              QByteArray("[05/03/2021 09:07:03] first \r\ncaf\xC3\xA9 \xC2\xB0" "C\r\n\r\nlast\r\n"));
    form->Memo1.setLines({QStringLiteral("added before the reload")});
    form->LoadEventLog();
    EXPECT_EQ(form->Memo1.lines(), lines + QStringList{QStringLiteral("added before the reload")});

    form->Memo1.clear();
    form->SaveEventLog();
    EXPECT_EQ(readAll(QStringLiteral("events.txt")), QByteArray());
    form->Memo1.setLines({QStringLiteral("x")});
    form->LoadEventLog();
    EXPECT_EQ(form->Memo1.lines(), QStringList{QStringLiteral("x")});
}

TEST_F(EventLogTest, FilesFromElsewhereLoadAsWrittenAndSaveInUtf8)
{
    const struct {
        const char* name;
        QByteArray file;
        QStringList lines;
    } cases[] = {
        {"UTF-8", "[05/03/2021 09:00:00] \xD0\xA1\xD0\xBE\xD0\xBB\xD0\xBD\xD1\x86\xD0\xB5 \xE2\x82\xAC" "5 \r\n",
         {QStringLiteral("[05/03/2021 09:00:00] Солнце €5 ")}},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[05/03/2021 09:00:00] a\r\nb\r\n",
         {QStringLiteral("[05/03/2021 09:00:00] a"), QStringLiteral("b")}},
        {"Windows-1252", "[05/03/2021 09:00:00] Prezzo \x80" "5, caff\xE8\r\n\x93x\x94\r\n",
         {QStringLiteral("[05/03/2021 09:00:00] Prezzo €5, caffè"), QStringLiteral("“x”")}},
    };
    for (const auto& c : cases) {
        writeFile(QStringLiteral("events.txt"), c.file);
        form->Memo1.clear();
        form->LoadEventLog();
        EXPECT_EQ(form->Memo1.lines(), c.lines) << c.name;
        form->SaveEventLog();
        EXPECT_EQ(readAll(QStringLiteral("events.txt")), (c.lines.join(QStringLiteral("\r\n")) + "\r\n").toUtf8()) << c.name;
    }
}

TEST_F(EventLogTest, MissingUnwritableOrOddFilesNeverStopTheCaller)
{
    // No file: the memo stays as it was.
    form->LogEvent(QStringLiteral("kept"));
    form->LoadEventLog();
    ASSERT_EQ(form->Memo1.lines().size(), 1);

    // Stray bytes, a lone CR, LF-only ends and no final line end all load.
    writeFile(QStringLiteral("events.txt"), QByteArray("a\x00" "b\r\n\xFF\x01\rz\nend", 13));
    form->LoadEventLog();
    ASSERT_EQ(form->Memo1.lines().size(), 4);
    EXPECT_TRUE(form->Memo1.lines()[3].endsWith(QStringLiteral("] kept ")));
    EXPECT_EQ(form->Memo1.lines()[0], QString::fromLatin1(QByteArray("a\x00" "b", 3)));
    EXPECT_EQ(form->Memo1.lines()[1], QString::fromLatin1("\xFF\x01\rz"));
    EXPECT_EQ(form->Memo1.lines()[2], QStringLiteral("end"));

    // A folder standing at the file's name: saving fails quietly, loading keeps the memo.
    form->EventLogName = QStringLiteral("Log");
    form->SaveEventLog();
    form->LoadEventLog();
    EXPECT_EQ(form->Memo1.lines().size(), 4);
    EXPECT_TRUE(fp.prompt.boxes.empty());
}

TEST(EventLogModel, RemoveAtTakesOneLineAndIgnoresBadIndexes)
{
    EventLog log;
    log.setLines({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    log.removeAt(1);
    log.removeAt(-1);
    log.removeAt(5);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

// A day's event log is read from its last 4 MiB, each line of at most 2000
// characters: a huge line or a huge file never holds up the start, and the
// file is kept whole beside itself before the next save rewrites it.
TEST_F(EventLogTest, HugeLinesAndFilesAreReadOnlyInBoundedParts)
{
    const QByteArray line = "[05/03/2021 09:00:00] \xe9 a line of the day \r\n";
    const QString lineText = QString::fromLatin1(line.chopped(2));
    const int tailLines = (4 << 20) / int(line.size());
    const struct {
        const char* name;
        QByteArray text;
        int fewest, most;   // lines loaded from the file
        bool kept;
    } cases[] = {
        {"a 3 MiB line among others", line + QByteArray(3 << 20, 'x') + "\r\n" + line, 2, 2, true},
        {"a 50 MiB line first", QByteArray(50 << 20, 'x') + "\r\n" + line, 1, 1, true},
        {"a line of 2000 characters", QByteArray(2000, 'y') + "\r\n" + line, 2, 2, false},
        {"a 12 MiB file", line.repeated((12 << 20) / line.size()), tailLines, tailLines + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(QStringLiteral("events.txt"), c.text);
        form->Memo1.clear();
        form->LoadEventLog();
        QStringList lines = form->Memo1.lines();
        const QStringList kept = QDir().entryList({QStringLiteral("events_unread-*")});
        ASSERT_EQ(kept.size(), c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_EQ(readAll(kept[0]), c.text);
            const QString said = lines.takeLast();
            EXPECT_TRUE(said.contains(QStringLiteral("events.txt not read whole, kept as "))) << said.toStdString();
            EXPECT_TRUE(said.endsWith(kept[0] + QStringLiteral(". "))) << said.toStdString();
            QFile::remove(kept[0]);
        }
        EXPECT_GE(lines.size(), c.fewest);
        EXPECT_LE(lines.size(), c.most);
        EXPECT_EQ(lines.last(), lineText);
        EXPECT_EQ(lines.filter(QStringLiteral("xxx")).size(), 0);
    }
}
