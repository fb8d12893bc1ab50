// Colours as 24-bit numbers 0xRRGGBB and '#RRGGBB' texts, the luminance of
// a colour and the text colour to write on it, and a stored font
// description (family, size, colour text, style letters "biu s") moved into
// a font and a palette.
#ifndef SUPPORT_COLORFONT_H
#define SUPPORT_COLORFONT_H

#include <QColor>
#include <QPalette>
#include <QString>

class QFont;
class QWidget;

// (30 red + 59 green + 11 blue) / 100.
int colorlum(const QColor& c);
// White on dark colours (luminance below 115), black on the others.
Qt::GlobalColor whiteblack(const QColor& c);
unsigned int QColor2uint(const QColor& c);
QColor uint2QColor(unsigned int v);
// "#" and six upper-case hexadecimal digits of the lowest 24 bits.
QString QColorName2str(unsigned int v);
// The number after the first character; 0 when it is none.
unsigned int str2QColorName(const QString& s);
// c for role in the active and inactive colour groups of widget's palette.
void settextcolor(QWidget* widget, const QColor& c, QPalette::ColorRole role);
// 'b', 'i', 'u', 's' for bold, italic or oblique, underlined, struck out.
QString getfontsty(QFont* font);
// colour: "0xAARRGGBB", a decimal colour number (sysfmt's locale), or empty
// for the window-text colour of defaults; style: the letters above, lower
// case.
void setmyfont(QFont& font, QPalette& palette, QPalette& defaults, const QString& family, int pointSize,
               const QString& colour, const QString& style);

#endif
