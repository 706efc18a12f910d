/*
 * Reads the video categories for one language out of an XML resource. categorysWithlangName finds
 * and loads the file, and categorysFromXml walks the text once, tracking the element depth to tell
 * which items belong to the matching "cat". Both report failure through the log and an empty list.
 */
#include "share/QZVistaroCategory.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "platform/AppResources.h"

#include <QFile>
#include <QXmlStreamReader>

QZVistaroCategory::CategoryList QZVistaroCategory::categorysWithlangName(const QString &langName)
{
    const QString path
        = AppResources::pathForResource(QStringLiteral("VideoCategory"), QStringLiteral("xml"));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        CommLog::E(QStringLiteral("[QZVistaroCategory::categorysWithlangName] no readable "
                                  "VideoCategory.xml in the resources"));
        return {};
    }
    return categorysFromXml(file.readAll(), langName);
}

QZVistaroCategory::CategoryList QZVistaroCategory::categorysFromXml(
    const QByteArray &xml, const QString &langName)
{
    CategoryList found;
    QXmlStreamReader reader(xml);
    int depth = 0;
    int catDepth = -1; // the depth of the matching "cat" while inside it
    bool done = false; // the matching "cat" has ended; the rest is only checked
    // A missing attribute gives a null string, so an item without one is still listed, with that
    // field empty.
    const auto attribute = [&reader](const char *name) {
        const auto attributes = reader.attributes();
        const QLatin1String key(name);
        return attributes.hasAttribute(key) ? attributes.value(key).toString() : QString();
    };
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // Nothing more is collected, but reading goes on so that an error further down is
            // still found.
            if (done) {
            } else if (catDepth < 0 && reader.name() == QLatin1String("cat")
                && attribute("name") == langName) {
                // With a root at depth 1 and its "cat" at 2, only "item" elements at depth 3 are
                // taken; deeper ones are ignored.
                catDepth = depth;
            } else if (catDepth >= 0 && depth == catDepth + 1
                && reader.name() == QLatin1String("item")) {
                auto category = std::make_shared<QZVistaroCategory>();
                category->setCategoryId(attribute("id"));
                category->setCategoryKey(attribute("key"));
                category->setCategoryValue(attribute("value"));
                found.append(category);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // later "cat" elements, the same name included, are not read
            if (catDepth == depth)
                done = true;
            // Lowered only after the comparison above, since an end tag belongs to the same depth
            // as its start tag.
            --depth;
        }
    }
    if (reader.hasError()) {
        // a document that breaks anywhere is no list at all
        CommLog::E(QStringLiteral("[QZVistaroCategory::categorysFromXml] %1 at line %2")
                       .arg(reader.errorString())
                       .arg(reader.lineNumber()));
        return {};
    }
    return found;
}
