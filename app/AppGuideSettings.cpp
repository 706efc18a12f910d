#include "app/AppGuideSettings.h"

#include "QZToolsKit/Tools/UserDefaults.h"

#include <QTextStream>

bool AppGuideSettings::guideVersion1_3_4()
{
    const QString key = QString::fromLatin1(kGuideKey);
    const QString stored = UserDefaultGetString(key, QStringLiteral("1"));
    // done for good, whatever the guide's owner does with the answer
    UserDefaultSaveObject(QStringLiteral("0"), key);
    QTextStream(stdout) << "guide 1.3.4: " << stored << Qt::endl;
    return stored == QLatin1String("1");
}
