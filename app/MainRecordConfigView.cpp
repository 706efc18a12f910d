/*
 * Runs the main recording panel: creates its widgets in code, shows the areas that fit the record
 * mode and the state of a run, and slides the file list in and out below the controls.
 * LoadFromNib() is the way in; once it returns, the methods here use the panel's widgets mostly
 * without testing them. Session states arrive as notifications and are applied on the main queue
 * by stateDidChangeOnMain(). Delayed steps go through onMainQueueAfter(), which drops them when
 * the panel has gone. The slide methods share fileListAnimating, m_fileListOpening and the list's
 * own isOpen(), and finish in fileListDidEnd().
 */
#include "app/MainRecordConfigView.h"

#include "QZToolsKit/Tools/ToolString.h"
#include "app/FileEditorLauncher.h"
#include "app/QZAudioWavePlot.h"
#include "app/QZCameraRecordView.h"
#include "app/QZShowSelectRecordModelGuideView.h"
#include "app/RecordPanelHost.h"
#include "app/RecordPanelMainWindowHost.h"
#include "capture/QZAVRecorderKit.h"
#include "capture/QZAuidoWaveCapture.h"
#include "files/MainFileManagerView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZMultImageButton.h"
#include "foundation/QZSubWindow.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMaskWindow.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZFileManager/QZFileEntity.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordingDurationLabelView.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStorageInfo>
#include <QTimer>

#include <utility>

namespace {

// The slide of the file list: the process-wide flag that a slide is under way and the height
// taken off the list when the grown window would not fit its screen.
int fileListAnimating = 0;
// Each opening sets it to 200 or 0, and the next closing adds it back, so that the list has its
// full height again for the opening after that. Like the flag above, it is shared by every panel
// in the process.
double fileListHeightCut = 0;

// The panel's narrowest width; its height is that of its controls, and of the file list when open.
constexpr int kPanelWidth = 640;

const QColor kTitleColor(221, 221, 221);
const QColor kAccentColor(61, 208, 238);
const QColor kMenuBackground(41, 41, 41);
const QColor kInfoTextColor(153, 153, 153);

} // namespace

// Hands the wave capture's blocks to the panel; the capture holds its delegate weakly, and
// the panel, a widget, is not held by a shared pointer.
class MainRecordConfigView::WaveDelegate : public QZAudioWaveCaptureDelegate
{
public:
    explicit WaveDelegate(MainRecordConfigView *panel)
        : m_panel(panel)
    { }
    void QZAudioWaveCapture_didUpdateAudioWave(
        QZAuidoWaveCapture *capture, const std::shared_ptr<QZAudioFloatBuffer> &buffer) override
    {
        // the panel destroys its capture before anything else, and the capture makes no call
        // after its destruction, so the panel is alive here
        m_panel->QZAudioWaveCapture_didUpdateAudioWave(capture, buffer);
    }

private:
    MainRecordConfigView *m_panel;
};

// Leaves the panel without its controls: those come from buildViews(). A resize that arrives
// before buildLayouts() does no harm, since layoutAreas() tests for a layout and for the list's
// parent.
MainRecordConfigView::MainRecordConfigView(QWidget *parent)
    : QWidget(parent)
{
    // initWithCoder: no region yet, and the record mode of a new panel is the screen
    mLastRegionInfo.reset();
    // The mode menu and the text of the mode button read this setting, so it has to be written
    // before awakeFromNib() fills them in.
    AppSettings::SetCurrentSelectedRecordMode(kRecordActionTypeScreen);
    m_waveDelegate = std::make_shared<WaveDelegate>(this);
}

MainRecordConfigView::~MainRecordConfigView()
{
    // The observers hold a bare pointer to the panel, so they are removed before any of its
    // members goes.
    NotificationCenter::defaultCenter().removeObserver(this);
    // first, so that no wave block reaches a panel being taken down
    mAudioWaveCapture.reset();
    closePausedAnimationTimer();
    // The role is given up only while this panel still has it; a delegate set later is left alone.
    auto &service = ScreenshotServiceManager::defaultManager();
    if (service.delegate() == this)
        service.setDelegate(nullptr);
    if (m_cameraRecordWindow)
        m_cameraRecordWindow->hide();
}

// The order is fixed, because awakeFromNib() styles and arranges widgets that buildViews()
// creates. With a null parent the caller has to delete the panel.
MainRecordConfigView *MainRecordConfigView::LoadFromNib(QWidget *parent)
{
    auto *panel = new MainRecordConfigView(parent);
    panel->buildViews();
    panel->awakeFromNib();
    return panel;
}

void MainRecordConfigView::setHost(std::shared_ptr<RecordPanelHost> host)
{
    m_host = std::move(host);
}

// The first call without a host makes the main-window one, which is why a const getter casts the
// const away. awakeFromNib() already gets here through recordManager(), so a host given to
// setHost() after LoadFromNib() replaces the default one. setHost() with null brings the default
// back at the next call.
RecordPanelHost *MainRecordConfigView::host() const
{
    if (!m_host)
        const_cast<MainRecordConfigView *>(this)->m_host
            = std::make_shared<RecordPanelMainWindowHost>(const_cast<MainRecordConfigView *>(this));
    return m_host.get();
}

QWidget *MainRecordConfigView::mainWindow() const
{
    return host()->mainWindow();
}

RecordManager *MainRecordConfigView::recordManager() const
{
    return host()->recordManager();
}

void MainRecordConfigView::onMainQueue(std::function<void()> work)
{
    // The work is queued even when the caller is on the main thread, so it runs after the current
    // call has returned. The panel is tested just before the work runs, which is what allows the
    // work to capture a bare "this".
    DispatchQueue::main().async([panel = QPointer<MainRecordConfigView>(this), work] {
        if (panel)
            work();
    });
}

void MainRecordConfigView::onMainQueueAfter(int delayMs, std::function<void()> work)
{
    DispatchQueue::main().after(
        std::chrono::milliseconds(delayMs), [panel = QPointer<MainRecordConfigView>(this), work] {
            if (panel)
                work();
        });
}

QWidget *MainRecordConfigView::unRecordingBottomBarView() const
{
    return mUnRecordingBottomBarView;
}

QWidget *MainRecordConfigView::recordingBottomBarView() const
{
    return mRecordingBottomBarView;
}

MainFileManagerView *MainRecordConfigView::fileManagerView() const
{
    return mFileManagerView.data();
}

QZCameraRecordView *MainRecordConfigView::cameraRecordVeiw() const
{
    return mCameraRecordView.data();
}

bool MainRecordConfigView::isPausedAnimationRunning() const
{
    return mPausedAnimationTimer && mPausedAnimationTimer->isActive();
}

// --- the nib

void MainRecordConfigView::buildViews()
{
    // The panel is the context object of each connection made here, so Qt cuts them when it is
    // destroyed. Texts and most colours come later, from the custom methods that awakeFromNib()
    // calls.
    setObjectName(QStringLiteral("MainRecordConfigView"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(30, 30, 30));
    setPalette(pal);

    mContentTopAreaView = new QWidget(this);
    mBtnRecordModes = new QZHoverButton(mContentTopAreaView);
    mBtnRecordModes->setObjectName(QStringLiteral("mBtnRecordModes"));
    connect(mBtnRecordModes, &QAbstractButton::clicked, this,
        [this] { actionForShowRecordList(mBtnRecordModes); });

    mCropSelectView = new QWidget(this);
    mBtnScreen = new QZMultImageButton(mCropSelectView);
    mBtnScreen->setObjectName(QStringLiteral("mBtnScreen"));
    connect(mBtnScreen, &QZMultImageButton::actionTriggered, this,
        [this] { actionForShowScreenCropRegionMenu(mBtnScreen); });
    mBtnRecordTypePop = new QZMultImageButton(mCropSelectView);
    mBtnRecordTypePop->hide();

    mAudioAndCameraDeviceSelectView = new QWidget(this);
    mBtnAudioDevice = new QZMultImageButton(mAudioAndCameraDeviceSelectView);
    mBtnAudioDevice->setObjectName(QStringLiteral("mBtnAudioDevice"));
    mBtnPopAudioDeviceList = new QZMultImageButton(mAudioAndCameraDeviceSelectView);
    mBtnPopAudioDeviceList->setIconImage(QZImage::named(QStringLiteral("arrowNormal")));
    mBtnPopAudioDeviceList->setIconHoverImage(QZImage::named(QStringLiteral("arrowHover")));
    // The arrow passes the source button too, so the menu opens at the same place whichever of the
    // two is pressed.
    for (auto *button : { mBtnAudioDevice, mBtnPopAudioDeviceList })
        connect(button, &QZMultImageButton::actionTriggered, this,
            [this] { actionForShowRecordAudioTypePopMenu(mBtnAudioDevice); });
    mBtnCameraDevice = new QZMultImageButton(mAudioAndCameraDeviceSelectView);
    mBtnCameraDevice->setObjectName(QStringLiteral("mBtnCameraDevice"));
    mBtnPopCameraList = new QZMultImageButton(mAudioAndCameraDeviceSelectView);
    mBtnPopCameraList->setIconImage(QZImage::named(QStringLiteral("arrowNormal")));
    mBtnPopCameraList->setIconHoverImage(QZImage::named(QStringLiteral("arrowHover")));
    for (auto *button : { mBtnCameraDevice, mBtnPopCameraList })
        connect(button, &QZMultImageButton::actionTriggered, this,
            [this] { actionForShowAvailableCamerasMenu(mBtnCameraDevice); });
    // the off marks the nib gives the two source buttons
    for (auto *button : { mBtnAudioDevice, mBtnCameraDevice })
        button->setStateImage(QZImage::named(QStringLiteral("deviceOff")));
    mShortAudioWavePlot = new QZAudioWavePlot(mAudioAndCameraDeviceSelectView);

    mStartRecordView = new QWidget(this);
    mBtnStartRecord = new QZHoverButton(mStartRecordView);
    mBtnStartRecord->setObjectName(QStringLiteral("mBtnStartRecord"));
    connect(mBtnStartRecord, &QAbstractButton::clicked, this,
        [this] { actionForStartRecord(nullptr); });

    mBottomBarTopLine = new QZColorView(this);
    mUnRecordingBottomBarView = new QZColorView(this);
    mUnRecordingBottomBarView->setBackgroundColor(QColor(36, 36, 36));
    mBtnFileList = new QZHoverButton(mUnRecordingBottomBarView);
    mBtnFileList->setObjectName(QStringLiteral("mBtnFileList"));
    // A checkable button flips its own mark before the click is delivered. The methods that open
    // and close the list therefore set the mark again, so that it follows the list and not the
    // presses.
    mBtnFileList->setCheckable(true);
    connect(mBtnFileList, &QAbstractButton::clicked, this,
        [this] { actionForOpenOrHiddenFileManagerView(mBtnFileList); });
    mBtnAutoStopRecordSet = new QZHoverButton(mUnRecordingBottomBarView);
    mBtnAutoStopRecordSet->setObjectName(QStringLiteral("mBtnAutoStopRecordSet"));
    mBtnAutoStopRecordSet->setCheckable(true);
    connect(mBtnAutoStopRecordSet, &QAbstractButton::clicked, this,
        [this] { actionForShowAutoStopRecordingSetWindow(nullptr); });
    mBtnScheduleTask = new QZHoverButton(mUnRecordingBottomBarView);
    mBtnScheduleTask->setObjectName(QStringLiteral("mBtnScheduleTask"));
    mBtnScheduleTask->setCheckable(true);
    connect(mBtnScheduleTask, &QAbstractButton::clicked, this,
        [this] { showScheduleTaskView(nullptr); });
    mRecordingBottomBarView = new QZColorView(this);
    mRecordingBottomBarView->setBackgroundColor(QColor(36, 36, 36));

    mRecordingView = new QWidget(this);
    mBtnPaused = new QZHoverButton2(mRecordingView);
    mBtnPaused->setObjectName(QStringLiteral("mBtnPaused"));
    // Tag 0 goes with the "stop2" images and tag 1 with the "reRecording" ones.
    // stateDidChangeOnMain() compares the tag, so that a state reported twice changes the button
    // once.
    mBtnPaused->setTag(0);
    mBtnPaused->setImage(QZImage::named(QStringLiteral("stop2")));
    mBtnPaused->setHoverImage(QZImage::named(QStringLiteral("stop2Hover")));
    mBtnPaused->setAlternateImage(QZImage::named(QStringLiteral("stop2Down")));
    connect(mBtnPaused, &QAbstractButton::clicked, this,
        [this] { actionForPausedOrResumeRecording(nullptr); });
    mBtnStop = new QZHoverButton2(mRecordingView);
    mBtnStop->setObjectName(QStringLiteral("mBtnStop"));
    mBtnStop->setImage(QZImage::named(QStringLiteral("stopRecord")));
    mBtnStop->setHoverImage(QZImage::named(QStringLiteral("stopRecordHover")));
    mBtnStop->setAlternateImage(QZImage::named(QStringLiteral("stopRecordDown")));
    connect(mBtnStop, &QAbstractButton::clicked, this, [this] { actionForStopRecording(nullptr); });
    mBtnScreenshot = new QZHoverButton(mRecordingView);
    mBtnScreenshot->setObjectName(QStringLiteral("mBtnScreenshot"));
    connect(
        mBtnScreenshot, &QAbstractButton::clicked, this, [this] { actionForScreenshot(nullptr); });
    mBtnDraw = new QZHoverButton(mRecordingView);
    mBtnDraw->setObjectName(QStringLiteral("mBtnDraw"));
    connect(mBtnDraw, &QAbstractButton::clicked, this,
        [this] { actionForOpenOrCloseDrawBoard(nullptr); });

    mRecordingInfoView = new QWidget(this);
    mLabelRecordingFileSize = new QLabel(mRecordingInfoView);

    mAudioOnlyRecordingInfoView = new QWidget(this);
    mFullAudioWavePlot = new QZAudioWavePlot(mAudioOnlyRecordingInfoView);
    mlabelAudioOnlyDuration = new QLabel(mAudioOnlyRecordingInfoView);
    mLabelAudioOnlyRecordingFileSize = new QLabel(mAudioOnlyRecordingInfoView);

    // Loaded without a parent: the list becomes a child of the panel when it is first opened.
    // Until then it must not count towards the panel's height, hence the tests for parentWidget()
    // == this in the size and layout methods.
    mFileManagerView = MainFileManagerView::LoadFromNib(nullptr);
    // Edit hands the file to an editor installed here; with none, an alert says where the file is
    mFileManagerView->setEditAction([this](const std::shared_ptr<QZFileEntity> &entity) {
        if (!entity || FileEditorLauncher::openInEditor(entity->filePath()))
            return;
        // after the press, never inside it
        const QPointer<MainRecordConfigView> self(this);
        // The path is taken now, so the alert does not depend on the entity still being there when
        // the queue reaches it.
        DispatchQueue::main().async([self, path = entity->filePath()] {
            if (!self)
                return;
            const auto alert = QZAlertManager::GetNoticeAlert(QStringLiteral("FileEditFailed"),
                QStringLiteral("FileEditNoProgram"),
                { { QStringLiteral("[#FilePath#]"), QDir::toNativeSeparators(path) } });
            if (alert)
                QZDialogPresenter::runModalAlert(alert.get(), self->window());
        });
    });
}

// The panel's areas in Qt layouts: each control takes the size its images and its text in the
// current font ask for, so no control lies over another in any language, and the areas a state
// hides give their room to the others. The frames of the original panel are the sizes aimed for.
void MainRecordConfigView::buildLayouts()
{
    // Makes a row or a column. With an owner the layout is installed on that widget; with null it
    // is left for the caller to add to another layout, as is done for the middle row.
    const auto box = [](QWidget *owner, Qt::Orientation orientation, QMargins margins,
                         int spacing) {
        auto *layout = orientation == Qt::Horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout)
                                                     : new QVBoxLayout;
        layout->setContentsMargins(margins);
        layout->setSpacing(spacing);
        if (owner)
            owner->setLayout(layout);
        return layout;
    };

    auto *top = box(mContentTopAreaView, Qt::Horizontal, { 20, 10, 20, 10 }, 0);
    mBtnRecordModes->setMinimumHeight(30);
    top->addWidget(mBtnRecordModes);
    top->addStretch(1);

    auto *crop = box(mCropSelectView, Qt::Horizontal, { 20, 10, 10, 10 }, 0);
    mBtnScreen->setMinimumSize(100, 80);
    crop->addWidget(mBtnScreen);

    auto *sources = box(mAudioAndCameraDeviceSelectView, Qt::Horizontal, { 10, 10, 10, 10 }, 2);
    for (auto *button : { mBtnAudioDevice, mBtnCameraDevice })
        button->setMinimumSize(90, 80);
    for (auto *arrow : { mBtnPopAudioDeviceList, mBtnPopCameraList })
        arrow->setFixedSize(14, 14);
    mShortAudioWavePlot->setFixedSize(24, 50);
    // The stretches at both ends keep the sources in the middle of their area, however wide the
    // window gets.
    sources->addStretch(1);
    sources->addWidget(mBtnAudioDevice);
    sources->addWidget(mBtnPopAudioDeviceList, 0, Qt::AlignVCenter);
    sources->addSpacing(2);
    sources->addWidget(mShortAudioWavePlot, 0, Qt::AlignVCenter);
    sources->addSpacing(16);
    sources->addWidget(mBtnCameraDevice);
    sources->addWidget(mBtnPopCameraList, 0, Qt::AlignVCenter);
    sources->addStretch(1);

    auto *start = box(mStartRecordView, Qt::Horizontal, { 20, 10, 35, 10 }, 0);
    mBtnStartRecord->setFixedSize(80, 80);
    start->addWidget(mBtnStartRecord);

    auto *controls = box(mRecordingView, Qt::Horizontal, { 10, 10, 10, 10 }, 5);
    // the size of their images
    for (auto *button : { mBtnPaused, mBtnStop })
        button->setFixedSize(56, 56);
    for (auto *button : { mBtnScreenshot, mBtnDraw })
        button->setMinimumHeight(50);
    for (QWidget *button :
        std::initializer_list<QWidget *> { mBtnPaused, mBtnStop, mBtnScreenshot, mBtnDraw })
        controls->addWidget(button, 0, Qt::AlignVCenter);

    auto *info = box(mRecordingInfoView, Qt::Vertical, { 20, 5, 10, 5 }, 2);
    // The label exists only if customRecordingInfoView() has run and could load it, so that call
    // has to come before this method. Its size is frozen at what it was loaded with, or the column
    // would stretch it.
    if (mDurationLabel) {
        mDurationLabel->setFixedSize(mDurationLabel->size());
        info->addWidget(mDurationLabel);
    }
    info->addWidget(mLabelRecordingFileSize);

    auto *soundInfo = box(mAudioOnlyRecordingInfoView, Qt::Vertical, { 10, 5, 10, 5 }, 2);
    mFullAudioWavePlot->setMinimumSize(280, 55);
    soundInfo->addWidget(mFullAudioWavePlot, 1);
    soundInfo->addWidget(mlabelAudioOnlyDuration);
    soundInfo->addWidget(mLabelAudioOnlyRecordingFileSize);

    auto *bar = box(mUnRecordingBottomBarView, Qt::Horizontal, { 10, 7, 10, 7 }, 10);
    for (auto *button : { mBtnFileList, mBtnAutoStopRecordSet, mBtnScheduleTask }) {
        button->setMinimumHeight(30);
        bar->addWidget(button);
    }
    bar->addStretch(1);
    mRecordingBottomBarView->setMinimumHeight(44);
    mUnRecordingBottomBarView->setMinimumHeight(44);
    mBottomBarTopLine->setFixedHeight(1);

    // the middle row: the region, or a run's duration and size, or the sound-only level; the
    // sources; the start button, or a run's controls
    auto *row = box(nullptr, Qt::Horizontal, { 0, 0, 0, 0 }, 0);
    row->addWidget(mCropSelectView);
    row->addWidget(mRecordingInfoView);
    row->addWidget(mAudioOnlyRecordingInfoView);
    // This is the one area of the row with a stretch factor, so spare width goes to the sources
    // and the others stay near their own size.
    row->addWidget(mAudioAndCameraDeviceSelectView, 1);
    row->addWidget(mStartRecordView);
    row->addWidget(mRecordingView);

    auto *panel = box(this, Qt::Vertical, { 0, 0, 0, 0 }, 0);
    // the controls keep their own height at the top; the file list fills what lies below
    panel->setAlignment(Qt::AlignTop);
    panel->addWidget(mContentTopAreaView);
    panel->addLayout(row);
    panel->addWidget(mBottomBarTopLine);
    panel->addWidget(mUnRecordingBottomBarView);
    panel->addWidget(mRecordingBottomBarView);
    // the room below the controls is the file list's: a control that grows in height (in the
    // sound-only layout) must not take it, which the top alignment alone does not prevent
    panel->addStretch(1);
}

// A box layout leaves hidden widgets out of its size hint, so this height changes with the areas a
// state shows. It is read anew wherever the list is placed and is 0 before buildLayouts() has run.
int MainRecordConfigView::controlsHeight() const
{
    return layout() ? layout()->sizeHint().height() : 0;
}

// isVisibleTo() also answers true while the panel itself is hidden, provided the list has not been
// hidden on its own account. The result is the height chosen when the list was opened, not the one
// a later resize of the window gave it.
int MainRecordConfigView::fileListShownHeight() const
{
    return mFileManagerView && mFileManagerView->parentWidget() == this
            && mFileManagerView->isVisibleTo(this)
        ? m_fileListShownHeight
        : 0;
}

// The list is in no layout, so its height is added by hand. Controls that ask for 590 by 200 with
// 300 of the list shown give 640 by 500: the width is raised to kPanelWidth, the height is 200 +
// 300.
QSize MainRecordConfigView::sizeHint() const
{
    const QSize controls = layout() ? layout()->sizeHint() : QSize();
    return QSize(
        std::max(controls.width(), kPanelWidth), controls.height() + fileListShownHeight());
}

// The list is left out, so the panel may be made as small as its controls alone; layoutAreas()
// then lets the list shrink down to a height of 0.
QSize MainRecordConfigView::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QWidget::minimumSizeHint();
}

// Has to be called after areas were shown or hidden, as well as on a resize. Activating the layout
// places the areas at once instead of when Qt next handles its events. An open list then gets what
// is left: in a panel 500 high with controls of 200 it lies at y 200 and is 300 high.
void MainRecordConfigView::layoutAreas()
{
    if (layout())
        layout()->activate();
    // the main window widens where this state's controls need it
    updateGeometry();
    // a closed list keeps its own height for the next opening
    if (mFileManagerView && mFileManagerView->parentWidget() == this
        && mFileManagerView->isVisibleTo(this))
        mFileManagerView->setGeometry(
            0, controlsHeight(), width(), std::max(0, height() - controlsHeight()));
}

void MainRecordConfigView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutAreas();
}

// Several steps depend on the order here. The duration label must exist before buildLayouts()
// arranges it, the layouts must exist before sizeHint() means anything, and the settings for mode
// and devices are read by the update methods that follow them.
void MainRecordConfigView::awakeFromNib()
{
    _systemFreeSize = 0;
    mLastSelectedRecordType = 0;
    customTopAreaViews();
    customCropSelect();
    // Both delayed steps come from the main queue after this method has finished, so they find the
    // layouts and the settings below in place. The source buttons are filled at 500 ms, well
    // before the level plot is started at 2000 ms.
    onMainQueueAfter(500, [this] { customAudioAndCameraDeviceSelect(); });
    onMainQueueAfter(2000, [this] { updateShowAudioWave(); });
    customStartRecord();
    customRecording();
    customRecordingInfoView();
    customAudioOnlyRecordingInfoView();
    customFileManagerView();
    buildLayouts();
    resize(sizeHint());
    mBottomBarTopLine->setBackgroundColor(Qt::black);
    if (AppSettings::isFirstLaunch()) {
        if (auto *manager = recordManager())
            manager->showOrHiddenRegionAreaWindow(false);
    } else {
        updateLastRecordState();
    }
    updateAudioDeviceState();
    updateAudioRecordEnable();
    // the webcam is off at every start of the application
    AppSettings::SetLastSelectedCameraId(QString());
    AppSettings::SetCameraDeviceRecordEnable(false);
    updateCameraState();
    showContextWithType(kRecordPanelContextIdle);
    mBtnAutoStopRecordSet->setChecked(AppSettings::GetAutoStopRecordingEnable());
    // the dialogs behind these buttons belong to subsystems that are not there yet
    mBtnScheduleTask->setVisible(scheduleTaskWindowAvailable());
    mBtnAutoStopRecordSet->setVisible(autoStopSettingsWindowAvailable());
    // Last, so that no notification reaches a panel that is still being set up.
    addNotification();
}

void MainRecordConfigView::customTopAreaViews()
{
    mBtnRecordModes->setTitleColor(kTitleColor);
    mBtnRecordModes->setTitleHoverColor(kAccentColor);
    QColor pressed = kAccentColor;
    pressed.setAlphaF(0.8);
    mBtnRecordModes->setTitleDownColor(pressed);
    mBtnRecordModes->setImage(QZImage::named(QStringLiteral("arrowNormal")));
    mBtnRecordModes->setHoverImage(QZImage::named(QStringLiteral("arrowHover")));
    mBtnRecordModes->setRadius(4.0);
    mBtnRecordModes->setBackgroundColor(kMenuBackground);
    mBtnRecordModes->setBackgroundHoverColor(kMenuBackground);
    mBtnRecordModes->setBackgroundDownColor(kMenuBackground);
    updateBtnRecordModesText();
}

void MainRecordConfigView::customStartRecord()
{
    mBtnStartRecord->setImage(QZImage::named(QStringLiteral("rec")));
    mBtnStartRecord->setHoverImage(QZImage::named(QStringLiteral("recHover")));
    mBtnStartRecord->setDownImage(QZImage::named(QStringLiteral("recDown")));
}

void MainRecordConfigView::customRecording() { }

void MainRecordConfigView::customRecordingInfoView()
{
    // The load can fail; for that reason the other methods test mDurationLabel before they use it,
    // although they use the labels made in buildViews() directly.
    mDurationLabel = QZRecordingDurationLabelView::loadForNib(mRecordingInfoView);
    if (mDurationLabel) {
        mDurationLabel->move(30, 10);
        mDurationLabel->setDuration(0);
        mDurationLabel->show();
    }
    mLabelRecordingFileSize->setStyleSheet(QStringLiteral("color: %1;").arg(kInfoTextColor.name()));
}

void MainRecordConfigView::customAudioOnlyRecordingInfoView()
{
    for (auto *label : { mlabelAudioOnlyDuration, mLabelAudioOnlyRecordingFileSize })
        label->setStyleSheet(QStringLiteral("color: %1;").arg(kInfoTextColor.name()));
}

void MainRecordConfigView::customFileManagerView()
{
    if (mFileManagerView) {
        mFileManagerView->customInit();
        mFileManagerView->hide();
    }
}

void MainRecordConfigView::addNotification()
{
    auto &center = NotificationCenter::defaultCenter();
    // Every handler but the session state's runs on the main thread: at once when posted there,
    // otherwise from the main queue.
    const auto observe = [this, &center](const QString &name,
                             void (MainRecordConfigView::*handler)(const Notification &)) {
        center.addObserver(this, name, [this, handler](const Notification &notification) {
            // On the main thread the handler runs inside the post, so its changes are made when
            // the post returns.
            if (DispatchQueue::isMainThread()) {
                (this->*handler)(notification);
                return;
            }
            // The block keeps its own copy of the notification, as the poster may be done with its
            // own by the time the queue runs. The panel can be destroyed in between, hence the
            // second look at it.
            DispatchQueue::main().async(
                [panel = QPointer<MainRecordConfigView>(this), handler, notification] {
                    if (panel)
                        (panel.data()->*handler)(notification);
                });
        });
    };
    observe(QStringLiteral("notification.record.recordRegionReselect"),
        &MainRecordConfigView::notificationNeedReselectRegion);
    observe(QStringLiteral("notification.record.recordRegionFullScreenSelect"),
        &MainRecordConfigView::notificationRegionChangeToFullScreen);
    // read on the posting thread, worked on the main queue
    center.addObserver(
        this, kNotificationRecordUpdateSessionState, [this](const Notification &notification) {
            notificationRecordSessionStateDidChange(notification);
        });
    observe(QStringLiteral("notification.customInputSizeValueDidChange"),
        &MainRecordConfigView::notificationInputSizeValueDidChange);
    // "notification.record.audioDeviceDidChange" and
    // "notification.cameraSettings.cameraSettingsDidChange" change nothing on the panel
    observe(kNotificationCameraPanelShouldClose,
        &MainRecordConfigView::notificationCameraPanelShouldClose);
    observe(QStringLiteral("notification.lang.appLangDidChange"),
        &MainRecordConfigView::notificationLangDidChange);
    observe(QStringLiteral("notification.scheduleTask.hasEnableScheduleTask"),
        &MainRecordConfigView::notificationHasEnableTask);
    observe(QStringLiteral("notification.recordRegionWindow.dragStateDidChange"),
        &MainRecordConfigView::CustomAreaSquareDragStateDidChange);
    observe(QStringLiteral("notification.hotkey.hotkeyValueDidChange"),
        &MainRecordConfigView::notificationHotkeyValueDidChange);
    // A sound server that restarted ended the level plot's streams: they open again on it.
    center.addObserver(this, kNotificationAudioPlugInDevicesDidChangeName,
        [this](const Notification &notification) {
            // Both values have to match. An event about anything other than a new server is passed
            // over, and so is a notification without these keys, since a missing value reads as an
            // empty string.
            if (notification.userInfo.value(QStringLiteral("facility")).toString()
                    != QStringLiteral("server")
                || notification.userInfo.value(QStringLiteral("event")).toString()
                    != QStringLiteral("new"))
                return;
            DispatchQueue::main().async([panel = QPointer<MainRecordConfigView>(this)] {
                // Only a capture that is running is opened again, so a restart of the server does
                // not switch on a level plot that was off.
                if (panel && panel->mAudioWaveCapture && panel->mAudioWaveCapture->isRunning())
                    panel->updateShowAudioWave();
            });
        });
}

// --- record modes

std::shared_ptr<QZMenu> MainRecordConfigView::GetRecordActionListMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4.0);
    menu->setBackgroundColor(kMenuBackground);
    menu->setXOffsetBetweenIconTitle(-32.0);
    QFont font;
    font.setPixelSize(14);
    menu->setItemFont(font);
    menu->setRowHeight(32.0);
    menu->setSelectImage(QZImage::named(QStringLiteral("listSelected")));
    // Asked each time, as the menu is built anew for each showing: a camera plugged in since the
    // last time enables its entry. The texts and the mark are read anew for the same reason, so
    // they follow the language and the mode in use.
    const bool hasCamera = !QZAVRecorderKit::usableCameraDevices().isEmpty();
    const qint64 currentMode = AppSettings::CurrentSelectedRecordMode();
    const struct
    {
        qint64 tag;
        const char *textId;
        bool enabled;
    } kItems[] = {
        { kRecordActionTypeScreen, "VideoRecord", true },
        { kRecordActionTypeAudio, "AudioRecord", true },
        { kRecordActionTypeCamera, "CameraRecord", hasCamera },
    };
    for (const auto &entry : kItems) {
        auto item = QZMenuItem::NewMenuItem();
        item->setTag(entry.tag);
        item->setTitle(CommLang::GetAppLang(QString::fromLatin1(entry.textId)));
        item->setTitleColor(kTitleColor);
        item->setTitleHoverColor(kAccentColor);
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { actionForSelectRecordMode(chosen); });
        item->setEnabled(entry.enabled);
        // the mode in use carries the mark, so the menu answers "which one am I in"
        item->setIsSelected(entry.tag == currentMode);
        menu->addItem(item);
    }
    return menu;
}

void MainRecordConfigView::actionForShowRecordList(QObject *sender)
{
    // A null sender, or one that is not a widget, falls back to the mode button, so the menu has
    // something to open at.
    auto *view = qobject_cast<QWidget *>(sender);
    if (!view)
        view = mBtnRecordModes;
    GetRecordActionListMenu()->popMenuToView_offset_withJoinDirection_alignment(
        view, QPointF(0, 4), QZMenu::JoinBelow, QZMenu::AlignLeading);
}

// Shows the same menu as a press on the mode button but hands it back, because
// showRecordModelListGuideView() has to raise its window above the mask and close it at the end.
std::shared_ptr<QZMenu> MainRecordConfigView::showRecordModelListMenu()
{
    auto menu = GetRecordActionListMenu();
    menu->popMenuToView_offset_withJoinDirection_alignment(
        mBtnRecordModes, QPointF(0, 4), QZMenu::JoinBelow, QZMenu::AlignLeading);
    return menu;
}

void MainRecordConfigView::actionForSelectRecordMode(QZMenuItem *item)
{
    if (!item)
        return;
    const qint64 tag = item->tag();
    if (tag == kRecordActionTypeCamera && QZAVRecorderKit::usableCameraDevices().isEmpty()) {
        // a camera that went away since the menu was built: no webcam-only panel to open
        CommLog::E(QStringLiteral("[MainRecordConfigView::actionForSelectRecordMode] no camera"));
        return;
    }
    AppSettings::SetCurrentSelectedRecordMode(tag);
    if (tag != kRecordActionTypeCamera) {
        // Only the screen and sound modes are kept here. A change to the webcam leaves this field
        // at the mode chosen before, so the panel still has a layout of its own, while the setting
        // written above already says webcam.
        mLastSelectedRecordType = tag;
        updateBtnRecordModesText();
        switchContentViewWithCurrentRecordMode();
        updateStartRecordButtonEnable();
        return;
    }
    // webcam only: the main window steps aside for the webcam-only panel
    host()->setMainWindowAlpha(0);
    // The alpha set above touches the main window alone; the region window has to be hidden
    // separately.
    if (auto *manager = recordManager())
        manager->showOrHiddenRegionAreaWindow(false);
    showCameraRecordWindow(mainWindow());
}

void MainRecordConfigView::updateBtnRecordModesText()
{
    switch (AppSettings::CurrentSelectedRecordMode()) {
    case kRecordActionTypeScreen:
        mBtnRecordModes->setTitle(CommLang::GetAppLang(QStringLiteral("VideoRecord")));
        break;
    case kRecordActionTypeAudio:
        mBtnRecordModes->setTitle(CommLang::GetAppLang(QStringLiteral("AudioRecord")));
        break;
    case kRecordActionTypeCamera:
        mBtnRecordModes->setTitle(CommLang::GetAppLang(QStringLiteral("CameraRecord")));
        break;
    // A mode without a text leaves the button as it was.
    default:
        break;
    }
}

// Goes by the mode the panel is laid out for, not by the stored one. The sound mode asks only
// whether sound can be recorded; any other value of the field is judged by StarRecordEnable().
void MainRecordConfigView::updateStartRecordButtonEnable()
{
    const bool enabled = mLastSelectedRecordType == kRecordActionTypeAudio
        ? AppSettings::AudioRecordEnable()
        : AppSettings::StarRecordEnable();
    mBtnStartRecord->setEnabled(enabled);
    // The effect made by the first call is used again. Setting a new one would make Qt delete the
    // old one, and a disabled button is dimmed simply by changing the opacity.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(mBtnStartRecord->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(mBtnStartRecord);
        mBtnStartRecord->setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : 0.4);
}

// Two sources decide here: mLastSelectedRecordType picks the layout, while the stored mode decides
// about the region window. After a change from screen to webcam the first still says screen and
// the second says webcam, so the layout is that of the screen mode and the region window is
// hidden.
void MainRecordConfigView::switchContentViewWithCurrentRecordMode()
{
    auto *manager = recordManager();
    if (mLastSelectedRecordType == kRecordActionTypeScreen
        || mLastSelectedRecordType == kRecordActionTypeCamera) {
        mCropSelectView->show();
        mAudioOnlyRecordingInfoView->hide();
        mBtnCameraDevice->show();
        mBtnPopCameraList->show();
        mShortAudioWavePlot->show();
        if (manager)
            manager->showOrHiddenRegionAreaWindow(
                AppSettings::CurrentSelectedRecordMode() != kRecordActionTypeCamera);
    } else {
        mCropSelectView->hide();
        mAudioOnlyRecordingInfoView->show();
        mBtnCameraDevice->hide();
        mBtnPopCameraList->hide();
        mShortAudioWavePlot->hide();
        // These two labels belong to a run. showContextWithType() shows them again after this call
        // when the manager is recording, so the two steps must not change places.
        mlabelAudioOnlyDuration->hide();
        mLabelAudioOnlyRecordingFileSize->hide();
        if (manager)
            manager->showOrHiddenRegionAreaWindow(false);
    }
    layoutAreas();
}

// --- contexts

void MainRecordConfigView::showNormalConfigView()
{
    showContextWithType(kRecordPanelContextIdle);
}

// The part before the switch puts back what an earlier context may have disabled, dimmed or
// hidden; a case that takes something away needs its counterpart there, or the next context
// inherits it. Both bottom bars are hidden first, so a type without a case shows neither of them.
void MainRecordConfigView::showContextWithType(qint64 type)
{
    mBtnCameraDevice->setEnabled(true);
    mBtnPopCameraList->setEnabled(true);
    mShortAudioWavePlot->show();
    mUnRecordingBottomBarView->hide();
    mRecordingBottomBarView->hide();
    for (auto *button : { mBtnFileList, mBtnAutoStopRecordSet, mBtnScheduleTask }) {
        button->setEnabled(true);
        // Setting null removes the dimming effect and deletes it, which brings the button back to
        // full opacity.
        button->setGraphicsEffect(nullptr);
    }
    mBtnDraw->show();
    mBtnScreenshot->show();

    auto *manager = recordManager();
    switch (type) {
    case kRecordPanelContextIdle:
        mUnRecordingBottomBarView->show();
        switchContentViewWithCurrentRecordMode();
        mRecordingInfoView->hide();
        mStartRecordView->show();
        mRecordingView->hide();
        break;
    case kRecordPanelContextRecording:
        mRecordingBottomBarView->show();
        // Runs before the lines below because it sets the areas for the mode as if no run were
        // under way; they then change what a run needs.
        switchContentViewWithCurrentRecordMode();
        if (manager && manager->isRecording()) {
            mStartRecordView->hide();
            mRecordingView->show();
            // Shown in each mode: in the screen layout their parent area is hidden, so they do not
            // appear there.
            mlabelAudioOnlyDuration->show();
            mLabelAudioOnlyRecordingFileSize->show();
            // A sound-only run keeps the idle bar on screen, with its three buttons disabled and
            // dimmed, in place of the empty recording bar.
            if (mLastSelectedRecordType == kRecordActionTypeAudio) {
                mRecordingBottomBarView->hide();
                mUnRecordingBottomBarView->show();
                for (auto *button : { mBtnFileList, mBtnAutoStopRecordSet, mBtnScheduleTask }) {
                    button->setEnabled(false);
                    // One effect for each button, because a QGraphicsEffect can serve a single
                    // widget: given to a second one, it leaves the first.
                    auto *effect = new QGraphicsOpacityEffect(button);
                    effect->setOpacity(0.3);
                    button->setGraphicsEffect(effect);
                }
            }
        } else if (AppSettings::CurrentSelectedRecordMode() == kRecordActionTypeScreen) {
            mCropSelectView->hide();
            mStartRecordView->hide();
            mRecordingView->show();
            mRecordingInfoView->show();
        }
        // Asks for the kind of the run itself, as the mode selected on the panel need not be the
        // same. In a webcam run the camera must not be changed, so both of its buttons are
        // disabled.
        if (manager && manager->recordActionType() == kRecordActionTypeCamera) {
            mBtnDraw->hide();
            mBtnCameraDevice->setEnabled(false);
            mBtnPopCameraList->setEnabled(false);
        }
        break;
    // Sets each area itself instead of going through switchContentViewWithCurrentRecordMode(), so
    // the result does not depend on the selected mode. Neither bottom bar is shown again after the
    // reset above.
    case kRecordPanelContextAudioRecording:
        mAudioOnlyRecordingInfoView->show();
        mAudioAndCameraDeviceSelectView->show();
        mRecordingView->show();
        mCropSelectView->hide();
        mStartRecordView->hide();
        mRecordingInfoView->hide();
        mBtnDraw->hide();
        mBtnScreenshot->hide();
        mShortAudioWavePlot->hide();
        break;
    default:
        break;
    }
    // Comes after the switch, because the height of the controls, and with it the place of an open
    // list, follows from what is visible now.
    layoutAreas();
}

// --- session states

void MainRecordConfigView::notificationRecordSessionStateDidChange(const Notification &notification)
{
    // Runs on the thread that posted, so it reads the notification and touches no widget. The
    // state and the whole map are copied into the queued block. A notification without an object
    // is dropped.
    if (!notification.object.isValid() || notification.object.isNull())
        return;
    const QVariantMap info = notification.object.toMap();
    const qint64 state = info.value(kRecordSessionInfoStateKey).toLongLong();
    onMainQueue([this, state, info] { stateDidChangeOnMain(state, info); });
}

// Applies one state to the buttons and the list and then, below the switch, refreshes the duration
// and the file size. A state without a case of its own does just that last part.
void MainRecordConfigView::stateDidChangeOnMain(qint64 state, const QVariantMap &info)
{
    auto *manager = recordManager();
    switch (state) {
    case kRecordSessionStateStarted: {
        // whatever opened the list since the start was asked for (a late end of the run before)
        // leaves the screen to this one
        showFileManagerView(false);
        mBtnAudioDevice->setEnabled(false);
        // Zero stands for "not known". The free space is measured once for each run, here, and
        // then shown beside the file size on every update.
        _systemFreeSize = 0;
        const auto presset = manager ? manager->recordingPresset() : nullptr;
        if (presset && !presset->outputFilePath().isEmpty()) {
            // The folder is asked and not the file, which may not have been created yet at this
            // point.
            const QStorageInfo volume(QFileInfo(presset->outputFilePath()).absolutePath());
            // bytesAvailable() answers -1 on failure, which would turn into a huge number in the
            // unsigned field.
            if (volume.isValid() && volume.bytesAvailable() > 0)
                _systemFreeSize = quint64(volume.bytesAvailable());
        }
        // The mode and the sound source stay locked for the whole run; the end states below undo
        // this and the button for the sound source together.
        mBtnRecordModes->setEnabled(false);
        auto *effect = new QGraphicsOpacityEffect(mBtnRecordModes);
        effect->setOpacity(0.3);
        mBtnRecordModes->setGraphicsEffect(effect);
        break;
    }
    case kRecordSessionStateRecording:
        // Only the change from paused to recording matters. The state may also come when nothing
        // was paused, and then the images and the blinking are left alone.
        if (mBtnPaused->tag() == 1) {
            mBtnPaused->setTag(0);
            mBtnPaused->setImage(QZImage::named(QStringLiteral("stop2")));
            mBtnPaused->setHoverImage(QZImage::named(QStringLiteral("stop2Hover")));
            mBtnPaused->setAlternateImage(QZImage::named(QStringLiteral("stop2Down")));
            startPausedAnimation(false);
        }
        break;
    case kRecordSessionStatePaused:
        // The tag keeps a repeated paused state from starting the blinking over in the middle of a
        // fade.
        if (mBtnPaused->tag() == 0) {
            mBtnPaused->setTag(1);
            mBtnPaused->setImage(QZImage::named(QStringLiteral("reRecording")));
            mBtnPaused->setHoverImage(QZImage::named(QStringLiteral("reRecordingHover")));
            mBtnPaused->setAlternateImage(QZImage::named(QStringLiteral("reRecordingDown")));
            startPausedAnimation(true);
        }
        break;
    case kRecordSessionStateStopped:
    case 6:
    case kRecordSessionStateCompleted:
        if (manager && manager->hasRunningSession()) {
            // the late end of a run that a newer one replaced: the panel is the newer run's
            CommLog::I(QStringLiteral("[MainRecordConfigView] the end of a replaced run leaves the "
                                      "panel to the current one"));
            break;
        }
        mBtnRecordModes->setEnabled(true);
        mBtnRecordModes->setGraphicsEffect(nullptr);
        mBtnAudioDevice->setEnabled(true);
        customAudioAndCameraDeviceSelect();
        if (AppSettings::isCameraRecordOnlyeWindowOpened() && mCameraRecordView)
            mCameraRecordView->actionForWindowShouldClose(nullptr);
        if (mFileManagerView && !mFileManagerView->isOpen()) {
            // marked open at once, so that a second end of the same run slides nothing; a
            // close asked for from now on waits for the slide's end
            mFileManagerView->viewDidOpen();
            // Covers the wait of 250 ms as well as the slide. viewDidOpen() has already marked the
            // list open, so without this flag showFileManagerView(false) would take it for a list
            // on screen and hide it before it was ever placed.
            m_fileListOpening = true;
            onMainQueueAfter(250, [this] {
                // the first run's tip comes once the list has faded in: laid over the list
                // while it fades, its mask would keep the list as it was, empty
                m_fileTipsOnceListOpens = AppSettings::IsFirstRecord();
                // The first argument asks for the slide, the second has the window centred on its
                // screen instead of growing from where it is.
                showFileManagerViewWithAnimation_ignoreCenterWindow(true, false);
                if (!mFileManagerView) {
                    // The slide never began, so no fileListDidEnd() will come to clear the flag.
                    m_fileListOpening = false;
                    return;
                }
                mFileManagerView->selectRecordFileListIndexSet(QList<int> { 0 });
            });
        }
        break;
    default:
        break;
    }

    QString duration = info.value(kRecordSessionInfoRecordingDurationKey).toString();
    // A missing key is told apart from an empty text: only the missing one is logged and replaced
    // by zeros.
    if (!info.contains(kRecordSessionInfoRecordingDurationKey)) {
        CommLog::E(QStringLiteral(
            "[MainRecordConfigView::notificationRecordSessionStateDidChange] no duration"));
        duration = QStringLiteral("00:00:00");
    }
    updateCurrentRecordFileInfoWithDurationString(duration);
}

// Reads the size from the disk on each call. A run without a preset, without a path or with a file
// not yet written counts as 0 bytes. The second figure is the free space from the start of the
// run, so it does not go down as the file grows. The webcam-only panel gets the same two texts as
// this one.
void MainRecordConfigView::updateCurrentRecordFileInfoWithDurationString(const QString &duration)
{
    qint64 fileSize = 0;
    auto *manager = recordManager();
    if (const auto presset = manager ? manager->recordingPresset() : nullptr) {
        const QFileInfo file(presset->outputFilePath());
        if (!presset->outputFilePath().isEmpty() && file.exists())
            fileSize = file.size();
    }
    const QString sizeText
        = QStringLiteral(" %1 / %2")
              .arg(ToolString::formatSizeFromByte_withDecimalCount(fileSize, 1),
                  ToolString::formatSizeFromByte_withDecimalCount(qint64(_systemFreeSize), 1));
    if (mDurationLabel)
        mDurationLabel->setFormatDurationString(duration);
    mlabelAudioOnlyDuration->setText(duration);
    mLabelRecordingFileSize->setText(sizeText);
    mLabelAudioOnlyRecordingFileSize->setText(sizeText);
    if (mCameraRecordView) {
        mCameraRecordView->setRecordingDurationString(duration);
        mCameraRecordView->setRecordingSizeString(sizeText);
    }
}

// --- paused blinking

void MainRecordConfigView::startPausedAnimation(bool start)
{
    // The blinking consists of a timer and an opacity effect on the duration label: every 500 ms
    // pausedAnimation() starts a fade of the same length to the opposite opacity. Stopping has to
    // undo both parts.
    if (!mDurationLabel)
        return;
    if (!start) {
        closePausedAnimationTimer();
        // Removing the effect brings the label back to full opacity at once, even in the middle of
        // a fade, because the running animation is a child of the effect and is deleted with it.
        mDurationLabel->setGraphicsEffect(nullptr);
        return;
    }
    // nobody sees a blink in a hidden panel
    if (!isVisible())
        return;
    // Ends a timer left from an earlier start, so that two never drive the same label.
    closePausedAnimationTimer();
    auto *effect = new QGraphicsOpacityEffect(mDurationLabel);
    effect->setOpacity(1.0);
    mDurationLabel->setGraphicsEffect(effect);
    mPausedAnimationTimer = new QTimer(this);
    mPausedAnimationTimer->setInterval(500);
    connect(mPausedAnimationTimer, &QTimer::timeout, this, &MainRecordConfigView::pausedAnimation);
    mPausedAnimationTimer->start();
}

void MainRecordConfigView::pausedAnimation()
{
    // The effect may be missing when a tick comes; there is then nothing to fade.
    auto *effect = mDurationLabel
        ? qobject_cast<QGraphicsOpacityEffect *>(mDurationLabel->graphicsEffect())
        : nullptr;
    if (!effect)
        return;
    // An effect at opacity 1.0 fades to 0.0, and one at 0.0 back to 1.0. No start value is set, so
    // the fade begins at the opacity of the moment. The effect is the animation's parent, so the
    // animation cannot outlive what it changes.
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(500);
    animation->setEndValue(1.0 - effect->opacity());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainRecordConfigView::closePausedAnimationTimer()
{
    if (mPausedAnimationTimer) {
        mPausedAnimationTimer->stop();
        // The timer itself is deleted later by the event loop, but the pointer is cleared here, so
        // isPausedAnimationRunning() is false at once.
        mPausedAnimationTimer->deleteLater();
    }
    mPausedAnimationTimer = nullptr;
}

// --- file-list slide

void MainRecordConfigView::showFileManagerView(bool open)
{
    // Opens or closes without a slide, for callers that need the list there or gone; asking for
    // the state it is already in does nothing. While the list is still on its way in, a request to
    // close is noted and carried out by fileListDidEnd().
    if (!mFileManagerView)
        return;
    if (!open && (m_fileListOpening || (fileListAnimating && !mFileManagerView->isOpen()))) {
        // still sliding open: it closes once it is open, or it would stay over what asked it to go
        m_closeFileListOnceOpen = true;
        return;
    }
    // The latest wish counts: asking for an open list cancels a close that is still waiting.
    if (open)
        m_closeFileListOnceOpen = false;
    if (open && !mFileManagerView->isOpen())
        showFileManagerViewWithAnimation_ignoreCenterWindow(false, false);
    else if (!open && mFileManagerView->isOpen())
        hideFileManagerViewWithAnimation(false);
}

void MainRecordConfigView::actionForOpenOrHiddenFileManagerView(QObject *sender)
{
    if (fileListAnimating) {
        // the button's own toggle does not count while the list slides
        mBtnFileList->setChecked(mFileManagerView && mFileManagerView->isOpen());
        return;
    }
    // Tested before the flag is set, for without a list no slide would run and nothing would clear
    // the flag.
    if (!mFileManagerView)
        return;
    // Makes further presses do nothing until fileListDidEnd() clears it, which the slide methods
    // call when the list is in place or taken away.
    fileListAnimating = 1;
    if (mFileManagerView->isOpen())
        hideFileManagerViewWithAnimation(true);
    else
        showFileManagerViewWithAnimation_ignoreCenterWindow(true, true);
}

// The common end of opening and closing. Callers run viewDidOpen() or viewDidClose() first,
// because the decisions here rest on isOpen(): a close that was waiting comes before the tips,
// since tips over a list about to go would be of no use.
void MainRecordConfigView::fileListDidEnd()
{
    fileListAnimating = 0;
    m_fileListOpening = false;
    // The wish is cleared before the hiding starts, because hiding ends in this method again. It
    // is dropped as well when the list turns out not to be open.
    if (std::exchange(m_closeFileListOnceOpen, false) && mFileManagerView
        && mFileManagerView->isOpen()) {
        hideFileManagerViewWithAnimation(false);
        return;
    }
    // When the list was closed at once the flag stays set, so the tips wait for a later opening.
    if (m_fileTipsOnceListOpens && mFileManagerView && mFileManagerView->isOpen()) {
        m_fileTipsOnceListOpens = false;
        // A delay of 0 still goes through the queue, so the caller finishes its own work before
        // the tips come up.
        onMainQueueAfter(0, [this] {
            if (mFileManagerView)
                mFileManagerView->showOpenRecordFileTips();
        });
    }
}

// Makes room in the window and puts the list into it. With a slide, the window grows for 250 ms,
// then the list is placed and fades in for another 250 ms, so the list counts as open after about
// half a second. Without one, the same steps are done before the call returns. ignoreCenterWindow
// keeps the window where it is; otherwise it is centred on its screen.
void MainRecordConfigView::showFileManagerViewWithAnimation_ignoreCenterWindow(
    bool animate, bool ignoreCenterWindow)
{
    QWidget *window = mainWindow();
    if (!mFileManagerView)
        return;
    m_fileListOpening = true;
    mFileManagerView->viewWillOpen();
    mBtnFileList->setChecked(true);
    const QRect frame = window ? window->geometry() : geometry();
    QScreen *screen
        = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : frame;
    const QRect full = screen ? screen->geometry() : frame;
    // While closed, the list keeps its full height, and that height is what the window has to grow
    // by.
    const int listHeight = mFileManagerView->height();

    int height = frame.height() + listHeight;
    // The cut is a fixed amount. A window of 200 with a list of 500 would be 700 high; on a screen
    // with 680 usable it becomes 500, and the list is shown at 300.
    if (height > visible.height()) {
        fileListHeightCut = 200;
        height -= 200;
    } else {
        fileListHeightCut = 0;
    }
    int x = frame.x();
    int y = frame.y();
    // QRect::bottom() is one less than top plus height, hence the + 1. With 1040 usable from 0, a
    // window at y 700 that becomes 500 high would end at 1200, so it moves up to 540; it never
    // goes above the usable top.
    if (ignoreCenterWindow) {
        // the window grows downwards from its top edge, up from the visible bottom at most
        if (y + height > visible.bottom() + 1)
            y = std::max(visible.top(), visible.bottom() + 1 - height);
    } else {
        // Centred on the whole screen, panels and docks included. On 1920 by 1080 a window of 640
        // by 500 goes to 640, 290.
        x = full.x() + (full.width() - frame.width()) / 2;
        y = full.y() + (full.height() - height) / 2;
    }
    const QRect target(x, y, frame.width(), height);
    const int listShown = int(listHeight - fileListHeightCut);

    // Puts the list below the controls at the given opacity and returns the effect, so that the
    // caller can fade it or remove it. The shown height is stored before the resize, because
    // sizeHint() reads it as soon as the window's layout asks.
    const auto placeList = [this, listShown](double alpha) {
        m_fileListShownHeight = listShown;
        resize(width(), controlsHeight() + listShown);
        mFileManagerView->setParent(this);
        mFileManagerView->setGeometry(0, controlsHeight(), width(), listShown);
        auto *effect = new QGraphicsOpacityEffect(mFileManagerView);
        effect->setOpacity(alpha);
        mFileManagerView->setGraphicsEffect(effect);
        // setParent() leaves a widget hidden when it gets a new parent, so the list has to be
        // shown explicitly after it.
        mFileManagerView->show();
        return effect;
    };

    if (!animate) {
        if (window)
            window->setGeometry(target);
        placeList(1.0);
        mFileManagerView->setGraphicsEffect(nullptr);
        // Before fileListDidEnd(), which looks at isOpen() to decide about a waiting close and the
        // tips.
        mFileManagerView->viewDidOpen();
        CommLog::I(QStringLiteral("[MainRecordConfigView] the file list is open"));
        fileListDidEnd();
        return;
    }
    // The animation deletes itself when it stops, and the QPointer then turns null. A pointer that
    // is still set in the last step below therefore means that the window is still growing.
    QPointer<QPropertyAnimation> grow;
    if (window) {
        grow = new QPropertyAnimation(window, "geometry", window);
        grow->setDuration(250);
        grow->setEasingCurve(QEasingCurve::InOutQuad);
        grow->setEndValue(target);
        grow->start(QAbstractAnimation::DeleteWhenStopped);
    }
    onMainQueueAfter(250, [this, placeList, grow, target] {
        // The slide is ended even though the list has gone, so that the flags do not stay set.
        if (!mFileManagerView) {
            fileListDidEnd();
            return;
        }
        auto *effect = placeList(0.0);
        auto *fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(250);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        onMainQueueAfter(250, [this, grow, target] {
            // a loaded machine may not have ticked the growth to its end yet: the window is
            // where it goes once the list says it is open
            if (grow) {
                grow->stop();
                if (QWidget *window = mainWindow())
                    window->setGeometry(target);
            }
            if (mFileManagerView) {
                // Deletes the effect and with it a fade that has not finished, so the list is
                // fully opaque from here on.
                mFileManagerView->setGraphicsEffect(nullptr);
                mFileManagerView->viewDidOpen();
                CommLog::I(QStringLiteral("[MainRecordConfigView] the file list is open"));
            }
            fileListDidEnd();
        });
    });
}

// Takes the list out and gives its room back. With a slide, the list fades for 100 ms, is removed,
// and the window then shrinks for 250 ms; fileListDidEnd() is called as the shrinking starts, not
// when it is over. Without one, both are done before the call returns.
void MainRecordConfigView::hideFileManagerViewWithAnimation(bool animate)
{
    mBtnFileList->setChecked(false);
    if (!mFileManagerView)
        return;
    QWidget *window = mainWindow();
    const QRect frame = window ? window->geometry() : geometry();
    // Read while the list is still shown, so exactly its visible height comes off the window: 500
    // with 300 of list leaves 200.
    const int listHeight = mFileManagerView->height();
    // the top edge stays
    const QRect target(
        frame.x(), frame.y(), frame.width(), std::max(0, frame.height() - listHeight));

    // Shared by both ways of closing. It returns the target so that the window can be resized
    // after the list is out. The opposite order would shrink the panel with the list still
    // visible, and layoutAreas() would squeeze the list and lose its height.
    const auto removeList = [this, window, target] {
        m_fileListShownHeight = 0;
        // Hidden before the panel is resized, since the resize runs layoutAreas(), which leaves a
        // hidden list's geometry alone.
        mFileManagerView->hide();
        mFileManagerView->setGraphicsEffect(nullptr);
        // Adds back what the opening cut off: a list shown at 300 with a cut of 200 is 500 high
        // again.
        mFileManagerView->resize(
            mFileManagerView->width(), int(mFileManagerView->height() + fileListHeightCut));
        resize(width(), controlsHeight());
        mFileManagerView->viewDidClose();
        return target;
    };

    if (!animate) {
        removeList();
        if (window)
            window->setGeometry(target);
        fileListDidEnd();
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(mFileManagerView);
    effect->setOpacity(1.0);
    mFileManagerView->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(100);
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    onMainQueueAfter(100, [this, removeList] {
        if (!mFileManagerView)
            return;
        const QRect target = removeList();
        // The window is asked for again, because 100 ms have passed since the closing began.
        if (QWidget *window = mainWindow()) {
            auto *shrink = new QPropertyAnimation(window, "geometry", window);
            shrink->setDuration(250);
            shrink->setEasingCurve(QEasingCurve::InOutQuad);
            shrink->setEndValue(target);
            shrink->start(QAbstractAnimation::DeleteWhenStopped);
        }
        fileListDidEnd();
    });
}

// --- record-mode guide

void MainRecordConfigView::showRecordModelListGuideView()
{
    // Shows the first-use guide over the main window and does not return until it is finished. The
    // menu of record modes is opened for real and lifted above a dark mask that carries the guide;
    // everything is taken down after the modal run.
    QWidget *window = mainWindow();
    if (!window)
        return;
    auto *guide = QZShowSelectRecordModelGuideView::LoadFromNib();
    if (!guide)
        return;
    guide->setGeometry(0, 0, window->width(), window->height());
    const auto last = AppSettings::GetLastRegionInfo();
    // With no stored region the picture is the one for the full screen.
    guide->setSelectRecordRegionImage(
        QZImage::named(!last || last->regionType() == kRecordRegionTypeFullScreen
                ? QStringLiteral("screenRecord")
                : QStringLiteral("selectScreenMode")));
    // Held here as well as in the guide, so that the menu can still be closed after the modal run.
    auto menu = showRecordModelListMenu();
    guide->setRecordModelListMenu(menu);

    auto mask = QZMaskWindow::LoadFromNib();
    if (!mask) {
        // The guide has no parent until it is put on the mask, so it has to be deleted by hand
        // here.
        delete guide;
        return;
    }
    mask->setRadius(12.0);
    // The alpha comes to 178 of 255, as the conversion to int cuts off the fraction.
    mask->setMaskColor(QColor(0, 0, 0, int(0.7 * 255)));
    mask->setFrame(window->geometry());
    // The mask takes the mouse itself, so presses do not reach the panel beneath it.
    mask->setIgnoresMouseEvents(false);
    // From here on the mask owns the guide and deletes it with itself; there is no delete further
    // down. The new parent also hides the guide, so show() must follow.
    guide->setParent(mask.get());
    mask->orderFront();
    if (auto *custom = dynamic_cast<QZCustomWindow *>(window))
        custom->addChildWindow(mask.get());
    guide->show();
    // Without this the menu, opened before the mask, could end up beneath it.
    if (auto *menuWindow = menu->menuWindow())
        mask->addChildWindow(menuWindow);
    // Blocks in a nested run until the modal session is stopped elsewhere, for instance by
    // showAlert() in HotKeyConflictNotice.cpp. Queued work can still run meanwhile, so what
    // follows must not assume an unchanged panel.
    QZModalSession::runModalForWindow(mask.get());
    mask->orderOut();
    // The link to the main window is undone before the mask closes, so the window does not keep a
    // child that has gone. A window of another class was never linked and is skipped.
    if (auto *custom = dynamic_cast<QZCustomWindow *>(window))
        custom->removeChildWindow(mask.get());
    mask->close();
    menu->closeMenu();
}
