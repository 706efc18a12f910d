#pragma once

#include "QZToolsKit/Tools/ScreenInfo.h"
#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// Queries over the desktop's screens (RandR monitors). Every query reads the screens afresh,
// so no state survives a call; all are thread-safe. Rectangles and points are in the model's
// coordinates (points, origin at the bottom left of the main screen, y up).
class ToolScreen
{
public:
    ToolScreen() = delete;

    static qint64 numberOfScreens();
    static QList<std::shared_ptr<ScreenInfo>> screenInfos();
    // Logs the main screen's frame; nullptr when there is no screen.
    static std::shared_ptr<ScreenInfo> getMainScreenInfo();
    // nullptr for no screen.
    static std::shared_ptr<ScreenInfo> getScreenInfoWithScreen(const X11ScreenPtr &screen);
    // The screen the rectangle meets first, else the main screen; nullptr when there is none.
    static std::shared_ptr<ScreenInfo> getScreenInfoWithRect(const ScreenRect &rect);
    // The screen holding the point, else the main screen; nullptr when there is none.
    static std::shared_ptr<ScreenInfo> getScreenInfoWithPoint(const ScreenPoint &point);
    // The first screen whose frame starts at x 0, else the main screen.
    static X11ScreenPtr getFirstScreen();
    // nullptr when no screen has the id.
    static X11ScreenPtr getScreenWithWindowDisplayId(qint64 displayId);

    // Either output may be nullptr. With no screen at all the id is 0 and the name null.
    static void getScreenDisplayId_screenName_withScreen(
        quint32 *displayId, QString *screenName, const X11ScreenPtr &screen);
    static void getScreenDisplayId_screenName_withRect(
        quint32 *displayId, QString *screenName, const ScreenRect &rect);
    static void getScreenDisplayId_screenName_withPoint(
        quint32 *displayId, QString *screenName, const ScreenPoint &point);
    // The ids of the active displays, the main one first.
    static void getAllDisplays_displayCounts(std::vector<quint32> *displays, quint32 *displayCount);
    // The display's product name; a null text for an id no screen has.
    static QString getDisplayNameFromDisplayID(quint32 displayId);

    // The platform's screen list and its main screen.
    static std::vector<X11ScreenPtr> screens();
    static X11ScreenPtr mainScreen();

    // Tests read another X display than $DISPLAY; an empty name goes back to $DISPLAY.
    static void setDisplayNameForTesting(const QString &displayName);
};
