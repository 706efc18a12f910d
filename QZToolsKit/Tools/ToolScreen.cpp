/*
 * Answers questions about screens from a list read anew for each call, so two calls in a row may
 * see different layouts. A query that needs both the screens and the main screen takes them from
 * one read, which keeps them consistent. Lookups by rectangle or point fall back to the main
 * screen, while lookups by id report no match. Answers leave as ScreenInfo records, as screen
 * pointers or through optional outputs.
 */
#include "QZToolsKit/Tools/ToolScreen.h"

#include "platform/Guarded.h"
#include "platform/SystemLog.h"

namespace {

Guarded<QString> &displayNameForTesting()
{
    static Guarded<QString> name;
    return name;
}

X11ScreenList readScreens()
{
    // Copies the name and lets go of the lock at the end of the statement, so the screens are read
    // without holding it.
    const QString displayName = *displayNameForTesting().lock();
    return X11Screens(displayName).read();
}

// Frames and lookups share the model's coordinates, so a screen stacked above or below the main
// one is found where it is shown.
X11ScreenPtr screenMeeting(const X11ScreenList &list, const ScreenRect &rect)
{
    // List order decides, not the size of the overlap. With screens at x 0 to 1920 and 1920 to
    // 3840 listed in that order, a rectangle from x 1900 to 2700 at their height goes to the
    // first, though only 20 points of it lie there.
    for (const auto &screen : list.screens) {
        if (screen->frame.intersects(rect))
            return screen;
    }
    return list.mainScreen;
}

X11ScreenPtr screenHolding(const X11ScreenList &list, const ScreenPoint &point)
{
    for (const auto &screen : list.screens) {
        if (screen->frame.contains(point))
            return screen;
    }
    // No fallback here, so that callers can tell a miss from a hit and choose their own next step.
    return nullptr;
}

// Each output given is written even when there is no screen, so callers need not preset it.
void fillOutputs(quint32 *displayId, QString *screenName, const X11ScreenPtr &screen)
{
    if (displayId)
        *displayId = screen ? screen->displayId : 0;
    if (screenName)
        *screenName = screen ? screen->productName : QString();
}

std::shared_ptr<ScreenInfo> recordOf(const X11ScreenPtr &screen)
{
    if (!screen)
        return nullptr;
    return ScreenInfo::initWithScreenName_screenFrame_screenDisplayId_screenScaleFactor(
        screen->productName, screen->frame, screen->displayId, screen->scaleFactor);
}

} // namespace

qint64 ToolScreen::numberOfScreens()
{
    return qint64(readScreens().screens.size());
}

QList<std::shared_ptr<ScreenInfo>> ToolScreen::screenInfos()
{
    QList<std::shared_ptr<ScreenInfo>> infos;
    // The loop binds to a member of the temporary list, which keeps the whole list alive until the
    // loop ends.
    for (const auto &screen : readScreens().screens)
        infos.append(recordOf(screen));
    return infos;
}

std::shared_ptr<ScreenInfo> ToolScreen::getMainScreenInfo()
{
    const X11ScreenPtr main = readScreens().mainScreen;
    // Without a screen the log line shows a default rectangle instead of reading through a null
    // pointer.
    const ScreenRect frame = main ? main->frame : ScreenRect();
    SystemLog::write(QString::asprintf(
        "frame x :%f y :%f w:%f h:%f", frame.minX(), frame.minY(), frame.width(), frame.height()));
    return recordOf(main);
}

std::shared_ptr<ScreenInfo> ToolScreen::getScreenInfoWithScreen(const X11ScreenPtr &screen)
{
    return recordOf(screen);
}

std::shared_ptr<ScreenInfo> ToolScreen::getScreenInfoWithRect(const ScreenRect &rect)
{
    return recordOf(screenMeeting(readScreens(), rect));
}

std::shared_ptr<ScreenInfo> ToolScreen::getScreenInfoWithPoint(const ScreenPoint &point)
{
    const X11ScreenList list = readScreens();
    X11ScreenPtr screen = screenHolding(list, point);
    // A point just below the desktop (y < 0) belongs to the screen above it; raising y only
    // when nothing holds the point keeps screens stacked below the main one reachable.
    if (!screen && point.y < 0)
        screen = screenHolding(list, { point.x, 0 });
    return recordOf(screen ? screen : list.mainScreen);
}

X11ScreenPtr ToolScreen::getFirstScreen()
{
    const X11ScreenList list = readScreens();
    for (const auto &screen : list.screens) {
        // Several stacked screens can start at x 0; the first in the list wins.
        if (screen->frame.minX() == 0)
            return screen;
    }
    return list.mainScreen;
}

X11ScreenPtr ToolScreen::getScreenWithWindowDisplayId(qint64 displayId)
{
    for (const auto &screen : readScreens().screens) {
        // The screen's id is widened rather than the argument narrowed, so -1 matches nothing
        // instead of wrapping to 4294967295.
        if (qint64(screen->displayId) == displayId)
            return screen;
    }
    return nullptr;
}

void ToolScreen::getScreenDisplayId_screenName_withScreen(
    quint32 *displayId, QString *screenName, const X11ScreenPtr &screen)
{
    // A screen carries its own id: finding it again by its frame would give two mirrored
    // monitors (one frame) the same id.
    fillOutputs(displayId, screenName, screen ? screen : readScreens().mainScreen);
}

void ToolScreen::getScreenDisplayId_screenName_withRect(
    quint32 *displayId, QString *screenName, const ScreenRect &rect)
{
    fillOutputs(displayId, screenName, screenMeeting(readScreens(), rect));
}

void ToolScreen::getScreenDisplayId_screenName_withPoint(
    quint32 *displayId, QString *screenName, const ScreenPoint &point)
{
    const X11ScreenList list = readScreens();
    const X11ScreenPtr screen = screenHolding(list, point);
    // A point that no screen holds goes straight to the main screen; the second try at y 0 belongs
    // to getScreenInfoWithPoint alone.
    fillOutputs(displayId, screenName, screen ? screen : list.mainScreen);
}

void ToolScreen::getAllDisplays_displayCounts(std::vector<quint32> *displays, quint32 *displayCount)
{
    const X11ScreenList list = readScreens();
    std::vector<quint32> ids;
    if (list.mainScreen)
        ids.push_back(list.mainScreen->displayId);
    // The rest keep their list order: screens A, B, C with B as main give B, A, C. The main screen
    // is recognised by pointer, not by id.
    for (const auto &screen : list.screens) {
        if (screen != list.mainScreen)
            ids.push_back(screen->displayId);
    }
    // The count is taken before the ids are moved out below, after which their size can no longer
    // be relied on.
    if (displayCount)
        *displayCount = quint32(ids.size());
    if (displays)
        *displays = std::move(ids);
}

QString ToolScreen::getDisplayNameFromDisplayID(quint32 displayId)
{
    for (const auto &screen : readScreens().screens) {
        if (screen->displayId == displayId)
            return screen->productName;
    }
    return {};
}

std::vector<X11ScreenPtr> ToolScreen::screens()
{
    return readScreens().screens;
}

// Reads separately from screens(), so the layout may have changed between the two calls.
X11ScreenPtr ToolScreen::mainScreen()
{
    return readScreens().mainScreen;
}

void ToolScreen::setDisplayNameForTesting(const QString &displayName)
{
    *displayNameForTesting().lock() = displayName;
}
