#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

#include "core/form1.h"
#include "core/text_codec.h"
#include "settings/setting_dialog.h"
#include "support/connect_fixture.h"
#include "support/edited_files.h"
#include "support/fakes.h"
#include "support/qt_printers.h"
#include "support/sim_inverter.h"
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

// However long the text, a line stays within what the next start reads back,
// cut at a whole character.
TEST_F(EventLogTest, OverlongLinesAreCutAtAWholeCharacterWithinTheReadLimit)
{
    const QString stamp = QStringLiteral("[05/03/2021 09:07:03] ");
    const struct {
        const char* what;
        QString text;
    } cases[] = {
        {"plain letters", QString(3000, QLatin1Char('x'))},
        {"Cyrillic, two bytes each", QStringLiteral("x") + QStringLiteral("Ж").repeated(2000)},
        {"emoji, four bytes each", QStringLiteral("xy") + QStringLiteral("😀").repeated(600)},
        {"euro signs, three bytes each", QStringLiteral("€").repeated(700)},
    };
    for (const auto& c : cases) {
        form->Memo1.clear();
        form->LogEvent(c.text);
        const QString line = form->Memo1.lines().value(0);
        const QByteArray bytes = textcodec::encodeFile(line);
        EXPECT_LE(bytes.size(), kEventLineBytes) << c.what;
        EXPECT_GT(bytes.size(), kEventLineBytes - 4) << c.what;   // no more cut than a character
        EXPECT_TRUE(line.startsWith(stamp + textcodec::leftChars(c.text, 100))) << c.what;
        EXPECT_TRUE((stamp + c.text).startsWith(line)) << c.what;
        EXPECT_EQ(textcodec::decodeFile(bytes), line) << c.what;   // no half character
    }
    form->Memo1.clear();
    const QString fits = QString(kEventLineBytes - int(stamp.size()) - 1, QLatin1Char('y'));
    form->LogEvent(fits);
    EXPECT_EQ(form->Memo1.lines().value(0), stamp + fits + QLatin1Char(' '));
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

// Each line is read as UTF-8 when it is valid UTF-8, else as Windows-1252, a
// UTF-16 file by its mark; the save writes the same characters in UTF-8.
TEST_F(EventLogTest, FilesFromElsewhereLoadAsWrittenAndSaveInUtf8)
{
    std::vector<EditedFile> cases = {
        {"UTF-8", "[05/03/2021 09:00:00] \xD0\xA1\xD0\xBE\xD0\xBB\xD0\xBD\xD1\x86\xD0\xB5 \xE2\x82\xAC" "5 \r\n",
         {QStringLiteral("[05/03/2021 09:00:00] Солнце €5 ")}, "\r\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[05/03/2021 09:00:00] a\r\nb\r\n",
         {QStringLiteral("[05/03/2021 09:00:00] a"), QStringLiteral("b")}, "\r\n"},
        {"Windows-1252", "[05/03/2021 09:00:00] Prezzo \x80" "5, caff\xE8\r\n\x93x\x94\r\n",
         {QStringLiteral("[05/03/2021 09:00:00] Prezzo €5, caffè"), QStringLiteral("“x”")}, "\r\n"},
        {"an empty last line", "[05/03/2021 09:00:00] a\r\n\r\n", {QStringLiteral("[05/03/2021 09:00:00] a"), QString()}, "\r\n"},
    };
    const std::vector<EditedFile> edited = editedFiles(
        {QStringLiteral("[05/03/2021 09:00:00] Дом ഊ 😀 "), QStringLiteral("[05/03/2021 09:00:01] Prezzo €5, caffè “x” "),
         QStringLiteral("\u0081\u008D\u008F\u0090\u009D Ÿ"), QString(), QStringLiteral("Ключ 太")},
        1,
        {QStringLiteral("[05/03/2021 09:00:00] Prezzo €5, caffè “x” "), QStringLiteral("\u0081\u008D\u008F\u0090\u009D Ÿ"),
         QString(), QStringLiteral("città ‰")});
    cases.insert(cases.end(), edited.begin(), edited.end());
    for (const EditedFile& c : cases) {
        writeFile(QStringLiteral("events.txt"), c.bytes);
        form->Memo1.clear();
        form->LoadEventLog();
        EXPECT_EQ(form->Memo1.lines(), c.lines) << c.name;
        form->SaveEventLog();
        EXPECT_EQ(readAll(QStringLiteral("events.txt")), (c.lines.join(QStringLiteral("\r\n")) + "\r\n").toUtf8()) << c.name;
        form->Memo1.clear();
        form->LoadEventLog();
        EXPECT_EQ(form->Memo1.lines(), c.lines) << c.name;
    }
}

TEST_F(EventLogTest, MissingUnwritableOrOddFilesNeverStopTheCaller)
{
    // No file: the memo stays as it was.
    form->LogEvent(QStringLiteral("kept"));
    form->LoadEventLog();
    ASSERT_EQ(form->Memo1.lines().size(), 1);

    // Stray bytes, a lone CR, LF-only ends and no final line end all load;
    // a lone CR ends a line as LF does.
    writeFile(QStringLiteral("events.txt"), QByteArray("a\x00" "b\r\n\xFF\x01\rz\nend", 13));
    form->LoadEventLog();
    ASSERT_EQ(form->Memo1.lines().size(), 5);
    EXPECT_TRUE(form->Memo1.lines()[4].endsWith(QStringLiteral("] kept ")));
    EXPECT_EQ(form->Memo1.lines()[0], QString::fromLatin1(QByteArray("a\x00" "b", 3)));
    EXPECT_EQ(form->Memo1.lines()[1], QString::fromLatin1("\xFF\x01"));
    EXPECT_EQ(form->Memo1.lines()[2], QStringLiteral("z"));
    EXPECT_EQ(form->Memo1.lines()[3], QStringLiteral("end"));

    // A folder standing at the file's name: saving fails quietly, loading keeps the memo.
    form->EventLogName = QStringLiteral("Log");
    form->SaveEventLog();
    form->LoadEventLog();
    EXPECT_EQ(form->Memo1.lines().size(), 5);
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

// A line keeps its id while others come and go, and an id is never given
// again, not even after the log is replaced whole; the log knows its size as
// a save writes it.
TEST(EventLogModel, LinesKeepTheirIdsAndTheLogKnowsItsSavedSize)
{
    EventLog log;
    const auto savedSize = [&] {
        QString text;
        for (const QString& line : log.lines()) text += line + QStringLiteral("\r\n");
        return qint64(textcodec::encodeFile(text).size());
    };
    log.setLines({QStringLiteral("a"), QStringLiteral("caf\u00e9 \u20ac"), QStringLiteral("c")});
    const EventLog::LineId a = log.idAt(0), b = log.idAt(1), c = log.idAt(2);
    log.append(QStringLiteral("d \U0001F600"));
    const EventLog::LineId d = log.idAt(3);
    EXPECT_EQ(log.bytes(), savedSize());
    log.removeAt(1);
    log.replaceAt(1, QStringLiteral("c, rewritten \u00b0C"));
    log.replaceAt(7, QStringLiteral("out of range"));
    EXPECT_EQ(log.lines(), (QStringList{"a", "c, rewritten \u00b0C", "d \U0001F600"}));
    EXPECT_EQ(log.bytes(), savedSize());
    EXPECT_EQ(log.indexOf(a), 0);
    EXPECT_EQ(log.indexOf(b), -1);
    EXPECT_EQ(log.indexOf(c), 1);
    EXPECT_EQ(log.indexOf(d), 2);
    log.setLines({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("w")});
    for (const EventLog::LineId gone : {a, c, d}) EXPECT_EQ(log.indexOf(gone), -1);
    EXPECT_EQ(log.bytes(), savedSize());
    log.clear();
    EXPECT_EQ(log.bytes(), 0);
}

// The day's own event log and its fallback read together: the fallback's
// lines that the own file does not hold follow the own file's, in their
// order; a line stands as often as in the file that holds it most often.
TEST(EventLogModel, FallbackLinesTheOwnFileLacksFollowItsLines)
{
    const struct {
        const char* name;
        QStringList own, fallback, merged;
    } cases[] = {
        {"no own file", {}, {"a", "b"}, {"a", "b"}},
        {"the fallback went on from the own file", {"a", "b"}, {"a", "b", "c", "d"}, {"a", "b", "c", "d"}},
        {"the own file went on from the fallback", {"a", "b", "c"}, {"a", "b"}, {"a", "b", "c"}},
        {"the own file unread when it fell back", {"a"}, {"b", "c"}, {"a", "b", "c"}},
        {"lines written twice on purpose", {"x", "x"}, {"x", "x", "y", "x"}, {"x", "x", "y", "x"}},
        {"lines in another order", {"a", "b"}, {"b", "c", "a"}, {"a", "b", "c"}},
        {"no fallback", {"a", "a"}, {}, {"a", "a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(MergedEventLines(c.own, c.fallback), c.merged) << c.name;
}

// A day's event log is read from its last 4 MiB, each line of at most 2000
// characters: a huge line or a huge file never holds up the start, and the
// file is kept whole beside itself before the next save rewrites it.
TEST_F(EventLogTest, HugeLinesAndFilesAreReadOnlyInBoundedParts)
{
    const QByteArray line = "[05/03/2021 09:00:00] \xe9 a line of the day \r\n";
    const QString lineText = QString::fromLatin1(line.chopped(2));
    const int tailLines = (4 << 20) / int(line.size());
    // The same in UTF-16 (every character here is one unit of the same number).
    const auto utf16 = [](const QByteArray& latin1) {
        QByteArray out = "\xFF\xFE";
        for (const char c : latin1) {
            out += c;
            out += '\0';
        }
        return out;
    };
    const int tailLines16 = (4 << 20) / int(2 * line.size());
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
        {"a line of 3000 characters in UTF-16", utf16(line + QByteArray(3000, 'x') + "\r\n" + line), 2, 2, true},
        {"a 12 MiB file in UTF-16", utf16(line.repeated((12 << 20) / (2 * line.size()))), tailLines16, tailLines16 + 1, true},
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

// A day's event log over its read bound is written back without its unread
// head and kept aside at the first start only: at each restart of the day the
// head it leaves unread is another, but one that the first copy holds. Lines
// written since that no copy holds get a copy of their own.
TEST_F(EventLogTest, AnEventLogOverItsReadBoundIsKeptAsideOnce)
{
    const QByteArray line = "[05/03/2021 09:00:00] a line of the day \r\n";
    const QByteArray text = line.repeated((5 << 20) / line.size());
    writeFile(QStringLiteral("events.txt"), text);
    auto copies = [] { return QDir().entryList({QStringLiteral("events_unread-*")}, QDir::Files, QDir::Name); };
    auto run = [&](int lines) {
        form = std::make_unique<TForm1>(fp.platform());
        form->EventLogName = QStringLiteral("events.txt");
        form->LoadEventLog();
        for (int i = 0; i < lines; ++i) form->LogEvent(QStringLiteral("run line %1").arg(i));
        form->SaveEventLog();
        fp.clock.advance(60 * 1000);
    };
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        run(2000);
        ASSERT_EQ(copies().size(), 1);
        // The first start names the copy; a later one that finds its unread
        // head already there says nothing more.
        const QStringList said = form->Memo1.lines().filter(QStringLiteral("events.txt not read whole, kept as "));
        EXPECT_EQ(said.size(), 1);
        for (const QString& l : said) EXPECT_TRUE(l.endsWith(copies()[0] + QStringLiteral(". "))) << l.toStdString();
    }
    EXPECT_EQ(readAll(copies()[0]), text);

    // A run that logs more than the bound: the next start leaves lines unread
    // that only the file holds.
    run((5 << 20) / 40);
    run(0);
    ASSERT_EQ(copies().size(), 2);
    EXPECT_TRUE(readAll(copies()[1]).contains("run line 0 \r\n"));
}

namespace {

// Every setting of the file at 2,047 characters (the most the file keeps), in
// plain, Cyrillic and emoji letters, as a hand edit or a damaged file leaves it.
class SettingsAtTheirLimit : public ConnectFormTest {
protected:
    static QString longText(const QString& pattern) { return textcodec::leftChars(pattern.repeated(2047), 2047); }
    const QString comPort = longText(QStringLiteral("COM3 Порт 😀"));
    const QString httpPort = longText(QStringLiteral("Ж"));

    void writeLongSettings(const QStringList& keep)
    {
        std::make_unique<TForm1>(fp.platform())->SaveSettings();
        const QStringList patterns = {QStringLiteral("x"), QStringLiteral("Ж"), QStringLiteral("😀"),
                                      QStringLiteral("Порт 😀 x")};
        QString section;
        QByteArray out;
        int i = 0;
        for (const QString& line : textcodec::decodeLines(readAll(fp.platform().settingsPath))) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (line.startsWith(QLatin1Char('['))) section = line;
            QString value = longText(patterns[i++ % patterns.size()]);
            const QString key = line.left(eq);
            if (key == QLatin1String("COM PORT")) value = comPort;
            if (section == QLatin1String("[Http]") && key == QLatin1String("Port")) value = httpPort;
            for (const QString& k : keep)
                if (k.startsWith(key + QLatin1Char('='))) value = k.mid(eq + 1);
            out += textcodec::encodeFile(eq < 0 ? line : key + QLatin1Char('=') + value) + "\r\n";
        }
        writeFile(fp.platform().settingsPath, out);
    }
    QStringList unreadCopies() const
    {
        QStringList out;
        for (QDirIterator it(QDir::currentPath(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            if (it.next().contains(QLatin1String("_unread-"))) out << it.filePath();
        return out;
    }
};

} // namespace

// Start, Apply, a connect on a fixed port (a port without an inverter, one
// with it, and one that does not exist) and "Check": every line quotes a
// setting by its first 40 characters, and the next start reads the day's
// event log whole.
TEST_F(SettingsAtTheirLimit, EveryEventLogLineIsReadBackWholeAtTheNextStart)
{
    PtyPair silent;
    SimInverter sim;
    ASSERT_TRUE(silent.ok() && sim.ok());
    const QString ports = QStringLiteral("COM3=%1,COM4=%2").arg(silent.slavePath(), sim.slavePath());
    writeLongSettings({QStringLiteral("COM PORT index=3"), QStringLiteral("AutoConnect=0")});
    makeForm(ports);
    ASSERT_EQ(form->Dati.ComPort, comPort);
    form->FormCreate();
    {
        TSetting dlg(*form);
        dlg.show();
        dlg.Button4Click();   // Apply
    }
    clickAndWait();
    form->Dati.ComPortIndex = QStringLiteral("4");
    clickAndWait();
    ASSERT_EQ(form->Label1.Caption, QStringLiteral("Connected"));
    form->Button1Click();   // "Check"
    ASSERT_TRUE(waitUntil([&] { return !log().filter(QStringLiteral("Inverter connected on port")).isEmpty(); }, 30000));
    form->Connect1Click();
    form->Dati.ComPortIndex = QStringLiteral("5");
    clickAndWait();

    const QString port = QuotedSetting(comPort);
    EXPECT_EQ(textcodec::charCount(port), 40);
    const QStringList quoting = {
        QStringLiteral("WEB server not started: port \"%1\" is not a number from 1 to 65535.").arg(QuotedSetting(httpPort)),
        QStringLiteral("COM - Communication port %1 exists, but Inverter NOT found. Try another port.").arg(port),
        QStringLiteral("Inverter connected on port %1").arg(port),
        QStringLiteral("COM Port %1 NOT found").arg(port),
    };
    for (const QString& line : quoting) EXPECT_TRUE(log().contains(line)) << line.toStdString();
    const QStringList lines = form->Memo1.lines();
    for (const QString& line : lines) {
        const QByteArray bytes = textcodec::encodeFile(line);
        EXPECT_LE(bytes.size(), kEventLineBytes) << bytes.left(200).toStdString();
        EXPECT_EQ(textcodec::decodeFile(bytes), line) << bytes.left(200).toStdString();
    }
    form->SaveEventLog();

    form.reset();
    makeForm(ports);
    form->FormCreate();
    EXPECT_EQ(form->Memo1.lines().mid(0, lines.size()), lines);
    EXPECT_TRUE(log().filter(QStringLiteral("not read whole")).isEmpty()) << log().join('\n').left(2000).toStdString();
    EXPECT_EQ(unreadCopies(), QStringList());
}
