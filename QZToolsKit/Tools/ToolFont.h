#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <optional>

// The desktop's font families, and fonts loaded from files for this process. Class-level;
// needs the GUI application and runs on the main thread.
class ToolFont
{
public:
    ToolFont() = delete;

    // The family names fontconfig offers, without those starting with ".".
    static QStringList avaliableFamilyFontNames();
    // Loads the font file (a path, despite the name) for this process; a file loaded before is
    // loaded afresh. The font of that face at the application's font size, or nullopt when
    // the file is no font (logged).
    static std::optional<QFont> registerCustomFontWithURL(const QString &path);
};
