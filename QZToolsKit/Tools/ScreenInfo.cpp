#include "QZToolsKit/Tools/ScreenInfo.h"

#include "platform/KeyedArchive.h"

#include <utility>

namespace {
const QString kNameKey = QStringLiteral("tools.screen.name");
const QString kDisplayIdKey = QStringLiteral("tool.screen.displayId");
const QString kFrameKey = QStringLiteral("tool.screen.frame");
const QString kScaleFactorKey = QStringLiteral("tool.screen.scaleFactor");

// The archive keeps the scale factor as a 32-bit float, so a record read back carries it at
// that precision; narrowing on both sides keeps a round trip stable.
double atFloatPrecision(double value)
{
    return double(float(value));
}
} // namespace

ScreenInfo::ScreenInfo(
    qint64 displayId, std::optional<ScreenRect> frame, double scaleFactor, QString name)
    : m_displayId(displayId)
    , m_frame(std::move(frame))
    , m_scaleFactor(scaleFactor)
    , m_name(std::move(name))
{ }

std::shared_ptr<ScreenInfo>
ScreenInfo::initWithScreenName_screenFrame_screenDisplayId_screenScaleFactor(
    const QString &name, const ScreenRect &frame, qint64 displayId, double scaleFactor)
{
    return std::shared_ptr<ScreenInfo>(new ScreenInfo(displayId, frame, scaleFactor, name));
}

std::shared_ptr<ScreenInfo> ScreenInfo::copyWithZone() const
{
    return std::shared_ptr<ScreenInfo>(new ScreenInfo(*this));
}

QString ScreenInfo::archiveClassName()
{
    return QStringLiteral("ScreenInfo");
}

QCborMap ScreenInfo::encodeWithCoder() const
{
    QCborMap fields;
    if (!m_name.isNull())
        fields.insert(kNameKey, m_name);
    fields.insert(kDisplayIdKey, m_displayId);
    if (m_frame)
        fields.insert(kFrameKey, KeyedArchive::encodeRect(*m_frame));
    fields.insert(kScaleFactorKey, atFloatPrecision(m_scaleFactor));
    return fields;
}

std::shared_ptr<ScreenInfo> ScreenInfo::initWithCoder(const QCborMap &fields)
{
    const QCborValue name = fields.value(kNameKey);
    return std::shared_ptr<ScreenInfo>(
        new ScreenInfo(KeyedArchive::readInteger(fields, kDisplayIdKey, 0),
            KeyedArchive::decodeRect(fields.value(kFrameKey)),
            atFloatPrecision(KeyedArchive::readDouble(fields, kScaleFactorKey, 0)),
            name.isString() ? name.toString() : QString()));
}

QString ScreenInfo::description() const
{
    const ScreenRect frame = GetScreenFrame();
    // a missing name prints as the platform prints nil
    const QByteArray name = m_name.isNull() ? QByteArray("(null)") : m_name.toUtf8();
    return QString::asprintf("\nScreen Info:{\n  ScreenName:%s\n  ScreenFrame:(%0.1f,%0.1f,%0.1f,"
                             "%0.1f)\n  ScreenScaleFactor:%0.1f\n}",
        name.constData(), frame.minX(), frame.minY(), frame.width(), frame.height(), m_scaleFactor);
}
