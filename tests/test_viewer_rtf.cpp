#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "support/fakes.h"
#include "support/test_env.h"
#include "viewer/gview.h"
#include "viewer/quick_help.h"
#include "viewer/rtf_reader.h"

TEST(RtfReader, Table)
{
    struct Case {
        const char* name;
        QByteArray in;
        bool ok;
        QString text;
        bool truncated = false;
    };
    const QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{');
    const QByteArray large = "{\\rtf1 " + QByteArray(kMaxRtfBytes, 'a') + "}";
    const std::vector<Case> cases = {
        {"groups", "{\\rtf1 a{b}c}", true, QStringLiteral("abc")},
        {"escapes", "{\\rtf1 \\\\\\{\\}\\~x}", true, QString::fromUtf8("\\{}\u00A0x")},
        {"hex bytes", "{\\rtf1 caf\\'e9 \\'80}", true, QString::fromUtf8("café €")},
        {"unicode with fallback", "{\\rtf1 \\u8364?x\\uc0 \\u233 y}", true, QString::fromUtf8("€xéy")},
        {"unicode ending its group", "{\\rtf1 {\\u8364}abc}", true, QString::fromUtf8("€abc")},
        {"fallback inside the group", "{\\rtf1 {\\u8364?}abc}", true, QString::fromUtf8("€abc")},
        {"negative unicode", "{\\rtf1 \\u-4064?}", true, QString(QChar(char16_t(61472)))},
        {"paragraphs, lines, tabs", "{\\rtf1 one\\par two\\line three\\tab four}", true,
         QStringLiteral("one\ntwo\nthree\tfour")},
        {"skipped destinations", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\unknown skip}{\\info{\\title T}}{\\pict ab}shown}",
         true, QStringLiteral("shown")},
        {"binary data", "{\\rtf1 a\\bin3 }{\\z}", true, QStringLiteral("az")},
        {"stray closing brace", "{\\rtf1 a}b}", true, QStringLiteral("a")},
        {"unbalanced, cut short", "{\\rtf1 abc{\\b de", true, QStringLiteral("abcde"), true},
        {"cut inside a hex byte", "{\\rtf1 ab\\'4", true, QStringLiteral("ab"), true},
        {"binary count past the end", "{\\rtf1 a\\bin999999999 xyz}", true, QStringLiteral("a"), true},
        {"huge nesting", deep, false, QString()},
        {"too large", large, false, QString()},
        {"not rich text", "hello", false, QString()},
        {"empty", "", false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RtfRead r = readRtf(c.in);
        ASSERT_EQ(bool(r.document), c.ok) << r.error.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(r.error.isEmpty());
            continue;
        }
        EXPECT_EQ(r.document->plainText(), c.text);
        EXPECT_EQ(r.document->truncated, c.truncated);
    }
}

TEST(RtfReader, FormattingAndColourTable)
{
    const RtfRead r = readRtf("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                              "a\\b b\\b0 c{\\i d}e\\cf2\\fs40 blue\\cf1\\ul red\\plain x}");
    ASSERT_TRUE(r.document);
    ASSERT_EQ(r.document->colours.size(), 3u);
    EXPECT_FALSE(r.document->colours[0].isValid());
    EXPECT_EQ(r.document->colours[1], QColor(255, 0, 0));
    const auto& runs = r.document->paragraphs.at(0).runs;
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[1].text, QStringLiteral("b"));
    EXPECT_TRUE(runs[1].bold);
    EXPECT_FALSE(runs[2].bold);
    EXPECT_TRUE(runs[3].italic);
    EXPECT_FALSE(runs[4].italic);   // the group ended the italic
    EXPECT_EQ(runs[5].text, QStringLiteral("blue"));
    EXPECT_EQ(runs[5].colour, QColor(0, 0, 255));
    EXPECT_EQ(runs[5].halfPoints, 40);
    EXPECT_EQ(runs[6].colour, QColor(255, 0, 0));
    EXPECT_TRUE(runs[6].underline);
    EXPECT_FALSE(runs[7].colour.isValid());
    EXPECT_FALSE(runs[7].underline);
}

class QuickHelpTest : public TempDirTest {};

TEST_F(QuickHelpTest, MissingUnreadableAndShippedHelp)
{
    FakePrompt prompt;
    TGview viewer(&prompt);
    viewer.Help1Click();
    TQuickHelp* help = viewer.quickHelp();
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Quick Help"));
    EXPECT_EQ(help->Help->toPlainText(),
              QStringLiteral("No help found. Check your help directory for file:Help/View.rtf"));

    // The shipped file, found in the working folder; Help again keeps one window.
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/../Help/View.rtf");
    ASSERT_TRUE(QFile::exists(shipped));
    QDir().mkdir(QStringLiteral("Help"));
    ASSERT_TRUE(QFile::copy(shipped, QStringLiteral("Help/View.rtf")));
    const RtfRead check = readRtf(readAll(QStringLiteral("Help/View.rtf")));
    ASSERT_TRUE(check.document);
    EXPECT_FALSE(check.document->truncated);
    viewer.Help1Click();
    EXPECT_EQ(viewer.quickHelp(), help);
    EXPECT_TRUE(help->Help->toPlainText().startsWith(QString::fromUtf8("Data viewer – quick help")));
    EXPECT_TRUE(help->Help->toPlainText().contains(QStringLiteral("Fitting method")));
    EXPECT_TRUE(prompt.boxes.empty());

    // A file that is no rich text: a message, and the text stays.
    const QString before = help->Help->toPlainText();
    writeFile(QStringLiteral("Help/View.rtf"), "plain words");
    viewer.Help1Click();
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].caption, QStringLiteral("Tessariscope"));
    EXPECT_EQ(help->Help->toPlainText(), before);

    // Unticking "Stay on top" makes it an ordinary window; a closed one is
    // replaced by a new window on top.
    help->Sot->click();
    EXPECT_FALSE(help->windowFlags() & Qt::WindowStaysOnTopHint);
    help->Ok->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(viewer.quickHelp());
    viewer.Help1Click();
    ASSERT_TRUE(viewer.quickHelp());
    EXPECT_TRUE(viewer.quickHelp()->Sot->isChecked());
    EXPECT_TRUE(viewer.quickHelp()->windowFlags() & Qt::WindowStaysOnTopHint);
}

namespace {
// A table row of `pairs` x 2 runs, bold and plain by turns.
QByteArray tableRow(int pairs)
{
    QByteArray rtf = "{\\rtf1\\ansi\\trowd\\cellx4000\\cellx8000 ";
    for (int i = 0; i < pairs; ++i) rtf += "{\\b ab}cd";
    return rtf + "\\cell x\\cell\\row }";
}

void expectAlternating(QTextDocument& doc, int pairs)
{
    const QString text = doc.toPlainText();
    EXPECT_EQ(text.size(), pairs * 4 + 1);
    EXPECT_TRUE(text.startsWith(QStringLiteral("abcdabcd")));
    QTextCursor c(&doc);
    for (int at : {1, 3, pairs * 4 - 3, pairs * 4 - 1}) {
        c.setPosition(at);   // the format of the character before
        EXPECT_EQ(c.charFormat().fontWeight(), at % 4 == 1 ? QFont::Bold : QFont::Normal) << at;
    }
}
} // namespace

TEST(RtfReader, ARowOfTwentyThousandRunsRendersAtOnce)
{
    const QByteArray rtf = tableRow(10000);
    const qint64 cpuBefore = threadCpuMs();
    const RtfRead r = readRtf(rtf);
    ASSERT_TRUE(r.document);
    QTextDocument doc;
    renderRtf(*r.document, doc);
    EXPECT_LT(threadCpuMs() - cpuBefore, 1000);   // run by run it took half a minute
    EXPECT_EQ(r.document->paragraphs.at(0).runs.size(), 20000u);   // the last plain run takes the next cell's "x"
    expectAlternating(doc, 10000);
}

TEST_F(QuickHelpTest, ALargeFileShowsWithoutFreezingTheWindow)
{
    QDir().mkdir(QStringLiteral("Help"));
    writeFile(QStringLiteral("Help/View.rtf"), tableRow(10000));
    FakePrompt prompt;
    TGview viewer(&prompt);
    QElapsedTimer t;
    t.start();
    viewer.Help1Click();
    // Built in one edit and laid out once in the window's width. This row is
    // one word with no place to break: Qt's line layout seeks a word boundary
    // to its end for every line, which grows with the square of its length
    // (about a second for these 20,000 runs on an idle machine, several under
    // load), so the bound is loose; run by run it took minutes.
    EXPECT_LT(t.elapsed(), 30000);
    ASSERT_TRUE(viewer.quickHelp());
    expectAlternating(*viewer.quickHelp()->Help->document(), 10000);
}
