/*
 * Drives modal runs on a live event loop and checks the code each one answers, which window is
 * modal meanwhile and whether other windows take input. A run blocks its caller until it ends, so
 * whatever has to happen during it is queued beforehand on a zero-delay timer. Runs asked for
 * inside such callbacks nest on the call stack, and their codes are compared once the outermost
 * call has returned.
 */
#include "libs/QZCustomUI/QZModalSession.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

std::unique_ptr<QWidget> makeWindow(const QString &name)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(name);
    window->resize(200, 120);
    return window;
}

TEST(QZModalSession, RunAnswersHowItWasEnded)
{
    // Closing or destroying the window answers 0, the same as Cancel, while stopModal answers a
    // constant of its own.
    const struct
    {
        const char *name;
        std::function<void(QWidget *)> end;
        int expected;
    } kCases[] = {
        { "stopped with 1 (OK)", [](QWidget *) { QZModalSession::stopModalWithCode(1); }, 1 },
        { "stopped with 0 (Cancel)", [](QWidget *) { QZModalSession::stopModalWithCode(0); }, 0 },
        { "stopModal", [](QWidget *) { QZModalSession::stopModal(); },
            QZModalSession::kModalResponseStop },
        { "window closed without a stop", [](QWidget *w) { w->close(); }, 0 },
        { "window destroyed", [](QWidget *w) { delete w; }, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto window = makeWindow(QString::fromLatin1(c.name));
        QWidget *raw = window.get();
        QWidget *seenModal = nullptr;
        // Queued before the blocking call below; nothing else would end the run.
        QTimer::singleShot(0, [&] {
            seenModal = QZModalSession::modalWindow();
            // This case deletes the window through the raw pointer, so the unique_ptr has to let
            // go first or the window would be deleted twice.
            if (std::string(c.name) == "window destroyed")
                window.release();
            c.end(raw);
        });
        EXPECT_EQ(QZModalSession::runModalForWindow(raw), c.expected);
        // Compares addresses only, since in the last case the window no longer exists.
        EXPECT_EQ(seenModal, raw);
        EXPECT_FALSE(QZModalSession::hasModalWindow());
    }
}

TEST(QZModalSession, StopWithoutARunChangesNothing)
{
    QZModalSession::stopModalWithCode(1);
    EXPECT_EQ(QZModalSession::modalWindow(), nullptr);
    // No timer is queued here, so a null window has to be answered at once instead of starting a
    // wait.
    EXPECT_EQ(QZModalSession::runModalForWindow(nullptr), QZModalSession::kModalResponseAbort);
    // the next run is not ended by the stop that came before it
    auto window = makeWindow(QStringLiteral("later"));
    // 7 differs from the 1 passed above, so a leftover stop would show up as the wrong code.
    QTimer::singleShot(0, [] { QZModalSession::stopModalWithCode(7); });
    EXPECT_EQ(QZModalSession::runModalForWindow(window.get()), 7);
}

TEST(QZModalSession, RunAskedForDuringAnotherWaitsBehindItAndBothAnswersArrive)
{
    auto first = makeWindow(QStringLiteral("first"));
    auto second = makeWindow(QStringLiteral("second"));
    auto third = makeWindow(QStringLiteral("third"));
    std::vector<QString> shownAsModal;
    // No stop uses -99, so it remains only if a run never answered. The two flags below likewise
    // start at the values that fail.
    int secondCode = -99;
    int thirdCode = -99;
    bool secondHiddenWhileWaiting = false;
    bool secondTicksWhileWaiting = true;

    QTimer::singleShot(0, [&] {
        shownAsModal.push_back(QZModalSession::modalWindow()->windowTitle());
        // the second and third are asked for while the first is up: each call returns only
        // when its own run has ended
        QTimer::singleShot(0, [&] {
            // Queued before the second run is asked for, so it fires while that call is still
            // waiting behind the first.
            QTimer::singleShot(0, [&] {
                secondHiddenWhileWaiting = !second->isVisible();
                secondTicksWhileWaiting = QZModalSession::modalWindow() == second.get();
                // The third call gets a timer event of its own: made directly here it would block,
                // and the stop below would not be reached.
                QTimer::singleShot(
                    0, [&] { thirdCode = QZModalSession::runModalForWindow(third.get()); });
                QZModalSession::stopModalWithCode(1); // the first is answered
            });
            // Shown on purpose before the call, so that being hidden a moment later is the work of
            // the waiting run.
            second->show();
            secondCode = QZModalSession::runModalForWindow(second.get());
        });
    });
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget *modal = QZModalSession::modalWindow();
        // A window is recorded and stopped only when its title differs from the last one recorded,
        // so later ticks don't stop it twice. The second ends with 2, the third with 3.
        if (modal && modal->windowTitle() != shownAsModal.back()) {
            shownAsModal.push_back(modal->windowTitle());
            QZModalSession::stopModalWithCode(modal == second.get() ? 2 : 3);
        }
    });
    watcher.start(1);
    // The second call is made from inside this one's event loop, so this one can return only after
    // it.
    const int firstCode = QZModalSession::runModalForWindow(first.get());
    watcher.stop();

    EXPECT_EQ(firstCode, 1);
    EXPECT_EQ(secondCode, 2);
    EXPECT_EQ(thirdCode, 3);
    EXPECT_TRUE(secondHiddenWhileWaiting);
    EXPECT_FALSE(secondTicksWhileWaiting) << "a waiting run must not be the modal one yet";
    EXPECT_EQ(shownAsModal, (std::vector<QString> { "first", "second", "third" }))
        << "first asked, first shown";
    EXPECT_FALSE(QZModalSession::hasModalWindow());
}

TEST(QZModalSession, OtherWindowsTakeNoInputDuringARun)
{
    QWidget main;
    main.resize(300, 200);
    auto *mainButton = new QPushButton(QStringLiteral("main"), &main);
    mainButton->resize(100, 30);
    int mainClicks = 0;
    QObject::connect(mainButton, &QPushButton::clicked, [&] { ++mainClicks; });
    main.show();

    QWidget dialog;
    dialog.resize(200, 100);
    auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->resize(100, 30);
    QObject::connect(ok, &QPushButton::clicked, [] { QZModalSession::stopModalWithCode(1); });

    QTimer::singleShot(0, [&] {
        // The blocked input goes first, because the click on OK ends the run and the main window
        // would take input again.
        QTest::mouseClick(mainButton, Qt::LeftButton);
        QTest::keyClick(mainButton, Qt::Key_Space);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(QZModalSession::runModalForWindow(&dialog), 1);
    EXPECT_EQ(mainClicks, 0);

    // and after the run they do again
    QTest::mouseClick(mainButton, Qt::LeftButton);
    // Exactly one click counts, which shows the button works and that the zero above was due to
    // the run.
    EXPECT_EQ(mainClicks, 1);
}

} // namespace
