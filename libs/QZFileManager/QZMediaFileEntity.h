#pragma once

#include "libs/QZFileManager/QZFileEntity.h"

// An entry of the recordings list: adds the file's duration.
class QZMediaFileEntity : public QZFileEntity
{
public:
    static std::shared_ptr<QZMediaFileEntity> initWithMediaFilePath(const QString &filePath);

    // Seconds, read from the file with libavformat. Read again only when the file's size or
    // modification time changed since the last read (the entry of a run is made while its
    // file is still being written); 0 for a file that cannot be read; the last value read
    // while the file is gone.
    double duration() const;

    static QString archiveClassName();
    static std::shared_ptr<QZMediaFileEntity> initWithCoder(const QCborMap &fields);
    QString entityClassName() const override { return archiveClassName(); }
    QCborMap encodeWithCoder() const override;

private:
    explicit QZMediaFileEntity(const QString &filePath);
    QZMediaFileEntity(const QString &filePath, const QCborMap &fields);

    // The duration with the file's size and time it was read from.
    struct DurationCache
    {
        double seconds = 0;
        qint64 fileSize = -1;
        qint64 modifyMs = -1;
    };
    mutable Guarded<DurationCache> m_duration;
};
