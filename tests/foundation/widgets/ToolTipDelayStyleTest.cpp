// The tool-tip delay kept in the user defaults, as a person meets it: the pointer moved onto a
// control with XTest on an X server of the test's own, and the tip waited for.
#include "foundation/ToolTipDelayStyle.h"

#include "QZToolsKit/Tools/ToolSystem.h"
#include "QZToolsKit/Tools/UserDefaults.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

const QString kDelayKey = QStringLiteral("NSInitialToolTipDelay");

::testing::AssertionResult movePointerWithXTest(const QPoint &global)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()) });
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool mousemove failed";
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ToolTipDelayStyle, TipsWaitTheStoredDelay)
{
    if (!TestSupport::inPrivateDisplayChild()) {
        TestSupport::PrivateXServer server;
        TestSupport::PrivateXServer::Options options;
        options.windowManager = true;
        ASSERT_TRUE(server.start(QStringLiteral("1280x800x24"), options));
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));
        return;
    }
    const QString before = QApplication::style()->name();
    ToolTipDelayStyle::install();
    ToolTipDelayStyle::install(); // a second install changes nothing
    auto *style = dynamic_cast<ToolTipDelayStyle *>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name(), before) << "the look stays the one in use";
    EXPECT_EQ(style->proxy(), style);

    const int ownDelayMs = style->baseStyle()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
    const struct
    {
        const char *name;
        std::optional<double> storedMs;
        int delayMs;
    } kCases[] = {
        { "none stored", std::nullopt, ownDelayMs },
        { "a delay", 1500.7, 1500 },
        { "negative", -20, 0 },
        { "none again", std::nullopt, ownDelayMs },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.storedMs)
            ToolSystem::setSystemDefaultTooltipsShowTimeInterval(*c.storedMs);
        else
            UserDefaultSaveObject(QVariant(), kDelayKey);
        EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), c.delayMs);
    }

    // a control with a tip, away from where the pointer rests
    QLabel control(QStringLiteral("Hover me"));
    control.setToolTip(QStringLiteral("The tip"));
    control.resize(240, 120);
    control.move(600, 400);
    control.show();
    ASSERT_TRUE(pumpUntil(
        [&] { return control.windowHandle() && control.windowHandle()->isExposed(); }, 10s));
    ASSERT_TRUE(movePointerWithXTest(QPoint(20, 20)));
    ASSERT_FALSE(QToolTip::isVisible());

    // longer than the style's own delay, so a tip on that delay would show too early
    constexpr int kStoredDelayMs = 2000;
    ASSERT_GT(kStoredDelayMs, ownDelayMs);
    ToolSystem::setSystemDefaultTooltipsShowTimeInterval(kStoredDelayMs);
    QElapsedTimer sinceHover;
    sinceHover.start();
    ASSERT_TRUE(movePointerWithXTest(control.mapToGlobal(control.rect().center())));
    ASSERT_TRUE(pumpUntil([] { return QToolTip::isVisible(); }, 20s)) << "no tip came";
    const qint64 waitedMs = sinceHover.elapsed();
    EXPECT_EQ(QToolTip::text(), QStringLiteral("The tip"));
    // the tip's timer may fire up to 5% early
    EXPECT_GE(waitedMs, kStoredDelayMs * 95 / 100);
    QToolTip::hideText();
}
