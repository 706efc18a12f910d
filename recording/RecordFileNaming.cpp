#include "recording/RecordFileNaming.h"

#include "QZToolsKit/Tools/ToolString.h"

#include <QDir>
#include <QFileInfo>

QString RecordFileNaming::dateText(const QDateTime &date)
{
    return ToolString::stringFromDate_formatterString(date, QStringLiteral("yyyyMMdd_HHmmss"));
}

QString RecordFileNaming::baseName(
    const QDateTime &date, bool isScheduleTask, const QString &taskName)
{
    const QString text = dateText(date);
    if (!isScheduleTask)
        return text;
    // a task's name is the user's text: a "/" in it would name a file in another folder
    QString name = taskName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    return QStringLiteral("%1 %2").arg(text, name);
}

QString RecordFileNaming::outputFilePath(
    const QString &folder, const QString &baseName, const QString &extension)
{
    const QString path = QDir(folder).filePath(baseName + QLatin1Char('.') + extension);
    return ToolString::renameFromFilePath_renameCount(path, 0);
}

QString RecordFileNaming::sideFilePath(const QString &outputFilePath)
{
    const QFileInfo info(outputFilePath);
    const QString path = info.dir().filePath(info.completeBaseName() + QStringLiteral("(1).m4a"));
    // count 1 renumbers "(1)" to "(2)", "(3)" instead of appending a second suffix
    return ToolString::renameFromFilePath_renameCount(path, 1);
}
