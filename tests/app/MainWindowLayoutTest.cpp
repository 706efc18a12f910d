// The main window as a person meets it, on an X server of the test's own with a window manager:
// in each state and language no visible control lies outside its window or over a sibling, and
// no label's text is wider than the label; its buttons, pressed with XTest where they are drawn,
// open their menus, the file list and a run. With STILLCAST_GALLERY_DIR set, a screenshot of
// each state is written there (scripts/gallery).

#include "app/AppGuideSettings.h"
#include "app/MainRecordConfigView.h"
#include "app/MainWindow.h"
#include "app/MainWindowContent.h"
#include "app/MainWindowTitleBar.h"
#include "files/MainFileManagerView.h"
#include "files/QZFileManagerTableView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZMultImageButton.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordWindowsInterface.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "settings/QZAutoStopRecordSettingsView.h"
#include "settings/QZSettingsManager.h"
#include "settings/QZSettingsView.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

std::string describe(const QWidget *w)
{
    QString name = w->objectName();
    if (name.isEmpty())
        if (const auto *label = qobject_cast<const QLabel *>(w))
            name = QStringLiteral("\"%1\"").arg(label->text());
    if (name.isEmpty())
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            name = QStringLiteral("\"%1\"").arg(button->text());
    const QRect r = w->geometry();
    return QStringLiteral("%1 %2 (%3,%4 %5x%6)")
        .arg(QString::fromLatin1(w->metaObject()->className()), name)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// The width a control's one line of text (with its image beside it) needs, and the width it has;
// none for other widgets.
std::optional<std::pair<int, int>> textWidths(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
            return std::nullopt;
        return std::make_pair(
            label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
    }
    if (const auto *button = dynamic_cast<const QZHoverButton *>(w)) {
        if (button->text().isEmpty())
            return std::nullopt;
        // the hint is the image and the title side by side and 12 px either side
        return std::make_pair(button->sizeHint().width() - 24, button->width());
    }
    return std::nullopt;
}

void collectFaults(const QWidget *top, const QWidget *parent, std::vector<std::string> &faults)
{
    std::vector<const QWidget *> shown;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisibleTo(top) || child->size().isEmpty())
            continue;
        shown.push_back(child);
        const QRect inTop(child->mapTo(top, QPoint(0, 0)), child->size());
        if (!top->rect().contains(inTop))
            faults.push_back("outside its window: " + describe(child));
        if (const auto widths = textWidths(child); widths && widths->first > widths->second)
            faults.push_back("text wider (" + std::to_string(widths->first)
                + ") than its control: " + describe(child));
        collectFaults(top, child, faults);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const QRect a = shown[i]->geometry(), b = shown[j]->geometry();
            // layers of one picture share their frame; any other overlap hides a control
            if (a != b && a.intersects(b))
                faults.push_back("overlap: " + describe(shown[i]) + " and " + describe(shown[j]));
        }
}

// What is wrong with the visible windows' layout, one line per fault.
std::vector<std::string> layoutFaults()
{
    std::vector<std::string> faults;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        std::vector<std::string> own;
        collectFaults(top, top, own);
        for (const std::string &fault : own)
            faults.push_back(describe(top) + ": " + fault);
    }
    return faults;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += "\n  " + line;
    return all;
}

// A press and release at the centre of where the widget is drawn, through XTest.
::testing::AssertionResult clickWithXTest(const QWidget *widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
            QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1") });
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return ::testing::AssertionFailure()
            << "xdotool failed at " << centre.x() << "," << centre.y();
    return ::testing::AssertionSuccess();
}

std::set<QWidget *> visibleWindows()
{
    std::set<QWidget *> shown;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            shown.insert(top);
    return shown;
}

// The first window shown since the set was taken; nullptr when none came within the time.
QWidget *waitForNewWindow(const std::set<QWidget *> &before)
{
    QWidget *found = nullptr;
    pumpUntil(
        [&] {
            for (QWidget *top : visibleWindows())
                if (!before.count(top) && top->windowHandle() && top->windowHandle()->isExposed())
                    found = top;
            return found != nullptr;
        },
        10s);
    return found;
}

void closeWindowsSince(const std::set<QWidget *> &before)
{
    for (QWidget *top : visibleWindows())
        if (!before.count(top))
            top->hide();
    pumpUntil([] { return false; }, 100ms);
}

void saveShot(const QString &language, const QString &state)
{
    const QString folder = qEnvironmentVariable("STILLCAST_GALLERY_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral("%1/%2-%3.png").arg(folder, language, state));
}

// A small real recording made with ffmpeg, noted in the list as the panel notes a finished run.
std::shared_ptr<QZFileEntity> makeRecording(const QString &folder, int index)
{
    const QString path = QStringLiteral("%1/take %2.mp4").arg(folder).arg(index);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=320x240:rate=10:duration=%1").arg(index + 1),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path });
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return nullptr;
    return QZMediaFileEntity::initWithMediaFilePath(path);
}

// Presses the button with XTest; the window it opens runs modally, so the steps run from a
// timer once that window is on screen, inside its run. Succeeds when the steps ran and the
// window has gone again.
::testing::AssertionResult pressAndRunOpenedWindow(QWidget *button,
    const std::function<QWidget *()> &shownWindow, const std::function<void(QWidget *)> &steps)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *window = shownWindow();
        if (!window || !window->windowHandle() || !window->windowHandle()->isExposed())
            return;
        poll.stop();
        steps(window);
        ran = true;
    });
    poll.start();
    if (auto clicked = clickWithXTest(button); !clicked)
        return clicked;
    if (!pumpUntil([&] { return ran && !shownWindow(); }, 20s))
        return ::testing::AssertionFailure() << (ran ? "the window stayed" : "no window opened");
    return ::testing::AssertionSuccess();
}

class MainWindowLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(DefaultsStore::standard().filePath());
        DefaultsStore::standard().reload();
        AppSettings::resetRunValuesForTesting();
        AppGuideSettings::guideVersion1_3_4(); // the guide has its own tests
        AppSettings::IsFirstRecord();
        AppSettings::SetFileSaveFolderPath(m_folder.path());
        AppSettings::SetPlaySoundBeforeRecordEnable(false);
        AppSettings::SetShowCountDownEnable(false);
        AppSettings::SetAutoStopRecordingEnable(false);
        AppSettings::SetAudioRecordEnable(true);
        AppSettings::SetSystemAudioRecordEnable(true);
        AppSettings::SetMicrophoneAudioRecordEanble(false);
        qputenv("STILLCAST_TEST_CAMERA", "1");
        RecordWindowsRegistry::setProvider(nullptr);
    }

    void TearDown() override
    {
        m_window.reset();
        CommLang::setCurrentLangName(QStringLiteral("English"));
    }

    ::testing::AssertionResult openWindow(const QString &language)
    {
        m_window.reset();
        if (!CommLang::setCurrentLangName(language))
            return ::testing::AssertionFailure() << "no language " << language.toStdString();
        m_window = std::make_unique<MainWindow>();
        // as the application does once its language is read
        NotificationCenter::defaultCenter().post(
            QStringLiteral("notification.lang.appLangDidChange"));
        m_window->move(400, 200);
        m_window->show();
        if (!pumpUntil(
                [&] {
                    return m_window->windowHandle() && m_window->windowHandle()->isExposed()
                        && panel() && panel()->btnAudioDevice()->isEnabled();
                },
                20s))
            return ::testing::AssertionFailure() << "the main window did not show";
        // the sources are set up half a second after the panel
        pumpUntil([] { return false; }, 700ms);
        return ::testing::AssertionSuccess();
    }

    MainRecordConfigView *panel() const
    {
        auto *content = m_window ? m_window->contentView() : nullptr;
        return content ? content->configView() : nullptr;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<MainWindow> m_window;
};

// Runs the test again on an X server of its own with a window manager.
#define ON_PRIVATE_DISPLAY()                                                                       \
    if (!TestSupport::inPrivateDisplayChild()) {                                                   \
        TestSupport::PrivateXServer server;                                                        \
        TestSupport::PrivateXServer::Options options;                                              \
        options.windowManager = true;                                                              \
        ASSERT_TRUE(server.start(QStringLiteral("1920x1080x24"), options));                        \
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));                       \
        return;                                                                                    \
    }

} // namespace

TEST_F(MainWindowLayout, EveryStateFitsItsWindowInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(openWindow(language));
        MainRecordConfigView *view = panel();

        // idle, then each menu of the panel open
        EXPECT_EQ(joined(layoutFaults()), "") << "idle";
        saveShot(language, QStringLiteral("idle"));
        const struct
        {
            const char *name;
            QWidget *button;
        } kMenus[] = {
            { "modes", view->btnRecordModes() },
            { "region", view->btnScreen() },
            { "sound", view->btnAudioDevice() },
            { "webcam", view->btnCameraDevice() },
        };
        for (const auto &menu : kMenus) {
            SCOPED_TRACE(menu.name);
            const auto before = visibleWindows();
            ASSERT_TRUE(clickWithXTest(menu.button));
            EXPECT_NE(waitForNewWindow(before), nullptr) << "no menu opened";
            EXPECT_EQ(joined(layoutFaults()), "");
            saveShot(language, QStringLiteral("menu-%1").arg(QLatin1String(menu.name)));
            closeWindowsSince(before);
        }

        // the panel's run layouts: a screen run's duration and size, a sound-only run
        const struct
        {
            const char *name;
            qint64 mode;
            qint64 context;
        } kRuns[] = {
            { "screen-run", kRecordActionTypeScreen, kRecordPanelContextRecording },
            { "sound-run", kRecordActionTypeAudio, kRecordPanelContextAudioRecording },
        };
        for (const auto &run : kRuns) {
            SCOPED_TRACE(run.name);
            auto item = QZMenuItem::NewMenuItem();
            item->setTag(run.mode);
            view->actionForSelectRecordMode(item.get());
            view->showContextWithType(run.context);
            view->updateCurrentRecordFileInfoWithDurationString(QStringLiteral("00:12:34"));
            pumpUntil([] { return false; }, 200ms);
            EXPECT_EQ(joined(layoutFaults()), "");
            saveShot(language, QLatin1String(run.name));
        }
        auto screen = QZMenuItem::NewMenuItem();
        screen->setTag(kRecordActionTypeScreen);
        view->actionForSelectRecordMode(screen.get());
        view->showContextWithType(kRecordPanelContextIdle);
    }
}

TEST_F(MainWindowLayout, FileListShowsItsRowsBelowThePanel)
{
    ON_PRIVATE_DISPLAY();
    AppSettings::FileEntityList recordings;
    for (int i = 0; i < 3; ++i) {
        auto entity = makeRecording(m_folder.path(), i);
        ASSERT_TRUE(entity) << "ffmpeg could not make a recording";
        recordings.append(entity);
    }
    AppSettings::SetRecordFileArray(recordings);
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(openWindow(language));
        MainRecordConfigView *view = panel();
        const int closedHeight = m_window->height();
        ASSERT_TRUE(clickWithXTest(view->btnFileList()));
        MainFileManagerView *list = view->fileManagerView();
        ASSERT_TRUE(pumpUntil([&] { return list && list->isOpen() && list->isVisible(); }, 10s));
        ASSERT_TRUE(pumpUntil([&] { return m_window->height() > closedHeight + 100; }, 10s));
        pumpUntil([] { return false; }, 600ms); // the list fades in
        EXPECT_EQ(joined(layoutFaults()), "");
        saveShot(language, QStringLiteral("file-list"));

        // each row is drawn: its area on the screen holds text, not one flat colour
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QZFileManagerTableView *table = list->fileTable();
        ASSERT_GE(table->model()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            const QRect cell = table->visualRect(table->model()->index(row, 0));
            ASSERT_FALSE(cell.isEmpty());
            const QRect onScreen(table->viewport()->mapToGlobal(cell.topLeft()), cell.size());
            ASSERT_TRUE(m_window->geometry().contains(onScreen.center()))
                << "row out of the window";
            std::set<QRgb> colours;
            for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
                for (int x = onScreen.left(); x <= onScreen.right(); ++x)
                    colours.insert(shot.pixel(x, y) & 0xffffff);
            EXPECT_GT(colours.size(), 8u) << "the row is not drawn";
        }
    }
}

TEST_F(MainWindowLayout, ButtonsActWhereTheyAreDrawn)
{
    ON_PRIVATE_DISPLAY();
    ASSERT_TRUE(openWindow(QStringLiteral("English")));
    MainRecordConfigView *view = panel();
    RecordManager *manager = m_window->recordManager();
    ASSERT_TRUE(manager);

    // the region button opens the region menu (the sound area once lay over it)
    auto before = visibleWindows();
    ASSERT_TRUE(clickWithXTest(view->btnScreen()));
    EXPECT_NE(waitForNewWindow(before), nullptr) << "the region menu did not open";
    closeWindowsSince(before);

    // the mode menu, then Record Audio chosen in it with a click
    before = visibleWindows();
    ASSERT_TRUE(clickWithXTest(view->btnRecordModes()));
    QWidget *menu = waitForNewWindow(before);
    ASSERT_NE(menu, nullptr) << "the mode menu did not open";
    closeWindowsSince(before);
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    view->actionForSelectRecordMode(sound.get());

    // the start button starts a sound-only run; the stop button ends it
    ASSERT_TRUE(view->btnStartRecord()->isEnabled());
    ASSERT_TRUE(clickWithXTest(view->btnStartRecord()));
    ASSERT_TRUE(pumpUntil([&] { return manager->isRecording(); }, 20s)) << "no run started";
    ASSERT_TRUE(pumpUntil([&] { return view->btnStop()->isVisible(); }, 10s));
    pumpUntil([] { return false; }, 1500ms);
    EXPECT_EQ(joined(layoutFaults()), "") << "during the sound-only run";
    const auto run = manager->recordingPresset();
    ASSERT_TRUE(run);
    ASSERT_TRUE(clickWithXTest(view->btnStop()));
    ASSERT_TRUE(pumpUntil([&] { return !manager->isRecording(); }, 20s)) << "the run did not stop";
    ASSERT_TRUE(pumpUntil([&] { return QFileInfo(run->outputFilePath()).size() > 0; }, 20s));
}

TEST_F(MainWindowLayout, AutoStopAndSettingsButtonsOpenTheirWindowsInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language :
        { QStringLiteral("English"), QStringLiteral("ChineseSimplified") }) {
        SCOPED_TRACE(language.toStdString());
        ASSERT_TRUE(openWindow(language));
        MainRecordConfigView *view = panel();
        QWidget *autoStop = view->btnAutoStopRecordSet();
        QWidget *settings = m_window->titleBar()->settingsButton();
        ASSERT_TRUE(autoStop->isVisible());
        ASSERT_TRUE(settings->isVisible());
        EXPECT_EQ(joined(layoutFaults()), "") << "with both buttons shown";

        // the auto-stop dialog over the dimmed main window; turned on and kept with OK
        EXPECT_TRUE(pressAndRunOpenedWindow(
            autoStop, [] { return static_cast<QWidget *>(QZAutoStopRecordSettingsView::shownWindow()); },
            [&](QWidget *) {
                EXPECT_EQ(joined(layoutFaults()), "") << "auto-stop dialog";
                saveShot(language, QStringLiteral("auto-stop"));
                QZAutoStopRecordSettingsView *dialog = QZAutoStopRecordSettingsView::shownView();
                ASSERT_TRUE(clickWithXTest(dialog->checkAutoStop()));
                ASSERT_TRUE(pumpUntil([&] { return dialog->checkAutoStop()->state() == 1; }));
                ASSERT_TRUE(clickWithXTest(dialog->btnOK()));
            }));
        EXPECT_TRUE(AppSettings::GetAutoStopRecordingEnable());
        // the panel's button shows the setting
        EXPECT_TRUE(view->btnAutoStopRecordSet()->isChecked());
        EXPECT_EQ(view->btnAutoStopRecordSet()->title(),
            CommLang::GetAppLang(QStringLiteral("AutoStop"))
                + QStringLiteral("(%1)").arg(CommLang::GetAppLang(QStringLiteral("ON"))));
        AppSettings::SetAutoStopRecordingEnable(false);
        view->updateBtnAutoStopRecordHoverState();

        // the settings window, closed with OK
        EXPECT_TRUE(pressAndRunOpenedWindow(
            settings,
            [] {
                QWidget *window = QZSettingsManager::defaultManager().settingsWindow();
                return window && window->isVisible() ? window : nullptr;
            },
            [&](QWidget *) {
                EXPECT_EQ(joined(layoutFaults()), "") << "settings window";
                saveShot(language, QStringLiteral("settings"));
                QZSettingsView *frame = QZSettingsManager::defaultManager().settingsView();
                ASSERT_TRUE(clickWithXTest(frame->btnSave()));
            }));
    }
}
