/*
 * Makes separator rows that are disabled from construction on, handed out as shared pointers.
 */
#include "libs/QZCustomUI/QZMenuSeparatorItem.h"

std::shared_ptr<QZMenuSeparatorItem> QZMenuSeparatorItem::SeparatorItem()
{
    return std::shared_ptr<QZMenuSeparatorItem>(new QZMenuSeparatorItem);
}

QZMenuSeparatorItem::QZMenuSeparatorItem()
    : QZMenuItem(Kind::Separator)
{
    setEnabled(false);
}
