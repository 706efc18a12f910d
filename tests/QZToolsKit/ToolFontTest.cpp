/*
 * Checks how ToolFont lists the installed font families and loads a font file at run time, with
 * fonts made on the spot. renamedFont writes a patched copy of a system font under a family name
 * not otherwise present, so a hit or miss for that name can come from this copy alone. Both tests
 * share Qt's process-wide font database, so the first one takes its font out again and each uses
 * its own first letter.
 */
#include "QZToolsKit/Tools/ToolFont.h"
#include "platform/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// DejaVu Sans comes with fontconfig itself.
const char *const kSourceFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A copy of DejaVu Sans whose names read "<first>ejaVu Sans": the same length, so the name
// table stays valid, and a family the system does not have.
QString renamedFont(char first, const QString &fileName)
{
    QFile source(QString::fromLatin1(kSourceFont));
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = source.readAll();
    const QByteArray ascii = "DejaVu Sans";
    QByteArray wide; // the UTF-16 names
    for (const char c : ascii)
        wide.append('\0').append(c);
    // Font files may hold the names in two encodings, so both are patched. The wide form puts a
    // zero byte before the letter, 22 bytes for the 11 letters, which is why the first letter sits
    // at index 1 below.
    QByteArray asciiRenamed = ascii, wideRenamed = wide;
    asciiRenamed[0] = first;
    wideRenamed[1] = first;
    bytes.replace(ascii, asciiRenamed);
    bytes.replace(wide, wideRenamed);
    const QString path = TestSupport::processFolder() + QLatin1Char('/') + fileName;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(bytes);
    return path;
}

} // namespace

TEST(ToolFont, FamiliesStartingWithADotAreLeftOut)
{
    const QString hidden = renamedFont('.', "hidden.ttf");
    ASSERT_FALSE(hidden.isEmpty()) << kSourceFont << " is needed (fonts-dejavu-core)";
    const int id = QFontDatabase::addApplicationFont(hidden);
    ASSERT_GE(id, 0);
    // Qt itself lists the dotted family, so its absence from the list below is the work of
    // ToolFont.
    ASSERT_TRUE(QFontDatabase::families().contains(".ejaVu Sans"));

    const QStringList names = ToolFont::avaliableFamilyFontNames();
    EXPECT_TRUE(names.contains("DejaVu Sans"));
    for (const QString &name : names)
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
    QFontDatabase::removeApplicationFont(id);
}

TEST(ToolFont, AFontFileIsRegisteredForTheProcess)
{
    const QString path = renamedFont('X', "custom font.ttf");
    ASSERT_FALSE(path.isEmpty()) << kSourceFont << " is needed (fonts-dejavu-core)";
    ASSERT_FALSE(QFontDatabase::families().contains("XejaVu Sans"));
    for (int round = 0; round < 2; ++round) { // the second time it is loaded afresh
        SCOPED_TRACE(round);
        const auto font = ToolFont::registerCustomFontWithURL(path);
        ASSERT_TRUE(font.has_value());
        EXPECT_EQ(font->family(), "XejaVu Sans");
        EXPECT_EQ(font->styleName(), "Book");
        // The file gives no size; the font takes over that of the application font.
        EXPECT_EQ(font->pointSizeF(), QGuiApplication::font().pointSizeF());
        EXPECT_TRUE(QFontDatabase::families().contains("XejaVu Sans"));
        EXPECT_TRUE(ToolFont::avaliableFamilyFontNames().contains("XejaVu Sans"));
    }

    // not a font
    const QString text = TestSupport::processFolder() + "/notes.ttf";
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("no font in here");
    file.close();
    EXPECT_EQ(ToolFont::registerCustomFontWithURL(text), std::nullopt);
    EXPECT_EQ(ToolFont::registerCustomFontWithURL(TestSupport::processFolder() + "/none.ttf"),
        std::nullopt);
}
