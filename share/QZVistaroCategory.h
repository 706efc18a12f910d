#pragma once

#include <QList>
#include <QString>

#include <memory>

// One video category of the web service, as the resource "VideoCategory.xml" lists it for an
// interface language.
class QZVistaroCategory
{
public:
    QString categoryId() const { return m_categoryId; }
    void setCategoryId(const QString &value) { m_categoryId = value; }
    QString categoryKey() const { return m_categoryKey; }
    void setCategoryKey(const QString &value) { m_categoryKey = value; }
    QString categoryValue() const { return m_categoryValue; }
    void setCategoryValue(const QString &value) { m_categoryValue = value; }

    using CategoryList = QList<std::shared_ptr<QZVistaroCategory>>;
    // The items of the first "cat" element named exactly langName, in order; empty when the
    // resource is missing or malformed or has no such "cat". No other language stands in.
    static CategoryList categorysWithlangName(const QString &langName);
    // The same from an XML text.
    static CategoryList categorysFromXml(const QByteArray &xml, const QString &langName);

private:
    QString m_categoryId;
    QString m_categoryKey;
    QString m_categoryValue;
};
