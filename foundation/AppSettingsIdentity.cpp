// Who the application is, where its files go, its file lists and how it was launched.

#include "foundation/AppSettings.h"

#include "QZToolsKit/Tools/ToolString.h"
#include "foundation/AppServiceMessage.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommProductInfo.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZFileManager/QZFileManager.h"
#include "platform/AppResources.h"
#include "platform/LogindPower.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace {

// The maker's domain, appended to the identity to name the data folder.
const QString kMakerDomain = QStringLiteral("tarnwick.com");
const QString kBuildDateText = QStringLiteral("11/24/2020");

// Guards g_appType and g_trackingId, which are filled in together. It is not recursive, so nothing
// that reaches AppType() may run while it is held.
std::mutex g_typeMutex;
// Unset means the type has not been worked out yet. An empty text counts as a finished result and
// is not worked out again.
std::optional<QString> g_appType;
// Filled only as a side effect of AppType(), so it means something only after that call.
QString g_trackingId;
std::atomic<qint64> g_launchType { 0 };

QString bundleVersion()
{
    return QStringLiteral(STILLCAST_VERSION);
}

// Qt answers an empty path when it can't determine the location. The fallback is then taken
// relative to the home folder, so it must be given without a leading slash.
QString homeBased(QStandardPaths::StandardLocation location, const QString &fallback)
{
    const QString path = QStandardPaths::writableLocation(location);
    return path.isEmpty() ? QDir::homePath() + QLatin1Char('/') + fallback : path;
}

// A file that can't be opened gives the same empty text as an empty file, so callers that care
// about the difference must test for existence first.
QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString(QLatin1String(""));
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Drops the entries whose file is gone from the disk and leaves the others in their order. The
// test dereferences each entry, so the list must hold no null ones.
void pruneList(const QString &key)
{
    // under the list's lock, so that a run adding its entry meanwhile is not lost
    QZFileManager::updateFileArrayWithKey(key, [](QZFileEntityArray &entries) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                          [](const auto &entry) { return !entry->isFileExist(); }),
            entries.end());
    });
}

// A missing list comes back as an empty one. The comparison must stay strict, as the sort
// requires: dates 3, 5, 3 become 5, then the first 3, then the second.
AppSettings::FileEntityList sortedNewestFirst(const QString &key)
{
    auto list = QZFileManager::GetFileArrayWithKey(key);
    if (!list)
        return {};
    // newest first; equal dates keep their stored order
    std::stable_sort(list->begin(), list->end(),
        [](const auto &a, const auto &b) { return a->fileModifyDate() > b->fileModifyDate(); });
    return *list;
}

} // namespace

// Called by AppSettings::resetRunValuesForTesting: a new run works the channel type out again.
void resetIdentityRunValuesForTesting()
{
    // The type and the tracking id are cleared under one lock, so no reader sees an id left over
    // from a type that has been dropped.
    std::lock_guard<std::mutex> lock(g_typeMutex);
    g_appType.reset();
    g_trackingId.clear();
    g_launchType = 0;
}

// --- identity

int AppSettings::AppID()
{
    return 155;
}

QString AppSettings::AppVersion()
{
    // Both texts go into one arg() call, which fills the places in a single pass, so a percent
    // sign inside a version could not be taken for a place.
    return QStringLiteral("v%1 (Build %2)").arg(bundleVersion(), kBuildDateText);
}

int AppSettings::AppVersionFullNumber()
{
    // Joins the digits by dropping the dots: 2.1.0 becomes 210. A version with letters in it does
    // not convert and gives 0.
    return QString(bundleVersion()).remove(QLatin1Char('.')).toInt();
}

// Works the type out once per run, from the tracking file first, then the plain type file, then a
// fixed default. The lock is held throughout, so threads asking at the same time wait for one
// result. ApplicationDirectory() is called inside it and must therefore never need the type
// itself.
QString AppSettings::AppType()
{
    std::lock_guard<std::mutex> lock(g_typeMutex);
    if (g_appType)
        return *g_appType;

    const QString folder = ApplicationDirectory();
    std::optional<QString> type;
    const QString trackPath = folder + QStringLiteral("/.APP_TRACK");
    if (QFileInfo::exists(trackPath)) {
        // anything but a JSON object counts as no tracking file
        const QVariant parsed = ToolString::dictionaryWithJsonString(readTrimmed(trackPath));
        const QVariantMap track
            = parsed.typeId() == QMetaType::QVariantMap ? parsed.toMap() : QVariantMap();
        const QCborValue status = QCborValue::fromVariant(track.value(QStringLiteral("status")));
        // Only a status of 200 makes the data part count. With another status the search goes on
        // to the type file.
        if (UserDefaultValue::integerValue(status) == 200) {
            const QVariantMap data = track.value(QStringLiteral("data")).toMap();
            const QString appType = data.value(QStringLiteral("apptype")).toString();
            // The tracking id is taken only along with a usable type, so an id without a type is
            // ignored.
            if (!appType.isEmpty()) {
                type = appType;
                g_trackingId = data.value(QStringLiteral("gaid")).toString();
            }
        }
    }
    // Reached when the tracking file gave no type. The text of this file is taken even when it is
    // empty; the default below applies only when the file does not exist.
    if (!type || type->isEmpty()) {
        const QString typePath = folder + QStringLiteral("/.APP_Type");
        if (QFileInfo::exists(typePath))
            type = readTrimmed(typePath);
    }
    if (!type)
        type = QStringLiteral("saas");
    g_appType = *type;
    return *g_appType;
}

bool AppSettings::is_ads_gg_b_Type()
{
    // Matches anywhere in the type and in either case, so "X-Ads-GG-B2" counts too.
    return AppType().toLower().contains(QStringLiteral("ads-gg-b"));
}

QString AppSettings::AppIdentify()
{
    return CommProductInfo::getAppIdentifyByID(AppID());
}

// Takes the spaces out, so "My App" starts the name as "MyApp.". The result names the data folder:
// if it changes, the files under the old name are no longer found.
QString AppSettings::AppIdentifyName()
{
    return QString(AppIdentify()).remove(QLatin1Char(' ')) + QLatin1Char('.') + kMakerDomain;
}

QImage AppSettings::AppLogo()
{
    return QImage(AppResources::pathForResource(
        QStringLiteral("images/tarnwickLogo"), QStringLiteral("png")));
}

std::shared_ptr<CommProductInfo> AppSettings::getCommProductInfo()
{
    return CommProductInfo::getInfoWithProductID_appLang_appType(AppID(), AppLanguage(), AppType());
}

// Collects identity, language, product texts and logo into a new object on each call.
std::shared_ptr<CommAppInfo> AppSettings::getCommAppInfo()
{
    // Must come before the tracking id is read, because this call is what fills it.
    const QString type = AppType();
    QString trackingId;
    {
        // The lock is released at the end of this block, before getCommProductInfo(), which calls
        // AppType() and would otherwise wait for this same lock forever.
        std::lock_guard<std::mutex> lock(g_typeMutex);
        trackingId = g_trackingId;
    }
    const auto product = getCommProductInfo();
    auto info = std::make_shared<CommAppInfo>();
    info->setAppqzga(trackingId);
    info->setAppID(AppID());
    info->setAppVersion(AppVersion());
    info->setAppType(type);
    info->setAppLang(AppLanguage());
    // Without product information the names and links keep the values a new CommAppInfo starts
    // with; the rest is still filled in.
    if (product) {
        info->setAppName(product->identify());
        info->setAppLocalizedName(product->localizedName());
        info->setUrlHome(product->urlHome());
        info->setUrlSupport(product->urlSupport());
        info->setUrlFAQ(product->urlFAQ());
        info->setUrlForum(product->urlForum());
        info->setUrlProduct(product->urlProduct());
    }
    info->setAppImage(AppLogo());
    return info;
}

// --- helper application

int AppSettings::HelperServiceVersionCode()
{
    return 113;
}

QString AppSettings::HelperServiceDefaultPath()
{
    // per user, never a folder other users can write
    return homeBased(QStandardPaths::GenericDataLocation, QStringLiteral(".local/share"))
        + QStringLiteral("/Corvell/Corvell Helper/CorvellHelper");
}

void AppSettings::SetAppAutoLaunchEnable(bool enable)
{
    // The choice is stored before the service is told, and it stays stored whatever becomes of the
    // message, since no result is looked at here.
    UserDefaultSaveBool(enable, AppSettingsKeys::kAppAutoLaunch);
    const QVariantMap autoStart { { QStringLiteral("app.autoStart.path"), CommUtils::GetAppPath() },
        { QStringLiteral("app.autoStart.identify"), CommUtils::GetAppIdentify() },
        { QStringLiteral("app.autoStart.boolEnable"), enable } };
    AppServiceMessage::PostMessage({ { QStringLiteral("appService.message.type"), 2 },
        { QStringLiteral("appService.message.appendInfo"), autoStart } });
}

// --- folders

QString AppSettings::ApplicationDirectory()
{
    const QString path
        = homeBased(QStandardPaths::GenericDataLocation, QStringLiteral(".local/share"))
        + QLatin1Char('/') + AppIdentifyName();
    // Parent folders are created as well. The path is returned even if creating it fails, so
    // callers still have to handle errors when they open files in it.
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
    return path;
}

QString AppSettings::defaultFileSaveFolderPath()
{
    const QString path = homeBased(QStandardPaths::MoviesLocation, QStringLiteral("Videos"))
        + QStringLiteral("/Stillcast");
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return path;
}

// Tries the chosen folder as it is, then tries to create it, and only then falls back to the
// default. The stored choice is not overwritten, so the chosen folder is used again once it can be
// reached.
QString AppSettings::FileSaveFolderPath()
{
    const QString stored = UserDefaultGetString(AppSettingsKeys::kFileSaveFolderPath, QString());
    // A null text means that no folder was ever stored.
    const QString path = stored.isNull() ? defaultFileSaveFolderPath() : stored;
    if (QFileInfo::exists(path))
        return path;
    if (QDir().mkpath(path))
        return path;
    CommLog::E(
        QStringLiteral("Create user selected file selected save folder path failed.error = %1")
            .arg(QStringLiteral("the folder %1 could not be created").arg(path)));
    return defaultFileSaveFolderPath();
}

void AppSettings::SetFileSaveFolderPath(const QString &path)
{
    UserDefaultSaveObject(path, AppSettingsKeys::kFileSaveFolderPath);
}

// Names the chosen folder when it is not there, and gives a null text when none was chosen or it
// exists. Ask before FileSaveFolderPath(), which would create the folder and so hide that it was
// missing.
QString AppSettings::MissingFileSaveFolderPath()
{
    const QString stored = UserDefaultGetString(AppSettingsKeys::kFileSaveFolderPath, QString());
    if (stored.isNull() || QFileInfo(stored).isDir())
        return QString();
    return stored;
}

// --- file lists

AppSettings::FileEntityList AppSettings::GetRecordFileArray()
{
    return sortedNewestFirst(AppSettingsKeys::kRecordFileArray);
}

void AppSettings::SetRecordFileArray(const FileEntityList &entities)
{
    // The order given here need not be by date, since the getter sorts on each read.
    QZFileManager::SetFileArray_toKey(entities, AppSettingsKeys::kRecordFileArray);
}

AppSettings::FileEntityList AppSettings::GetScreenshotFileArray()
{
    return sortedNewestFirst(AppSettingsKeys::kScreenshotFileArray);
}

void AppSettings::SetScreenshotFileArray(const FileEntityList &entities)
{
    QZFileManager::SetFileArray_toKey(entities, AppSettingsKeys::kScreenshotFileArray);
}

// Compares the paths as plain text, so another spelling of the same path does not match. If a path
// is listed twice, the newest entry is returned; null when there is none.
std::shared_ptr<QZFileEntity> AppSettings::GetRecordiFileEntityWithFilePath(const QString &path)
{
    for (const auto &entry : GetRecordFileArray()) {
        if (entry->filePath() == path)
            return entry;
    }
    return nullptr;
}

void AppSettings::CheckSavedFile()
{
    pruneList(AppSettingsKeys::kRecordFileArray);
    pruneList(AppSettingsKeys::kScreenshotFileArray);
}

// --- launch

qint64 AppSettings::AppLaunchedType()
{
    return g_launchType.load();
}
void AppSettings::setAppLaunchedType(qint64 type)
{
    g_launchType = type;
}

// Looks for the first argument that starts with the key and stops there, so later ones are neither
// logged nor read. Without a match the launch type keeps its value.
void ParseAppLaunchArguments(int argc, const char *const *argv)
{
    if (argc < 1 || !argv)
        return;
    static const QByteArray kKey("app.launch.launchType");
    for (int i = 0; i < argc; ++i) {
        const QByteArray argument(argv[i] ? argv[i] : "");
        SystemLog::write(
            QStringLiteral("argv[%1]  %2").arg(i).arg(QString::fromLocal8Bit(argument)));
        if (!argument.startsWith(kKey))
            continue;
        // What follows the first '&' is cut off before the key is removed:
        // "app.launch.launchType=3&x=1" becomes "app.launch.launchType=3", then "3". Without a '='
        // the key stays in the text and the type becomes 0.
        QByteArray first = argument.split('&').value(0);
        first.replace(kKey + '=', QByteArray());
        // the leading integer, 0 when there is none
        AppSettings::setAppLaunchedType(
            UserDefaultValue::integerValue(QCborValue(QString::fromLatin1(first))));
        return;
    }
}

// --- system requests

int AppSettings::SendAppleEventToSystemProcess(quint32 eventId)
{
    // The result of the power request is passed on unchanged; -1 below stands for an event id that
    // is not handled here.
    if (eventId == kSystemEventSleep)
        return LogindPower::request(LogindPower::Action::Suspend);
    if (eventId == kSystemEventShutDown)
        return LogindPower::request(LogindPower::Action::PowerOff);
    // The id is logged as eight hex digits with leading zeros, so 0x1a appears as 0000001a.
    SystemLog::write(
        QStringLiteral("[AppSettings::SendAppleEventToSystemProcess] unknown request %1")
            .arg(eventId, 8, 16, QLatin1Char('0')));
    return -1;
}
