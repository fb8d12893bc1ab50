/*
 * Opens real message boxes through the showmess_g hook and answers them from a timer, so that the
 * modal calls return without a user. The hook, the caption text and the global parent window are
 * process-wide variables, so a test that changes one puts it back before it ends. The last test
 * swaps the hook itself to show that showmess goes through it.
 */
#include "support/showmess.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

struct Seen {
    // Stays false when the timer finds no modal message box, in which case the other fields are
    // mere defaults; tests check it before relying on them.
    bool shown = false;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hasParent = false;
};

// Shows a message through the hook and, from a timer inside the box's modal
// loop, notes what the box shows and presses `press` (or closes it with
// Escape's result when it has no such button).
int showAndPress(QWidget *parent, int kind, QMessageBox::StandardButton press, Seen &seen)
{
    // The timer has to be set before the call below, which blocks until the box closes. Capturing
    // seen by reference relies on the timer firing during that call, while the caller's object
    // still exists.
    QTimer::singleShot(0, [&seen, press] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.hasParent = box->parentWidget() != nullptr;
        if (QAbstractButton *b = box->button(press))
            b->click();
        else
            box->done(-1);
    });
    return showmess_g(parent, QStringLiteral("text"), kind);
}

}  // namespace

TEST(ShowMess, EachKindShowsItsBoxCaptionAndButtons)
{
    // The results are Qt's standard button values: 0x400 is Ok, 0x4000 Yes and 0x10000 No. Kind -2
    // gets the same box as kind 3, and kind 4 is run twice to see that the answer follows the
    // pressed button.
    struct Case {
        int kind;
        QMessageBox::Icon icon;
        const char *caption;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton press;
        int result;
    } cases[] = {
        {1, QMessageBox::Critical, "Ошибка", QMessageBox::Ok, QMessageBox::Ok, 0x400},
        {2, QMessageBox::Warning, "Предупреждение", QMessageBox::Ok, QMessageBox::Ok, 0x400},
        {3, QMessageBox::Information, "Информация", QMessageBox::Ok, QMessageBox::Ok, 0x400},
        {-2, QMessageBox::Information, "Информация", QMessageBox::Ok, QMessageBox::Ok, 0x400},
        {4, QMessageBox::Question, "Вопрос", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, 0x4000},
        {4, QMessageBox::Question, "Вопрос", QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 0x10000},
    };
    QWidget parent;
    for (const Case &c : cases) {
        Seen seen;
        int result = showAndPress(&parent, c.kind, c.press, seen);
        ASSERT_TRUE(seen.shown) << "kind " << c.kind;
        EXPECT_EQ(result, c.result) << "kind " << c.kind;
        EXPECT_EQ(seen.caption, QString::fromUtf8(c.caption)) << "kind " << c.kind;
        EXPECT_EQ(seen.icon, c.icon) << "kind " << c.kind;
        EXPECT_EQ(seen.buttons, c.buttons) << "kind " << c.kind;
        EXPECT_TRUE(seen.hasParent) << "kind " << c.kind;
    }
}

TEST(ShowMess, PlainBoxHasNoCaptionIconOrParentAndCaptionsFollowTheLanguage)
{
    QWidget parent;
    Seen plain;
    // A parent is offered both as the argument and through the global, so hasParent staying false
    // shows that kind 0 uses neither.
    use_ghwnd = true;
    global_hwnd = &parent;
    showAndPress(&parent, 0, QMessageBox::Ok, plain);
    // Reset ahead of the assertion, which would leave the test on failure with global_hwnd
    // pointing at a destroyed widget.
    use_ghwnd = false;
    global_hwnd = nullptr;
    ASSERT_TRUE(plain.shown);
    EXPECT_TRUE(plain.caption.isEmpty());
    EXPECT_EQ(plain.icon, QMessageBox::NoIcon);
    EXPECT_FALSE(plain.hasParent);

    Seen orphan;
    showAndPress(nullptr, 1, QMessageBox::Ok, orphan);
    EXPECT_FALSE(orphan.hasParent);

    const QString saved = _mb_estr;
    // The caption is taken from this variable when the box is shown, so a change of language needs
    // no other call.
    _mb_estr = QStringLiteral("Error");
    Seen english;
    showAndPress(&parent, 1, QMessageBox::Ok, english);
    EXPECT_EQ(english.caption, QString("Error"));
    _mb_estr = saved;
}

TEST(ShowMess, TheHookCanBeReplaced)
{
    // Static variables can be used by the lambda without capturing them, and a lambda without
    // captures converts to a plain function pointer.
    static QString lastText;
    static int lastKind = -1;
    showmess_t saved = showmess_g;
    showmess_g = [](QWidget *, QString text, int kind) {
        lastText = text;
        lastKind = kind;
        return 42;
    };
    EXPECT_EQ(showmess(nullptr, "routed", 2), 42);
    EXPECT_EQ(lastText, QString("routed"));
    EXPECT_EQ(lastKind, 2);
    showmess_g = saved;
}
