/*
 * Fills and serves the two device rows through shared helpers that take isInput. A row's button
 * title is also its state: opening and menu choices write it, and OK and the device-change handler
 * read it back. Opening takes a snapshot of names and volumes, then follows the same path as a
 * menu choice. OK and Cancel share one save routine, fed from the controls or from the snapshot,
 * and one close routine. Level reports hop to the main queue and count only while the run token
 * lives. The view must be in its window before initWindowCloseButton is called.
 */
#include "app/QZAudioControlView.h"

#include "capture/QZAudioLevelCapture.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZAudioImageSlider.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// The sizes aimed for; a caption, a device name or a button title that needs more widens them.
constexpr QSize kViewSize(440, 200);
constexpr QMargins kMargins(20, 18, 20, 18);
constexpr int kCaptionWidth = 130;
constexpr int kDeviceButtonWidth = 260;
constexpr int kRowHeight = 28;
constexpr int kSliderHeight = 20;
constexpr int kNumberWidth = 50;
constexpr int kColumnGap = 10;
constexpr int kSliderGap = 8; // from a device row to its slider
constexpr int kSideGap = 12; // between the system-sound and the microphone rows
constexpr QSize kButtonSize(90, 30);
constexpr int kButtonGap = 12;

const QColor kCaptionColor(170, 170, 170);

void setLabelColor(QLabel *label, const QColor &colour)
{
    // Works on a copy of the label's palette, so the roles other than the text colour stay as they
    // were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Alpha of a control and its children, as the dialog dims a row without a device.
void setAlpha(QWidget *widget, qreal alpha)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    // Full alpha means no effect at all: setting a null effect also deletes the old one, which the
    // widget owns, and the control is painted directly again.
    if (alpha >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    // An effect left from an earlier dimming is reused, and only its opacity changes.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

// Rounded, not truncated: the server keeps volumes in steps of 1/65536, so 80 % reads back
// as 0.79999; truncated it would show 79 and a Cancel would write 79 back, a step lower on
// every opening.
int volumePercent(float fraction)
{
    // Tested before the rounding, because lround has no defined result for NaN or infinity.
    if (!std::isfinite(fraction))
        return 0;
    // A fraction of 0.376 gives 38. One above 1, such as 1.2, gives 120 and is cut to 100, the top
    // of the slider's range.
    return std::clamp(int(std::lround(fraction * 100.0f)), 0, 100);
}

// Turns an empty name into "None", so that the rows need to test for one text only.
QString orNone(const QString &name)
{
    return name.isEmpty() ? QZAudioControlView::kNoneDeviceName : name;
}

} // namespace

QZAudioControlView *QZAudioControlView::loadForNib(QWidget *parent)
{
    // Widgets need a QApplication; a plain core application, or none at all, fails the cast.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZAudioControlView(parent);
}

QZAudioControlView::QZAudioControlView(QWidget *parent)
    : QWidget(parent)
    , m_labelSystemSound(new QLabel(this))
    , m_btnPopSystemList(new QZHoverButton(this))
    , m_sysVolumeSlider(new QZAudioImageSlider(this))
    , m_labelCurSysVolume(new QLabel(this))
    , m_labelMicorphoneSound(new QLabel(this))
    , m_btnPopMicList(new QZHoverButton(this))
    , m_micVolumeSlider(new QZAudioImageSlider(this))
    , m_labelCurMicroVolume(new QLabel(this))
    , m_btnOK(new QZHoverButton(this))
    , m_btnCancel(new QZHoverButton(this))
    , m_meterRun(std::make_shared<int>(0))
{
    setupUI();
}

QZAudioControlView::~QZAudioControlView()
{
    // The observer goes first, so that no new notification starts work on a dying view. The token
    // goes before the meters, so that level reports still queued fail their lock. After a normal
    // close the token and the meters are empty already, and resetting them again does nothing.
    NotificationCenter::defaultCenter().removeObserver(this);
    m_meterRun.reset();
    mSysAudioLevelCapture.reset();
    mMicAudioLevelCapture.reset();
}

void QZAudioControlView::setupUI()
{
    // A child of the view, so the binding dies with it, as do any setters it holds; these capture
    // raw pointers to the view and its labels.
    auto *texts = new QZLangBinding(this);

    // each side: caption and device button, then the slider and its number below
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(kColumnGap);
    grid->setVerticalSpacing(kSliderGap);
    grid->setColumnMinimumWidth(0, kCaptionWidth);
    // Spare width goes to the middle column. The device button spans columns 1 and 2, the slider
    // below it spans 0 and 1, and the number sits in column 2 under the button's right end.
    grid->setColumnStretch(1, 1);
    // Both sides are laid out from one table, so a change in the loop below applies to system
    // sound and microphone alike.
    const struct
    {
        QLabel *caption;
        const char *textId;
        QZHoverButton *button;
        QZAudioImageSlider *slider;
        QLabel *number;
    } rows[] = {
        { m_labelSystemSound, "SystemSound", m_btnPopSystemList, m_sysVolumeSlider,
            m_labelCurSysVolume },
        { m_labelMicorphoneSound, "Microphone", m_btnPopMicList, m_micVolumeSlider,
            m_labelCurMicroVolume },
    };
    int gridRow = 0;
    for (const auto &row : rows) {
        // An empty row parts the two sides, at least 12 - 8 = 4 pixels high. System sound takes
        // grid rows 0 and 1, the gap row 2, the microphone rows 3 and 4.
        if (gridRow > 0)
            grid->setRowMinimumHeight(gridRow++, kSideGap - kSliderGap);
        row.caption->setMinimumHeight(kRowHeight);
        setLabelColor(row.caption, kCaptionColor);
        // The setter captures the label pointer by value: row refers to a local array that is gone
        // once setupUI returns, while the setter may be called later.
        QLabel *caption = row.caption;
        texts->bind(QString::fromLatin1(row.textId), QString::fromLatin1(row.textId),
            [caption](const QString &text) { caption->setText(text); });
        grid->addWidget(row.caption, gridRow, 0);

        row.button->setLeastSize(QSize(kDeviceButtonWidth, kRowHeight));
        row.button->setBorderEnable(true);
        row.button->setRadius(4);
        row.button->setBorderColor(QColor(50, 51, 52));
        row.button->setBackgroundColor(QColor(50, 51, 52));
        row.button->setTitleColor(Qt::white);
        row.button->setImage(QZImage::named(QStringLiteral("selectArrow-normal")));
        row.button->setHoverImage(QZImage::named(QStringLiteral("selectArrow-hover")));
        row.button->setDownImage(QZImage::named(QStringLiteral("selectArrow-down")));
        grid->addWidget(row.button, gridRow++, 1, 1, 2);

        row.slider->setFixedHeight(kSliderHeight);
        row.slider->setRange(0, 100);
        row.slider->setDynamicVolumeEnable(true);
        row.slider->setDynamicVolume(0);
        grid->addWidget(row.slider, gridRow, 0, 1, 2);
        setLabelColor(row.number, kCaptionColor);
        row.number->setText(QStringLiteral("0"));
        // room for "100" whatever the font
        row.number->setMinimumWidth(std::max(
            kNumberWidth, row.number->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 4));
        grid->addWidget(row.number, gridRow++, 2);
    }

    // OK and Cancel at the bottom right
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    m_btnOK->setLeastSize(kButtonSize);
    m_btnCancel->setLeastSize(kButtonSize);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargins);
    column->setSpacing(0);
    column->addLayout(grid);
    column->addStretch(1);
    column->addLayout(buttons);
    // Keeps the view from being made smaller than its contents need, so a long device name cannot
    // be squeezed by a resize.
    column->setSizeConstraint(QLayout::SetMinimumSize);

    // First titles only, without volumes; showAudioControlWithSystemSound_showMicrophone sets them
    // again, with volume and dimming, for each side it is asked to show.
    m_btnPopSystemList->setTitle(orNone(AudioPlugInTool::getCurrentAudioOuputDeviceName()));
    m_btnPopMicList->setTitle(orNone(AudioPlugInTool::getCurrentAudioInputDeviceName()));

    m_btnOK->setRadius(4);
    m_btnOK->setTitleColor(Qt::white);
    m_btnOK->setBackgroundColor(QColor(65, 65, 65));
    m_btnOK->setBackgroundHoverColor(QColor(61, 208, 238));
    QColor pressed(61, 208, 238);
    pressed.setAlphaF(0.8);
    m_btnOK->setBackgroundDownColor(pressed);
    m_btnCancel->setTitleColor(Qt::white);
    m_btnCancel->setRadius(4);
    m_btnCancel->setBorderEnable(true);
    m_btnCancel->setBorderColor(QColor(66, 66, 66));
    m_btnCancel->setBorderHoverColor(QColor(61, 208, 238));
    m_btnCancel->setBorderDownColor(QColor(52, 144, 230));
    m_btnCancel->setBackgroundHoverColor(QColor(61, 208, 238));
    m_btnCancel->setBackgroundDownColor(pressed);
    texts->bind(QStringLiteral("ok"), QStringLiteral("OK"),
        [this](const QString &text) { m_btnOK->setTitle(text); });
    texts->bind(QStringLiteral("cancel"), QStringLiteral("Cancel"),
        [this](const QString &text) { m_btnCancel->setTitle(text); });

    // Connected after the ranges are set, so nothing in the set-up above can write a volume to the
    // sound server.
    connect(m_btnPopSystemList, &QAbstractButton::clicked, this,
        [this] { actionForShowSystemAudioDeivcesMenu(m_btnPopSystemList); });
    connect(m_btnPopMicList, &QAbstractButton::clicked, this,
        [this] { actionForShowMicAudioDeivcesMenu(m_btnPopMicList); });
    connect(m_sysVolumeSlider, &QSlider::valueChanged, this,
        [this] { actionForSliderValueChange(m_sysVolumeSlider); });
    connect(m_micVolumeSlider, &QSlider::valueChanged, this,
        [this] { actionForSliderValueChange(m_micVolumeSlider); });
    connect(m_btnOK, &QAbstractButton::clicked, this, [this] { actionForSetAudioSet(this); });
    connect(
        m_btnCancel, &QAbstractButton::clicked, this, [this] { actionForCancelAudioSet(this); });

    // A device that goes away while the dialog is open leaves its row; the row then shows
    // what is current instead of a device that no longer exists. A server that is back after a
    // restart gets the meters again.
    NotificationCenter::defaultCenter().addObserver(this,
        kNotificationAudioPlugInDevicesDidChangeName,
        [weakSelf = QPointer(this)](const Notification &notification) {
            // Worked out before the hop to the main queue: the queued block runs later and must
            // not hold on to the notification reference.
            const bool serverBack
                = notification.userInfo.value(QStringLiteral("facility")).toString()
                    == QStringLiteral("server")
                && notification.userInfo.value(QStringLiteral("event")).toString()
                    == QStringLiteral("new");
            DispatchQueue::main().async([weakSelf, serverBack] {
                // By the time the block runs the view may be deleted, which clears the pointer, or
                // closed, which drops m_meterRun. In both cases the rows are left alone.
                if (!weakSelf || !weakSelf->m_meterRun)
                    return;
                const struct
                {
                    bool isInput;
                    QZHoverButton *button;
                } rows[] = {
                    { false, weakSelf->m_btnPopSystemList },
                    { true, weakSelf->m_btnPopMicList },
                };
                for (const auto &row : rows) {
                    const QString shown = row.button->title();
                    const QStringList names = row.isInput
                        ? AudioPlugInTool::getAllInputDeviceNames()
                        : AudioPlugInTool::getAllOutputDeviceNames();
                    // After a server restart a device that is still listed keeps its row, title
                    // and volume as shown; only its meter is renewed.
                    if (serverBack && shown != kNoneDeviceName && names.contains(shown)) {
                        // its meter's stream ended with the old server: opened again
                        weakSelf->setAudioLevelCaptureWithDeviceName_isInput(shown, row.isInput);
                        continue;
                    }
                    // A row at "None" has lost nothing, and a device still in the list needs no
                    // replacement.
                    if (shown == kNoneDeviceName || names.contains(shown))
                        continue;
                    // The replacement comes from what is current now, not from the snapshot taken
                    // at opening, which stays as it was for Cancel.
                    const QString current
                        = orNone(row.isInput ? AudioPlugInTool::getCurrentAudioInputDeviceName()
                                             : AudioPlugInTool::getAudioDriverInputDeviceName());
                    weakSelf->setAudioLevelCaptureWithDeviceName_isInput(current, row.isInput);
                    weakSelf->setPopButtonTitle_isInput(current, row.isInput);
                }
            });
        });
    // At least 440 by 200, wider or higher where the contents ask for it: a hint of 470 by 180
    // gives 470 by 200.
    resize(layout()->sizeHint().expandedTo(kViewSize));
}

void QZAudioControlView::showAudioControlWithSystemSound_showMicrophone(
    bool showSystemSound, bool showMicrophone)
{
    if (showSystemSound) {
        // This name and the volume below are the snapshot that Cancel writes back, so they are
        // read before the row is filled or a slider can move.
        mSysDeviceName = orNone(AudioPlugInTool::getAudioDriverInputDeviceName());
        // Read from the driver's device and not from the output named in the row, because the
        // slider handler and the save routine write the system volume there too.
        mSysVolume = volumePercent(AudioPlugInTool::getAudioDeviceVolume_isInput(
            AudioPlugInTool::getAudioDriverDeviceName(), false));
        // The item is never in a menu; it only carries the name, so that opening goes through the
        // same code as a choice by the user.
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(mSysDeviceName);
        actionForChangeSystemAudioDevice(item.get());
        // Needed although the call above may have started the meter: that one acts only if the
        // name differs from the button's title, and set-up may have put the same name there. If a
        // meter exists already, it is just given its device again. The name passed here is only
        // tested against "None".
        setAudioLevelCaptureWithDeviceName_isInput(
            AudioPlugInTool::getAudioDriverDeviceName(), false);
    }
    if (showMicrophone) {
        // Only a microphone the sound menu offers: a default input that is the system sound (a
        // monitor) is no microphone, and the row shows none, as the menu greys it out.
        const QString input = AudioPlugInTool::getCurrentAudioInputDeviceName();
        mMicDeviceName = AudioPlugInTool::getAllInputDeviceNames().contains(input)
            ? input
            : QString(kNoneDeviceName);
        // "None" has no volume to read. The 0 is not written back on Cancel either, since saving
        // skips a row named "None".
        mMicVolume = mMicDeviceName == kNoneDeviceName
            ? 0
            : volumePercent(AudioPlugInTool::getAudioDeviceVolume_isInput(mMicDeviceName, true));
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(mMicDeviceName);
        actionForChangeMicAudioDevice(item.get());
        // As for system sound, this starts the meter when the title was already right; for "None"
        // it does nothing.
        setAudioLevelCaptureWithDeviceName_isInput(mMicDeviceName, true);
    }
}

void QZAudioControlView::initWindowCloseButton()
{
    // A view that is not yet in a window is its own window(), so the cast fails and the close
    // button keeps its action. Hence the call must follow the embedding.
    auto *customWindow = dynamic_cast<QZCustomWindow *>(window());
    if (!customWindow || !customWindow->closeButton())
        return;
    // Goes through Cancel and not a bare close, because slider moves have already been written to
    // the sound server and have to be put back.
    customWindow->closeButton()->setAction(this, [this] { actionForCancelAudioSet(this); });
}

void QZAudioControlView::actionForShowSystemAudioDeivcesMenu(QObject *sender)
{
    // A sender that is missing or no widget is allowed: the menu then opens at the row's own
    // button.
    auto *view = qobject_cast<QWidget *>(sender);
    // Built anew for each click, so that it lists the devices present at that moment.
    const auto menu = GetAudioDeviceListMenuWithIsInput(false);
    if (menu->items().isEmpty())
        return; // no output: an empty menu would open as a sliver
    menu->popMenuToView_offset_withJoinDirection(
        view ? view : m_btnPopSystemList, QPointF(0, 2.0), QZMenu::JoinBelow);
}

void QZAudioControlView::actionForShowMicAudioDeivcesMenu(QObject *sender)
{
    auto *view = qobject_cast<QWidget *>(sender);
    const auto menu = GetAudioDeviceListMenuWithIsInput(true);
    if (menu->items().isEmpty())
        return; // no microphone: an empty menu would open as a sliver
    menu->popMenuToView_offset_withJoinDirection(
        view ? view : m_btnPopMicList, QPointF(0, 2.0), QZMenu::JoinBelow);
}

std::shared_ptr<QZMenu> QZAudioControlView::GetAudioDeviceListMenuWithIsInput(bool isInput)
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4.0);
    menu->setBackgroundColor(QColor(41, 41, 41));
    menu->setXOffsetBetweenIconTitle(8.0);
    const QStringList names = isInput ? AudioPlugInTool::getAllInputDeviceNames()
                                      : AudioPlugInTool::getAllOutputDeviceNames();
    // The title is all that identifies a device: the handlers get the chosen item and pass its
    // name on, so it must be the exact name from the list.
    for (const QString &name : names) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(name);
        item->setTitleColor(QColor(221, 221, 221));
        item->setTitleHoverColor(QColor(61, 208, 238));
        item->setSelectionEnable(false);
        item->setTarget(this);
        // The two handlers differ in the row they fill, so the side is fixed here, when the item
        // is made.
        if (isInput)
            item->setAction([this](QZMenuItem *chosen) { actionForChangeMicAudioDevice(chosen); });
        else
            item->setAction(
                [this](QZMenuItem *chosen) { actionForChangeSystemAudioDevice(chosen); });
        menu->addItem(item);
    }
    return menu;
}

void QZAudioControlView::actionForChangeSystemAudioDevice(QZMenuItem *item)
{
    if (!item)
        return;
    // Compares with the old title, so it has to come before the title is set. Choosing the device
    // already shown leaves its meter alone, but the row below is still refreshed with a newly read
    // volume.
    if (item->title() != m_btnPopSystemList->title())
        setAudioLevelCaptureWithDeviceName_isInput(item->title(), false);
    // Changes the row only; the output itself is switched by the save routine on OK.
    setPopButtonTitle_isInput(item->title(), false);
}

void QZAudioControlView::actionForChangeMicAudioDevice(QZMenuItem *item)
{
    if (!item)
        return;
    // Unlike in the system row, the name decides what is measured here, so a new name has to move
    // the meter to that microphone.
    if (item->title() != m_btnPopMicList->title())
        setAudioLevelCaptureWithDeviceName_isInput(item->title(), true);
    setPopButtonTitle_isInput(item->title(), true);
}

// Brings a whole row in line with a device name: title, volume, number, dimming and enabled state.
// It does not touch the meter, which the callers see to separately.
void QZAudioControlView::setPopButtonTitle_isInput(const QString &name, bool isInput)
{
    QZHoverButton *button = isInput ? m_btnPopMicList : m_btnPopSystemList;
    QLabel *caption = isInput ? m_labelMicorphoneSound : m_labelSystemSound;
    QZAudioImageSlider *slider = isInput ? m_micVolumeSlider : m_sysVolumeSlider;
    QLabel *number = isInput ? m_labelCurMicroVolume : m_labelCurSysVolume;

    button->setTitle(name);
    int volume = 0;
    const bool present = name != kNoneDeviceName;
    if (present)
        volume = volumePercent(AudioPlugInTool::getAudioDeviceVolume_isInput(name, isInput));
    for (QWidget *control : { static_cast<QWidget *>(button), static_cast<QWidget *>(caption),
             static_cast<QWidget *>(slider) }) {
        // Without a device the button and the slider are disabled as well as dimmed, so neither a
        // click nor a drag gets through. The caption is only dimmed.
        control->setEnabled(present || control == caption);
        setAlpha(control, present ? 1.0 : 0.3);
    }
    // showing a value is not moving the slider: nothing is written here
    const QSignalBlocker blocker(slider);
    slider->setValue(volume);
    // Set by hand, because the blocked slider does not send the valueChanged that would otherwise
    // update the number.
    number->setText(QString::asprintf("%d", volume));
}

void QZAudioControlView::setAudioLevelCaptureWithDeviceName_isInput(
    const QString &name, bool isInput)
{
    // Nothing is opened for "None", nor after the close has dropped the run token; a late call
    // cannot bring a meter back.
    if (name == kNoneDeviceName || !m_meterRun)
        return;
    // the system row always measures the system-sound device, whatever output it names
    const std::optional<AudioCaptureDevice> device = isInput
        ? AudioPlugInTool::getCaptureDeviceWithName_isInput(name, true)
        : AudioPlugInTool::getAudioDriverCaptureDevice();
    // A reference to the member, so that the new meter assigned further down is the one the view
    // keeps.
    std::unique_ptr<QZAudioLevelCapture> &meter
        = isInput ? mMicAudioLevelCapture : mSysAudioLevelCapture;
    // A running meter keeps its block, and with it its slider; only the device it listens to
    // changes.
    if (meter) {
        meter->updateDevice(device);
        return;
    }
    meter = std::make_unique<QZAudioLevelCapture>();
    QPointer<QZAudioImageSlider> slider = isInput ? m_micVolumeSlider : m_sysVolumeSlider;
    // Weak on purpose: a shared copy held by the block would keep the token alive, and the check
    // for a closed dialog would never fail.
    std::weak_ptr<int> run = m_meterRun;
    meter->startAudioLevelWithDevice_withBlock(
        device, [slider, run](float level, const AudioCaptureDevice &) {
            // Sliders may be touched only on the main thread, so the level is copied into a queued
            // block, and slider and token are tested there, just before use. Fractions are cut
            // off: a level of 41.9 is drawn as 41.
            DispatchQueue::main().async([slider, run, level] {
                // a meter stopped by the close reports nothing more
                if (slider && run.lock())
                    slider->setDynamicVolume(std::trunc(level));
            });
        });
}

void QZAudioControlView::actionForSliderValueChange(QZAudioImageSlider *slider)
{
    if (!slider)
        return;
    // Runs for moves of the slider, not when a row is filled, since setPopButtonTitle_isInput
    // blocks the signal. A value of 80 is written as 0.8.
    const int value = slider->value();
    const float volume = float(value) / 100.0f;
    // The system volume goes to the driver's device whatever output the row names, the microphone
    // volume to the device named on its button.
    if (slider == m_sysVolumeSlider) {
        m_labelCurSysVolume->setText(QString::asprintf("%d", value));
        AudioPlugInTool::setAudioDevice_volumeValue_isInput(
            AudioPlugInTool::getAudioDriverDeviceName(), volume, false);
    } else if (slider == m_micVolumeSlider) {
        m_labelCurMicroVolume->setText(QString::asprintf("%d", value));
        if (m_btnPopMicList->title() != kNoneDeviceName)
            AudioPlugInTool::setAudioDevice_volumeValue_isInput(
                m_btnPopMicList->title(), volume, true);
    }
}

void QZAudioControlView::actionForSetAudioSet(QObject *)
{
    // Both sides are saved before the close ends the modal run, so the settings have been written
    // by the time the caller's run returns with 1.
    saveAudioDeiveSettingsWithIsInput_isCancel(true, false);
    saveAudioDeiveSettingsWithIsInput_isCancel(false, false);
    closeWindowWithModeCode(1);
}

void QZAudioControlView::actionForCancelAudioSet(QObject *)
{
    // Same path as OK, but with the snapshot. If the dialog opened at 80 and the slider was
    // dragged to 30, then 0.3 has been written already and 0.8 is written now.
    saveAudioDeiveSettingsWithIsInput_isCancel(true, true);
    saveAudioDeiveSettingsWithIsInput_isCancel(false, true);
    closeWindowWithModeCode(0);
}

void QZAudioControlView::saveAudioDeiveSettingsWithIsInput_isCancel(bool isInput, bool isCancel)
{
    QString name;
    int volume = 0;
    // Cancel ignores what the controls show and takes the values read at opening; OK takes the
    // title and slider position as they stand.
    if (isCancel) {
        name = isInput ? mMicDeviceName : mSysDeviceName;
        volume = isInput ? mMicVolume : mSysVolume;
    } else {
        name = isInput ? m_btnPopMicList->title() : m_btnPopSystemList->title();
        volume = (isInput ? m_micVolumeSlider : m_sysVolumeSlider)->value();
    }
    // A side without a device is skipped whole, so neither the default device nor a volume is
    // changed for it.
    if (name == kNoneDeviceName || name.isEmpty())
        return;
    const float fraction = float(volume) / 100.0f;
    if (isInput) {
        AudioPlugInTool::setAudioDeviceAsDefault_isInput(name, true);
        AudioPlugInTool::setAudioDevice_volumeValue_isInput(name, fraction, true);
    } else {
        // The name selects the output, while the volume again goes to the driver's device, as it
        // does during a slider move.
        AudioPlugInTool::changeOutputDeviceWithDeviceName(name);
        AudioPlugInTool::setAudioDevice_volumeValue_isInput(
            AudioPlugInTool::getAudioDriverDeviceName(), fraction, false);
    }
}

void QZAudioControlView::closeWindowWithModeCode(int code)
{
    // the meters go first, so that no level reaches a slider after the close
    m_meterRun.reset();
    // Either meter may be missing: a side that was not asked for, or a microphone row at "None"
    // from the start, never got one.
    if (mSysAudioLevelCapture)
        mSysAudioLevelCapture->stop();
    if (mMicAudioLevelCapture)
        mMicAudioLevelCapture->stop();
    mSysAudioLevelCapture.reset();
    mMicAudioLevelCapture.reset();
    // only this dialog's own run: another window's run is not the dialog's to end
    if (QZModalSession::modalWindow() == window())
        QZModalSession::stopModalWithCode(code);
    // A view without a host window is its own window() and is not closed here.
    if (window() != this)
        window()->close();
}
