/*
 * Tests the input checks behind the settings' edit fields: the per-key filters for integer and
 * real fields, the whole-text check that uses them, the range parsers with their warning boxes,
 * and the trimming of a label to a count of characters. Each test runs a table of cases through
 * the functions. The parser cases pass a FakePrompt that records every box it is asked to show, so
 * a case can check both the value returned and exactly which box appeared.
 */
#include <gtest/gtest.h>

#include "settings/edit_checks.h"
#include "support/fakes.h"

namespace {

// A filter takes the key by reference and leaves it alone to accept it or sets it to QChar(0) to
// refuse it. Digits, '-', backspace (8) and carriage return (13) pass both filters. '.' passes
// only the real filter. Commas, signs other than '-', letters and non-ASCII digits pass neither.
TEST(EditChecks, KeyFilters)
{
    const struct {
        QChar key;
        bool integerPasses;
        bool floatPasses;
    } cases[] = {
        {QLatin1Char('0'), true, true},  {QLatin1Char('9'), true, true},   {QLatin1Char('-'), true, true},
        {QChar(8), true, true},          {QChar(13), true, true},          {QLatin1Char('.'), false, true},
        {QLatin1Char(','), false, false}, {QLatin1Char(' '), false, false}, {QLatin1Char('a'), false, false},
        {QLatin1Char('+'), false, false}, {QLatin1Char('e'), false, false}, {QChar(0x00E9), false, false},
        {QChar(0x0416), false, false},   {QChar(0x0661), false, false} /* Arabic-Indic one */,
    };
    for (const auto& c : cases) {
        // Work on a copy so that c.key still holds the original for the expected value.
        QChar k = c.key;
        FilterIntegerKey(k);
        EXPECT_EQ(k, c.integerPasses ? c.key : QChar(0)) << c.key.unicode();
        // Reset the copy, since the integer filter may have zeroed it.
        k = c.key;
        FilterFloatKey(k);
        EXPECT_EQ(k, c.floatPasses ? c.key : QChar(0)) << c.key.unicode();
    }
}

// A typed or committed text goes into a number field whole or not at all.
TEST(EditChecks, NumberTextGoesInOnlyWhenEveryCharacterPassesTheFilter)
{
    const struct {
        QString text;
        bool integerTakes;
        bool floatTakes;
    } cases[] = {
        {QString(), true, true},
        {QStringLiteral("7"), true, true},
        {QStringLiteral("-12"), true, true},
        {QStringLiteral("1.5"), false, true},
        {QStringLiteral("a"), false, false},
        {QStringLiteral("1a"), false, false},
        {QStringLiteral("a1"), false, false},
        {QStringLiteral("12 "), false, false},
        {QStringLiteral("€"), false, false},
        {QStringLiteral("😀"), false, false},               // two units, neither a digit
        {QStringLiteral("1\u200C"), false, false},         // a zero-width non-joiner after a digit
        {QStringLiteral("\uFF11"), false, false},          // a full-width one
        {QString(QChar(0)), false, false},
    };
    // NumberTextAllowed takes the filter as a function pointer, so one table checks both field
    // kinds. An empty text passes both, because no character is refused.
    for (const auto& c : cases) {
        EXPECT_EQ(NumberTextAllowed(c.text, &FilterIntegerKey), c.integerTakes) << c.text.toStdString();
        EXPECT_EQ(NumberTextAllowed(c.text, &FilterFloatKey), c.floatTakes) << c.text.toStdString();
    }
}

TEST(EditChecks, ParsersWithTheirMessages)
{
    const struct {
        bool real;
        const char* text;
        double def, min, max;
        bool warn;
        double expected;
        const char* message;   // nullptr: no box
    } cases[] = {
        {false, "", 0, 50, 200, true, 50, nullptr},
        {false, "-", 0, 50, 200, true, 50, nullptr},
        {false, "", 0, -10, 10, true, -10, nullptr},
        {true, "", 0, 0, 100, true, 0, nullptr},
        {true, "", 0, 10, 100, true, 10, nullptr},
        {true, "", 0, -100, -10, true, -100, nullptr},
        {true, "-", 0, -5, 5, true, 0, nullptr},
        {false, "1-2", -1, 0, 65535, false, -1, nullptr},
        {false, "1-2", -1, 0, 65535, true, -1, "Wrong integer"},
        {false, "300", -1, 50, 200, true, 200, "Value out of range; maximum value allowed= 200."},
        {false, "10", -1, 50, 200, true, 50, "Value out of range; minimum value allowed = 50."},
        {false, "300", -1, 50, 200, false, 200, nullptr},
        {false, "0", -1, 0, 65535, true, 0, nullptr},
        {false, "65535", -1, 0, 65535, true, 65535, nullptr},
        {false, "-42", -1, -100, 0, true, -42, nullptr},
        {false, "1,000", -1, 0, 65535, true, -1, "Wrong integer"},
        // Beyond 32 bits, or 64: the nearest limit, as for any number out of range.
        {false, "2147483648", -1, 0, 65535, true, 65535, "Value out of range; maximum value allowed= 65535."},
        {false, "-2147483649", -1, 0, 65535, true, 0, "Value out of range; minimum value allowed = 0."},
        {false, " +99999999999999999999999 ", -1, 0, 65535, false, 65535, nullptr},
        {false, "-99999999999999999999999", -1, -100, 0, false, -100, nullptr},
        {false, "99999999999-", -1, 0, 65535, true, -1, "Wrong integer"},
        {false, "nan", -1, 0, 65535, true, -1, "Wrong integer"},
        {false, "12.5", -1, 0, 65535, true, -1, "Wrong integer"},
        {false, "0x10", -1, 0, 65535, true, -1, "Wrong integer"},
        {true, "150", -1, 0, 100, true, 100, "Value out range; maximum value allowed= 100.0000."},
        {true, "-5", -1, 0, 100, true, 0, "Value out of range; minimum value allowed = 0.0000."},
        {true, "-0.5", -1, -0.25, 100, true, -0.25, "Value out of range; minimum value allowed = -0.2500."},
        {true, "12.5", -1, 0, 100, true, 12.5, nullptr},
        {true, "100", -1, 0, 100, true, 100, nullptr},
        {true, "abc", -1, 0, 100, true, -1, "Wrong floating point."},
        {true, "abc", -1, 0, 100, false, -1, nullptr},
        {true, "nan", -1, 0, 100, true, -1, "Wrong floating point."},
        {true, "inf", -1, 0, 100, true, -1, "Wrong floating point."},
        {true, "-inf", -1, 0, 100, true, -1, "Wrong floating point."},
        {true, "1e999", -1, 0, 100, true, 100, "Value out range; maximum value allowed= 100.0000."},
        {true, "-1e999", -1, 0, 100, false, 0, nullptr},
        {true, "1e-999", -1, 0, 100, true, -1, "Wrong floating point."},   // Qt tells an underflow no apart from junk
        {true, "1,000", -1, 0, 5000, true, -1, "Wrong floating point."},
        {true, "12,5", -1, 0, 100, true, -1, "Wrong floating point."},
    };
    for (const auto& c : cases) {
        // A fresh prompt for each case, so boxes holds only this case's box.
        FakePrompt prompt;
        const QString text = QString::fromLatin1(c.text);
        // The integer parser gets the table's doubles cast to int. Its result is compared as a
        // double, which is exact for these small integers.
        const double got = c.real ? ParseFloatInRange(text, c.def, c.min, c.max, c.warn, prompt)
                                  : ParseIntInRange(text, int(c.def), int(c.min), int(c.max), c.warn, prompt);
        EXPECT_EQ(got, c.expected) << (c.real ? "real " : "int ") << c.text;
        if (!c.message) {
            EXPECT_TRUE(prompt.boxes.empty()) << c.text;
            continue;
        }
        // ASSERT rather than EXPECT, so that boxes[0] is never read from an empty list.
        ASSERT_EQ(prompt.boxes.size(), 1u) << c.text;
        EXPECT_EQ(prompt.boxes[0].text, QString::fromLatin1(c.message));
        // Every box, whatever its message, carries this caption and the warning icon.
        EXPECT_EQ(prompt.boxes[0].caption, QStringLiteral("Tessariscope"));
        EXPECT_EQ(prompt.boxes[0].icon, PromptIcon::Warning);
    }
}

// A label edit holds 30 characters: what goes in past them is taken from
// where it went in (before the cursor), never half a character.
TEST(EditChecks, FitToCharsTakesTheExcessBeforeTheCursorWhole)
{
    // This emoji is two UTF-16 units but one character. That is why cursors count units while the
    // limit of 30 counts characters.
    const QString e = QStringLiteral("😀");
    const QString a29 = QString(29, QLatin1Char('a'));
    const struct {
        const char* what;
        QString text;
        int cursor;
        QString fitted;
        int cursorAfter;
    } cases[] = {
        {"within the limit", QStringLiteral("abc"), 3, QStringLiteral("abc"), 3},
        {"an emoji typed as the 30th", a29 + e, 31, a29 + e, 31},
        {"an emoji typed as the 31st", a29 + QStringLiteral("b") + e, 32, a29 + QStringLiteral("b"), 30},
        {"a key at the full limit", a29 + QStringLiteral("bc"), 31, a29 + QStringLiteral("b"), 30},
        {"30 emoji and one more", e.repeated(31), 62, e.repeated(30), 60},
        {"typed in the middle", QStringLiteral("ab") + e + a29.left(28), 4, QStringLiteral("ab") + a29.left(28), 2},
        {"a paste in the middle", QStringLiteral("ab") + QStringLiteral("xЖ") + e + a29.left(27), 6,
         QStringLiteral("abx") + a29.left(27), 3},
        {"a long text set from code", e.repeated(20) + QStringLiteral("Ж").repeated(20), 60,
         e.repeated(20) + QStringLiteral("Ж").repeated(10), 50},
        {"a cursor at the start cuts the end", QStringLiteral("Ж").repeated(32), 0, QStringLiteral("Ж").repeated(30), 0},
        {"a paste a thousand times the limit", QStringLiteral("ab") + QStringLiteral("Ж€").repeated(15000) + e + a29.left(27),
         30004, QStringLiteral("ab") + QStringLiteral("Ж") + a29.left(27), 3},
        {"half a pair counts as a character", QString(QChar(0xD83D)) + a29 + QStringLiteral("b"), 31,
         QString(QChar(0xD83D)) + a29, 30},
    };
    // For example, "a paste in the middle" holds 32 characters with the cursor at unit 6, after
    // "xЖ" and the emoji. The two characters just before the cursor, the emoji then 'Ж', are
    // removed whole, leaving "abx" and the cursor at 3. With the cursor at 0 the excess comes off
    // the end instead.
    for (const auto& c : cases) {
        int cursor = c.cursor;
        // FitToChars returns the trimmed text and moves the cursor through its reference argument.
        EXPECT_EQ(FitToChars(c.text, 30, cursor), c.fitted) << c.what;
        EXPECT_EQ(cursor, c.cursorAfter) << c.what;
    }
}

} // namespace
