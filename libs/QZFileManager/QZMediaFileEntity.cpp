/*
 * Gives a recording's entry a duration that is read from the file and cached with the size and
 * modification time the file had. The three values share one lock and are archived with the entry,
 * so a restored entry can answer for an unchanged file without opening it.
 */
#include "libs/QZFileManager/QZMediaFileEntity.h"

#include "platform/KeyedArchive.h"
#include "platform/MediaInfo.h"

#include <QFileInfo>

namespace {
const QString kDurationField = QStringLiteral("duration");
// The file's size and time the duration was read from: a file changed while the application
// was closed is read again.
const QString kDurationFileSizeField = QStringLiteral("durationFileSize");
const QString kDurationModifyDateField = QStringLiteral("durationFileModifyDate");
} // namespace

std::shared_ptr<QZMediaFileEntity> QZMediaFileEntity::initWithMediaFilePath(const QString &filePath)
{
    return std::shared_ptr<QZMediaFileEntity>(new QZMediaFileEntity(filePath));
}

QZMediaFileEntity::QZMediaFileEntity(const QString &filePath)
    : QZFileEntity(filePath)
{ }

QZMediaFileEntity::QZMediaFileEntity(const QString &filePath, const QCborMap &fields)
    : QZFileEntity(filePath, fields)
{
    auto duration = m_duration.lock();
    duration->seconds = KeyedArchive::readDouble(fields, kDurationField, 0);
    // No real file has size -1, so fields without these values make the next duration() call read
    // the file.
    duration->fileSize = KeyedArchive::readInteger(fields, kDurationFileSizeField, -1);
    duration->modifyMs = KeyedArchive::readInteger(fields, kDurationModifyDateField, -1);
}

QString QZMediaFileEntity::archiveClassName()
{
    return QStringLiteral("QZMediaFileEntity");
}

std::shared_ptr<QZMediaFileEntity> QZMediaFileEntity::initWithCoder(const QCborMap &fields)
{
    const QString path = archivedFilePath(fields);
    if (path.isEmpty())
        return nullptr;
    return std::shared_ptr<QZMediaFileEntity>(new QZMediaFileEntity(path, fields));
}

double QZMediaFileEntity::duration() const
{
    const QFileInfo info(filePath());
    if (!info.isFile())
        return m_duration.lock()->seconds;
    // Taken before the file is opened: if it grows during the read, the older size and time are
    // cached, and the next call sees a difference and reads again.
    const qint64 size = info.size();
    const qint64 modifyMs = info.lastModified().toMSecsSinceEpoch();
    {
        auto duration = m_duration.lock();
        if (duration->fileSize == size && duration->modifyMs == modifyMs)
            return duration->seconds;
    }
    // read outside the lock, which other threads' readers share: opening a file takes a while
    const double seconds = MediaInfo::durationSeconds(filePath());
    // Two threads may both get here after reading the file; each stores its three values under one
    // lock, so the seconds stay paired with their own size and time.
    auto duration = m_duration.lock();
    duration->seconds = seconds;
    duration->fileSize = size;
    duration->modifyMs = modifyMs;
    return seconds;
}

QCborMap QZMediaFileEntity::encodeWithCoder() const
{
    // The cached values are written as they stand, without measuring the file: a new entry never
    // asked for its duration stores 0, -1 and -1.
    QCborMap fields = QZFileEntity::encodeWithCoder();
    auto duration = m_duration.lock();
    fields.insert(kDurationField, duration->seconds);
    fields.insert(kDurationFileSizeField, duration->fileSize);
    fields.insert(kDurationModifyDateField, duration->modifyMs);
    return fields;
}
