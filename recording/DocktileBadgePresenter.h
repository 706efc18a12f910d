#pragma once

#include <QString>

// The running duration beside the application's icon: the tray icon's tool tip here. The
// shell implements this and registers it at start-up; without one (no tray) nothing is shown.
// Main thread only, registration included.
class DocktileBadgePresenter
{
public:
    virtual ~DocktileBadgePresenter() = default;
    // An empty text hides the badge.
    virtual void setDocktileBadgeLabel(const QString &label) = 0;

    static void setDefaultPresenter(DocktileBadgePresenter *presenter);
    static DocktileBadgePresenter *defaultPresenter();
};
