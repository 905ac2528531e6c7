/*
 * Checks IniFile against Windows private-profile reading rules and against in-place writing. Raw
 * bytes go in through parse() or load(). readString() and hasKey() look keys up with section and
 * key names matched case-insensitively. writeString() edits the stored text, content() exposes
 * that text, and save() writes it to disk. The round trips call save() and then load a second
 * IniFile on the same relative path, so that content() and the read values can be compared across
 * the disk.
 */
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "settings/ini_file.h"
#include "support/test_env.h"

namespace {

class IniFileTest : public TempDirTest {};

TEST_F(IniFileTest, ReadsWithPrivateProfileRules)
{
    IniFile ini(QStringLiteral("x.ini"));
    // The input mixes several cases: CRLF endings, blanks around the section name and around key
    // and value, a commented key, a second key of the same name, a paired and an unpaired quote, a
    // line with no '=', a value containing '=', a raw Latin-1 byte, and a repeated section name in
    // another case.
    ini.parse("Top=before any section\r\n"
              "  [ Sec One ]  \r\n"
              "; Key=commented out\r\n"
              "  Key  =  spaced value  \r\n"
              "key=second of the same name\r\n"
              "Quoted=\"  kept blanks  \"\r\n"
              "Half=\"open\r\n"
              "Empty=\r\n"
              "NoEquals\r\n"
              "Eq=a=b\r\n"
              "Latin=Caf\xE9\r\n"
              "[sec one]\r\n"
              "Later=the first section of a name wins\r\n"
              "[Other]\r\n"
              "Key=other\r\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;   // nullptr: missing (the fallback comes back)
    } cases[] = {
        {"Sec One", "Key", "spaced value"},
        {"SEC ONE", "KEY", "spaced value"},
        {"Sec One", "Quoted", "  kept blanks  "},
        {"Sec One", "Half", "\"open"},
        {"Sec One", "Empty", ""},
        {"Sec One", "NoEquals", nullptr},
        {"Sec One", "; Key", nullptr},
        {"Sec One", "Eq", "a=b"},
        {"Sec One", "Later", nullptr},
        {"Other", "key", "other"},
        {"", "Top", nullptr},
        {"Missing", "Key", nullptr},
    };
    for (const auto& c : cases) {
        const QString got = ini.readString(QString::fromLatin1(c.section), QString::fromLatin1(c.key),
                                           QStringLiteral("<fallback>"));
        EXPECT_EQ(got, c.expected ? QString::fromLatin1(c.expected) : QStringLiteral("<fallback>"))
            << c.section << "/" << c.key;
        // hasKey agrees with readString's fallback, so the empty value of "Empty" still counts as
        // present.
        EXPECT_EQ(ini.hasKey(QString::fromLatin1(c.section), QString::fromLatin1(c.key)), c.expected != nullptr);
    }
    // The byte that is not valid UTF-8 comes back as é.
    EXPECT_EQ(ini.readString(QStringLiteral("Sec One"), QStringLiteral("Latin"), QString()),
              QString::fromUtf8("Caf\u00e9"));
}

TEST_F(IniFileTest, ValuesAreCutAt2047Characters)
{
    IniFile ini(QStringLiteral("x.ini"));
    // A 5000-byte value is read back as its first 2047 characters.
    ini.parse("[S]\nLong=" + QByteArray(5000, 'v') + "\n");
    EXPECT_EQ(ini.readString(QStringLiteral("S"), QStringLiteral("Long"), QString()).size(), 2047);

    // Characters, not bytes, counted after decoding; a character of two
    // UTF-16 units is one and never cut in half. A typed title 1000 times over:
    const QString title = QStringLiteral("Солнце €5 над морем!! 😀").repeated(1000);   // 23 characters a round
    // The value is written whole and read again from disk. toUcs4 counts code points, so the
    // surrogate pair of the emoji counts as one character.
    ini.writeString(QStringLiteral("S"), QStringLiteral("Title"), title);
    ASSERT_TRUE(ini.save());
    IniFile again(QStringLiteral("x.ini"));
    ASSERT_TRUE(again.load());
    const QString read = again.readString(QStringLiteral("S"), QStringLiteral("Title"), QString());
    EXPECT_EQ(read.toUcs4().size(), 2047);
    EXPECT_TRUE(title.startsWith(read));
    EXPECT_TRUE(read.endsWith(QStringLiteral("😀")));   // character 2047 = 89 rounds, its last two units whole
    EXPECT_EQ(again.content(), ini.content());   // the whole value stays in the file
}

TEST_F(IniFileTest, WritesReplaceInPlaceAppendToTheSectionAndKeepForeignLines)
{
    IniFile ini(QStringLiteral("x.ini"));
    ini.parse("top=1\n[A]\n; comment\nKey=old\nother=x\n\n[B]\nk=v\n");
    // "a"/"KEY" matches [A] Key=old. The line is rewritten where it stands and takes the new
    // spelling of the key.
    ini.writeString(QStringLiteral("a"), QStringLiteral("KEY"), QStringLiteral("new"));
    // A new key goes after the last key line of its section, ahead of the blank line.
    ini.writeString(QStringLiteral("A"), QStringLiteral("Added"), QStringLiteral("1"));
    // An unknown section is appended at the end of the file, together with its key.
    ini.writeString(QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("3"));
    // Leading or trailing blanks are kept by writing the value inside quotes.
    ini.writeString(QStringLiteral("b"), QStringLiteral("Padded"), QStringLiteral(" blanks "));
    // The value is cut at its newline, so "Injected=1" can never become a key of its own.
    ini.writeString(QStringLiteral("B"), QStringLiteral("Multi"), QStringLiteral("first\nInjected=1"));
    // A value that starts and ends with a quote gets one more pair, so that the reader strips only
    // the outer pair.
    ini.writeString(QStringLiteral("B"), QStringLiteral("Quotes"), QStringLiteral("\"q\""));
    ini.writeString(QStringLiteral("B"), QStringLiteral("Latin"), QString::fromUtf8("Caf\u00e9"));
    // "C" replaces the c=3 written above, in place. The appended lines follow the "\n" endings of
    // the parsed text.
    ini.writeString(QStringLiteral("C"), QStringLiteral("C"), QStringLiteral("4"));
    EXPECT_EQ(ini.content(), QByteArray("top=1\n[A]\n; comment\nKEY=new\nother=x\nAdded=1\n\n[B]\nk=v\n"
                                        "Padded=\" blanks \"\nMulti=first\nQuotes=\"\"q\"\"\nLatin=Caf\xC3\xA9\n"
                                        "[C]\nC=4\n"));

    ASSERT_TRUE(ini.save());
    IniFile again(QStringLiteral("x.ini"));
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.content(), ini.content());
    EXPECT_EQ(again.readString(QStringLiteral("B"), QStringLiteral("Padded"), QString()), QStringLiteral(" blanks "));
    EXPECT_EQ(again.readString(QStringLiteral("B"), QStringLiteral("Quotes"), QString()), QStringLiteral("\"q\""));
    EXPECT_EQ(again.readString(QStringLiteral("B"), QStringLiteral("Multi"), QString()), QStringLiteral("first"));
    EXPECT_FALSE(again.hasKey(QStringLiteral("B"), QStringLiteral("Injected")));
}

TEST_F(IniFileTest, NewFileGetsCrLfAndAMissingFileLoadsEmpty)
{
    IniFile ini(QStringLiteral("new.ini"));
    // A missing file is no error: load() succeeds with empty content.
    EXPECT_TRUE(ini.load());
    EXPECT_TRUE(ini.content().isEmpty());
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    // With no existing text to follow, new lines get CRLF endings.
    EXPECT_EQ(ini.content(), QByteArray("[S]\r\nK=v\r\n"));
}

TEST_F(IniFileTest, SaveOverAFolderFailsAndSaysWhy)
{
    // A folder takes the file's path, so load() and save() both fail.
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("taken.ini")));
    IniFile ini(QStringLiteral("taken.ini"));
    EXPECT_FALSE(ini.load());
    ini.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
    EXPECT_FALSE(ini.save());
    EXPECT_FALSE(ini.errorString().isEmpty());
}

} // namespace
