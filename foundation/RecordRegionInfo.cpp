/*
 * Holds what is to be recorded and turns it into keyed fields and back. The screen is archived
 * only by its display id, so decoding has to find the screen again, and it trusts the stored
 * rectangle only when that succeeds. The screen's record is a cache that follows the screen and is
 * filled in on demand by the const getters.
 */
#include "foundation/RecordRegionInfo.h"

#include "QZToolsKit/Tools/ScreenInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/AppSettings.h"
#include "platform/KeyedArchive.h"

namespace {
// These names are the archive's format: after a change, fields already stored would be read as
// missing.
const QString kDisplayIdKey = QStringLiteral("info.recordRegion.screenDisplayId");
const QString kRegionKey = QStringLiteral("info.recordRegion.region");
const QString kRegionTypeKey = QStringLiteral("info.recordRegion.regionType");
const QString kIsFixedAreaKey = QStringLiteral("info.recordRegion.isFixedArea");
} // namespace

void RecordRegionInfo::setRecordScreen(const X11ScreenPtr &screen)
{
    m_recordScreen = screen;
    m_screenInfo = ToolScreen::getScreenInfoWithScreen(screen);
}

std::shared_ptr<ScreenInfo> RecordRegionInfo::screenInfo() const
{
    // A lookup that found nothing is repeated on the next call; one that succeeded is kept until
    // the screen is set again.
    if (!m_screenInfo && m_recordScreen)
        m_screenInfo = ToolScreen::getScreenInfoWithScreen(m_recordScreen);
    return m_screenInfo;
}

qint64 RecordRegionInfo::screenDisplayID() const
{
    const auto info = screenInfo();
    return info ? info->GetDisplayID() : 0;
}

float RecordRegionInfo::screenScaleFactor() const
{
    const auto info = screenInfo();
    return info ? float(info->GetScaleFactor()) : 1.0f;
}

QCborMap RecordRegionInfo::encodeWithCoder() const
{
    QCborMap fields;
    // Without a screen the type and the fixed flag are left out too, so decoding the empty map
    // gives the first screen, type 0 and not fixed.
    if (!m_recordScreen)
        return fields;
    if (const auto info = screenInfo())
        fields.insert(kDisplayIdKey, info->GetDisplayID());
    fields.insert(kRegionKey, KeyedArchive::encodeRect(m_recordRegion));
    fields.insert(kRegionTypeKey, m_regionType);
    fields.insert(kIsFixedAreaKey, m_isFixedArea);
    return fields;
}

std::shared_ptr<RecordRegionInfo> RecordRegionInfo::initWithCoder(const QCborMap &fields)
{
    // A decoded record starts bare, not from the defaults of a new one.
    auto info = std::make_shared<RecordRegionInfo>();
    info->m_regionType = kRecordRegionTypeNone;

    const qint64 displayId = KeyedArchive::readInteger(fields, kDisplayIdKey, 0);
    // Ids start at 1 here; 0 is what a missing field reads as and what screenDisplayID gives
    // without a record.
    X11ScreenPtr screen
        = displayId >= 1 ? ToolScreen::getScreenWithWindowDisplayId(displayId) : nullptr;
    if (screen) {
        info->setRecordScreen(screen);
        // A rectangle that cannot be decoded leaves the zero rectangle.
        if (const auto rect = KeyedArchive::decodeRect(fields.value(kRegionKey)))
            info->m_recordRegion = *rect;
    } else {
        // the display is gone (or none was named): the first screen and what it remembers
        screen = ToolScreen::getFirstScreen();
        info->setRecordScreen(screen);
        // The archived rectangle is in the coordinates of the screen that was not found, so it is
        // not carried over.
        info->m_recordRegion = AppSettings::GetRecordRegionWithScreen(screen);
    }
    info->m_regionType = KeyedArchive::readInteger(fields, kRegionTypeKey, 0);
    info->m_isFixedArea = KeyedArchive::readBool(fields, kIsFixedAreaKey, false);
    return info;
}
