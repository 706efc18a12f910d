#include "QZToolsKit/Tools/ScreenInfo.h"

#include "platform/KeyedArchive.h"

#include <algorithm>
#include <cstdio>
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
    // the C library's rounding (half to even on exact ties: 1.25 is "1.2"), as the platform's
    // own formatting prints it; Qt's formatter rounds such ties away from zero
    const char *format = "\n  ScreenFrame:(%0.1f,%0.1f,%0.1f,%0.1f)\n  ScreenScaleFactor:%0.1f\n}";
    const auto print = [&](char *buffer, size_t size) {
        return std::snprintf(buffer, size, format, frame.minX(), frame.minY(), frame.width(),
            frame.height(), m_scaleFactor);
    };
    QByteArray numbers(std::max(0, print(nullptr, 0)), Qt::Uninitialized);
    print(numbers.data(), size_t(numbers.size()) + 1);
    // a missing name prints as the platform prints nil
    const QString name = m_name.isNull() ? QStringLiteral("(null)") : m_name;
    return QStringLiteral("\nScreen Info:{\n  ScreenName:") + name + QString::fromUtf8(numbers);
}
