#include "support/qtlanguage.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <atomic>

namespace {

std::atomic<int> language{0};

// Russian: ru_RU. English: the system's locale when it is English (or C),
// so that a British user keeps his dates, otherwise en_US. Numbers never
// get group separators, as the program has always shown them.
QLocale localeFor(int lang)
{
  QLocale locale(QLocale::Russian, QLocale::Russia);
  if (lang == 0) {
    const QLocale system = QLocale::system();
    const bool english = system.language() == QLocale::English || system.language() == QLocale::C;
    locale = english ? system : QLocale(QLocale::English, QLocale::UnitedStates);
  }
  locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return locale;
}

// The file dialog's columns: 0 name, 1 size, 2 type, 3 date modified.
class LocaleFileView : public QIdentityProxyModel
{
public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override
  {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || (index.column() != 1 && index.column() != 3))
      return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    if (index.column() == 3)
      return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    if (files->isDir(source))
      return QIdentityProxyModel::data(index, role);
    return QLocale().formattedDataSize(files->size(source));
  }
};

} // namespace

void localizeFileDialog(QFileDialog& dialog)
{
  dialog.setProxyModel(new LocaleFileView(&dialog));
}

int qtLanguage()
{
  return language.load();
}

bool setQtLanguage(int lang)
{
  // One catalogue for the process, owned by the application object so that
  // it goes before the application does.
  static QPointer<QTranslator> qtbase;
  static bool installed = false;
  lang = lang == 0 ? 0 : 1;
  language.store(lang);
  // Widgets made from now on take it; the program's own formats are
  // records of their own, made before main.
  QLocale::setDefault(localeFor(lang));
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
