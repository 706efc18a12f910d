#pragma once

#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QCborMap>
#include <QString>

#include <memory>

class ScreenInfo;

// RecordRegionType
enum : qint64 {
    kRecordRegionTypeNone = 0,
    kRecordRegionTypeFullScreen = 1,
    kRecordRegionTypeCustom = 2
};

// The region to record: a screen, a rectangle in that screen's own coordinates (points, origin
// at the screen's bottom left), the kind of region and whether its size is one of the fixed
// sizes. Made, read and archived on the main thread.
class RecordRegionInfo
{
public:
    // No screen, the zero rectangle, full screen, not fixed.
    RecordRegionInfo() = default;
    static std::shared_ptr<RecordRegionInfo> init() { return std::make_shared<RecordRegionInfo>(); }

    X11ScreenPtr recordScreen() const { return m_recordScreen; }
    // Also replaces the screen's record (none for no screen).
    void setRecordScreen(const X11ScreenPtr &screen);
    // Made when first asked for while missing.
    std::shared_ptr<ScreenInfo> screenInfo() const;

    // 0 when there is no screen record.
    qint64 screenDisplayID() const;
    // 1.0 when there is no screen record.
    float screenScaleFactor() const;

    ScreenRect recordRegion() const { return m_recordRegion; }
    void setRecordRegion(const ScreenRect &region) { m_recordRegion = region; }
    qint64 regionType() const { return m_regionType; }
    void setRegionType(qint64 type) { m_regionType = type; }
    bool isFixedArea() const { return m_isFixedArea; }
    void setIsFixedArea(bool fixed) { m_isFixedArea = fixed; }

    // Keyed coding under "info.recordRegion.*". A region whose display is gone (or that names
    // none) decodes on the first screen with the rectangle remembered for that screen.
    static QString archiveClassName() { return QStringLiteral("RecordRegionInfo"); }
    QCborMap encodeWithCoder() const;
    static std::shared_ptr<RecordRegionInfo> initWithCoder(const QCborMap &fields);

private:
    X11ScreenPtr m_recordScreen;
    mutable std::shared_ptr<ScreenInfo> m_screenInfo;
    ScreenRect m_recordRegion;
    qint64 m_regionType = kRecordRegionTypeFullScreen;
    bool m_isFixedArea = false;
};
