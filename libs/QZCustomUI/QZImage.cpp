/*
 * Finds an image by name in a cache that lives as long as the program, and loads it from the
 * resources on the first request.
 */
#include "libs/QZCustomUI/QZImage.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "platform/AppResources.h"

#include <QHash>
#include <QSet>

QPixmap QZImage::named(const QString &name)
{
    static QHash<QString, QPixmap> cache;
    static QSet<QString> missing;
    if (name.isEmpty())
        return QPixmap();
    if (const auto found = cache.constFind(name); found != cache.constEnd())
        return *found;
    const QString path
        = AppResources::pathForResource(QStringLiteral("images/") + name, QStringLiteral("png"));
    QPixmap pixmap;
    if (path.isEmpty() || !pixmap.load(path)) {
        // A failed name stays out of the cache, so later calls try the load again; this set only
        // keeps the log to one line per name.
        if (!missing.contains(name)) {
            missing.insert(name);
            CommLog::E(
                QStringLiteral("[QZImage::named] no image \"%1\" in the resources").arg(name));
        }
        return QPixmap();
    }
    cache.insert(name, pixmap);
    return pixmap;
}
