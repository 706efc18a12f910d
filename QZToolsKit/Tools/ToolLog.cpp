#include "QZToolsKit/Tools/ToolLog.h"

#include "QZToolsKit/Tools/ToolFile.h"
#include "QZToolsKit/Tools/ToolString.h"
#include "platform/Guarded.h"
#include "platform/PlatformError.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QStringList>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

// A log left behind by earlier runs is emptied once it has grown past this, so it never fills
// the disk; a file of exactly 1 MiB is kept. Smaller would lose the history of a single long
// session, larger makes the file slow to read by hand.
constexpr qint64 kMaxLogFileBytes = 1024 * 1024;

// Written by LogOpenFile, read by every writer on any thread.
Guarded<QString> &logPath()
{
    static Guarded<QString> path;
    return path;
}

void appendToLogFile(const QString &text)
{
    const QString path = *logPath().lock();
    if (path.isEmpty())
        return;
    // Fails quietly while no file is there: the log never reports its own failures.
    ToolFile::writeData_toFile_append(text.toUtf8(), path, true);
}

QString textOrNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

QString quoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// In the shape of the system's dictionary description: "{\n    key = value;\n}".
QString describe(const QVariant &value, int depth)
{
    const QString indent(4 * (depth + 1), QLatin1Char(' '));
    const QString closingIndent(4 * depth, QLatin1Char(' '));
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString text = QStringLiteral("{\n");
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            text += indent + it.key() + QStringLiteral(" = ") + describe(it.value(), depth + 1)
                + QStringLiteral(";\n");
        return text + closingIndent + QLatin1Char('}');
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        QStringList items;
        for (const QVariant &item : list)
            items << indent + describe(item, depth + 1);
        return QStringLiteral("(\n") + items.join(QStringLiteral(",\n"))
            + (items.isEmpty() ? QString() : QStringLiteral("\n")) + closingIndent
            + QLatin1Char(')');
    }
    case QMetaType::QString:
        return quoted(value.toString());
    case QMetaType::UnknownType:
        return QStringLiteral("(null)");
    default:
        return value.toString();
    }
}

QString exceptionName(const std::exception &exception)
{
    const char *mangled = typeid(exception).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    if (status == 0 && demangled)
        return QString::fromUtf8(demangled.get());
    return QStringLiteral("std::exception");
}

} // namespace

QString LogFilePathForName(const QString &name)
{
    QString base = name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > name.lastIndexOf(QLatin1Char('/')))
        base.truncate(dot);
    return QStringLiteral("%1/%2.log").arg(ToolString::getTempDir(), base);
}

void LogOpenFile(const QString &name)
{
    const QString path = LogFilePathForName(name);
    // A fresh account may have no cache folder yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (ToolFile::isFileExistsAtPath(path)) {
        if (ToolFile::fileSizeAtPath_error(path) > kMaxLogFileBytes)
            ToolFile::writeData_toFile_append(QByteArray(), path, false);
    } else if (!ToolFile::isFolderExistsAtPath(path)) {
        ToolFile::createFileAtPath(path);
    }
    *logPath().lock() = path;
}

QString LogGetFilePath()
{
    return *logPath().lock();
}

void LogWrite(const QString &message)
{
    const QString stamp
        = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The two-argument arg() fills both places in one pass: a "%1" in the message stays.
    const QString line = QStringLiteral("[%1] %2\n").arg(stamp, message);
    SystemLog::write(line);
    appendToLogFile(line);
}

void LogWriteSessionMarker()
{
    appendToLogFile(
        QStringLiteral("\n================%1================\n")
            .arg(ToolString::stringFromDateWithLocalization(QDateTime::currentDateTime())));
}

void LogException(const std::exception &exception)
{
    LogWrite(QStringLiteral("*NSException*\n %1 -> %2")
                 .arg(exceptionName(exception), QString::fromUtf8(exception.what())));
}

void LogError(const PlatformError &error)
{
    LogWrite(
        QStringLiteral("*NSError*\n  domain:%1\n  code:%2\n  userInfo:%3\n  description:%4\n"
                       "  resaon:%5\n")
            .arg(textOrNull(error.domain), QString::number(error.code), describe(error.userInfo, 0),
                textOrNull(error.localizedDescription), textOrNull(error.localizedFailureReason)));
}
