// Answers a file dialog the way a user does: the path typed into its name
// field, the dialog active and the field in focus. QFileDialog::selectFile()
// leaves a name field that has the focus alone (it may hold a name being
// typed), so a dialog that happens to be active when a test answers it
// would take its folder instead of the path, or nothing at all.
#ifndef TESTS_COMMON_FILE_DIALOG_H
#define TESTS_COMMON_FILE_DIALOG_H

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

// Puts path into the dialog's name field; false when the dialog has none.
// The caller accepts the dialog.
inline bool typeIntoFileDialog(QFileDialog* dialog, const QString& path)
{
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!name)
    return false;
  QApplication::setActiveWindow(dialog);
  name->setFocus();
  name->setText(path);
  return true;
}

#endif
