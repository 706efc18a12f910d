#include "recording/QZRecordingDurationLabelView.h"

#include "QZToolsKit/Tools/ToolString.h"
#include "libs/QZCustomUI/QZImage.h"
#include "recording/RecordingMiniPanel.h"

#include <QPainter>

#include <array>
#include <cstring>

namespace {

// A glyph's rectangle as the layouts give it: view coordinates with the origin at the bottom
// left, y up.
struct GlyphBox
{
    double x, y, width, height;
};

// hour tens, hour units, separator, minute tens, minute units, separator, second tens, units
constexpr std::array<GlyphBox, 8> kMainLayout { {
    { 51, 16, 24, 38 },
    { 77, 16, 24, 38 },
    { 103, 16, 10, 32 },
    { 117, 16, 24, 38 },
    { 143, 16, 24, 38 },
    { 169, 16, 10, 32 },
    { 183, 16, 24, 38 },
    { 209, 16, 24, 38 },
} };
// The compact layouts' y is the window's offset (26 in the mini panel, else 0).
constexpr std::array<GlyphBox, 8> kCompactBackgroundLayout { {
    { 13, 0, 12, 18 },
    { 26, 0, 12, 18 },
    { 38, 0, 8, 14 },
    { 47, 0, 12, 18 },
    { 59, 0, 12, 18 },
    { 71, 0, 8, 14 },
    { 80, 0, 12, 18 },
    { 92, 0, 12, 18 },
} };
constexpr std::array<GlyphBox, 8> kCompactLayout { {
    { 0, 0, 16, 24 },
    { 17, 0, 16, 24 },
    { 34, 0, 8, 20 },
    { 44, 0, 16, 24 },
    { 61, 0, 16, 24 },
    { 78, 0, 8, 20 },
    { 87, 0, 16, 24 },
    { 104, 0, 16, 24 },
} };

constexpr double kMiniPanelDigitOffset = 26;

// A digit character names its image; anything else draws nothing, so that a stray text never
// becomes a resource name.
QString digitImageName(const QString &digit)
{
    if (digit.size() == 1 && digit.at(0) >= QLatin1Char('0') && digit.at(0) <= QLatin1Char('9'))
        return digit;
    return QString();
}

// The character at the index, or an empty text past the end.
QString characterAt(const QString &text, qsizetype index)
{
    return index < text.size() ? QString(text.at(index)) : QString();
}

// The window class names the layout: the application's main window, or the mini panel, which
// lives here.
bool sitsInMainWindow(const QWidget *window)
{
    return window
        && (std::strcmp(window->metaObject()->className(), "MainWindow") == 0
            || window->objectName() == QLatin1String("MainWindow"));
}

} // namespace

QZRecordingDurationLabelView *QZRecordingDurationLabelView::loadForNib(QWidget *parent)
{
    return new QZRecordingDurationLabelView(parent);
}

QZRecordingDurationLabelView::QZRecordingDurationLabelView(QWidget *parent)
    : QWidget(parent)
    , mBackgroundImage(QZImage::named(QStringLiteral("ledDurationBg")))
{
    resize(kDefaultWidth, kDefaultHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    // the pointer's events belong to the window beneath (the mini panel is dragged by it)
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QZRecordingDurationLabelView::setBackgroundImage(const QPixmap &image)
{
    mBackgroundImage = image;
    update();
}

void QZRecordingDurationLabelView::setShowBackground(bool show)
{
    bHasBackground = show;
    update();
}

void QZRecordingDurationLabelView::setDuration(double seconds)
{
    setFormatDurationString(ToolString::stringFromDuration(seconds));
}

void QZRecordingDurationLabelView::setFormatDurationString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    const auto part = [&parts](qsizetype index) {
        return index < parts.size() ? parts.at(index) : QString();
    };
    hoverTenDigitsValue = characterAt(part(0), 0);
    hoverSignalDigitsValue = characterAt(part(0), 1);
    minuteTenDigitsValue = characterAt(part(1), 0);
    minuteSignalDigitsValue = characterAt(part(1), 1);
    secondTenDigitsValue = characterAt(part(2), 0);
    secondSignalDigitsValue = characterAt(part(2), 1);
    update();
}

QStringList QZRecordingDurationLabelView::digits() const
{
    return { hoverTenDigitsValue, hoverSignalDigitsValue, minuteTenDigitsValue,
        minuteSignalDigitsValue, secondTenDigitsValue, secondSignalDigitsValue };
}

QZRecordingDurationLabelView::Layout QZRecordingDurationLabelView::layout() const
{
    return sitsInMainWindow(window()) ? Layout::Main : Layout::Compact;
}

QList<QZRecordingDurationLabelView::Glyph> QZRecordingDurationLabelView::glyphs() const
{
    const bool main = layout() == Layout::Main;
    const auto &boxes = main ? kMainLayout
                             : (bHasBackground ? kCompactBackgroundLayout : kCompactLayout);
    const double y0 = !main && dynamic_cast<const RecordingMiniPanel *>(window())
        ? kMiniPanelDigitOffset
        : 0;
    const QString separator = QStringLiteral("qoute");
    const std::array<QString, 8> names { digitImageName(hoverTenDigitsValue),
        digitImageName(hoverSignalDigitsValue), separator, digitImageName(minuteTenDigitsValue),
        digitImageName(minuteSignalDigitsValue), separator, digitImageName(secondTenDigitsValue),
        digitImageName(secondSignalDigitsValue) };

    QList<Glyph> out;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        const GlyphBox &box = boxes[i];
        const double y = main ? box.y : y0;
        // from the layouts' bottom-left origin to the widget's top left
        out.append({ names[i], QRectF(box.x, height() - y - box.height, box.width, box.height) });
    }
    return out;
}

void QZRecordingDurationLabelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (bHasBackground && !mBackgroundImage.isNull())
        painter.drawPixmap(QRectF(rect()), mBackgroundImage, QRectF(mBackgroundImage.rect()));
    for (const Glyph &glyph : glyphs()) {
        const QPixmap image = QZImage::named(glyph.imageName);
        if (!image.isNull())
            painter.drawPixmap(glyph.rect, image, QRectF(image.rect()));
    }
}
