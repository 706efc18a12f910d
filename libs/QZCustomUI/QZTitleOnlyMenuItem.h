#pragma once

#include "libs/QZCustomUI/QZMenuItem.h"

// A menu row of text alone: no icon column. Lives on the main thread.
class QZTitleOnlyMenuItem : public QZMenuItem
{
public:
    static std::shared_ptr<QZTitleOnlyMenuItem> TitleOnlyMenuItem();

private:
    QZTitleOnlyMenuItem();
};
