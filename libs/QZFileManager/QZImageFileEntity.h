/*
 * Declares the screenshot entry, which adds no data to the base entry and supplies the class name
 * it is archived under.
 */
#pragma once

#include "libs/QZFileManager/QZFileEntity.h"

// An entry of the screenshot list.
class QZImageFileEntity : public QZFileEntity
{
public:
    static std::shared_ptr<QZImageFileEntity> initWithImageFilePath(const QString &filePath);

    static QString archiveClassName();
    static std::shared_ptr<QZImageFileEntity> initWithCoder(const QCborMap &fields);
    QString entityClassName() const override { return archiveClassName(); }

private:
    // Private, so that entries come from the two factories as shared pointers.
    explicit QZImageFileEntity(const QString &filePath);
    QZImageFileEntity(const QString &filePath, const QCborMap &fields);
};
