// Qt's own texts (file dialogs, standard buttons, context menus of edit
// fields) in the program's language: Qt's Russian catalogue is installed
// while the language is Russian and removed again for English.
#ifndef SUPPORT_QTLANGUAGE_H
#define SUPPORT_QTLANGUAGE_H

// lang 0 English, any other value Russian. False when Russian is asked for
// and Qt's catalogue (qtbase_ru.qm in Qt's translations folder) is missing;
// Qt's texts then stay English.
bool setQtLanguage(int lang);

#endif
