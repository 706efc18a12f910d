#include "app/AppService.h"

#include "foundation/AppServiceMessage.h"
#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "platform/LocalLink.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "schedule/QZScheduleTaskManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTaskIdKey = QStringLiteral("screenRecorder.scheduleTask.taskId");
const QString kStartTimeKey = QStringLiteral("screenRecorder.scheduleTask.startTime");
const QString kVersionCodeKey = QStringLiteral("service.common.intVersionCode");
const QString kVersionStringKey = QStringLiteral("service.common.versionString");
const QString kScheduleTaskDataNotification
    = QStringLiteral("notification.service.scheduleTaskData");

// The version query waits this long after a launch, so that the new helper is listening.
constexpr std::chrono::milliseconds kVersionQueryDelay { 1000 };
// An update starts this long after the version reply, off the service thread.
constexpr std::chrono::milliseconds kUpdateDelay { 250 };
// Log lines carry at most this much of a message; a full task list can reach a megabyte.
constexpr qsizetype kLoggedMessageChars = 2000;

std::mutex g_mutex;
QString g_helperSourcePath; // under g_mutex
AppService::ScheduleTaskDueHandler g_dueHandler; // under g_mutex

AppService *g_service = nullptr;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isExecutableFile(const QString &path)
{
    struct stat info = {};
    const QByteArray name = QFile::encodeName(path);
    return ::lstat(name.constData(), &info) == 0 && S_ISREG(info.st_mode)
        && ::access(name.constData(), X_OK) == 0;
}

QString summary(const QVariantMap &message)
{
    QString text
        = QString::fromUtf8(QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact));
    if (text.size() > kLoggedMessageChars)
        text = text.left(kLoggedMessageChars) + QStringLiteral("...");
    return text;
}

// The version code of a version reply's information: a positive 32-bit integer. Anything else
// (missing, a text, a double, a map, zero or less) is no code at all, never version 0, which
// would make an update of a helper that may well be current.
std::optional<int> versionCodeOf(const QVariant &info)
{
    if (info.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant code = info.toMap().value(kVersionCodeKey);
    switch (code.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        break;
    default:
        return std::nullopt;
    }
    const qint64 value = code.toLongLong();
    if (value <= 0 || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// Writes the helper beside its final place and renames it there: a running helper keeps its
// old file, and a link at the path is replaced, never written through.
bool copyHelper(const QString &source, const QString &helperPath, QString *why)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        *why = input.errorString();
        return false;
    }
    const QByteArray target = QFile::encodeName(helperPath);
    struct stat info = {};
    if (::lstat(target.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode) && !QDir(helperPath).removeRecursively()) {
            *why = QStringLiteral("a folder is in its place");
            return false;
        }
        if (S_ISLNK(info.st_mode))
            ::unlink(target.constData());
    }
    QByteArray temporary
        = QFile::encodeName(QFileInfo(helperPath).absolutePath()) + "/.CorvellHelper-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *why = errnoText();
        return false;
    }
    bool ok = ::fchmod(fd, 0700) == 0;
    while (ok && !input.atEnd()) {
        const QByteArray chunk = input.read(1 << 16);
        qsizetype written = 0;
        while (ok && written < chunk.size()) {
            const ssize_t n = ::write(fd, chunk.constData() + written, chunk.size() - written);
            ok = n > 0 || (n < 0 && errno == EINTR);
            written += n > 0 ? n : 0;
        }
    }
    ok = ok && input.error() == QFile::NoError && ::fsync(fd) == 0;
    if (!ok)
        *why = errnoText();
    ::close(fd);
    if (ok && ::rename(temporary.constData(), target.constData()) != 0) {
        *why = errnoText();
        ok = false;
    }
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

} // namespace

AppService &AppService::defaultService()
{
    // Never destroyed: the checks and the service thread serve the whole run; the thread is
    // stopped when the application object goes.
    static AppService *service = new AppService;
    return *service;
}

AppService::AppService()
{
    g_service = this;
    std::promise<void> registered;
    std::future<void> attempt = registered.get_future();
    m_serviceThread = QThread::create([this, &registered] { initConnection(registered); });
    m_serviceThread->setObjectName(QStringLiteral("AppService.service"));
    m_serviceThread->start();
    // a helper launched right after this call finds the receiving name in place
    attempt.wait();
    if (QCoreApplication::instance())
        qAddPostRoutine(&AppService::stopServiceThread);
}

void AppService::stopServiceThread()
{
    if (!g_service || !g_service->m_serviceThread)
        return;
    g_service->m_serviceThread->quit();
    g_service->m_serviceThread->wait();
}

void AppService::initConnection(std::promise<void> &registered)
{
    LocalLink::Server server(
        LocalLink::socketPath(LocalLink::helperGetName()), [this](const QCborMap &received) {
            return receiveMessage(LocalLink::messageFromCbor(received));
        });
    m_receiving = server.listen();
    if (!m_receiving)
        SystemLog::write(QStringLiteral("register failed."));
    registered.set_value();
    QEventLoop loop;
    loop.exec();
}

QString AppService::launchArgument()
{
    return QStringLiteral("%1=%2&").arg(QStringLiteral("service.launch.launchType")).arg(2);
}

void AppService::setHelperSourcePath(const QString &path)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_helperSourcePath = path;
}

QString AppService::helperSourcePath()
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_helperSourcePath.isEmpty())
            return g_helperSourcePath;
    }
    const QString folder = QFileInfo(CommUtils::GetAppPath()).absolutePath();
    const QString candidates[] = {
        folder + QStringLiteral("/CorvellHelper"),
        folder + QStringLiteral("/../helper/CorvellHelper"),
    };
    for (const QString &candidate : candidates) {
        if (isExecutableFile(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return QString();
}

void AppService::setScheduleTaskDueHandler(ScheduleTaskDueHandler handler)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dueHandler = std::move(handler);
}

std::vector<qint64> AppService::launchedHelperProcessIds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_launched;
}

void AppService::waitForQueuedChecks()
{
    m_helperServiceQueue.sync([] {});
}

// --- install, update, launch

bool AppService::checkServiceAppHasInstalled()
{
    const QString helperPath = AppSettings::HelperServiceDefaultPath();
    const QString helperFolder = QFileInfo(helperPath).absolutePath();
    const QString corvellFolder = QFileInfo(helperFolder).absolutePath();
    const int expected = AppSettings::HelperServiceVersionCode();

    QDir().mkpath(QFileInfo(corvellFolder).absolutePath());
    QString why;
    if (!LocalLink::makePrivateFolder(corvellFolder, &why)) {
        CommLog::E(QStringLiteral("[AppService::checkServiceAppHasInstalled] the folder "
                                  "'Corvell' could not be made: %1")
                       .arg(why));
        return true; // a folder that is not ours holds no helper of ours to start
    }
    if (!LocalLink::makePrivateFolder(helperFolder, &why)) {
        CommLog::E(QStringLiteral("[AppService::checkServiceAppHasInstalled] the folder "
                                  "'Corvell Helper' could not be made: %1")
                       .arg(why));
        return true;
    }

    bool current
        = isExecutableFile(helperPath) && AppSettings::installedHelperVersionCode() >= expected;
    if (!current)
        current = installHelper(helperPath);
    // a failed copy has said why; an older helper still in place is started all the same
    if (current || isExecutableFile(helperPath))
        launchHelper(helperPath);
    // stored only for a helper that is there at this version, so a failed copy is tried again
    if (current)
        AppSettings::SetInstalledHelperVersionCode(expected);
    return true;
}

bool AppService::installHelper(const QString &helperPath)
{
    const QString source = helperSourcePath();
    if (source.isEmpty()) {
        CommLog::E(QStringLiteral("[AppService::checkServiceAppHasInstalled] copying the helper "
                                  "to %1 failed: no helper beside the application")
                       .arg(helperPath));
        return false;
    }
    // the old helper quits before its file is replaced
    if (AppServiceMessage::isServiceHasLaunched())
        AppServiceMessage::askHelperToQuitBeforeUpdate();
    QString why;
    if (!copyHelper(source, helperPath, &why)) {
        CommLog::E(QStringLiteral("[AppService::checkServiceAppHasInstalled] copying the helper "
                                  "to %1 failed: %2")
                       .arg(helperPath, why));
        return false;
    }
    return true;
}

void AppService::launchHelper(const QString &helperPath)
{
    QProcess process;
    process.setProgram(helperPath);
    process.setArguments({ launchArgument() });
    process.setWorkingDirectory(QFileInfo(helperPath).absolutePath());
    qint64 pid = 0;
    if (!isExecutableFile(helperPath) || !process.startDetached(&pid)) {
        CommLog::E(QStringLiteral("[AppService::checkServiceAppHasInstalled] launching the "
                                  "helper failed: path = %1, error = %2")
                       .arg(helperPath,
                           isExecutableFile(helperPath) ? process.errorString()
                                                        : QStringLiteral("no helper there")));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_launched.push_back(pid);
    }
    CommLog::I(QStringLiteral("[AppService::checkServiceAppHasInstalled] the helper was launched"));
}

void AppService::updateHelper()
{
    AppServiceMessage::askHelperToQuitBeforeUpdate();
    // a link at the path goes, its target stays
    QFile::remove(AppSettings::HelperServiceDefaultPath());
    if (checkServiceAppHasInstalled()) {
        CommLog::I(QStringLiteral("[AppService] the helper was updated to version %1")
                       .arg(AppSettings::HelperServiceVersionCode()));
    }
}

// --- messages to the helper

void AppService::postMessage(int type, const QVariantMap &info)
{
    QVariantMap message { { AppServiceMessage::kTypeKey, type } };
    if (!info.isEmpty())
        message.insert(AppServiceMessage::kAppendInfoKey, info);
    AppServiceMessage::PostMessage(message);
}

void AppService::checkUpdateService()
{
    m_helperServiceQueue.async([this] {
        if (AppServiceMessage::isServiceHasLaunched()) {
            postMessage(AppServiceMessageTypeVersion);
            return;
        }
        checkServiceAppHasInstalled();
        DispatchQueue::global().after(
            kVersionQueryDelay, [this] { postMessage(AppServiceMessageTypeVersion); });
    });
}

void AppService::checkAutoStart()
{
    m_helperServiceQueue.async([this] {
        postMessage(AppServiceMessageTypeAutoStart,
            { { QStringLiteral("app.autoStart.path"), CommUtils::GetAppPath() },
                { QStringLiteral("app.autoStart.identify"), CommUtils::GetAppIdentify() },
                { QStringLiteral("app.autoStart.boolEnable"),
                    AppSettings::GetAppAutoLaunchEnable() } });
    });
}

void AppService::checkScheduleTaskStatus()
{
    m_helperServiceQueue.async([this] { postMessage(AppServiceMessageTypeScheduleTaskStatus); });
}

// --- messages from the helper

bool AppService::receiveMessage(const QVariantMap &message)
{
    CommLog::I(
        QStringLiteral("[AppService::receiveMessage] from the helper: %1").arg(summary(message)));
    const qint64 type = message.value(AppServiceMessage::kTypeKey).toLongLong();
    const QVariant appended = message.value(AppServiceMessage::kAppendInfoKey);
    const QVariantMap info = appended.toMap();
    switch (type) {
    case AppServiceMessageTypeScheduleTaskDue: {
        const QVariant taskIdValue = info.value(kTaskIdKey);
        const QString taskId = taskIdValue.toString();
        if (appended.typeId() != QMetaType::QVariantMap
            || taskIdValue.typeId() != QMetaType::QString || taskId.isEmpty()) {
            CommLog::E(QStringLiteral("[AppService::receiveMessage] a task start without a task id "
                                      "was dropped"));
            return false;
        }
        // a task without a start would count down to zero at once and start a recording now
        if (info.value(kStartTimeKey).typeId() != QMetaType::QDateTime
            || !info.value(kStartTimeKey).toDateTime().isValid()) {
            CommLog::E(QStringLiteral("[AppService::receiveMessage] the start of task %1 without a "
                                      "start time was dropped")
                           .arg(taskId));
            return false;
        }
        bool removed = false;
        for (const QVariant &kept : AppServiceMessage::pendingRemovals()) {
            const QVariantMap keptInfo
                = kept.toMap().value(AppServiceMessage::kAppendInfoKey).toMap();
            removed = removed || keptInfo.value(kTaskIdKey).toString() == taskId;
        }
        if (removed) {
            // the helper had not yet heard of the removal
            CommLog::I(QStringLiteral("[AppService::receiveMessage] task %1 was removed; its "
                                      "start is ignored")
                           .arg(taskId));
            break;
        }
        DispatchQueue::main().async([info, taskId] {
            ScheduleTaskDueHandler handler;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                handler = g_dueHandler;
            }
            if (handler) {
                handler(info);
                return;
            }
            auto &manager = QZScheduleTaskManager::defaultManager();
            std::shared_ptr<QZScheduleTask> task = manager.getTaskWithTaskId(taskId);
            if (task)
                task->updateWithTaskInfo(info);
            else
                task = QZScheduleTask::initWithTaskDictInfo(info);
            manager.prepareForStartScheduleTask(task);
        });
        break;
    }
    case AppServiceMessageTypeScheduleTaskList:
        if (appended.typeId() != QMetaType::QVariantList) {
            CommLog::E(QStringLiteral("[AppService::receiveMessage] a task list that is not a list "
                                      "was dropped"));
            return false;
        }
        NotificationCenter::defaultCenter().post(
            kScheduleTaskDataNotification, QVariant(), message);
        break;
    case AppServiceMessageTypeVersion: {
        const std::optional<int> code = versionCodeOf(appended);
        if (!code) {
            CommLog::E(QStringLiteral("[AppService::receiveMessage] a version message without a "
                                      "valid version code was dropped"));
            return false;
        }
        CommLog::I(QStringLiteral("[AppService::receiveMessage] the helper's version: %1")
                       .arg(info.value(kVersionStringKey).toString()));
        const int expected = AppSettings::HelperServiceVersionCode();
        if (*code >= expected) {
            // A helper launched at start-up listens only after the launch-at-log-in setting
            // and the task-list request were first sent; it answers now, so they go again.
            checkAutoStart();
            checkScheduleTaskStatus();
        }
        if (*code < expected && !m_updating.exchange(true)) {
            CommLog::I(QStringLiteral("[AppService::receiveMessage] the helper's version code %1 "
                                      "is older than %2; the helper is replaced")
                           .arg(*code)
                           .arg(expected));
            DispatchQueue::global().after(kUpdateDelay, [this] {
                updateHelper();
                m_updating = false;
            });
        }
        break;
    }
    default:
        return false;
    }
    // a message from the helper means it is back: what it missed goes out now
    if (!AppServiceMessage::pendingRemovals().isEmpty())
        m_helperServiceQueue.async([] { AppServiceMessage::sendPendingRemovals(); });
    return true;
}
