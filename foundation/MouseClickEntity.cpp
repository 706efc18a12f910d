/*
 * Keeps a click colour together with the identifier of the choice it came from, and turns both
 * into archive fields and back. Each object has its own mutex, which the accessors hold just long
 * enough to copy one value in or out. Encoding leaves out what is not set, and decoding turns a
 * missing field back into an invalid colour or a null identifier, so an unset state survives the
 * round trip.
 */
#include "foundation/MouseClickEntity.h"

#include "platform/KeyedArchive.h"

namespace {
const QString kColorClass = QStringLiteral("Color");
const QString kClickColorKey = QStringLiteral("colorEntity.property.clickColor");
const QString kIdentifierKey = QStringLiteral("colorEntity.property.identifier");
} // namespace

MouseClickEntity::MouseClickEntity(const QColor &color, const QString &identifier)
    : m_clickColor(color)
    , m_identifier(identifier)
{ }

// Written by hand because a mutex can't be copied. Only the source is locked, since no other
// thread can know the new object yet.
MouseClickEntity::MouseClickEntity(const MouseClickEntity &other)
{
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_clickColor = other.m_clickColor;
    m_identifier = other.m_identifier;
}

MouseClickEntity &MouseClickEntity::operator=(const MouseClickEntity &other)
{
    if (this == &other)
        return *this;
    // The source is read before the own lock is taken, so the two mutexes are never held together
    // and a = b beside b = a can't deadlock.
    const QColor color = other.clickColor();
    const QString identifier = other.identifier();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clickColor = color;
    m_identifier = identifier;
    return *this;
}

QColor MouseClickEntity::clickColor() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clickColor;
}

void MouseClickEntity::setClickColor(const QColor &color)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clickColor = color;
}

QString MouseClickEntity::identifier() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_identifier;
}

void MouseClickEntity::setIdentifier(const QString &identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identifier = identifier;
}

QCborMap MouseClickEntity::encodeColor(const QColor &color)
{
    // A colour may be held in another model such as HSV; converting first makes the four
    // components RGB.
    const QColor rgb = color.toRgb();
    QCborMap fields;
    fields.insert(QStringLiteral("red"), rgb.redF());
    fields.insert(QStringLiteral("green"), rgb.greenF());
    fields.insert(QStringLiteral("blue"), rgb.blueF());
    fields.insert(QStringLiteral("alpha"), rgb.alphaF());
    return KeyedArchive::encodeObject(kColorClass, fields);
}

QColor MouseClickEntity::decodeColor(const QCborValue &value)
{
    const auto fields = KeyedArchive::decodeObject(value, kColorClass);
    if (!fields)
        return QColor();
    // Missing colour parts count as 0 and a missing alpha as 1, so the result is opaque. Values
    // outside the range are pulled in: 1.4 becomes 1.
    auto component = [&](const char *key, double fallback) {
        return std::clamp(
            KeyedArchive::readDouble(*fields, QLatin1String(key), fallback), 0.0, 1.0);
    };
    return QColor::fromRgbF(float(component("red", 0)), float(component("green", 0)),
        float(component("blue", 0)), float(component("alpha", 1)));
}

QCborMap MouseClickEntity::encodeWithCoder() const
{
    const QColor color = clickColor();
    const QString id = identifier();
    QCborMap fields;
    if (color.isValid())
        fields.insert(kClickColorKey, encodeColor(color));
    if (!id.isNull())
        fields.insert(kIdentifierKey, id);
    return fields;
}

std::shared_ptr<MouseClickEntity> MouseClickEntity::initWithCoder(const QCborMap &fields)
{
    auto entity = std::make_shared<MouseClickEntity>();
    // The fields are set without the lock because the object has not been handed out yet.
    entity->m_clickColor = decodeColor(fields.value(kClickColorKey));
    const QCborValue id = fields.value(kIdentifierKey);
    if (id.isString())
        entity->m_identifier = id.toString();
    return entity;
}
