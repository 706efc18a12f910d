#pragma once

#include <QCborMap>
#include <QColor>
#include <QString>

#include <memory>
#include <mutex>

inline const QString kMouseClickColorRedId = QStringLiteral("colorEntity.identifier.redId");
inline const QString kMouseClickColorBlueId = QStringLiteral("colorEntity.identifier.blueId");
inline const QString kMouseClickColorYellowId = QStringLiteral("colorEntity.identifier.yellowId");
inline const QString kMouseClickColorUserDefineId
    = QStringLiteral("colorEntity.identifier.userDefineId");

// The colour of the click rings and which colour choice it is. Thread-safe accessors.
class MouseClickEntity
{
public:
    MouseClickEntity() = default;
    MouseClickEntity(const QColor &color, const QString &identifier);
    MouseClickEntity(const MouseClickEntity &other);
    MouseClickEntity &operator=(const MouseClickEntity &other);

    QColor clickColor() const;
    void setClickColor(const QColor &color);
    // A null text when none was set or none was archived.
    QString identifier() const;
    void setIdentifier(const QString &identifier);

    // The colours of the fixed choices.
    static QColor redColor() { return QColor::fromRgbF(1, 0, 0); }
    static QColor blueColor() { return QColor::fromRgbF(0, 0, 1); }
    static QColor yellowColor() { return QColor::fromRgbF(1, 1, 0); }

    static QString archiveClassName() { return QStringLiteral("MouseClickEntity"); }
    QCborMap encodeWithCoder() const;
    static std::shared_ptr<MouseClickEntity> initWithCoder(const QCborMap &fields);

    // A colour as a nested archive value (components as doubles, so nothing is rounded).
    static QCborMap encodeColor(const QColor &color);
    static QColor decodeColor(const QCborValue &value); // invalid when it is no colour

private:
    mutable std::mutex m_mutex;
    QColor m_clickColor;
    QString m_identifier;
};
