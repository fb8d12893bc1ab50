// Colour numbers and texts, luminance, palettes and stored font
// descriptions.
#include "support/colorfont.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QWidget>

TEST(ColorFont, ColourNumbersAndTexts)
{
    // A grey gets its own level as luminance, which pins the switch of the contrasting colour: 114
    // still gets white, 115 gets black. The pure colours show how unevenly the channels weigh,
    // with green at 150 far above blue at 28, and red and green add up to the 226 of yellow.
    struct Case {
        QColor colour;
        int lum;
        Qt::GlobalColor on;
    } cases[] = {
        {QColor(255, 0, 0), 76, Qt::white}, {QColor(0, 255, 0), 150, Qt::black},
        {QColor(255, 255, 255), 255, Qt::black}, {QColor(0, 0, 255), 28, Qt::white},
        {QColor(255, 255, 0), 226, Qt::black}, {QColor(114, 114, 114), 114, Qt::white},
        {QColor(115, 115, 115), 115, Qt::black},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colorlum(c.colour), c.lum) << c.colour.name().toStdString();
        EXPECT_EQ(whiteblack(c.colour), c.on) << c.colour.name().toStdString();
    }

    // Colours are packed as 0xRRGGBB, so this is red 255, green 128 and blue 0.
    const unsigned int orange = 0xFF8000;
    EXPECT_EQ(QColorName2str(orange), QStringLiteral("#FF8000"));
    // The top byte AB is dropped and the rest is padded with zeros to six digits.
    EXPECT_EQ(QColorName2str(0xAB00000Fu), QStringLiteral("#00000F")) << "only the lowest 24 bits";
    EXPECT_EQ(str2QColorName(QStringLiteral("#FF8000")), orange);
    // Unreadable text gives 0, which is also the number of black.
    EXPECT_EQ(str2QColorName(QStringLiteral("xyz")), 0u);
    // Alpha does not survive in either direction: the 10 is left out here, and the 0x12 in the
    // next line is ignored so that the colour comes back opaque.
    EXPECT_EQ(QColor2uint(QColor(255, 128, 0, 10)), orange);
    EXPECT_EQ(uint2QColor(0x12FF8000u), QColor(255, 128, 0, 255));

    QWidget w;
    settextcolor(&w, Qt::red, QPalette::WindowText);
    EXPECT_EQ(w.palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(w.palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::red));
    // The disabled group keeps its own colour, so a disabled widget still looks disabled after the
    // call.
    EXPECT_NE(w.palette().color(QPalette::Disabled, QPalette::WindowText), QColor(Qt::red));
}

TEST(ColorFont, StoredFontDescriptions)
{
    QFont bi;
    bi.setBold(true);
    bi.setItalic(true);
    EXPECT_EQ(getfontsty(&bi), QStringLiteral("bi"));
    QFont all = bi;
    all.setUnderline(true);
    all.setStrikeOut(true);
    EXPECT_EQ(getfontsty(&all), QStringLiteral("bius"));
    QFont plain;
    // On this weight scale 50 is normal and 75 is bold. The value and the italic flag are set
    // outright so that the result does not hang on the application's default font.
    plain.setWeight(50);
    plain.setItalic(false);
    EXPECT_EQ(getfontsty(&plain), QString());

    // The fallback for a colour text that is no number comes from the WindowText role of this
    // palette. 1, 2, 3 is unlikely to be met by chance.
    QPalette defaults;
    defaults.setColor(QPalette::WindowText, QColor(1, 2, 3));
    // The number may be hexadecimal with 0x or decimal: 16744448 is 255 * 65536 + 128 * 256, the
    // same orange as 0xFF8000. Bits above the lowest 24 are ignored, and a colour name such as
    // "red" counts as unreadable.
    struct Case {
        const char* colour;
        const char* style;
        QColor want;
        int weight;
        bool italic, underline, strike;
    } cases[] = {
        {"0x80FF8000", "bi", QColor(255, 128, 0), 75, true, false, false},
        {"16744448", "us", QColor(255, 128, 0), 50, false, true, true},
        {"", "B", QColor(1, 2, 3), 50, false, false, false},  // letters are lower case
        {"0xnothex", "", QColor(1, 2, 3), 50, false, false, false},
        {"red", "", QColor(1, 2, 3), 50, false, false, false},
    };
    for (const Case& c : cases) {
        // The font starts bold and italic, so a style text without those letters has to switch
        // them off, as the "us" row shows with weight 50.
        QFont font = bi;
        QPalette palette;
        // Kept from before the call, because the disabled group must come through unchanged.
        const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
        setmyfont(font, palette, defaults, QStringLiteral("Sans"), 13, QString::fromLatin1(c.colour),
                  QString::fromLatin1(c.style));
        EXPECT_EQ(font.family(), QStringLiteral("Sans")) << c.colour;
        EXPECT_EQ(font.pointSize(), 13) << c.colour;
        EXPECT_EQ(font.weight(), c.weight) << c.colour;
        EXPECT_EQ(font.italic(), c.italic) << c.colour;
        EXPECT_EQ(font.underline(), c.underline) << c.colour;
        EXPECT_EQ(font.strikeOut(), c.strike) << c.colour;
        // One colour goes to three text roles in both enabled groups, giving six entries to
        // compare.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
            for (QPalette::ColorRole r : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
                EXPECT_EQ(palette.color(g, r), c.want) << c.colour << " " << g << " " << r;
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), disabled) << c.colour;
    }
}
