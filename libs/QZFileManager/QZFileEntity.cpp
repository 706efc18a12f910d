/*
 * Holds a file's title, extension, size, date and job state behind a lock, and turns the stored
 * part into an archive map and back. The setters of state and progress store under the lock and
 * then post a notification, but only when the value changed. The path is fixed at construction and
 * is read without the lock.
 */
#include "libs/QZFileManager/QZFileEntity.h"

#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"

#include <QFileInfo>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {
const QString kFilePathField = QStringLiteral("filePath");
const QString kFileTitleField = QStringLiteral("fileTitle");
const QString kFileExtensionField = QStringLiteral("fileExtension");
const QString kFileSizeField = QStringLiteral("fileSize");
const QString kFileModifyDateField = QStringLiteral("fileModifyDate");
} // namespace

QZFileEntity::QZFileEntity(const QString &filePath)
    : m_filePath(filePath)
{
    const QFileInfo info(filePath);
    auto fields = m_fields.lock();
    // The name is split at its last dot: "a.tar.gz" gives the title "a.tar" and the extension
    // "gz".
    fields->fileTitle = info.completeBaseName();
    fields->fileExtension = info.suffix();
    if (info.isFile()) {
        fields->fileSize = info.size();
        fields->fileModifyDate = info.lastModified();
    } else {
        // With no file to ask, the time the entry is made stands in for the modification date.
        fields->fileModifyDate = QDateTime::currentDateTime();
    }
}

QZFileEntity::QZFileEntity(const QString &filePath, const QCborMap &archived)
    : m_filePath(filePath)
{
    // Used only to take a missing title or extension from the path; size and date come from the
    // archive alone.
    const QFileInfo info(filePath);
    auto fields = m_fields.lock();
    fields->fileTitle
        = KeyedArchive::readString(archived, kFileTitleField, info.completeBaseName());
    fields->fileExtension = KeyedArchive::readString(archived, kFileExtensionField, info.suffix());
    fields->fileSize = std::max<qint64>(0, KeyedArchive::readInteger(archived, kFileSizeField, 0));
    fields->fileModifyDate = QDateTime::fromMSecsSinceEpoch(
        KeyedArchive::readInteger(archived, kFileModifyDateField, 0));
}

QString QZFileEntity::archivedFilePath(const QCborMap &fields)
{
    return KeyedArchive::readString(fields, kFilePathField, QString());
}

QString QZFileEntity::fileTitle() const
{
    return m_fields.lock()->fileTitle;
}

void QZFileEntity::setFileTitle(const QString &title)
{
    m_fields.lock()->fileTitle = title;
}

QString QZFileEntity::fileExtension() const
{
    return m_fields.lock()->fileExtension;
}

qint64 QZFileEntity::fileSize() const
{
    // a run's entry is made when its file is opened, so the size is read when asked
    const QFileInfo info(m_filePath);
    // Taken after the file has been queried, so other threads do not wait on the disk for this
    // entry. When the file is gone, the last size stays.
    auto fields = m_fields.lock();
    if (info.isFile())
        fields->fileSize = info.size();
    return fields->fileSize;
}

QDateTime QZFileEntity::fileModifyDate() const
{
    return m_fields.lock()->fileModifyDate;
}

bool QZFileEntity::isFileExist() const
{
    return QFileInfo(m_filePath).isFile();
}

MediaFileEntityState QZFileEntity::entityState() const
{
    return m_fields.lock()->entityState;
}

void QZFileEntity::setEntityState(MediaFileEntityState state)
{
    {
        // The lock ends with this block, before the post, so code that the post runs can take it
        // again.
        auto fields = m_fields.lock();
        if (fields->entityState == state)
            return;
        fields->entityState = state;
    }
    post(kNotificationFileEntityStateDidChangeName, kFileEntityStateKey, state);
}

double QZFileEntity::progress() const
{
    return m_fields.lock()->progress;
}

void QZFileEntity::setProgress(double progress)
{
    // Clamping before the comparison means that 1.5 after 1.0 counts as unchanged and posts
    // nothing.
    const double clamped = std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
    {
        auto fields = m_fields.lock();
        if (fields->progress == clamped)
            return;
        fields->progress = clamped;
    }
    post(kNotificationFileEntityProgressDidChangeName, kFileEntityProgressKey, clamped);
}

QCborMap QZFileEntity::encodeWithCoder() const
{
    // Called before the lock is taken below, because fileSize() takes the same lock itself.
    const qint64 size = fileSize(); // refreshes from the file first
    auto fields = m_fields.lock();
    QCborMap map;
    map.insert(kFilePathField, m_filePath);
    map.insert(kFileTitleField, fields->fileTitle);
    map.insert(kFileExtensionField, fields->fileExtension);
    map.insert(kFileSizeField, size);
    map.insert(kFileModifyDateField, fields->fileModifyDate.toMSecsSinceEpoch());
    return map;
}

// The entry travels as a shared_ptr, so it stays alive as long as that variant does. Where no
// shared_ptr owns the entry, weak_from_this() yields a null pointer, while shared_from_this()
// would throw.
void QZFileEntity::post(const QString &name, const QString &key, const QVariant &value)
{
    const QVariantMap userInfo { { kFileEntityFilePathKey, m_filePath }, { key, value } };
    NotificationCenter::defaultCenter().post(
        name, QVariant::fromValue(weak_from_this().lock()), userInfo, this);
}
