// The colour scheme: defaults, copies without extra colours, Match, the
// extra colours by name and the palette.
#include "CorvaneColorScheme.h"

#include <gtest/gtest.h>

namespace {

// Reads three floats through the pointer, so c must not be null; a fourth component, as in the
// palette entries, is not compared.
void ExpectRgb(const float* c, float r, float g, float b)
{
    EXPECT_FLOAT_EQ(c[0], r);
    EXPECT_FLOAT_EQ(c[1], g);
    EXPECT_FLOAT_EQ(c[2], b);
}

} // namespace

TEST(CorvaneColorScheme, DefaultsFormTheDarkScheme)
{
    const CorvaneColorScheme s;
    ExpectRgb(s.signal, 114.0f / 255, 224.0f / 255, 206.0f / 255);
    ExpectRgb(s.signalSelected, 1, 1, 0);
    ExpectRgb(s.signalDisabled, 0, 0.3f, 0.3f);
    ExpectRgb(s.bg, 0, 0, 0);
    ExpectRgb(s.bgAlt, 0.15f, 0.15f, 0.15f);
    ExpectRgb(s.border, 0.6f, 0.6f, 0.6f);
    ExpectRgb(s.borderFocus, 0, 1, 0);
    ExpectRgb(s.borderHlght, 0.8f, 0.8f, 0.8f);
    ExpectRgb(s.gridMinor, 0.3f, 0.3f, 0.3f);
    ExpectRgb(s.xAxes, 1, 1, 1);
    ExpectRgb(s.infoTxtSelected, 1, 165.0f / 255, 0);
    ExpectRgb(s.measureTool, 1, 1, 1);
    EXPECT_EQ(s.signalAlpha, 1.0f);
    EXPECT_EQ(s.backgroundAlpha, 1.0f);
    EXPECT_EQ(s.ExtraCount(), 0);
    // The slots sit in the table's order, three floats each.
    EXPECT_EQ(s.measureTool - s.signal, 31 * 3);
    // These two slots are direct neighbours, one colour of three floats apart. Adding, removing or
    // moving a slot can change these distances, so code that steps through the slots by offset
    // depends on them.
    EXPECT_EQ(s.signalInvalidBinSize - s.signalReaderLapped, 3);
}

TEST(CorvaneColorScheme, NullSourceGivesDefaultsAndCopiesCarryNoExtraColours)
{
    // The cast selects the constructor that takes a pointer.
    CorvaneColorScheme fromNull(static_cast<CorvaneColorScheme*>(nullptr));
    ExpectRgb(fromNull.signal, 114.0f / 255, 224.0f / 255, 206.0f / 255);
    ExpectRgb(fromNull.infoTxtSelected, 1, 165.0f / 255, 0);

    CorvaneColorScheme source;
    CorvaneColorScheme::SetColor(source.border, 0.2f, 0.2f, 0.2f);
    source.signalAlpha = 0.5f;
    const float hi[3] = {1, 0, 0};
    // Given to the source so that its absence from the copies below shows that extra colours are
    // left behind, while the slots and signalAlpha are taken over.
    ASSERT_TRUE(source.Add(QStringLiteral("HiThreshold"), hi, false));

    const CorvaneColorScheme copy(source);
    ExpectRgb(copy.border, 0.2f, 0.2f, 0.2f);
    EXPECT_EQ(copy.signalAlpha, 0.5f);
    EXPECT_FALSE(copy.Contains(QStringLiteral("HiThreshold")));
    const CorvaneColorScheme fromPointer(&source);
    ExpectRgb(fromPointer.border, 0.2f, 0.2f, 0.2f);
    EXPECT_EQ(fromPointer.ExtraCount(), 0);

    // Assignment copies the slots; each side keeps its own extra colours.
    CorvaneColorScheme assigned;
    const float lo[3] = {0, 0, 1};
    assigned.Add(QStringLiteral("LoThreshold"), lo, false);
    assigned = source;
    ExpectRgb(assigned.border, 0.2f, 0.2f, 0.2f);
    EXPECT_TRUE(assigned.Contains(QStringLiteral("LoThreshold")));
    EXPECT_FALSE(assigned.Contains(QStringLiteral("HiThreshold")));
    // Compares addresses, not colour values: the two schemes must not share storage for their
    // extra colours.
    EXPECT_NE(assigned.Color(QStringLiteral("LoThreshold")), source.Color(QStringLiteral("HiThreshold")));
}

TEST(CorvaneColorScheme, MatchIgnoresItselfAndNullAndKeepsExtras)
{
    CorvaneColorScheme s;
    // A value other than the default black, so a Match() that reset the slots would be noticed. A
    // null source means defaults in the constructor but no change in Match().
    CorvaneColorScheme::SetColor(s.bg, 0.1f, 0.2f, 0.3f);
    s.Match(&s);
    s.Match(nullptr);
    ExpectRgb(s.bg, 0.1f, 0.2f, 0.3f);

    const float x[3] = {0.5f, 0.5f, 0.5f};
    s.Add(QStringLiteral("x"), x, false);
    // Its background is the default black, so seeing black in s afterwards proves that the slots
    // were copied.
    CorvaneColorScheme other;
    s.Match(&other);
    ExpectRgb(s.bg, 0, 0, 0);
    EXPECT_TRUE(s.Contains(QStringLiteral("x")));

    // Defaults leaves the extra colours too.
    s.Defaults();
    EXPECT_TRUE(s.Contains(QStringLiteral("x")));
    // SetColor ignores null pointers.
    CorvaneColorScheme::SetColor(nullptr, 1, 1, 1);
    CorvaneColorScheme::SetColor(s.bg, nullptr);
    CorvaneColorScheme::SetColor(nullptr, s.bg);
    // Still the black that Defaults() set, so neither call with a null on one side wrote to the
    // slot.
    ExpectRgb(s.bg, 0, 0, 0);
}

TEST(CorvaneColorScheme, ExtraColoursByCaseSensitiveName)
{
    CorvaneColorScheme s;
    const float rgb[3] = {0.1f, 0.2f, 0.3f};
    const float rgb2[3] = {0.7f, 0.8f, 0.9f};
    EXPECT_TRUE(s.Add(QStringLiteral("x"), rgb, false));
    // The last argument permits replacing: with false an existing name keeps its old colour and
    // Add() returns false, with true the new colour takes its place.
    EXPECT_FALSE(s.Add(QStringLiteral("x"), rgb2, false));
    ExpectRgb(s.Color(QStringLiteral("x")), 0.1f, 0.2f, 0.3f);
    EXPECT_TRUE(s.Add(QStringLiteral("x"), rgb2, true));
    ExpectRgb(s.Color(QStringLiteral("x")), 0.7f, 0.8f, 0.9f);
    // Replacing a colour with itself reads it before it is freed.
    EXPECT_TRUE(s.Add(QStringLiteral("x"), s.Color(QStringLiteral("x")), true));
    ExpectRgb(s.Color(QStringLiteral("x")), 0.7f, 0.8f, 0.9f);
    // A null colour is refused even with replacing allowed, and no empty entry is left under the
    // name.
    EXPECT_FALSE(s.Add(QStringLiteral("y"), nullptr, true));
    EXPECT_FALSE(s.Contains(QStringLiteral("y")));

    EXPECT_TRUE(s.Add(QStringLiteral("HiThreshold"), rgb, false));
    EXPECT_FALSE(s.Contains(QStringLiteral("hithreshold")));
    // An unknown name gives null, so a caller must test the result before reading the three
    // floats.
    EXPECT_EQ(s.Color(QStringLiteral("hithreshold")), nullptr);

    EXPECT_TRUE(s.Remove(QStringLiteral("x")));
    EXPECT_FALSE(s.Remove(QStringLiteral("x")));
    EXPECT_FALSE(s.Contains(QStringLiteral("x")));
    EXPECT_EQ(s.Color(QStringLiteral("x")), nullptr);
    // HiThreshold is still stored here, so the count drops from 1 to 0.
    s.RemoveAll();
    EXPECT_EQ(s.ExtraCount(), 0);
}

TEST(CorvaneColorScheme, PaletteRepeatsAfterEightEntries)
{
    ASSERT_EQ(CorvaneColorScheme::ColorSetCount, 8);
    // The caller wraps the index: 8 % 8 = 0 gives the first entry again, whereas a plain 8 would
    // lie past the end of the table.
    const float(&ninth)[4] = CorvaneColorScheme::ColorSet[8 % CorvaneColorScheme::ColorSetCount];
    ExpectRgb(ninth, 0.5f, 0, 0.8f);
    ExpectRgb(CorvaneColorScheme::ColorSet[7], 0.9f, 0, 0.3f);
    for (const auto& entry : CorvaneColorScheme::ColorSet)
        EXPECT_EQ(entry[3], 1.0f);
}
