/*
 * Checks dialogs and alerts against a real X server: the stacking order of their windows, and
 * clicks made with the server's own pointer. X11Probe reads the stacking and plays a foreign
 * application, while the fixture passes Qt's application state on to the windows as a
 * notification. As in any modal test, the steps are queued with a zero timer and run inside the
 * blocking call to QZDialogPresenter. Window changes reach the test asynchronously, so it pumps
 * events until the expected state appears.
 */
#include "foundation/AppSettings.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/NotificationCenter.h"
#include "tests/libs/QZCustomUI/X11Probe.h"
#include "tests/support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

class MainWindow : public QZCustomWindow
{
public:
    MainWindow()
    {
        setWindowTitle(QStringLiteral("main"));
        setGeometry(200, 150, 900, 600);
        button = new QPushButton(QStringLiteral("Record"), this);
        button->setGeometry(20, 20, 120, 40);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }
    QPushButton *button;
    int clicks = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(200, 200, 200));
    }
};

// The native id as X knows it. windowHandle() is null until a top-level widget has its native
// window, so this is for windows that have already been shown.
quint32 id(const QWidget *w)
{
    return quint32(w->windowHandle()->winId());
}

// A real click of the X server's pointer, as a user makes it.
void clickAt(const QPoint &global)
{
    // Blocks until xdotool has exited, but the click is handled only when the event loop next
    // runs, so callers have to pump events before looking at its effect. Button 1 is the left one.
    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
            QStringLiteral("click"), QStringLiteral("1") });
}

// Writes the stacking from bottom to top for failure messages, for instance "main < mask <
// Settings < other". A window without a title is taken for the mask, and an id that matches
// nothing known appears in hexadecimal.
std::string describe(
    const QList<quint32> &order, const QList<const QWidget *> &known, quint32 foreign)
{
    QStringList names;
    for (const quint32 window : order) {
        QString name = window == foreign ? QStringLiteral("other") : QString::number(window, 16);
        for (const QWidget *w : known) {
            if (id(w) == window)
                name = w->windowTitle().isEmpty() ? QStringLiteral("mask") : w->windowTitle();
        }
        names << name;
    }
    return names.join(QStringLiteral(" < ")).toStdString();
}

QPoint centreOf(const QWidget *w)
{
    return w->mapToGlobal(w->rect().center());
}

class QZDialogStackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "x11 tests run on the xcb platform (scripts/test sets QT_QPA_PLATFORM=xcb)";
        // Without a usable connection to the server the stacking checks would mean nothing, so the
        // test stops with the probe's reason.
        ASSERT_TRUE(probe.failure().isEmpty()) << probe.failure().toStdString();
        AppSettings::SetAppMainWindow(&main);
        // what the application delegate does: tell the windows when the application is
        // activated or resigns
        stateConnection = QObject::connect(
            qGuiApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState state) {
                // Sends 1 for ApplicationActive and 0 for each other state, so inactive, hidden
                // and suspended all count as resigned.
                NotificationCenter::defaultCenter().post(
                    QZSubWindow::kNotificationApplicationActivateStateDidChange, QVariant(),
                    { { QZSubWindow::kApplicationActivateStateKey,
                        state == Qt::ApplicationActive ? 1 : 0 } });
            });
        main.show();
        // Stacking and native ids are meaningful only once the server has really put the window on
        // the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        main.activateWindow();
    }

    void TearDown() override
    {
        // qGuiApp outlives the fixture, so a connection left in place would add one more handler,
        // and one more notification, with each test.
        QObject::disconnect(stateConnection);
        // main is destroyed with the fixture, and the settings must not keep pointing at it.
        AppSettings::SetAppMainWindow(nullptr);
    }

    X11Probe probe;
    MainWindow main;
    QMetaObject::Connection stateConnection;
};

// Follows one dialog through three states inside a single run: above its parent while the
// application is active, below a foreign window after that one is activated, and on top again on
// return. The run ends with a click on the close button, which answers 0.
TEST_F(QZDialogStackingTest, DialogFloatsOverOtherApplicationsOnlyWhileTheApplicationIsActive)
{
    auto dialog = QZSubWindow::LoadFromNib();
    auto *content = new QWidget;
    content->resize(420, 220);
    dialog->addDocumentView(content);
    dialog->setTitleValue(QStringLiteral("Settings"));

    // Declared outside the callback because the foreign window is destroyed only after the run.
    // The lambdas see it by reference, and 0 stands for not yet created.
    quint32 foreign = 0;
    QTimer::singleShot(0, [&] {
        const auto children = QZWindowLevelRegistry::shared().childWindows(&main);
        ASSERT_EQ(children.size(), 2) << "the mask and the dialog";
        // The mask is registered before the dialog, so it comes first in the list.
        const QWidget *mask = children.first();
        const auto ours = [&] {
            // Built afresh on each call, so the foreign window joins the list as soon as it has an
            // id. Until then the 0 matches no window, and stackingOf gives back just the other
            // three.
            return QList<quint32> { id(&main), id(mask), id(dialog.get()), foreign };
        };

        // raised to 201 a tenth of a second after showing: above the masked main window
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] {
                return probe.hasAboveState(id(dialog.get()))
                    && probe.stackingOf(ours())
                    == QList<quint32> { id(&main), id(mask), id(dialog.get()) };
            },
            10s));
        EXPECT_EQ(dialog->level(), kDialogWindowLevel);

        // the user switches to another application
        foreign = probe.createForeignWindow(QRect(300, 250, 700, 450), QStringLiteral("other"));
        // The foreign window must show up in the server's stacking before it can usefully be
        // activated.
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] { return probe.stackingOf(ours()).contains(foreign); }, 10s));
        probe.activate(foreign);
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] {
                // Both parts are needed: the above state has to be gone, and the order has to show
                // the foreign window over all three of ours.
                return !probe.hasAboveState(id(dialog.get()))
                    && probe.stackingOf(ours())
                    == QList<quint32> { id(&main), id(mask), id(dialog.get()), foreign };
            },
            10s))
            << "the dialog drops to its normal level, just above the main window: "
            << describe(probe.stackingOf(ours()), { &main, mask, dialog.get() }, foreign)
            << (probe.hasAboveState(id(dialog.get())) ? ", dialog above" : "")
            << ", application state " << int(QGuiApplication::applicationState());

        // and back
        probe.activate(id(dialog.get()));
        EXPECT_TRUE(TestSupport::pumpUntil(
            [&] {
                // Only the top place is checked; where the main window and the mask stand relative
                // to the foreign window is left open.
                return probe.hasAboveState(id(dialog.get()))
                    && probe.stackingOf(ours()).last() == id(dialog.get());
            },
            10s))
            << "the dialog returns to 201, above the other application";
        EXPECT_EQ(dialog->level(), kDialogWindowLevel);

        // a real click on the main window is held back; one on the close button ends the run
        clickAt(centreOf(main.button));
        // The condition is never true, so this simply handles events for 200 ms, giving a click
        // that slipped past the mask time to be counted.
        TestSupport::pumpUntil([] { return false; }, 200ms);
        EXPECT_EQ(main.clicks, 0);
        clickAt(centreOf(dialog->closeButton()));
    });
    EXPECT_EQ(QZDialogPresenter::runModalDialog(dialog.get(), &main), 0);
    // Checked again after the run, in case the blocked click was only delayed until the main
    // window took input again.
    EXPECT_EQ(main.clicks, 0);
    probe.destroyWindow(foreign);
}

TEST_F(QZDialogStackingTest, AlertOkClickedOnTheScreenAnswersOne)
{
    auto alert = QZAlertManager::GetExitAppWhenRecordingAlert();
    auto *view = dynamic_cast<QZAlertView *>(alert->documentView());
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert.get()));
        // The click goes to whatever lies at that point of the screen, so the alert must first be
        // the active window.
        EXPECT_TRUE(
            TestSupport::pumpUntil([&] { return probe.activeWindow() == id(alert.get()); }, 10s));
        // A window stacked over the button would swallow this click; an event sent straight to the
        // button by QTest would not reveal that.
        clickAt(centreOf(view->okButton()));
    });
    EXPECT_EQ(QZDialogPresenter::runModalAlert(alert.get(), &main), 1);
}

} // namespace
