// The click-colour swatches as a person meets them on an X server of the test's own: the pointer
// moved over them and away with XTest, a press, and the ring of the user's own colour read back
// from what is drawn.
#include "settings/MouseClickColorDrawView.h"
#include "settings/MouseClickCustomColorButton.h"
#include "settings/MouseClickMultImageButton.h"
#include "settings/MouseClickSwatchImages.h"

#include "tests/settings/SettingsWindowTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

struct Swatches
{
    QWidget window;
    MouseClickMultImageButton *red = new MouseClickMultImageButton;
    MouseClickCustomColorButton *custom = new MouseClickCustomColorButton;
    QLabel *away = new QLabel(QStringLiteral("away"));

    Swatches()
    {
        red->setIconImage(MouseClickSwatchImages::colorDot(Qt::red));
        red->setBackImage(MouseClickSwatchImages::selectionMark());
        custom->setIconImage(MouseClickSwatchImages::customIcon(QColor(170, 170, 170)));
        custom->setIconHoverImage(MouseClickSwatchImages::customIcon(QColor(61, 208, 238)));
        custom->setIconDownImage(MouseClickSwatchImages::customIcon(QColor(34, 147, 225)));
        custom->setBackImage(MouseClickSwatchImages::selectionMark());
        custom->setStateImage(MouseClickSwatchImages::emptyLayer());
        custom->setColorDrawView(new MouseClickColorDrawView(custom->stateImageView()));
        auto *row = new QHBoxLayout(&window);
        row->addWidget(red);
        row->addWidget(custom);
        row->addWidget(away);
        window.move(200, 200);
        window.show();
        window.activateWindow();
    }

    bool ready()
    {
        return pumpUntil([&] {
            return window.windowHandle() && window.windowHandle()->isExposed()
                && window.isActiveWindow();
        });
    }
};

bool backShown(const QZMultImageButton *swatch)
{
    return swatch->backImageView()->isVisible();
}

// Whether the image holds a pixel near the colour.
bool holds(const QImage &image, const QColor &color)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) < 40
                && std::abs(pixel.green() - color.green()) < 40
                && std::abs(pixel.blue() - color.blue()) < 40)
                return true;
        }
    return false;
}

} // namespace

TEST(MouseClickSwatch, BackgroundFollowsThePointerUnlessChosen)
{
    ON_PRIVATE_DISPLAY();
    Swatches s;
    ASSERT_TRUE(s.ready());
    EXPECT_FALSE(backShown(s.red));

    // not chosen: the mark shows while the pointer is over it and goes when it leaves
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"),
        QString::number(s.red->mapToGlobal(s.red->rect().center()).x()),
        QString::number(s.red->mapToGlobal(s.red->rect().center()).y()) }));
    EXPECT_TRUE(pumpUntil([&] { return backShown(s.red); }));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"),
        QString::number(s.away->mapToGlobal(s.away->rect().center()).x()),
        QString::number(s.away->mapToGlobal(s.away->rect().center()).y()) }));
    EXPECT_TRUE(pumpUntil([&] { return !backShown(s.red); }));

    // a press sends the action once, with the mark hidden again after the release
    int pressed = 0;
    QObject::connect(s.red, &QZMultImageButton::actionTriggered, [&] { ++pressed; });
    ASSERT_TRUE(clickWithXTest(s.red));
    EXPECT_TRUE(pumpUntil([&] { return pressed == 1; }));

    // chosen: the mark stays whatever the pointer does
    s.red->setSelected(true);
    EXPECT_TRUE(s.red->isSelected());
    EXPECT_TRUE(backShown(s.red));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"),
        QString::number(s.away->mapToGlobal(s.away->rect().center()).x()),
        QString::number(s.away->mapToGlobal(s.away->rect().center()).y()) }));
    EXPECT_TRUE(pumpUntil([&] { return s.red->underMouse() == false; }));
    pumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(backShown(s.red));
    s.red->setSelected(false);
    EXPECT_FALSE(backShown(s.red));
}

TEST(MouseClickSwatch, OwnColourShowsItsIconUntilAColourIsSetThenTheRing)
{
    ON_PRIVATE_DISPLAY();
    Swatches s;
    ASSERT_TRUE(s.ready());
    const qint64 normalIcon = s.custom->iconImage().cacheKey();
    const qint64 hoverIcon = s.custom->iconHoverImage().cacheKey();
    EXPECT_FALSE(s.custom->clickColor().isValid());

    // without a colour: the icon's hover look, never the mark
    const QPoint centre = s.custom->mapToGlobal(s.custom->rect().center());
    ASSERT_TRUE(xdotool(
        { QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()) }));
    EXPECT_TRUE(
        pumpUntil([&] { return s.custom->iconImageView()->pixmap().cacheKey() == hoverIcon; }));
    EXPECT_FALSE(backShown(s.custom));
    const QPoint away = s.away->mapToGlobal(s.away->rect().center());
    ASSERT_TRUE(xdotool(
        { QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y()) }));
    EXPECT_TRUE(
        pumpUntil([&] { return s.custom->iconImageView()->pixmap().cacheKey() == normalIcon; }));
    EXPECT_FALSE(backShown(s.custom));

    // with a colour: the icon goes, the ring is drawn, touching the view's edge, not filled
    const QColor blue(0, 0, 255);
    s.custom->setClickColor(blue);
    EXPECT_EQ(s.custom->clickColor(), blue);
    EXPECT_FALSE(s.custom->iconImageView()->isVisible());
    EXPECT_TRUE(s.custom->stateImageView()->isVisible());
    MouseClickColorDrawView *ring = s.custom->drawView();
    ASSERT_NE(ring, nullptr);
    ASSERT_GT(ring->width(), 8);
    const QImage drawn = ring->grab().toImage();
    const QPoint top(drawn.width() / 2, 0);
    EXPECT_TRUE(holds(drawn.copy(QRect(top, QSize(1, 2))), blue)) << "no ring at the top edge";
    EXPECT_TRUE(holds(drawn.copy(QRect(0, drawn.height() / 2, 2, 1)), blue))
        << "no ring at the left edge";
    EXPECT_FALSE(
        holds(drawn.copy(QRect(drawn.width() / 2 - 1, drawn.height() / 2 - 1, 3, 3)), blue))
        << "the ring is filled";
    // hover now marks it like any swatch
    ASSERT_TRUE(xdotool(
        { QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()) }));
    EXPECT_TRUE(pumpUntil([&] { return backShown(s.custom); }));
    ASSERT_TRUE(xdotool(
        { QStringLiteral("mousemove"), QString::number(away.x()), QString::number(away.y()) }));
    EXPECT_TRUE(pumpUntil([&] { return !backShown(s.custom); }));

    // no colour again: no ring, the icon back
    s.custom->setClickColor(QColor());
    EXPECT_FALSE(s.custom->clickColor().isValid());
    EXPECT_TRUE(s.custom->iconImageView()->isVisible());
    EXPECT_FALSE(holds(ring->grab().toImage(), blue));
}
