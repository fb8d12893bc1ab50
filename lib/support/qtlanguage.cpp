#include "support/qtlanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

bool setQtLanguage(int lang)
{
  // One catalogue for the process, owned by the application object so that
  // it goes before the application does.
  static QPointer<QTranslator> qtbase;
  static bool installed = false;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app)
    return false;
  if (!qtbase)
    installed = false;
  // Qt keeps every installation, even of the same catalogue, and removes
  // one at a time: install and remove only on a change.
  if (lang == 0) {
    if (installed)
      QCoreApplication::removeTranslator(qtbase);
    installed = false;
    return true;
  }
  if (installed)
    return true;
  if (!qtbase) {
    auto* t = new QTranslator(app);
    if (!t->load(QStringLiteral("qtbase_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
      delete t;
      return false;
    }
    qtbase = t;
  }
  installed = QCoreApplication::installTranslator(qtbase);
  return installed;
}
