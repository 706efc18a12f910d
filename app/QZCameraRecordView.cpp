/*
 * Builds the camera recording panel and turns its clicks into calls on the owner's blocks; no
 * recording is done here, and the owner sends state, duration and size back through the setters. A
 * camera choice ends in updateBtnCameraStatus, which restarts the shared camera manager and places
 * its preview layer. A sound choice ends in updateShowAudioWave, which restarts the wave capture;
 * its blocks travel through WaveReceiver and the main queue to the plot. m_isRecording decides
 * which control row is visible and whether the choosers react. The stop button and the host
 * window's close button both end in actionForWindowShouldClose, which acts once per panel.
 */
#include "app/QZCameraRecordView.h"

#include "app/QZAudioControlManager.h"
#include "app/QZAudioWavePlot.h"
#include "capture/QZAudioFloatBuffer.h"
#include "capture/QZAudioWaveCaptureDelegate.h"
#include "capture/QZAuidoWaveCapture.h"
#include "capture/QZCameraPreviewLayer.h"
#include "capture/QZCameraRecorder.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DispatchQueue.h"
#include "recording/QZRecordCameraManager.h"
#include "recording/QZRecordCameraPanelViews.h"
#include "recording/QZRecordingDurationLabelView.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The sizes aimed for; a caption or a camera name that needs more widens the panel.
constexpr QSize kPanelSize(480, 470);
// Two margins and the preview give the aimed panel width: 20 + 440 + 20 = 480.
constexpr int kMargin = 20;
// The preview keeps its size: the camera's picture is scaled to it when the camera starts.
constexpr QSize kPreviewSize(440, 248);
constexpr int kPreviewGap = 16; // from the preview to the choosers
// Both chooser rows add up to the preview's 440: 100 + 10 + 330 for the camera, and 100 + 10 + 270
// + 10 + 50 for the sound input with its plot. Changing one width means changing another to keep
// the edges aligned.
constexpr int kChooserLabelWidth = 100;
constexpr int kCameraButtonWidth = 330;
constexpr int kSoundButtonWidth = 270;
constexpr int kWavePlotWidth = 50;
constexpr int kChooserHeight = 28;
constexpr int kChooserGap = 10;
// Completes the aimed height of 470: margin 20, preview 248, gap 16, two chooser rows of 28 with
// 10 between, 10 below them, these 100 and the bottom margin of 10.
constexpr int kControlsHeight = 100;
constexpr int kBottomMargin = 10;
constexpr int kStartButtonSize = 64;
constexpr int kRunButtonSize = 56;
constexpr int kRunButtonGap = 24;
constexpr int kSizeLabelWidth = 250;
// The duration view's background is switched off once the window it sits in has settled.
constexpr std::chrono::milliseconds kLateSetupDelay(1000);

const QColor kCaptionColor(170, 170, 170);

// Starts from the label's own palette so that the other colour roles survive; QLabel draws plain
// text in the WindowText role.
void setLabelColor(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The background is the same grey in the three states, so hovering and pressing show in the arrow
// image alone. A button that needs other colours must set them after this call.
void styleChooser(QZHoverButton *button)
{
    button->setRadius(4.0);
    button->setTitleColor(Qt::white);
    button->setBackgroundColor(QColor(65, 65, 65));
    button->setBackgroundHoverColor(QColor(65, 65, 65));
    button->setBackgroundDownColor(QColor(65, 65, 65));
    button->setImage(QZImage::named(QStringLiteral("selectArrow-normal")));
    button->setHoverImage(QZImage::named(QStringLiteral("selectArrow-hover")));
    button->setDownImage(QZImage::named(QStringLiteral("selectArrow-down")));
}

void setImages(QZHoverButton *button, const char *normal, const char *hover, const char *down)
{
    button->setImage(QZImage::named(QString::fromLatin1(normal)));
    button->setHoverImage(QZImage::named(QString::fromLatin1(hover)));
    button->setDownImage(QZImage::named(QString::fromLatin1(down)));
}

// Identifiers are compared with an absent one equal to an absent one.
bool sameId(const QString &a, const QString &b)
{
    return (a.isEmpty() && b.isEmpty()) || a == b;
}

// Moves a block from the capture's callback to the main queue, where the plot lives. The queued
// lambda shares ownership of the block, so it outlives the callback, and the plot is tested when
// the lambda runs, because the panel may have been destroyed in between.
void feedPlot(QPointer<QZAudioWavePlot> plot, const std::shared_ptr<QZAudioFloatBuffer> &buffer)
{
    if (!buffer)
        return;
    DispatchQueue::main().async([plot, buffer] {
        if (plot)
            plot->setSampleData_length(buffer, qint64(buffer->numberFrames() / 4));
    });
}

} // namespace

// The wave capture holds its delegate weakly through a shared pointer, which a widget is not;
// this receiver stands in for the panel and reaches its plot on the main queue.
class QZCameraRecordView::WaveReceiver : public QZAudioWaveCaptureDelegate
{
public:
    explicit WaveReceiver(QZAudioWavePlot *plot)
        : m_plot(plot)
    { }
    void QZAudioWaveCapture_didUpdateAudioWave(
        QZAuidoWaveCapture *, const std::shared_ptr<QZAudioFloatBuffer> &buffer) override
    {
        feedPlot(m_plot, buffer);
    }

private:
    const QPointer<QZAudioWavePlot> m_plot;
};

// Returns null unless the application object is a QApplication, since Qt cannot create widgets
// under a plain core or GUI application. Callers have to test the result.
QZCameraRecordView *QZCameraRecordView::LoadFromNib(QWidget *parent)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZCameraRecordView(parent);
}

// Construction is not passive: setupUI ends by starting the camera when one is found and the wave
// capture when the selected sound source has a device.
QZCameraRecordView::QZCameraRecordView(QWidget *parent)
    : QWidget(parent)
{
    setupUI();
}

// Blocks queued before this point may still run later; they find their guarded plot pointer null
// once the child widgets are gone.
QZCameraRecordView::~QZCameraRecordView()
{
    // no block reaches the plot once the capture has gone
    mAuidoWaveCapture.reset();
}

void QZCameraRecordView::setupUI()
{
    auto *texts = new QZLangBinding(this);

    mCameraPreviewLayer = new QZCameraPreviewView(this);
    mCameraPreviewLayer->setFixedSize(kPreviewSize);
    // A plain child widget leaves its background unpainted unless this is on; with it, the black
    // palette below shows while no camera picture covers the view.
    mCameraPreviewLayer->setAutoFillBackground(true);
    QPalette black = mCameraPreviewLayer->palette();
    black.setColor(QPalette::Window, Qt::black);
    mCameraPreviewLayer->setPalette(black);

    // the two choosers: camera, then sound input with its spectrum beside it
    mLabelCamera = new QLabel(this);
    setLabelColor(mLabelCamera, kCaptionColor);
    texts->bind(QStringLiteral("camera"), QStringLiteral("WebCamera"),
        [this](const QString &text) { mLabelCamera->setText(text); });
    mBtnCamera = new QZHoverButton(this);
    mBtnCamera->setLeastSize(QSize(kCameraButtonWidth, kChooserHeight));
    styleChooser(mBtnCamera);

    mLabelSoundInput = new QLabel(this);
    setLabelColor(mLabelSoundInput, kCaptionColor);
    texts->bind(QStringLiteral("soundInput"), QStringLiteral("AudioInput"),
        [this](const QString &text) { mLabelSoundInput->setText(text); });
    mBtnSoundInput = new QZHoverButton(this);
    mBtnSoundInput->setLeastSize(QSize(kSoundButtonWidth, kChooserHeight));
    styleChooser(mBtnSoundInput);
    // Overrides what styleChooser has just set, so it must stay after that call; the camera button
    // keeps the grey in its hover and pressed states.
    mBtnSoundInput->setBackgroundHoverColor(QColor());
    mBtnSoundInput->setBackgroundDownColor(QColor());
    mAudioWavePlot = new QZAudioWavePlot(this);
    mAudioWavePlot->setFixedSize(kWavePlotWidth, kChooserHeight);

    auto *choosers = new QGridLayout;
    choosers->setHorizontalSpacing(kChooserGap);
    choosers->setVerticalSpacing(kChooserGap);
    choosers->setColumnMinimumWidth(0, kChooserLabelWidth);
    choosers->setColumnStretch(1, 1);
    mLabelCamera->setMinimumHeight(kChooserHeight);
    mLabelSoundInput->setMinimumHeight(kChooserHeight);
    choosers->addWidget(mLabelCamera, 0, 0);
    // Spans two columns to cover the width of the sound button, the gap and the plot in the next
    // row: 270 + 10 + 50 = 330.
    choosers->addWidget(mBtnCamera, 0, 1, 1, 2);
    choosers->addWidget(mLabelSoundInput, 1, 0);
    choosers->addWidget(mBtnSoundInput, 1, 1);
    choosers->addWidget(mAudioWavePlot, 1, 2);

    // idle: the start button
    m_startRecordView = new QWidget(this);
    mBtnStartRecord = new QZHoverButton(m_startRecordView);
    mBtnStartRecord->setFixedSize(kStartButtonSize, kStartButtonSize);
    setImages(mBtnStartRecord, "rec", "recHover", "recDown");
    auto *idle = new QHBoxLayout(m_startRecordView);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->addWidget(mBtnStartRecord, 0, Qt::AlignCenter);

    // recording: duration and size, pause and stop
    m_recordingView = new QWidget(this);
    auto *counters = new QVBoxLayout;
    counters->setSpacing(0);
    mRecordDurationView = QZRecordingDurationLabelView::loadForNib(m_recordingView);
    // The duration view may be null, and the code that uses it later tests it again. The size
    // label is created unconditionally, so setRecordingSizeString needs no test.
    if (mRecordDurationView) {
        mRecordDurationView->setFixedSize(QZRecordingDurationLabelView::kDefaultWidth,
            QZRecordingDurationLabelView::kDefaultHeight);
        mRecordDurationView->setDuration(0);
        counters->addWidget(mRecordDurationView);
    }
    mLabelRecordingSize = new QLabel(m_recordingView);
    mLabelRecordingSize->setMinimumWidth(kSizeLabelWidth);
    setLabelColor(mLabelRecordingSize, QColor(153, 153, 153));
    counters->addWidget(mLabelRecordingSize);
    mBtnPauseRecord = new QZHoverButton2(m_recordingView);
    mBtnPauseRecord->setFixedSize(kRunButtonSize, kRunButtonSize);
    setImages(mBtnPauseRecord, "stop2", "stop2Hover", "stop2Down");
    mBtnStopRecord = new QZHoverButton2(m_recordingView);
    mBtnStopRecord->setFixedSize(kRunButtonSize, kRunButtonSize);
    setImages(mBtnStopRecord, "stopRecord", "stopRecordHover", "stopRecordDown");
    auto *running = new QHBoxLayout(m_recordingView);
    running->setContentsMargins(kMargin, 6, kMargin + 14, 4);
    running->setSpacing(kRunButtonGap);
    running->addLayout(counters);
    running->addStretch(1);
    running->addWidget(mBtnPauseRecord);
    running->addWidget(mBtnStopRecord);

    // the two control rows share one place; the run's state shows one of them
    auto *controls = new QGridLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    // A hidden widget takes no room in a layout, so without a fixed minimum the row could change
    // height when one control view replaces the other.
    controls->setRowMinimumHeight(0, kControlsHeight);
    controls->addWidget(m_startRecordView, 0, 0);
    controls->addWidget(m_recordingView, 0, 0);

    auto *top = new QVBoxLayout;
    top->setContentsMargins(kMargin, kMargin, kMargin, 0);
    top->setSpacing(0);
    top->addWidget(mCameraPreviewLayer, 0, Qt::AlignHCenter);
    top->addSpacing(kPreviewGap);
    top->addLayout(choosers);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kBottomMargin);
    column->setSpacing(0);
    column->addLayout(top);
    column->addSpacing(kChooserGap);
    column->addStretch(1);
    column->addLayout(controls);
    // Makes the layout's minimum the panel's own minimum, so that a longer title or caption pushes
    // the panel wider instead of being cut off.
    column->setSizeConstraint(QLayout::SetMinimumSize);

    connect(mBtnCamera, &QAbstractButton::clicked, this,
        [this] { actionForShowAvaliableCameraMenu(mBtnCamera); });
    connect(mBtnSoundInput, &QAbstractButton::clicked, this,
        [this] { actionForShowSoundInputMenu(mBtnSoundInput); });
    connect(mBtnStartRecord, &QAbstractButton::clicked, this,
        [this] { actionForStartRecord(mBtnStartRecord); });
    connect(mBtnStopRecord, &QAbstractButton::clicked, this,
        [this] { actionForStopRecord(mBtnStopRecord); });
    connect(mBtnPauseRecord, &QAbstractButton::clicked, this,
        [this] { actionForPausedOrResumeRecord(mBtnPauseRecord); });

    // These calls touch the buttons, the preview, the plot and both control views, so they must
    // follow the creation of all of them. They also come before the resize, so that the size hint
    // includes the titles just set.
    updateBtnCameraStatus();
    updateBtnSoundInputStatus();
    updateShowAudioWave();
    updateRecordStatus();
    // Takes the larger value in each direction: a hint of 520 by 460 gives 520 by 470.
    resize(layout()->sizeHint().expandedTo(kPanelSize));

    // The panel is the timer's context object, so nothing runs if it is destroyed within the
    // second.
    QTimer::singleShot(kLateSetupDelay, this, [this] {
        if (mRecordDurationView)
            mRecordDurationView->setShowBackground(false);
        retargetWindowCloseButton();
    });
}

void QZCameraRecordView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // at once as well: a close in the first second must stop a run like any other close
    retargetWindowCloseButton();
}

// Makes the host window's close button run the panel's own shutdown. Nothing happens when the
// window is of another kind or has no close button. A panel without a host is its own window(),
// which the comparison rules out.
void QZCameraRecordView::retargetWindowCloseButton()
{
    auto *customWindow = dynamic_cast<QZCustomWindow *>(window());
    if (customWindow && customWindow != static_cast<QWidget *>(this) && customWindow->closeButton())
        customWindow->closeButton()->setAction(this, [this] { actionForWindowShouldClose(this); });
}

// The panel does not build this menu; until one is set, clicking the sound button does nothing.
// Item identifiers are read as decimal numbers: 0 to 3 select a source, 4 opens the volume window.
void QZCameraRecordView::setAudioTypePopMenu(std::shared_ptr<QZMenu> menu)
{
    mAudioTypeMenu = std::move(menu);
}

// An empty id is ignored, so an earlier choice is kept. This only stores the id; title, device and
// preview change in updateBtnCameraStatus.
void QZCameraRecordView::setLastSelectedCameraId(const QString &cameraId)
{
    if (!cameraId.isEmpty())
        mLastSelectedCameraId = cameraId;
}

// The owner's way to set the state. It does not call m_sendRecordMessageBlock, so an owner that
// calls it from inside that block does not trigger another message.
void QZCameraRecordView::setRecordStatus(bool recording)
{
    m_isRecording = recording;
    updateRecordStatus();
    if (QWidget *panelWindow = window()) {
        panelWindow->raise();
        panelWindow->activateWindow();
    }
}

// Changes the flag and the button's images without telling the owner;
// actionForPausedOrResumeRecord adds the message. While paused, the button shows the resume
// images.
void QZCameraRecordView::setPausedOrResume()
{
    m_isPaused = !m_isPaused;
    if (m_isPaused)
        setImages(mBtnPauseRecord, "reRecording", "reRecordingHover", "reRecordingDown");
    else
        setImages(mBtnPauseRecord, "stop2", "stop2Hover", "stop2Down");
}

void QZCameraRecordView::setRecordingDurationString(const QString &text)
{
    if (mRecordDurationView)
        mRecordDurationView->setFormatDurationString(text);
}

void QZCameraRecordView::setRecordingSizeString(const QString &text)
{
    mLabelRecordingSize->setText(text);
}

// Besides swapping the control views, dims the chooser titles to 70 % during a recording, matching
// the two menu actions, which ignore clicks in that state.
void QZCameraRecordView::updateRecordStatus()
{
    m_startRecordView->setVisible(!m_isRecording);
    m_recordingView->setVisible(m_isRecording);
    QColor title = Qt::white;
    if (m_isRecording)
        title.setAlphaF(0.7);
    mBtnCamera->setTitleColor(title);
    mBtnSoundInput->setTitleColor(title);
}

// Picks the camera, then restarts capture and preview on it. The remembered id wins if the menu
// still lists it; otherwise the first entry is used. With A and B listed and C remembered, the
// button shows A and the preview runs on A.
void QZCameraRecordView::updateBtnCameraStatus()
{
    const std::shared_ptr<QZMenu> menu
        = QZRecordCameraManager::availableCamerasMenuWithTarget_action_itemSelectionEnable(
            this, [this](QZMenuItem *item) { cameraDidChange(item); }, true);
    const auto items = menu ? menu->items() : QList<std::shared_ptr<QZMenuItem>>();
    // With nothing remembered yet, the first listed camera becomes the choice, so the search below
    // finds it and a later start message carries its id.
    if (mLastSelectedCameraId.isEmpty() && !items.isEmpty())
        mLastSelectedCameraId = items.first()->itemIdentifier();

    QString cameraId;
    QString title;
    bool found = false;
    for (const auto &item : items) {
        if (sameId(item->itemIdentifier(), mLastSelectedCameraId)) {
            cameraId = item->itemIdentifier();
            title = item->title();
            found = true;
            break;
        }
    }
    if (!found) {
        if (items.isEmpty() || items.first()->itemIdentifier().isEmpty())
            return; // no camera: the button keeps its title and no preview is shown
        cameraId = items.first()->itemIdentifier();
        title = items.first()->title();
    }
    mBtnCamera->setTitle(title);

    QZRecordCameraManager &manager = QZRecordCameraManager::defaultManager();
    // The order matters: a running capture is stopped before the recorder receives another device,
    // and started again once the device is set.
    if (manager.isCameraRuning())
        manager.stopCameraCapturing();
    const auto device = QZRecordCameraManager::getTheDeviceWithDeviceId(cameraId);
    const std::shared_ptr<QZCameraRecorder> recorder = manager.cameraRecorder();
    if (recorder)
        recorder->setCameraDevice(device);
    manager.startCameraCapturing();
    // The view already measures 440 by 248 here, even before the panel is first shown, because
    // setting a fixed size resizes a widget at once.
    if (recorder)
        mCameraPreviewLayer->addPreviewLayer(
            recorder->getVideoPreviewLayerWithCameraRect(QRectF(mCameraPreviewLayer->rect())));
}

void QZCameraRecordView::actionForShowAvaliableCameraMenu(QObject *)
{
    if (m_isRecording || QZRecordCameraManager::avalibleCameraDevices().isEmpty())
        return;
    // Built anew for each click, so the list reflects the cameras present now, and the tick is set
    // from the remembered id.
    const std::shared_ptr<QZMenu> menu
        = QZRecordCameraManager::availableCamerasMenuWithTarget_action_itemSelectionEnable(
            this, [this](QZMenuItem *item) { cameraDidChange(item); }, true);
    if (!menu)
        return;
    for (const auto &item : menu->items())
        item->setIsSelected(sameId(item->itemIdentifier(), mLastSelectedCameraId));
    QZPopover &popover = QZPopover::sharedPopover();
    popover.setBackgroundColor(QColor(74, 74, 74));
    QWidget *content = menu->newMenuView();
    popover.showContentView_relativeToRect_ofView_preferredEdge(
        content, QRect(QPoint(0, 0), menu->menuSize()), mBtnCamera, QZPopover::MinYEdge);
}

// Choosing the camera already in use just closes the popover, which spares the preview a needless
// restart.
void QZCameraRecordView::cameraDidChange(QZMenuItem *item)
{
    QZPopover::sharedPopover().close();
    if (!item || sameId(item->itemIdentifier(), mLastSelectedCameraId))
        return;
    mLastSelectedCameraId = item->itemIdentifier();
    updateBtnCameraStatus();
}

void QZCameraRecordView::actionForShowSoundInputMenu(QObject *)
{
    if (m_isRecording || !mAudioTypeMenu)
        return;
    for (const auto &item : mAudioTypeMenu->items()) {
        // The menu comes from outside and is reused between openings, so target, action and ticks
        // are set again each time before it is shown.
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { audioTypeDidChange(chosen); });
        // toLongLong returns 0 for text that is no number, and 0 is a real source; without this
        // flag such an item would be ticked whenever type 0 is selected.
        bool isNumber = false;
        const qint64 type = item->itemIdentifier().toLongLong(&isNumber, 10);
        item->setIsSelected(isNumber && type == mLastSelectedAudioType);
    }
    QZPopover &popover = QZPopover::sharedPopover();
    popover.setBackgroundColor(QColor(74, 74, 74));
    QWidget *content = mAudioTypeMenu->newMenuView();
    popover.showContentView_relativeToRect_ofView_preferredEdge(content,
        QRect(QPoint(0, 0), mAudioTypeMenu->menuSize()), mBtnSoundInput, QZPopover::MinYEdge);
}

void QZCameraRecordView::audioTypeDidChange(QZMenuItem *item)
{
    QZPopover::sharedPopover().close();
    if (!item)
        return;
    const qint64 type = item->itemIdentifier().toLongLong(nullptr, 10);
    // Identifier 4 is a command, not a source: it opens the volume window and leaves the
    // selection, the title and the running capture as they were.
    if (type == 4) {
        actionForShowVolumenSettingsWindow();
        return;
    }
    mLastSelectedAudioType = type;
    updateBtnSoundInputStatus();
    updateShowAudioWave();
}

void QZCameraRecordView::updateBtnSoundInputStatus()
{
    // Indexed by the audio type, so the order must agree with the tests in updateShowAudioWave: 0
    // system, 1 microphone, 2 both, 3 none. The range check below keeps other values from reading
    // past the array and gives them an empty title.
    static const char *const kTitles[] = {
        "SystemSound",
        "Microphone",
        "SysSoundAndMicrophone",
        "NotRecordAudio",
    };
    if (mLastSelectedAudioType >= 0 && mLastSelectedAudioType < 4)
        mBtnSoundInput->setTitle(
            CommLang::GetAppLang(QString::fromLatin1(kTitles[mLastSelectedAudioType])));
    else
        mBtnSoundInput->setTitle(QString());
}

// Points the wave capture at the devices of the selected source. The first call also creates the
// capture and configures the plot; later calls reuse both.
void QZCameraRecordView::updateShowAudioWave()
{
    if (!mAuidoWaveCapture) {
        mAuidoWaveCapture = std::make_unique<QZAuidoWaveCapture>();
        // The member keeps the receiver alive. Held by a local alone, it would be gone when this
        // function returns, and the capture's weak reference would lead nowhere.
        m_waveReceiver = std::make_shared<WaveReceiver>(mAudioWavePlot);
        mAuidoWaveCapture->setDelegate(m_waveReceiver);
        // Done once with the capture rather than per source change, because setting the number of
        // bars restarts them at 0.
        mAudioWavePlot->setNumOfBins(3);
        mAudioWavePlot->setGain(4.0);
    }
    QList<AudioCaptureDevice> devices;
    // Type 2 sets both flags, so two devices can be captured together; type 3 sets neither and
    // leaves the list empty. A device that cannot be found is left out, so type 2 still shows the
    // microphone when the system sound device is missing.
    const bool system = mLastSelectedAudioType == 0 || mLastSelectedAudioType == 2;
    const bool microphone = mLastSelectedAudioType == 1 || mLastSelectedAudioType == 2;
    if (system) {
        if (const auto device = AudioPlugInTool::getAudioDriverCaptureDevice())
            devices.append(*device);
    }
    if (microphone) {
        const QString input = AudioPlugInTool::getCurrentAudioInputDeviceName();
        if (const auto device = AudioPlugInTool::getCaptureDeviceWithName_isInput(input, true))
            devices.append(*device);
    }
    if (devices.isEmpty()) {
        // The plot itself is not stopped, since its stop ends the fall timer and would leave the
        // bars standing at their last height.
        mAuidoWaveCapture->stopRuning();
        return;
    }
    mAuidoWaveCapture->setCaptureAudioDevices(devices);
    mAuidoWaveCapture->startRuning();
}

// Takes the same route as WaveReceiver for a caller that holds the panel itself; the capture
// created in updateShowAudioWave reports to the receiver instead.
void QZCameraRecordView::QZAudioWaveCapture_didUpdateAudioWave(
    QZAuidoWaveCapture *, const std::shared_ptr<QZAudioFloatBuffer> &buffer)
{
    feedPlot(mAudioWavePlot, buffer);
}

void QZCameraRecordView::actionForShowVolumenSettingsWindow()
{
    QZSubWindow *volumeWindow = QZAudioControlManager::defaultManager().getAudioControlWindow();
    if (!volumeWindow)
        return;
    // The dialog gets a parent window only when the panel sits inside another one; a panel that is
    // its own window passes null.
    QWidget *panelWindow = window() != this ? window() : nullptr;
    QZDialogPresenter::runModalDialog(volumeWindow, panelWindow);
}

// The state changes before the owner is told, so an owner that refuses the start can call
// setRecordStatus(false) from the block and have the last word.
void QZCameraRecordView::actionForStartRecord(QObject *)
{
    m_isRecording = true;
    updateRecordStatus();
    if (m_sendRecordMessageBlock)
        m_sendRecordMessageBlock(true, mLastSelectedCameraId, qint32(mLastSelectedAudioType));
}

// Clearing m_isRecording first keeps the close at the end from sending a second stop message.
// Stopping a recording therefore also closes the panel.
void QZCameraRecordView::actionForStopRecord(QObject *)
{
    m_isRecording = false;
    updateRecordStatus();
    if (m_sendRecordMessageBlock)
        m_sendRecordMessageBlock(false, mLastSelectedCameraId, qint32(mLastSelectedAudioType));
    actionForWindowShouldClose(this);
}

// The flag flips before the message, so the owner receives the new state: the first click during a
// run sends true.
void QZCameraRecordView::actionForPausedOrResumeRecord(QObject *)
{
    setPausedOrResume();
    if (m_sendRecordPausedStatusBlock)
        m_sendRecordPausedStatusBlock(m_isPaused);
}

void QZCameraRecordView::actionForWindowShouldClose(QObject *)
{
    // the owner's close block and a window close may come back here: one close is enough
    if (m_closed)
        return;
    // Set before any block is called, because those blocks may close the window and re-enter this
    // method.
    m_closed = true;
    // True when the window is closed in the middle of a run; the owner then gets its stop message
    // here, before the camera stops and the close block is called.
    if (m_isRecording) {
        m_isRecording = false;
        if (m_sendRecordMessageBlock)
            m_sendRecordMessageBlock(false, mLastSelectedCameraId, qint32(mLastSelectedAudioType));
    }
    QZRecordCameraManager::defaultManager().stopCameraCapturing();
    // the panel is done with the sound input as well
    if (mAuidoWaveCapture)
        mAuidoWaveCapture->stopRuning();
    mAudioWavePlot->stop();
    if (m_windowCloseBlock)
        m_windowCloseBlock(mLastSelectedCameraId);
    // A panel that is its own window is not closed here; what happens to it is left to the owner's
    // close block.
    if (QWidget *panelWindow = window(); panelWindow && panelWindow != this)
        panelWindow->close();
}
