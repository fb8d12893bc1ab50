// The channel wildcard dialog, run modally and answered from a timer.
#include "windows/korblinWcard.h"
#include "settings/krsets.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs the dialog with mask; act gets the open dialog once it is modal.
int runDialog(korblinWcard& dlg, const QString& mask, const std::function<void(korblinWcard&)>& act)
{
  dlg.setWcard(mask);
  // The zero timer fires only once exec() below runs its event loop, because exec() blocks until
  // the dialog closes. So act must close the dialog itself, or this function never returns.
  QTimer::singleShot(0, &dlg, [&dlg, act]() {
    ASSERT_EQ(QApplication::activeModalWidget(), &dlg);
    act(dlg);
  });
  return dlg.exec();
}

} // namespace

TEST(Wcard, OkReturnsTheTextAsTyped)
{
  initkrsets();
  krsets.lang = 0;
  // An empty mask, one with outer spaces and one with brackets: "  BH? " must come back with its
  // spaces, neither trimmed nor checked.
  const QString typed[] = {QString(), QStringLiteral("  BH? "), QStringLiteral("[a-z]H*")};
  for (const QString& t : typed) {
    korblinWcard dlg;
    const int res = runDialog(dlg, QStringLiteral("old"), [&t](korblinWcard& d) {
      EXPECT_EQ(d.wc->text(), "old");
      d.wc->setText(t);
      d.ButtonOK->click();
    });
    EXPECT_EQ(res, QDialog::Accepted);
    EXPECT_EQ(dlg.getWcard(), t.isNull() ? QString("") : t);
  }
}

TEST(Wcard, CancelAndEscapeReject)
{
  initkrsets();
  krsets.lang = 0;
  korblinWcard a;
  EXPECT_EQ(runDialog(a, "BH*",
                      [](korblinWcard& d) {
                        d.wc->setText("LH*");
                        d.ButtonCANCEL->click();
                      }),
            QDialog::Rejected);
  korblinWcard b;
  // QDialog turns the Escape key into reject(), so the direct call stands for the key press.
  EXPECT_EQ(runDialog(b, "BH*", [](korblinWcard& d) { d.reject(); }), QDialog::Rejected);
}

TEST(Wcard, TextsInBothLanguages)
{
  initkrsets();
  krsets.lang = 0;
  {
    korblinWcard d;
    EXPECT_EQ(d.windowTitle(), "Select channels");
    EXPECT_EQ(d.wcLabel->text(), "Enter wildcards mask (*, ?, [0-9], [a-z])");
    EXPECT_EQ(d.ButtonOK->text(), "OK");
    EXPECT_EQ(d.ButtonCANCEL->text(), "Cancel");
    EXPECT_TRUE(d.ButtonOK->isDefault());
    // exec() would make the dialog modal by itself; it is not called here, so the flag must come
    // from the dialog's own set-up.
    EXPECT_TRUE(d.isModal());
  }
  // The language is switched before the second dialog is constructed, and the first is already
  // destroyed.
  krsets.lang = 1;
  korblinWcard d;
  EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Выберите каналы"));
  EXPECT_EQ(d.ButtonOK->text(), "OK");
  EXPECT_EQ(d.ButtonCANCEL->text(), QString::fromUtf8("Отмена"));
}
