#pragma once

#include "libs/QZFileManager/QZFileManagerDefines.h"
#include "platform/Guarded.h"

#include <QCborMap>
#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <memory>

// One entry of a stored file list. Entries are shared objects: the list of the main window and
// a recording run hold the same entry, so a state or progress set by the run is what the list
// shows. Made only through the subclasses' factories, always owned by a shared_ptr.
// Thread-safe.
class QZFileEntity : public std::enable_shared_from_this<QZFileEntity>
{
public:
    virtual ~QZFileEntity() = default;
    QZFileEntity(const QZFileEntity &) = delete;
    QZFileEntity &operator=(const QZFileEntity &) = delete;

    QString filePath() const { return m_filePath; }
    // The name shown, without extension; a rename changes only this, never the file.
    QString fileTitle() const;
    void setFileTitle(const QString &title);
    QString fileExtension() const;
    // The file's size now, or the last size seen while the file is gone.
    qint64 fileSize() const;
    // Taken once when the entry is made and then fixed, so that a sort never sees it move.
    QDateTime fileModifyDate() const;
    // A file (not a folder) is at filePath.
    bool isFileExist() const;

    // State and progress describe a job of this process and are not stored: a job cut off by
    // quitting does not survive, and a reloaded entry starts ready at 0.
    MediaFileEntityState entityState() const;
    void setEntityState(MediaFileEntityState state);
    double progress() const;
    // Clamped to 0...1; NaN reads as 0.
    void setProgress(double progress);

    // The keyed-archive class of the concrete entry and its fields (without "$class").
    virtual QString entityClassName() const = 0;
    virtual QCborMap encodeWithCoder() const;

protected:
    // Title, extension, size and date from the file at the path (or the path alone when no
    // file is there).
    explicit QZFileEntity(const QString &filePath);
    // Fields from an archive; missing ones fall back as for a missing file, the date to the
    // start of the epoch.
    QZFileEntity(const QString &filePath, const QCborMap &fields);

    // The path of an archived entry; empty when the archive has none.
    static QString archivedFilePath(const QCborMap &fields);

private:
    struct Fields
    {
        QString fileTitle;
        QString fileExtension;
        qint64 fileSize = 0;
        QDateTime fileModifyDate;
        MediaFileEntityState entityState = kMediaFileEntityStateReady;
        double progress = 0;
    };

    void post(const QString &name, const QString &key, const QVariant &value);

    const QString m_filePath;
    mutable Guarded<Fields> m_fields;
};

Q_DECLARE_METATYPE(std::shared_ptr<QZFileEntity>)
