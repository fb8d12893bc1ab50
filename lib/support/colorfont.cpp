/*
 * Converts colours between QColor, 24-bit numbers and text, and applies a stored font description
 * to a font and a palette. The number functions drop alpha on the way out and return opaque
 * colours on the way in. getfontsty and setmyfont share the style letters, so a letter added to
 * one must be added to the other.
 */
#include "support/colorfont.h"

#include "support/formatsettings.h"
#include "support/numtext.h"

#include <QFont>
#include <QWidget>

int colorlum(const QColor& c)
{
    // The weights add up to 100, so the result stays within 0 to 255. Pure green gives 150 and
    // takes black text, pure red gives 76 and takes white.
    return (30 * c.red() + 59 * c.green() + 11 * c.blue()) / 100;
}

Qt::GlobalColor whiteblack(const QColor& c)
{
    return colorlum(c) < 115 ? Qt::white : Qt::black;
}

unsigned int QColor2uint(const QColor& c)
{
    return (unsigned int) c.rgb() & 0xFFFFFFu;
}

QColor uint2QColor(unsigned int v)
{
    return QColor((int) ((v >> 16) & 0xFF), (int) ((v >> 8) & 0xFF), (int) (v & 0xFF), 255);
}

QString QColorName2str(unsigned int v)
{
    return QLatin1Char('#') + inttohex(v & 0xFFFFFFu, 6);
}

unsigned int str2QColorName(const QString& s)
{
    bool ok = false;
    // The first character is skipped without being looked at. A text that does not parse gives 0,
    // the same number as black.
    const int v = hextoint(s.mid(1), &ok);
    return ok ? (unsigned int) v : 0u;
}

void settextcolor(QWidget* widget, const QColor& c, QPalette::ColorRole role)
{
    if (widget == nullptr)
        return;
    // The palette is a copy, so it has to be set back on the widget. The disabled group keeps its
    // own colour.
    QPalette palette = widget->palette();
    const QBrush brush(c, Qt::SolidPattern);
    palette.setBrush(QPalette::Active, role, brush);
    palette.setBrush(QPalette::Inactive, role, brush);
    widget->setPalette(palette);
}

QString getfontsty(QFont* font)
{
    QString style;
    if (font == nullptr)
        return style;
    // 50 is the normal weight, so anything heavier counts as bold; setmyfont turns the letter back
    // into 75.
    if (font->weight() > 50)
        style += QLatin1Char('b');
    if (font->style() != QFont::StyleNormal)
        style += QLatin1Char('i');
    if (font->underline())
        style += QLatin1Char('u');
    if (font->strikeOut())
        style += QLatin1Char('s');
    return style;
}

void setmyfont(QFont& font, QPalette& palette, QPalette& defaults, const QString& family, int pointSize,
               const QString& colour, const QString& style)
{
    font.setFamily(family);
    // A size of zero or less leaves the font's present size alone.
    if (pointSize > 0)
        font.setPointSize(pointSize);

    const QColor fallback = defaults.color(QPalette::WindowText);
    QColor chosen = fallback;
    // For "0xFF102030" the text from position 4 on is "102030", giving "#102030". The same colour
    // as a decimal number is 1056816. A text that fails in either form leaves the fallback in
    // place.
    if (colour.startsWith(QLatin1String("0x"))) {
        // 0xAARRGGBB: the alpha digits are passed over.
        const QColor named(QLatin1Char('#') + colour.mid(4));
        if (named.isValid())
            chosen = named;
    } else if (!colour.isEmpty()) {
        bool ok = false;
        const int v = sysfmt.locale->toInt(colour, &ok);
        if (ok)
            chosen = uint2QColor((unsigned int) v);
    }
    const QBrush brush(chosen, Qt::SolidPattern);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text})
            palette.setBrush(group, role, brush);

    // Each attribute is set both ways, so that nothing of the font's earlier style survives a
    // missing letter.
    font.setWeight(style.contains(QLatin1Char('b')) ? 75 : 50);
    font.setItalic(style.contains(QLatin1Char('i')));
    font.setUnderline(style.contains(QLatin1Char('u')));
    font.setStrikeOut(style.contains(QLatin1Char('s')));
}
