// Letter-by-letter rewriting of Unicode text between the Cyrillic and the
// Latin alphabet: text typed with the Russian layout active read as the US
// layout, and letters that merely look alike swapped between the alphabets.
#ifndef SUPPORT_EXTRAS_TRANSLIT_H
#define SUPPORT_EXTRAS_TRANSLIT_H

#include <QString>

// Each Cyrillic letter becomes the character its key gives in the US
// layout; with upper the whole text is first put in capitals and only the
// capital letters are looked at.
QString kbtranslit(const QString& text, bool upper);
// Latin letters that look like Cyrillic ones become those.
QString rtranslit(const QString& text);
// Cyrillic letters that look like Latin ones become those.
QString etranslit(const QString& text);

#endif
