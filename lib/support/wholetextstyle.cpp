/*
 * Puts a proxy around the application's current style that widens the title rectangle of group
 * boxes where needed; other rectangles pass through as the base style gives them.
 */
#include "support/wholetextstyle.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

namespace {

class WholeTextStyle : public QProxyStyle {
public:
    explicit WholeTextStyle(const QString &base) : QProxyStyle(base) {}

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        QRect r = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_GroupBox || part != SC_GroupBoxLabel)
            return r;
        const auto *box = qstyleoption_cast<const QStyleOptionGroupBox *>(option);
        if (!box || box->text.isEmpty())
            return r;
        const int need = box->fontMetrics.size(Qt::TextShowMnemonic, box->text).width() + 2;
        // The added room stops at the box's right edge: with left 8, right edge 49 and need 60,
        // the title gets 42.
        if (r.width() < need)
            r.setWidth(std::min(need, option->rect.right() - r.left() + 1));
        return r;
    }
};

}  // namespace

void useWholeTextStyle()
{
    if (!qApp || dynamic_cast<WholeTextStyle *>(QApplication::style()))
        return;
    // The base is created anew by name, because setStyle deletes the old style object.
    QApplication::setStyle(new WholeTextStyle(QApplication::style()->objectName()));
}
