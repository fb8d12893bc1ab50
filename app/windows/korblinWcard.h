// The small modal dialog in which the user types one wildcard mask for
// channel codes. It neither checks nor interprets the mask: the main window
// matches channel codes against it and reads an empty mask as "*".
#ifndef APP_KORBLINWCARD_H
#define APP_KORBLINWCARD_H

#include <QDialog>
#include <QString>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

class korblinWcard : public QDialog
{
  Q_OBJECT

public:
  explicit korblinWcard(QWidget* parent = nullptr);
  ~korblinWcard() override;

  void setWcard(const QString& mask);
  // The text as typed: not trimmed, not checked.
  QString getWcard();

  QLabel* wcLabel = nullptr;
  QLineEdit* wc = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCANCEL = nullptr;

protected slots:
  virtual void languageChange();
  void ButtonOK_clicked();

private:
  QGridLayout* gridLO = nullptr;
};

#endif
