#include "support/qtlanguage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>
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

// Widens Qt's file dialog as it is shown, before it is placed over its
// parent: its default width cuts the last column ("Date Modified" and the
// dates under it) and the names of the places beside the files, more so in
// Russian. The dialog grows as far as its screen allows.
class FileDialogFit : public QObject
{
public:
  explicit FileDialogFit(QFileDialog* d) : QObject(d), dialog(d) { d->installEventFilter(this); }

  bool eventFilter(QObject* o, QEvent* e) override
  {
    if (o == dialog && e->type() == QEvent::Show && !e->spontaneous()) {
      fit();
      // The file types (the Type column) are known only once a folder's
      // files are read, after the dialog is shown: each folder read
      // measures the columns again.
      auto* model = dialog->findChild<QFileSystemModel*>();
      if (model && !watching) {
        watching = true;
        connect(model, &QFileSystemModel::directoryLoaded, this, [this] { fit(); }, Qt::QueuedConnection);
      }
    }
    return false;
  }

private:
  void fit()
  {
    const QScreen* screen = dialog->parentWidget() ? dialog->parentWidget()->screen() : dialog->screen();
    if (!screen)
      return;
    // The frame is not known before the dialog is mapped: the parent's is
    // the best guess.
    const QWidget* parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const int frame = parent ? parent->frameGeometry().width() - parent->width() : 0;
    const int room = screen->availableGeometry().width() - frame;
    int more = 0;
    if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"))) {
      const int need = std::min(places->sizeHintForColumn(0) + 2 * places->frameWidth(), room / 4);
      if (need > places->width()) {
        more += need - places->width();
        places->setMinimumWidth(need);
      }
    }
    if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
      QHeaderView* h = files->header();
      // Each column as wide as its header; the date's also as wide as the
      // longest date and time this locale writes.
      const int margin = 2 * (files->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, files) + 1);
      const QString date =
          QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
      const int dateWidth = files->fontMetrics().horizontalAdvance(date) + margin;
      for (int c = 0; c < h->count(); ++c) {
        if (h->isSectionHidden(c))
          continue;
        // The type's also as wide as the types of the files shown.
        const int need = std::max({h->sectionSizeHint(c), c == 3 ? dateWidth : 0,
                                   c == 2 ? static_cast<QAbstractItemView*>(files)->sizeHintForColumn(c) : 0});
        if (h->sectionSize(c) < need)
          h->resizeSection(c, need);
      }
      // A long folder brings a vertical scroll bar: its room is kept.
      const int need = h->length() + 2 * files->frameWidth() +
                       files->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, files);
      more += std::max(0, need - files->width());
    }
    const int width = std::min(dialog->width() + more, room);
    if (width <= dialog->width())
      return;
    dialog->resize(width, dialog->height());
    // Grown while shown: its frame stays on the screen.
    if (dialog->isVisible()) {
      const QRect area = screen->availableGeometry();
      // A window's pos() is its frame's.
      const int right = dialog->pos().x() + width + frame;
      if (right > area.right() + 1)
        dialog->move(std::max(area.left(), dialog->pos().x() - (right - area.right() - 1)), dialog->pos().y());
    }
  }

  QFileDialog* dialog;
  bool watching = false;
};

} // namespace

void localizeFileDialog(QFileDialog& dialog)
{
  dialog.setProxyModel(new LocaleFileView(&dialog));
  new FileDialogFit(&dialog);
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
