/*
 * Makes menu items of kind TitleOnly; the private constructor leaves the shared_ptr factory as the
 * way in.
 */
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"

std::shared_ptr<QZTitleOnlyMenuItem> QZTitleOnlyMenuItem::TitleOnlyMenuItem()
{
    return std::shared_ptr<QZTitleOnlyMenuItem>(new QZTitleOnlyMenuItem);
}

QZTitleOnlyMenuItem::QZTitleOnlyMenuItem()
    : QZMenuItem(Kind::TitleOnly)
{ }
