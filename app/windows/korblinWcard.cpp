// The channel wildcard dialog.
#include "korblinWcard.h"

#include "settings/krsets.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Builds a modal dialog around one line edit that holds the mask for its whole life: setWcard
// fills it, the user edits it, getWcard reads it back. The buttons only end the dialog with
// accepted or rejected, so after a cancel getWcard still returns the edited text and the caller
// has to go by the dialog's result.
korblinWcard::korblinWcard(QWidget* parent) : QDialog(parent, Qt::WindowFlags())
{
  setModal(true);
  setObjectName(QStringLiteral("korblinWcard"));
  gridLO = new QGridLayout(this);
  gridLO->setObjectName(QStringLiteral("gridLO"));
  gridLO->setSpacing(5);

  wcLabel = new QLabel(this);
  wcLabel->setObjectName(QStringLiteral("wcLabel"));
  wcLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  wc = new QLineEdit(this);
  wc->setObjectName(QStringLiteral("wc"));
  ButtonOK = new QPushButton(this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  // Enter pressed in the line edit clicks this button.
  ButtonOK->setDefault(true);
  ButtonCANCEL = new QPushButton(this);
  ButtonCANCEL->setObjectName(QStringLiteral("ButtonCANCEL"));

  gridLO->addWidget(wcLabel, 0, 0, 1, 3);
  gridLO->addWidget(wc, 0, 3);
  gridLO->addWidget(ButtonOK, 1, 0);
  gridLO->addWidget(ButtonCANCEL, 1, 1);

  // The label and buttons have no text until this call, so it precedes adjustSize, which measures
  // them. Called from a constructor, it runs this class's version even if a subclass overrides it.
  languageChange();
  connect(ButtonOK, &QPushButton::clicked, this, &korblinWcard::ButtonOK_clicked);
  connect(ButtonCANCEL, &QPushButton::clicked, this, &QDialog::reject);
  adjustSize();
}

korblinWcard::~korblinWcard() = default;

void korblinWcard::languageChange()
{
  // Any non-zero language selects the Russian texts.
  const bool ru = krsets.lang != 0;
  setWindowTitle(ru ? QString::fromUtf8("Выберите каналы") : QStringLiteral("Select channels"));
  wcLabel->setText(ru ? QString::fromUtf8("Введите маску шаблона (*, ?, [0-9], [a-z])")
                      : QStringLiteral("Enter wildcards mask (*, ?, [0-9], [a-z])"));
  ButtonOK->setText(QStringLiteral("OK"));
  ButtonCANCEL->setText(ru ? QString::fromUtf8("Отмена") : QStringLiteral("Cancel"));
}

void korblinWcard::setWcard(const QString& mask)
{
  wc->setText(mask);
}

QString korblinWcard::getWcard()
{
  return wc->text();
}

void korblinWcard::ButtonOK_clicked()
{
  accept();
}
