/*
 * Makes screenshot entries, either new from a path or restored from archived fields, and leaves
 * all their data to the base class.
 */
#include "libs/QZFileManager/QZImageFileEntity.h"

std::shared_ptr<QZImageFileEntity> QZImageFileEntity::initWithImageFilePath(const QString &filePath)
{
    return std::shared_ptr<QZImageFileEntity>(new QZImageFileEntity(filePath));
}

QZImageFileEntity::QZImageFileEntity(const QString &filePath)
    : QZFileEntity(filePath)
{ }

QZImageFileEntity::QZImageFileEntity(const QString &filePath, const QCborMap &fields)
    : QZFileEntity(filePath, fields)
{ }

QString QZImageFileEntity::archiveClassName()
{
    return QStringLiteral("QZImageFileEntity");
}

// Fields without a path give null, so a restored entry has a path to point to.
std::shared_ptr<QZImageFileEntity> QZImageFileEntity::initWithCoder(const QCborMap &fields)
{
    const QString path = archivedFilePath(fields);
    if (path.isEmpty())
        return nullptr;
    return std::shared_ptr<QZImageFileEntity>(new QZImageFileEntity(path, fields));
}
