#pragma once

#include <QString>

// An entry's state: 0 ready; 7 while the microphone side file is mixed into the recording. The
// list shows the size for 0, "--" for 1 and the progress for any other value, so any integer is
// a valid state.
using MediaFileEntityState = qint64;
inline constexpr MediaFileEntityState kMediaFileEntityStateReady = 0;
inline constexpr MediaFileEntityState kMediaFileEntityStateMixing = 7;

// Posted on the default centre by QZFileEntity::setEntityState when the state changes.
// Object: the entry (std::shared_ptr<QZFileEntity>); sender: the entry's address;
// user info: {kFileEntityFilePathKey: text, kFileEntityStateKey: integer}.
inline const QString kNotificationFileEntityStateDidChangeName
    = QStringLiteral("notification.fileManager.entityStateDidChange");
// Posted by QZFileEntity::setProgress when the progress changes. Object and sender as above;
// user info: {kFileEntityFilePathKey: text, kFileEntityProgressKey: double}.
inline const QString kNotificationFileEntityProgressDidChangeName
    = QStringLiteral("notification.fileManager.entityProgressDidChange");
// Posted by QZFileManager whenever a stored list is set or updated, on the thread that set it.
// Object: the list's key (QString); no user info.
inline const QString kNotificationFileDidChangeName
    = QStringLiteral("notification.fileManager.fileDidChange");

inline const QString kFileEntityFilePathKey = QStringLiteral("key.fileEntity.filePath");
inline const QString kFileEntityStateKey = QStringLiteral("key.fileEntity.entityState");
inline const QString kFileEntityProgressKey = QStringLiteral("key.fileEntity.progress");
