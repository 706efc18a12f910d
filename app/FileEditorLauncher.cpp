/*
 * Picks an installed editor by the file's extension and starts it on the file. openInEditor() asks
 * editorFor(), which walks the list from editorsFor() and stops at the first program found. No
 * result is kept between calls, so an editor installed meanwhile is found the next time.
 */
#include "app/FileEditorLauncher.h"

#include "libs/QZCommonUtils/CommLog.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace FileEditorLauncher {

QStringList editorsFor(const QString &filePath)
{
    // suffix() is what follows the last dot: "clip.old.PNG" gives "png" once in lower case.
    const QString extension = QFileInfo(filePath).suffix().toLower();
    static const QStringList kPictures { QStringLiteral("png"), QStringLiteral("jpg"),
        QStringLiteral("jpeg"), QStringLiteral("bmp") };
    static const QStringList kSounds { QStringLiteral("m4a"), QStringLiteral("mp3"),
        QStringLiteral("wav"), QStringLiteral("aac") };
    if (kPictures.contains(extension))
        return { QStringLiteral("gimp"), QStringLiteral("krita"), QStringLiteral("pinta"),
            QStringLiteral("kolourpaint"), QStringLiteral("drawing") };
    if (kSounds.contains(extension))
        return { QStringLiteral("audacity"), QStringLiteral("tenacity"),
            QStringLiteral("ocenaudio") };
    // Every other extension ends here, and so does a name without one.
    return { QStringLiteral("shotcut"), QStringLiteral("kdenlive"), QStringLiteral("openshot-qt"),
        QStringLiteral("flowblade"), QStringLiteral("pitivi"), QStringLiteral("avidemux3_qt5") };
}

QString editorFor(const QString &filePath)
{
    for (const QString &name : editorsFor(filePath)) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

bool openInEditor(const QString &filePath)
{
    const QString editor = editorFor(filePath);
    if (editor.isEmpty()) {
        CommLog::E(
            QStringLiteral("[FileEditorLauncher::openInEditor] no editor for %1 (looked for %2)")
                .arg(filePath, editorsFor(filePath).join(QStringLiteral(", "))));
        return false;
    }
    // a path that starts with "-" would be read as an option
    const QString argument = QFileInfo(filePath).absoluteFilePath();
    // Success means that the process was started, not that the editor could read the file. A
    // detached process goes on after this application quits.
    if (!QProcess::startDetached(editor, { argument })) {
        CommLog::E(
            QStringLiteral("[FileEditorLauncher::openInEditor] %1 did not start").arg(editor));
        return false;
    }
    CommLog::I(QStringLiteral("[FileEditorLauncher::openInEditor] %1 %2").arg(editor, argument));
    return true;
}

} // namespace FileEditorLauncher
