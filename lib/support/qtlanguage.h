// Qt's own texts (file dialogs, standard buttons, context menus of edit
// fields) and Qt's locale (the numbers, sizes and dates those dialogs and
// the widgets show) in the program's language: Qt's Russian catalogue is
// installed while the language is Russian and removed again for English.
//
// Only what the user reads follows the locale. The program writes its files,
// settings and wire texts with the C locale's numbers and its own fixed
// formats (stdfmt, sysfmt, QString::number), which this does not touch.
#ifndef SUPPORT_QTLANGUAGE_H
#define SUPPORT_QTLANGUAGE_H

// lang 0 English, any other value Russian. False when Russian is asked for
// and Qt's catalogue (qtbase_ru.qm in Qt's translations folder) is missing;
// Qt's texts then stay English, while the locale and the program's language
// change all the same.
bool setQtLanguage(int lang);

class QFileDialog;

// Qt's own file dialog writes its sizes and dates in the locale the process
// started with, which a language change cannot reach: this gives the dialog
// (Qt's, not a native one) a view of its files that writes them in the
// locale setQtLanguage() chose, and makes it, when shown, wide enough for
// its columns and places in that language, as far as the screen allows.
// Call it before the dialog is shown.
void localizeFileDialog(QFileDialog& dialog);

// The language of the last setQtLanguage() call: 0 English (also before the
// first call), 1 Russian. Any thread may read it.
int qtLanguage();

#endif
