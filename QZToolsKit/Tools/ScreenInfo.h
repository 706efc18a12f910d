#pragma once

#include "platform/ScreenGeometry.h"

#include <QCborMap>
#include <QString>

#include <memory>
#include <optional>

// The record of one display: name, display id, frame (points, origin at the bottom left of the
// main screen) and scale factor. Never changes after it is made; safe to share across threads.
class ScreenInfo
{
public:
    // A null name is kept as none (GetScreenName then answers the empty text).
    static std::shared_ptr<ScreenInfo>
    initWithScreenName_screenFrame_screenDisplayId_screenScaleFactor(
        const QString &name, const ScreenRect &frame, qint64 displayId, double scaleFactor);
    std::shared_ptr<ScreenInfo> copyWithZone() const;

    qint64 GetDisplayID() const { return m_displayId; }
    // The zero rectangle when no frame is held.
    ScreenRect GetScreenFrame() const { return m_frame.value_or(ScreenRect()); }
    double GetScaleFactor() const { return m_scaleFactor; }
    // The empty text when none.
    QString GetScreenName() const { return m_name.isNull() ? QString(QLatin1String("")) : m_name; }

    // The properties: as held, none included.
    qint64 displayId() const { return m_displayId; }
    const std::optional<ScreenRect> &frame() const { return m_frame; }
    double scaleFactor() const { return m_scaleFactor; }
    const QString &name() const { return m_name; }

    // Keyed coding: "tools.screen.name", "tool.screen.displayId", "tool.screen.frame",
    // "tool.screen.scaleFactor" (at float precision).
    static QString archiveClassName();
    QCborMap encodeWithCoder() const;
    static std::shared_ptr<ScreenInfo> initWithCoder(const QCborMap &fields);

    QString description() const;

private:
    ScreenInfo(qint64 displayId, std::optional<ScreenRect> frame, double scaleFactor, QString name);

    qint64 m_displayId = 0;
    std::optional<ScreenRect> m_frame;
    double m_scaleFactor = 0;
    QString m_name;
};
