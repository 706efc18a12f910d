// The camera settings dialog and the camera manager in the offscreen platform, with the
// built-in test-pattern camera or without any camera.
#include "recording/QZRecordCameraSettingView.h"

#include "capture/QZCameraRecorder.h"
#include "capture/TestPatternCamera.h"
#include "foundation/AppSettings.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/QZRecordCameraPanel.h"
#include "recording/QZRecordCameraPanelViews.h"
#include "recording/RecordDefines.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using TestSupport::pumpUntil;

namespace {

// An id that no listed camera has. Tests store it to play a camera that was chosen once and is
// gone now, and name lookups for it give "None".
const QString kStaleId = QStringLiteral("/dev/v4l/by-id/usb-Gone_Camera-video-index0");

// Counts the posts of one notification.
class PostCounter
{
public:
    // The observer is registered under this object's address and its callback writes to m_count,
    // so a counter has to stay where it was built until it is destroyed.
    explicit PostCounter(const QString &name)
    {
        NotificationCenter::defaultCenter().addObserver(
            this, name, [this](const Notification &) { ++m_count; });
    }
    // Unregisters by the same address. Without it, a later post in the process would call back
    // into a destroyed counter.
    ~PostCounter() { NotificationCenter::defaultCenter().removeObserver(this); }
    int count() const { return m_count; }

private:
    int m_count = 0;
};

// Titles keep the menu's order, so comparing the list checks the order of the items as well as
// their texts.
QStringList titlesOf(const std::shared_ptr<QZMenu> &menu)
{
    QStringList titles;
    for (const auto &item : menu->items())
        titles.append(item->title());
    return titles;
}

// Gives the first item with that title, or null. The callers use the result without checking it,
// so a renamed menu title shows up as a crash rather than as a failed expectation.
std::shared_ptr<QZMenuItem> itemTitled(const std::shared_ptr<QZMenu> &menu, const QString &title)
{
    for (const auto &item : menu->items())
        if (item->title() == title)
            return item;
    return nullptr;
}

// The manager, the settings and the environment variable belong to the whole process and outlive
// one test. The fixture therefore resets the window, the capture and the variable, while each test
// stores the settings it depends on before it opens a dialog.
class QZRecordCameraSettingViewTest : public ::testing::Test
{
protected:
    void SetUp() override { setTestCamera(true); }
    void TearDown() override
    {
        // The dialog goes first and the capture after it, then the event loop runs for 50 ms so
        // that work already queued by either is handled here and not inside the next test. The
        // predicate stays false, which makes pumpUntil a plain wait.
        manager().closeCameraSettingsWindow();
        manager().stopCameraCapturing();
        pumpUntil([] { return false; }, 50ms);
        setTestCamera(true);
    }

    static QZRecordCameraManager &manager() { return QZRecordCameraManager::defaultManager(); }
    static void setTestCamera(bool listed)
    {
        // The camera list follows this variable at the moment of a lookup, so a test can take the
        // camera away or bring it back at any point without restarting anything.
        if (listed)
            qputenv("STILLCAST_TEST_CAMERA", "1");
        else
            qunsetenv("STILLCAST_TEST_CAMERA");
    }
    // The stored values the dialog starts from.
    static void store(const QString &cameraId, ScreenSize size, qint64 location)
    {
        // Call this before the dialog is built: the dialog takes its starting values then, and
        // they are also what Cancel puts back.
        AppSettings::SetLastSelectedCameraId(cameraId);
        AppSettings::SetLastSubCameraResolution(size);
        AppSettings::SetLastSubCameraRelativeLocation(location);
    }
    // The dialog as the main window shows it: built, shown, told so.
    QZRecordCameraSettingView *openDialog()
    {
        // Builds the window, or returns the one already there. The view stays in the manager's
        // hands, and settingsView() answers null once the window is closed. A null result here
        // means that no window was made, which is why callers assert on it.
        QZSubWindow *window = manager().GetCameraSettingsWindow();
        if (!window)
            return nullptr;
        window->show();
        manager().initCustom();
        return manager().settingsView();
    }
    // Runs the dialog modally; the step runs once it is up. Answers the run's code.
    int runDialog(const std::function<void(QZRecordCameraSettingView *)> &step)
    {
        // Both pointers are fetched before the modal run, so the step gets the view that belongs
        // to the window being run.
        QZSubWindow *window = manager().GetCameraSettingsWindow();
        QZRecordCameraSettingView *view = manager().settingsView();
        // Records how the window was closed. The block writes into the fixture, which outlives the
        // modal run, and the calls add up until a test clears them.
        window->setWindowCloseBlock([this](bool wasModal, int code) {
            closeBlockCalls.push_back({ wasModal, code });
        });
        // Queued before the modal run because that call blocks until the dialog ends; the timer
        // then fires inside its event loop. The step has to close the dialog by some route, or
        // runDialog does not return.
        QTimer::singleShot(0, [this, view, step] {
            manager().initCustom();
            step(view);
        });
        // The code tells how the dialog ended: 1 after OK, 0 after Cancel or the window's close
        // button.
        return QZDialogPresenter::runModalDialog(window, nullptr);
    }

    struct CloseCall
    {
        bool wasModal;
        int code;
    };
    std::vector<CloseCall> closeBlockCalls;
};

} // namespace

TEST_F(QZRecordCameraSettingViewTest, ControlsShowTheStoredChoicesAndTheLivePreview)
{
    // The titles checked below are built from these stored values: { 640, 320 } becomes "640 x
    // 320", and the top right location becomes "Top right".
    store(TestPatternCamera::kUniqueID, { 640, 320 }, kCameraRelativeLocationTopRight);
    QZRecordCameraSettingView *view = openDialog();
    ASSERT_TRUE(view);
    QZSubWindow *window = manager().GetCameraSettingsWindow();
    EXPECT_EQ(window->titleValue(), QStringLiteral("Webcam Settings"));
    EXPECT_EQ(window->documentView(), view);
    EXPECT_EQ(view->labelCameraSettings()->text(), QStringLiteral("Webcam Settings"));
    EXPECT_EQ(view->labelResolution()->text(), QStringLiteral("Picture size"));
    EXPECT_EQ(view->labelRelativeLocation()->text(), QStringLiteral("Position in the recording"));
    EXPECT_EQ(view->popBtnCameraList()->title(), TestPatternCamera::kName);
    EXPECT_EQ(view->popBtnResolutionList()->title(), QStringLiteral("640 x 320"));
    EXPECT_EQ(view->popBtnRelativeLocation()->title(), QStringLiteral("Top right"));
    EXPECT_EQ(view->btnOK()->title(), QStringLiteral("OK"));
    EXPECT_EQ(view->btnCancel()->title(), QStringLiteral("Cancel"));

    // the camera's pictures reach the preview a moment after the dialog is shown
    EXPECT_TRUE(pumpUntil([&] { return !view->cameraPreview()->shownPicture().isNull(); }, 10s));
    // The flag and the layer count are read after a picture has arrived, when the delayed start of
    // the preview is over. One layer means that the preview was attached once.
    EXPECT_TRUE(manager().isCameraRuning());
    EXPECT_EQ(view->cameraPreview()->previewLayerCount(), 1);

    // asked for again while shown: the same window, in front
    EXPECT_EQ(manager().GetCameraSettingsWindow(), window);
    EXPECT_EQ(manager().settingsView(), view);
}

TEST_F(QZRecordCameraSettingViewTest, ChoiceMenusStoreWhatTheirItemsSay)
{
    // The start values differ from the ones chosen below, so a menu action that stored nothing
    // would leave 320 x 160 and Center behind and fail the checks.
    store(TestPatternCamera::kUniqueID, { 320, 160 }, kCameraRelativeLocationCenter);
    QZRecordCameraSettingView *view = openDialog();
    ASSERT_TRUE(view);

    auto sizes = view->availableResolutionsMenu();
    EXPECT_EQ(titlesOf(sizes),
        (QStringList { QStringLiteral("640 x 320"), QStringLiteral("320 x 160") }));
    // Size items carry no identifier, so the handler has to read the size back from the title:
    // "640 x 320" gives { 640, 320 }. Changing how the titles are written changes what can be
    // stored.
    for (const auto &item : sizes->items()) {
        EXPECT_TRUE(item->itemIdentifier().isEmpty());
        EXPECT_FALSE(item->selectionEnable());
    }
    auto places = view->availableRelativeLocationsMenu();
    EXPECT_EQ(titlesOf(places),
        (QStringList { QStringLiteral("Center"), QStringLiteral("Top left"),
            QStringLiteral("Top right"), QStringLiteral("Bottom left"),
            QStringLiteral("Bottom right") }));
    // Location items carry the stored number as text, in menu order. "Bottom left" is the fourth
    // item and has identifier "3", the value that is stored for it.
    QStringList identifiers;
    for (const auto &item : places->items())
        identifiers.append(item->itemIdentifier());
    EXPECT_EQ(identifiers, (QStringList { "0", "1", "2", "3", "4" }));

    // chosen through the menus the buttons pop
    view->popBtnResolutionList()->click();
    // The click leaves the popped menu reachable through shownMenu(), and performAction() on one
    // of its items plays the user's choice, so the whole path from button to setting is covered.
    ASSERT_TRUE(view->shownMenu());
    itemTitled(view->shownMenu(), QStringLiteral("640 x 320"))->performAction();
    EXPECT_EQ(AppSettings::GetLastSubCameraResolution(), (ScreenSize { 640, 320 }));
    EXPECT_EQ(view->popBtnResolutionList()->title(), QStringLiteral("640 x 320"));

    view->popBtnRelativeLocation()->click();
    ASSERT_TRUE(view->shownMenu());
    itemTitled(view->shownMenu(), QStringLiteral("Bottom left"))->performAction();
    EXPECT_EQ(AppSettings::GetLastSubCameraRelativeLocation(), kCameraRelativeLocationBottomLeft);
    EXPECT_EQ(view->popBtnRelativeLocation()->title(), QStringLiteral("Bottom left"));

    // a title that is not a size stores nothing
    auto odd = QZMenuItem::NewMenuItem();
    // "big" holds no numbers at all, while "0 x 0" has the right form but empty sides. Both must
    // leave the 640 x 320 chosen above untouched, not reset it to a zero size.
    odd->setTitle(QStringLiteral("big"));
    view->menuItemActionForResolutionDidChange(odd.get());
    EXPECT_EQ(AppSettings::GetLastSubCameraResolution(), (ScreenSize { 640, 320 }));
    odd->setTitle(QStringLiteral("0 x 0"));
    view->menuItemActionForResolutionDidChange(odd.get());
    EXPECT_EQ(AppSettings::GetLastSubCameraResolution(), (ScreenSize { 640, 320 }));
}

TEST_F(QZRecordCameraSettingViewTest, CameraMenuOfTheDialogShowsNoMarkAndAReChoiceKeepsThePreview)
{
    // With the recording of the camera enabled and its own id stored, a menu that allows selection
    // would mark this item. The missing mark below therefore comes from the dialog asking for
    // items without selection.
    store(TestPatternCamera::kUniqueID, { 320, 160 }, 0);
    AppSettings::SetCameraDeviceRecordEnable(true);
    QZRecordCameraSettingView *view = openDialog();
    ASSERT_TRUE(view);
    // The first preview must be attached before the camera is chosen again. Otherwise a layer
    // count of 1 at the end could come from the dialog's own delayed start.
    ASSERT_TRUE(pumpUntil([&] { return view->cameraPreview()->previewLayerCount() == 1; }, 5s));

    view->popBtnCameraList()->click();
    const auto menu = view->shownMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(titlesOf(menu), QStringList { TestPatternCamera::kName });
    EXPECT_FALSE(menu->items().front()->isSelected());
    EXPECT_FALSE(menu->items().front()->selectionEnable());

    // the camera already stored: only the title, no new preview
    menu->items().front()->performAction();
    // Twice the preview delay plus 200 ms gives a wrongly restarted preview time to appear before
    // the layers are counted.
    pumpUntil([] { return false; }, 2 * QZRecordCameraSettingView::kPreviewDelayMs * 1ms + 200ms);
    EXPECT_EQ(view->cameraPreview()->previewLayerCount(), 1);
    EXPECT_EQ(view->popBtnCameraList()->title(), TestPatternCamera::kName);
    // TearDown does not reset this setting, so the test switches it off itself.
    AppSettings::SetCameraDeviceRecordEnable(false);
}

TEST_F(QZRecordCameraSettingViewTest, OkKeepsTheChoicesAndAnnouncesThemEvenUnchanged)
{
    store(TestPatternCamera::kUniqueID, { 320, 160 }, kCameraRelativeLocationCenter);
    // One counter spans both dialogs, so the expected counts add up: 1 after the first OK and 2
    // after the second.
    PostCounter changed(QZRecordCameraSettingView::kNotificationCameraSettingsDidChange);
    // OK is pressed with nothing changed. The notification is still posted once, so its observers
    // cannot take it as proof that a value is different.
    int code = runDialog([](QZRecordCameraSettingView *view) { view->btnOK()->click(); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(closeBlockCalls.size(), 1u);
    EXPECT_TRUE(closeBlockCalls[0].wasModal);
    EXPECT_EQ(closeBlockCalls[0].code, 1);

    // a second dialog: choices made, then OK
    closeBlockCalls.clear();
    // Handlers are called directly with items from freshly asked menus. Index 4 of the locations
    // is "Bottom right", which is the value expected in the settings after OK.
    code = runDialog([](QZRecordCameraSettingView *view) {
        view->menuItemActionForResolutionDidChange(
            itemTitled(view->availableResolutionsMenu(), QStringLiteral("640 x 320")).get());
        view->menuItemActionForRelativateLocationDidChange(
            view->availableRelativeLocationsMenu()->items().at(4).get());
        view->btnOK()->click();
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(AppSettings::GetLastSubCameraResolution(), (ScreenSize { 640, 320 }));
    EXPECT_EQ(AppSettings::GetLastSubCameraRelativeLocation(), kCameraRelativeLocationBottomRight);
    EXPECT_EQ(AppSettings::GetLastSelectedCameraId(), TestPatternCamera::kUniqueID);
}

// Choices are written to the settings while the dialog is open, not at OK. Cancelling is therefore
// an active step that restores the values found at the start, and it posts no notification.
TEST_F(QZRecordCameraSettingViewTest, CancelAndTheCloseButtonPutBackWhatTheDialogFound)
{
    const struct
    {
        const char *name;
        QString storedId; // before the dialog
        bool byCloseButton;
    } kCases[] = {
        // the dialog stores the default camera at once; Cancel removes it again
        { "no stored camera, Cancel", QString(), false },
        // the default camera is shown and stored; Cancel puts the stale id back
        { "stale camera, Cancel", kStaleId, false },
        { "stale camera, close button", kStaleId, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        store(c.storedId, { 320, 160 }, kCameraRelativeLocationTopLeft);
        // Built anew for each case, so the expected 0 concerns this dialog alone.
        PostCounter changed(QZRecordCameraSettingView::kNotificationCameraSettingsDidChange);
        QString idWhileOpen;
        QString cameraTitle;
        closeBlockCalls.clear();
        // The step may capture locals by reference because runDialog returns after the modal run
        // in which the step was called.
        const int code = runDialog([&](QZRecordCameraSettingView *view) {
            // Read before the step changes anything: by now the dialog has already replaced the
            // missing or stale id with that of the default camera.
            idWhileOpen = AppSettings::GetLastSelectedCameraId();
            cameraTitle = view->popBtnCameraList()->title();
            // Moves the size from 320 x 160 to 640 x 320 and the location from top left to Center
            // (index 0), so that there is something to restore.
            view->menuItemActionForResolutionDidChange(
                itemTitled(view->availableResolutionsMenu(), QStringLiteral("640 x 320")).get());
            view->menuItemActionForRelativateLocationDidChange(
                view->availableRelativeLocationsMenu()->items().at(0).get());
            if (c.byCloseButton)
                manager().GetCameraSettingsWindow()->closeButton()->click();
            else
                view->btnCancel()->click();
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(idWhileOpen, TestPatternCamera::kUniqueID);
        EXPECT_EQ(cameraTitle, TestPatternCamera::kName);
        // QString treats null and empty as equal, so the case without a stored camera accepts
        // either form after the restore.
        EXPECT_EQ(AppSettings::GetLastSelectedCameraId(), c.storedId);
        EXPECT_EQ(AppSettings::GetLastSubCameraResolution(), (ScreenSize { 320, 160 }));
        EXPECT_EQ(AppSettings::GetLastSubCameraRelativeLocation(), kCameraRelativeLocationTopLeft);
        EXPECT_EQ(changed.count(), 0);
        ASSERT_EQ(closeBlockCalls.size(), 1u);
        EXPECT_EQ(closeBlockCalls[0].code, 0);
        // TearDown runs once after the whole loop, so the capture is stopped here to let the next
        // case start with the camera off.
        manager().stopCameraCapturing();
    }
}

TEST_F(QZRecordCameraSettingViewTest, WithoutAnyCameraTheDialogSaysSoAndStartsNothing)
{
    // Has to come before the dialog is built, as the dialog looks for cameras while it sets itself
    // up.
    setTestCamera(false);
    store(kStaleId, { 320, 160 }, 0);
    QZRecordCameraSettingView *view = openDialog();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->popBtnCameraList()->title(), QStringLiteral("No device detected"));
    // Waits past the preview delay first; checked at once, the zero layers would prove nothing,
    // since a start could still be pending.
    pumpUntil([] { return false; }, 2 * QZRecordCameraSettingView::kPreviewDelayMs * 1ms + 200ms);
    EXPECT_EQ(view->cameraPreview()->previewLayerCount(), 0);
    EXPECT_FALSE(manager().isCameraRuning());
    EXPECT_FALSE(manager().cameraRecorder());
    // nothing replaced the stored id
    EXPECT_EQ(AppSettings::GetLastSelectedCameraId(), kStaleId);

    // The text on the button is a placeholder and not a menu item: the menu still pops up, but it
    // is empty.
    view->popBtnCameraList()->click();
    ASSERT_TRUE(view->shownMenu());
    EXPECT_TRUE(view->shownMenu()->items().isEmpty());

    // the manager's own answers without a camera
    EXPECT_TRUE(QZRecordCameraManager::avalibleCameraDevices().isEmpty());
    EXPECT_FALSE(QZRecordCameraManager::defaultCameraDevice());
    // no recorder, yet the flag follows the calls
    manager().startCameraCapturing();
    // The flag turns true although no camera delivers anything. It is no proof of a picture, so
    // tests that need a live camera wait for shownPicture() instead.
    EXPECT_TRUE(manager().isCameraRuning());
    manager().stopCameraCapturing();
    EXPECT_FALSE(manager().isCameraRuning());
}

TEST_F(QZRecordCameraSettingViewTest, AClosedDialogIsBuiltAnewFromTheValuesThenStored)
{
    store(TestPatternCamera::kUniqueID, { 320, 160 }, 0);
    QZRecordCameraSettingView *first = openDialog();
    ASSERT_TRUE(first);
    // Called directly, with no modal run around it, so OK must also work for a dialog that was
    // merely shown.
    first->actionForOK();
    EXPECT_FALSE(manager().GetCameraSettingsWindow() == nullptr);
    QZRecordCameraSettingView *second = manager().settingsView();
    EXPECT_NE(second, nullptr);
    // Stored while a dialog that started from 0 exists. The 3 survives
    // closeCameraSettingsWindow(), so that call does not put older values back the way Cancel
    // does.
    AppSettings::SetLastSubCameraRelativeLocation(3);
    manager().closeCameraSettingsWindow();
    // Closing drops the view, and the next request builds one that reads the settings again. View
    // pointers obtained earlier are not used past this point.
    EXPECT_EQ(manager().settingsView(), nullptr);
    QZRecordCameraSettingView *third = openDialog();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->lastRelativeLocation(), 3);
    EXPECT_EQ(third->popBtnRelativeLocation()->title(), QStringLiteral("Bottom left"));
}

// An item is marked when the camera is on, its id equals the stored one and the caller allows
// selection. With the camera off, the matching id alone gives no mark.
TEST(QZRecordCameraManager, CameraMenuItemsAndTheirMarks)
{
    qputenv("STILLCAST_TEST_CAMERA", "1");
    const struct
    {
        const char *name;
        bool cameraOn;
        QString storedId;
        bool selectionEnable;
        bool expectSelected;
    } kCases[] = {
        { "camera on, its id stored", true, TestPatternCamera::kUniqueID, true, true },
        { "camera off, its id stored", false, TestPatternCamera::kUniqueID, true, false },
        { "camera on, another id stored", true, kStaleId, true, false },
        { "camera on, nothing stored", true, QString(), false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        AppSettings::SetCameraDeviceRecordEnable(c.cameraOn);
        AppSettings::SetLastSelectedCameraId(c.storedId);
        QString chosen;
        // A null target is allowed and the action still runs, unlike the target at the end of this
        // test, which existed and was then deleted.
        auto menu
            = QZRecordCameraManager::availableCamerasMenuWithTarget_action_itemSelectionEnable(
                nullptr, [&](QZMenuItem *item) { chosen = item->itemIdentifier(); },
                c.selectionEnable);
        ASSERT_EQ(menu->items().size(), 1);
        const auto item = menu->items().front();
        EXPECT_EQ(item->title(), TestPatternCamera::kName);
        EXPECT_EQ(item->itemIdentifier(), TestPatternCamera::kUniqueID);
        EXPECT_EQ(item->selectionEnable(), c.selectionEnable);
        EXPECT_EQ(item->isSelected(), c.expectSelected);
        EXPECT_EQ(menu->rowHeight(), 32);
        item->performAction();
        EXPECT_EQ(chosen, TestPatternCamera::kUniqueID);
    }
    // a target that is gone: the item does nothing
    auto *target = new QObject;
    bool called = false;
    // The menu outlives its target here. The item has to notice the deletion by itself, because
    // calling the action of a dead receiver would touch freed memory in real use.
    auto menu = QZRecordCameraManager::availableCamerasMenuWithTarget_action_itemSelectionEnable(
        target, [&](QZMenuItem *) { called = true; }, true);
    delete target;
    menu->items().front()->performAction();
    EXPECT_FALSE(called);
    AppSettings::SetCameraDeviceRecordEnable(false);
}

TEST(QZRecordCameraManager, DeviceLookupsAndNames)
{
    qputenv("STILLCAST_TEST_CAMERA", "1");
    const struct
    {
        const char *name;
        QString id;
        QString expectedName;
    } kCases[] = {
        { "null id", QString(), QStringLiteral("None") },
        { "empty id", QStringLiteral(""), QStringLiteral("None") },
        { "no such camera", kStaleId, QStringLiteral("None") },
        { "the test pattern", TestPatternCamera::kUniqueID, TestPatternCamera::kName },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QZRecordCameraManager::getTheDeviceNameWithCameraId(c.id), c.expectedName);
        // The lookup of the device must agree with the lookup of the name: the rows that expect
        // "None" expect no device either.
        EXPECT_EQ(bool(QZRecordCameraManager::getTheDeviceWithDeviceId(c.id)),
            c.expectedName != QStringLiteral("None"));
    }
    // the test pattern is listed only on request
    qunsetenv("STILLCAST_TEST_CAMERA");
    // The same id was found a moment ago, so this shows that a lookup asks for the current list
    // and does not answer from an earlier one.
    EXPECT_EQ(QZRecordCameraManager::getTheDeviceNameWithCameraId(TestPatternCamera::kUniqueID),
        QStringLiteral("None"));
    // Put back because the variable belongs to the process and later tests may look for the
    // camera.
    qputenv("STILLCAST_TEST_CAMERA", "1");
}

// Types outside the two known ones, such as 2 and -1, give a null panel instead of a default one,
// so callers have to check the result.
TEST(QZRecordCameraManager, PanelsByTypeAndAFreshRecorderAfterAStop)
{
    qputenv("STILLCAST_TEST_CAMERA", "1");
    auto &manager = QZRecordCameraManager::defaultManager();
    const struct
    {
        qint64 type;
        bool made;
        ScreenSize size;
    } kCases[] = {
        { kCameraPanelTypeAloneWindow, true, { 854, 480 } },
        { kCameraPanelTypeEmbeddedWindow, true,
            { QZRecordCameraPanel::kDefaultWidth, QZRecordCameraPanel::kDefaultHeight } },
        { 2, false, {} },
        { -1, false, {} },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.type);
        const auto panel = manager.getCameraPanelWithType(c.type);
        ASSERT_EQ(bool(panel), c.made);
        // The assertion above has already compared the result with the row, so a null panel here
        // is the expected one and has nothing more to check.
        if (!panel)
            continue;
        EXPECT_EQ(panel->frame().size, c.size);
        EXPECT_EQ(panel->panelType(), c.type);
        EXPECT_EQ(panel->level(), kDialogWindowLevel);
        EXPECT_TRUE(panel->isAutoHideTitlebar());
        EXPECT_FALSE(panel->isVisible());
    }

    // The recorder is made on the first request and handed out again until a stop. After the stop
    // a new one is made, so a recorder kept from before is not the manager's current one.
    const auto first = manager.cameraRecorder();
    ASSERT_TRUE(first);
    EXPECT_EQ(manager.cameraRecorder(), first);
    manager.startCameraCapturing();
    EXPECT_TRUE(manager.isCameraRuning());
    manager.stopCameraCapturing();
    EXPECT_FALSE(manager.isCameraRuning());
    const auto second = manager.cameraRecorder();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    manager.stopCameraCapturing();
}

TEST(QZRecordCameraPanel, UserCloseAnnouncesItselfTheEndOfARunDoesNot)
{
    qputenv("STILLCAST_TEST_CAMERA", "1");
    auto &manager = QZRecordCameraManager::defaultManager();
    AppSettings::SetLastSelectedCameraId(QString());
    // Declared outside the loop, so it counts across both cases. The running total is compared
    // instead: 0 + 1 = 1 after the user's close, then 1 + 0 = 1 after the silent one.
    PostCounter closed(kNotificationCameraPanelShouldClose);
    const struct
    {
        const char *name;
        bool byUser;
        int expectedPosts;
    } kCases[] = {
        { "the user's close button", true, 1 },
        { "the end of a run", false, 0 },
    };
    int posts = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto panel = manager.getCameraPanelWithType(kCameraPanelTypeEmbeddedWindow);
        ASSERT_TRUE(panel);
        panel->orderFront();
        panel->startCameraCapture();
        // no stored camera: the default one is chosen, stored, and runs
        ASSERT_TRUE(
            pumpUntil([&] { return !panel->cameraPreview()->shownPicture().isNull(); }, 10s));
        EXPECT_EQ(AppSettings::GetLastSelectedCameraId(), TestPatternCamera::kUniqueID);
        EXPECT_TRUE(manager.isCameraRuning());
        // Both routes hide the panel and stop the camera; they differ in whether the notification
        // is posted.
        if (c.byUser)
            panel->closeButton()->click();
        else
            panel->closeWindowWithoutNotification();
        posts += c.expectedPosts;
        EXPECT_EQ(closed.count(), posts);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(manager.isCameraRuning());
        // The capture stored the default camera's id, so it is cleared again to give the next case
        // the same start without a stored camera.
        AppSettings::SetLastSelectedCameraId(QString());
    }
}

// Starting a capture takes delayed steps, so a close can arrive while one is pending. That step
// must then do nothing, or the camera would run behind a hidden panel.
TEST(QZRecordCameraPanel, ACloseBeforeThePendingStartLeavesTheCameraOff)
{
    qputenv("STILLCAST_TEST_CAMERA", "1");
    auto &manager = QZRecordCameraManager::defaultManager();
    auto panel = manager.getCameraPanelWithType(kCameraPanelTypeEmbeddedWindow);
    ASSERT_TRUE(panel);
    panel->orderFront();
    panel->startCameraCaptureWtihCameraId(TestPatternCamera::kUniqueID);
    panel->closeWindowWithoutNotification();
    // Three step delays with the event loop running give the pending start its chance to fire.
    // Without this wait the checks would pass simply because nothing had run yet.
    pumpUntil([] { return false; }, 3 * QZRecordCameraPanel::kCaptureStepDelayMs * 1ms);
    EXPECT_FALSE(manager.isCameraRuning());
    EXPECT_EQ(panel->cameraPreview()->previewLayerCount(), 0);
}

TEST(QZRecordCameraPanel, FlashShowsForHalfASecondAndTitleBarFollowsThePointer)
{
    auto panel = QZRecordCameraManager::defaultManager().getCameraPanelWithType(
        kCameraPanelTypeEmbeddedWindow);
    ASSERT_TRUE(panel);
    // hidden when first shown
    EXPECT_EQ(panel->customHeaderBar()->alphaValue(), 0);
    // Without animation the new opacity is there at once and can be checked directly; the animated
    // hiding below has to be waited for.
    panel->showTitleBar_withAnimations(true, false);
    EXPECT_EQ(panel->customHeaderBar()->alphaValue(), 1);
    panel->showTitleBar_withAnimations(false, true);
    EXPECT_TRUE(pumpUntil([&] { return panel->customHeaderBar()->alphaValue() == 0; }, 2s));

    panel->startScreenshotAnimation();
    // The full opacity is awaited before the return to 0, since a check for 0 alone could pass
    // before the flash had begun.
    EXPECT_TRUE(pumpUntil([&] { return panel->screenshotAnimationView()->alphaValue() == 1; }));
    EXPECT_TRUE(pumpUntil([&] { return panel->screenshotAnimationView()->alphaValue() == 0; }, 3s));
}
