#include "QZToolsKit/Tools/ToolFont.h"

#include "platform/SystemLog.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QRawFont>

namespace {

// The application-font id of each file loaded, by its absolute path.
QHash<QString, int> &loadedFonts()
{
    static QHash<QString, int> *fonts = new QHash<QString, int>;
    return *fonts;
}

} // namespace

QStringList ToolFont::avaliableFamilyFontNames()
{
    QStringList names;
    for (const QString &family : QFontDatabase::families()) {
        if (!family.startsWith(QLatin1Char('.')))
            names << family;
    }
    return names;
}

std::optional<QFont> ToolFont::registerCustomFontWithURL(const QString &path)
{
    const QString file = QFileInfo(path).absoluteFilePath();
    // Loaded twice, a file would list its family twice; loading it afresh replaces the first.
    if (const auto found = loadedFonts().find(file); found != loadedFonts().end()) {
        QFontDatabase::removeApplicationFont(found.value());
        loadedFonts().erase(found);
    }
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families
        = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        if (id >= 0)
            QFontDatabase::removeApplicationFont(id);
        SystemLog::write(
            QStringLiteral("[ToolFont::registerCustomFontWithURL] %1 is no font").arg(file));
        return std::nullopt;
    }
    loadedFonts().insert(file, id);
    const double pointSize = QGuiApplication::font().pointSizeF();
    QFont font(families.first());
    font.setPointSizeF(pointSize > 0 ? pointSize : 12);
    // the face of the file (its "full name" is the family and this style)
    const QRawFont raw(file, 12);
    if (raw.isValid() && !raw.styleName().isEmpty())
        font.setStyleName(raw.styleName());
    return font;
}
