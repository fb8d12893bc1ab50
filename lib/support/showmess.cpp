/*
 * Shows modal message boxes through a replaceable function pointer. showmess hands its arguments
 * to the current target of showmess_g, at first showmess2, which chooses the box by kind and
 * returns once it is closed. Captions and the fallback parent are globals read at each call, so a
 * change applies from the next box.
 */
#include "support/showmess.h"

#include <QMessageBox>

showmess_t showmess_g = showmess2;
// Starts with the same target, but showmess() does not go through it.
showmess_t showmessq = showmess2;
bool use_ghwnd = false;
QWidget *global_hwnd = nullptr;
QString _mb_istr = QString::fromUtf8("Информация");
QString _mb_wstr = QString::fromUtf8("Предупреждение");
QString _mb_estr = QString::fromUtf8("Ошибка");
QString _mb_qstr = QString::fromUtf8("Вопрос");

int showmess2(QWidget *parent, QString text, int kind)
{
    // The fallback applies only when the caller gave no parent; if global_hwnd is null too, the
    // box has none.
    if (use_ghwnd && !parent)
        parent = global_hwnd;
    switch (kind) {
    case 0: {
        // With no button given, QMessageBox adds an OK button itself.
        QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::NoButton, nullptr,
                        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        return box.exec();
    }
    case 1:
        return QMessageBox::critical(parent, _mb_estr, text, QMessageBox::Ok, QMessageBox::NoButton);
    case 2:
        return QMessageBox::warning(parent, _mb_wstr, text, QMessageBox::Ok, QMessageBox::NoButton);
    case 4:
        return QMessageBox::question(parent, _mb_qstr, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::NoButton);
    default:
        return QMessageBox::information(parent, _mb_istr, text, QMessageBox::Ok, QMessageBox::NoButton);
    }
}

int showmess(QWidget *parent, QString text, int kind)
{
    return showmess_g(parent, text, kind);
}
