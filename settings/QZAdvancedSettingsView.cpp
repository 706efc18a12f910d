/*
 * Builds the advanced settings page: a scrolled column of mouse, recording, video and audio
 * sections, with a button for each in a left column and a knob that marks the section at the top
 * of the view. The constructor creates the empty sections first, then fills them with widgets that
 * start from the values in AppSettings. A user action changes its widget and passes the new value
 * to AppSettings or MouseClickSwatches, and device choices also go to AudioPlugInTool. Navigation
 * works both ways: a left button scrolls the column, and scrolling the column moves the knob. The
 * shared flag bIsScrollByLeftKnob and the counter m_knobScrolls keep the second from answering the
 * first.
 */
#include "settings/QZAdvancedSettingsView.h"

#include "QZToolsKit/Tools/ScriptSource.h"
#include "QZToolsKit/Tools/ToolScript.h"
#include "foundation/AppSettings.h"
#include "foundation/MouseClickEntity.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "libs/QZCustomUI/QZUnderlinedButton.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/DispatchQueue.h"
#include "settings/MouseClickColorDrawView.h"
#include "settings/MouseClickCustomColorButton.h"
#include "settings/MouseClickMultImageButton.h"
#include "settings/MouseClickSwatchImages.h"
#include "settings/MouseClickSwatches.h"
#include "settings/QZSettingScrollView.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kLeftTitleColor(221, 221, 221);
const QColor kCaptionColor(170, 170, 170);
const QColor kControlTitleColor(238, 238, 238);
const QColor kPopButtonColor(74, 74, 74);
const QColor kMenuItemTitleColor(221, 221, 221);
// The output device menu has the same grey as the pop buttons; the frame rate, bit rate and
// microphone menus use the darker kMenuColor.
const QColor kOutputMenuColor(74, 74, 74);
const QColor kMenuColor(41, 41, 41);

// The dot is the icon layer and the selection mark the back layer, so marking a swatch needs no
// second dot image. The parent widget owns the button.
MouseClickMultImageButton *makeSwatch(QWidget *parent, const QColor &color)
{
    auto *swatch = new MouseClickMultImageButton(parent);
    swatch->setIconImage(MouseClickSwatchImages::colorDot(color));
    swatch->setBackImage(MouseClickSwatchImages::selectionMark());
    return swatch;
}

// Sets the look only. The caller sets the tick, places the box and connects its click.
void styleCheck(QZCheckHoverButton *box, const QString &title)
{
    box->setTitle(title);
    box->setTitleColor(kControlTitleColor);
    box->setImage(QZImage::named(QStringLiteral("check-normal")));
    box->setHoverImage(QZImage::named(QStringLiteral("check-hover")));
    box->setDownImage(QZImage::named(QStringLiteral("check-down")));
}

void stylePopButton(QZHoverButton *button, const QString &title)
{
    button->setTitle(title);
    button->setTitleColor(kControlTitleColor);
    button->setTitleHoverColor(kControlTitleColor);
    button->setTitleDownColor(kControlTitleColor);
    button->setImage(QZImage::named(QStringLiteral("selectArrow-normal")));
    button->setHoverImage(QZImage::named(QStringLiteral("selectArrow-hover")));
    button->setDownImage(QZImage::named(QStringLiteral("selectArrow-down")));
    // One colour for all three states: under the pointer only the arrow image changes, not the
    // body of the button.
    button->setBackgroundColor(kPopButtonColor);
    button->setBackgroundHoverColor(kPopButtonColor);
    button->setBackgroundDownColor(kPopButtonColor);
    button->setRadius(4);
}

QLabel *newLabel(QWidget *parent, const QString &text, const QColor &color)
{
    auto *label = new QLabel(text, parent);
    // The palette is a copy, so the new text colour has no effect until it is set back on the
    // label.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Wide enough for the longest of the titles it may show.
void fitWidest(QZHoverButton *button, const QStringList &titles)
{
    // The button itself is the measuring tool: each title is put on it in turn and its size hint
    // read, so font, arrow and padding are counted. Hints of 40, 52 and 47 give a minimum width of
    // 52. The title found at the start is put back at the end; an empty list gives a minimum of 0.
    const QString shown = button->title();
    int widest = 0;
    for (const QString &title : titles) {
        button->setTitle(title);
        widest = std::max(widest, button->sizeHint().width());
    }
    button->setTitle(shown);
    button->setMinimumWidth(widest);
}

} // namespace

QZAdvancedSettingsView *QZAdvancedSettingsView::LoadFromNib()
{
    // Widgets need a QApplication. With no application object, or with a plain QCoreApplication,
    // the cast gives null and no view is made, so callers must check the result.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // Created without a parent: the caller owns the view until it gives it one.
    return new QZAdvancedSettingsView;
}

QZAdvancedSettingsView::QZAdvancedSettingsView(QWidget *parent)
    : QZContentSettingsView(parent)
{
    // This layout must be installed before the first addSection call, which fetches it from
    // mSettingContentView and appends to it.
    auto *column = new QVBoxLayout(mSettingContentView);
    // no gap between sections: any point of the column lies in one of them
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order of these four calls is the order of the sections in the column and of the buttons
    // on the left. They also create the widgets that the custom...SettingView methods fill, so
    // they must come first.
    mMouseSettingView = addSection(mBtnLeftMouse, mLabelMouse);
    mRecordSettingView = addSection(mBtnLeftRecord, mLabelRecord);
    mVideoSettingView = addSection(mBtnLeftVideo, mLabelVideo);
    mAudioSettingView = addSection(mBtnLeftAudio, mLabelAudio);
    // Empty space below the last section. Without it the column would end before the audio section
    // could reach the top of the view; fitBottomRoom sets its height.
    m_bottomRoom = new QWidget(mSettingContentView);
    column->addWidget(m_bottomRoom);

    customMouseSettingView();
    customRecordSettingView();
    customVideoSettingView();
    customAudioSettingView();

    // The filter lets eventFilter see a left button being moved or resized by the layout, so that
    // the knob can follow it.
    for (QZHoverButton *button : { mBtnLeftMouse, mBtnLeftRecord, mBtnLeftVideo, mBtnLeftAudio }) {
        button->installEventFilter(this);
        connect(button, &QAbstractButton::clicked, this,
            [this, button] { actionForChangeSettingSubContent(button); });
    }
    // The resize events of the viewport, not of this widget, tell how much of the column is
    // visible; fitBottomRoom depends on that height.
    scrollView()->viewport()->installEventFilter(this);
    // The left column takes its size before the knob is placed on the first button, without
    // animation. Later layout passes may still move the button, and eventFilter then corrects the
    // knob.
    leftColumn()->adjustSize();
    scrollLeftKnobToItem_withAnimation(mBtnLeftMouse, false);
}

QZAdvancedSettingsView::~QZAdvancedSettingsView() = default;

// Makes one left button and one section with its caption. Both references are bound to members of
// the view, so the new widgets land there directly; the texts stay empty until the matching
// custom...SettingView call sets them.
QWidget *QZAdvancedSettingsView::addSection(QZHoverButton *&leftButton, QLabel *&caption)
{
    leftButton = new QZHoverButton(leftColumn());
    leftButton->setTitleColor(kLeftTitleColor);
    leftButton->setTitleHoverColor(QZDarkStyle::accent());
    leftButton->setTitleDownColor(QZDarkStyle::accent());
    // before the column's closing stretch
    leftColumnLayout()->insertWidget(leftColumnLayout()->count() - 1, leftButton);

    auto *section = new QWidget(mSettingContentView);
    caption = newLabel(section, QString(), kCaptionColor);
    auto *rows = new QVBoxLayout(section);
    // The margins lie inside the section, so its geometry covers them too. Made as spacing of the
    // outer column they would leave strips that belong to no section, and scrollBoundsDidChange
    // would find nothing there.
    rows->setContentsMargins(24, 16, 24, 16);
    rows->setSpacing(10);
    rows->addWidget(caption);
    // The cast is unchecked. It holds because the constructor gives mSettingContentView a
    // QVBoxLayout.
    static_cast<QVBoxLayout *>(mSettingContentView->layout())->addWidget(section);
    return section;
}

void QZAdvancedSettingsView::customMouseSettingView()
{
    const QString title = CommLang::GetAppLang(QStringLiteral("Mouse"));
    mBtnLeftMouse->setTitle(title);
    mLabelMouse->setText(title);
    mCbtnShowMouse = new QZCheckHoverButton(mMouseSettingView);
    mCbtnRecordMouseClick = new QZCheckHoverButton(mMouseSettingView);
    mCbtnFillMouseArea = new QZCheckHoverButton(mMouseSettingView);
    styleCheck(mCbtnShowMouse, CommLang::GetAppLang(QStringLiteral("ShowMouse")));
    styleCheck(mCbtnRecordMouseClick, CommLang::GetAppLang(QStringLiteral("RecordMouseClick")));
    // a box without a setting: it has a title and a look, and no action
    styleCheck(mCbtnFillMouseArea, QStringLiteral("#Fill mouse area#"));
    // addSection gave the section this QVBoxLayout with the caption already in it, so the rows
    // added here follow the caption.
    auto *rows = static_cast<QVBoxLayout *>(mMouseSettingView->layout());
    // The dots take their colours from MouseClickEntity, so the page keeps no colour values of its
    // own for the three fixed choices.
    mBtnRedMouseClick = makeSwatch(mMouseSettingView, MouseClickEntity::redColor());
    mBtnBlueMouseClick = makeSwatch(mMouseSettingView, MouseClickEntity::blueColor());
    mBtnYellowMouseClick = makeSwatch(mMouseSettingView, MouseClickEntity::yellowColor());
    mBtnUserDefineMouseClick = new MouseClickCustomColorButton(mMouseSettingView);
    mBtnUserDefineMouseClick->setIconImage(MouseClickSwatchImages::customIcon(kCaptionColor));
    mBtnUserDefineMouseClick->setIconHoverImage(
        MouseClickSwatchImages::customIcon(QZDarkStyle::accent()));
    mBtnUserDefineMouseClick->setIconDownImage(
        MouseClickSwatchImages::customIcon(QColor(34, 147, 225)));
    mBtnUserDefineMouseClick->setBackImage(MouseClickSwatchImages::selectionMark());
    mBtnUserDefineMouseClick->setStateImage(MouseClickSwatchImages::emptyLayer());
    // The draw view is built on the state layer's image view, the layer that was given an empty
    // image just above, so the user's colour has a layer apart from the icon and the selection
    // mark.
    mBtnUserDefineMouseClick->setColorDrawView(
        new MouseClickColorDrawView(mBtnUserDefineMouseClick->stateImageView()));

    rows->addWidget(mCbtnShowMouse, 0, Qt::AlignLeft);
    rows->addWidget(mCbtnRecordMouseClick, 0, Qt::AlignLeft);
    auto *swatches = new QHBoxLayout;
    // The left margin of 24 sets the swatches in under the click box that switches them on and
    // off.
    swatches->setContentsMargins(24, 0, 0, 0);
    swatches->setSpacing(8);
    // The list type is spelled out because the four pointers have two different classes; a plain
    // braced list would not find a common type.
    for (QWidget *swatch : QList<QWidget *> { mBtnRedMouseClick, mBtnBlueMouseClick,
             mBtnYellowMouseClick, mBtnUserDefineMouseClick })
        swatches->addWidget(swatch);
    swatches->addStretch(1);
    rows->addLayout(swatches);
    rows->addWidget(mCbtnFillMouseArea, 0, Qt::AlignLeft);

    // The stored custom colour goes on its swatch even when a fixed colour is the current choice,
    // so the user can see it. With no entity or an invalid colour the swatch keeps its initial
    // look. Which swatch is marked is a separate matter, settled by the next call.
    if (const auto custom = AppSettings::UserDefineMouseClickColorEntity();
        custom && custom->clickColor().isValid())
        mBtnUserDefineMouseClick->setClickColor(custom->clickColor());
    updateMouseClickState(AppSettings::MouseClickColorEntity());

    mCbtnShowMouse->setState(AppSettings::MouseRecordEnable() ? 1 : 0);
    mCbtnRecordMouseClick->setState(AppSettings::ShowMouseClickAnimationEnable() ? 1 : 0);
    connect(mCbtnShowMouse, &QAbstractButton::clicked, this,
        [this] { actionForChangeMouseRecordEnable(); });
    connect(mCbtnRecordMouseClick, &QAbstractButton::clicked, this,
        [this] { actionForShowMouseClickEnable(); });
    // Brings the swatches in line with the stored setting at start. It passes all four swatches
    // on, so it may run only after they are created.
    setShowMouseClickEnable(mCbtnRecordMouseClick->state() != 0);
    // The swatches report through actionTriggered of their common base class, not through clicked
    // like the boxes. The member pointer lets one helper serve four different actions.
    const auto onSwatch
        = [this](QZMultImageButton *swatch, void (QZAdvancedSettingsView::*action)()) {
              connect(swatch, &QZMultImageButton::actionTriggered, this,
                  [this, action] { (this->*action)(); });
          };
    onSwatch(mBtnRedMouseClick, &QZAdvancedSettingsView::actionForChangeMouseClickColorToRed);
    onSwatch(mBtnBlueMouseClick, &QZAdvancedSettingsView::actionForChangeMouseClickColorToBlue);
    onSwatch(mBtnYellowMouseClick, &QZAdvancedSettingsView::actionForChangeMouseClickColorToYellow);
    onSwatch(mBtnUserDefineMouseClick,
        &QZAdvancedSettingsView::actionForChangeMouseClickColorToUserSelect);
}

void QZAdvancedSettingsView::customRecordSettingView()
{
    const QString title = CommLang::GetAppLang(QStringLiteral("Recording"));
    mBtnLeftRecord->setTitle(title);
    mLabelRecord->setText(title);
    // One table row per check box, in the order they appear on the page. The box field is a
    // reference to the member pointer, so the assignment in the loop fills the view's member even
    // though the table is const. A new box needs its member, text id, stored value and action
    // here.
    const struct
    {
        QZCheckHoverButton *&box;
        const char *textId;
        bool ticked;
        void (QZAdvancedSettingsView::*action)();
    } kBoxes[] = {
        { mCbtnShowCountdownBeforeRecord, "ShowCountdown", AppSettings::ShowCountDownEnable(),
            &QZAdvancedSettingsView::actionForChangeShowCountDownEnable },
        { mCbtnPlayStartRecordSound, "Beep", AppSettings::PlaySoundBeforeRecordEnable(),
            &QZAdvancedSettingsView::actionForChangePlaySoundBeforeRecordEnable },
        { mCbtnShowRecordAreaSquare, "ShowBoundary",
            AppSettings::ShowRecordAreaWhenRecordingEnable(),
            &QZAdvancedSettingsView::actionForChangeShowAreaSquareWhenRecording },
        { mCbtnAutoRecordWhenAppLaunch, "RecordOnStart",
            AppSettings::AutoRecordWhenAppLaunchEnable(),
            &QZAdvancedSettingsView::actionForChangeAutoRecordWhenAppLaunch },
    };
    auto *rows = static_cast<QVBoxLayout *>(mRecordSettingView->layout());
    for (const auto &b : kBoxes) {
        b.box = new QZCheckHoverButton(mRecordSettingView);
        styleCheck(b.box, CommLang::GetAppLang(QLatin1String(b.textId)));
        b.box->setState(b.ticked ? 1 : 0);
        rows->addWidget(b.box, 0, Qt::AlignLeft);
        connect(b.box, &QAbstractButton::clicked, this, b.action);
    }
}

void QZAdvancedSettingsView::customVideoSettingView()
{
    const QString title = CommLang::GetAppLang(QStringLiteral("Video"));
    mBtnLeftVideo->setTitle(title);
    mLabelVideo->setText(title);
    mLabelVideoFrameRate = newLabel(
        mVideoSettingView, CommLang::GetAppLang(QStringLiteral("FrameRate")), kControlTitleColor);
    mLabelVideoBitRate = newLabel(
        mVideoSettingView, CommLang::GetAppLang(QStringLiteral("Bitrate")), kControlTitleColor);
    mLabelKbps = newLabel(mVideoSettingView, QStringLiteral("Kbps"), kControlTitleColor);
    mBtnPopVideoFrameRate = new QZHoverButton(mVideoSettingView);
    mBtnPopVideoBitRate = new QZHoverButton(mVideoSettingView);
    // The buttons start with the stored strings as they are, even if the lists of choices do not
    // contain them.
    stylePopButton(mBtnPopVideoFrameRate, AppSettings::GetSelectedFrameRateString());
    stylePopButton(mBtnPopVideoBitRate, AppSettings::GetSelectedBitRateString());
    // Must follow the styling, since fitWidest puts back the title it finds on the button. With
    // the width fixed to the longest choice, a shorter or longer pick does not shift the Kbps
    // label beside it.
    fitWidest(mBtnPopVideoFrameRate, AppSettings::avaliableVideoFrameRates());
    fitWidest(mBtnPopVideoBitRate, AppSettings::avaliableVideoBitRates());

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(mLabelVideoFrameRate, 0, 0);
    grid->addWidget(mBtnPopVideoFrameRate, 0, 1);
    grid->addWidget(mLabelVideoBitRate, 1, 0);
    grid->addWidget(mBtnPopVideoBitRate, 1, 1);
    grid->addWidget(mLabelKbps, 1, 2);
    // Column 3 is empty and takes all spare width, which keeps the label, the button and the unit
    // packed to the left.
    grid->setColumnStretch(3, 1);
    static_cast<QVBoxLayout *>(mVideoSettingView->layout())->addLayout(grid);

    connect(mBtnPopVideoFrameRate, &QAbstractButton::clicked, this,
        [this] { actionForShowFrameRateMenu(); });
    connect(mBtnPopVideoBitRate, &QAbstractButton::clicked, this,
        [this] { actionForShowFrameBitRateMenu(); });
}

void QZAdvancedSettingsView::customAudioSettingView()
{
    const QString title = CommLang::GetAppLang(QStringLiteral("Audio"));
    mBtnLeftAudio->setTitle(title);
    mLabelAudio->setText(title);
    mLabelSystemSound = newLabel(
        mAudioSettingView, CommLang::GetAppLang(QStringLiteral("SystemSound")), kControlTitleColor);
    mLabelMicrophone = newLabel(
        mAudioSettingView, CommLang::GetAppLang(QStringLiteral("Microphone")), kControlTitleColor);
    mBtnPopSystemSound = new QZHoverButton(mAudioSettingView);
    mBtnPopMicrophone = new QZHoverButton(mAudioSettingView);
    // a stored name is shown as it is, whether or not such a device is present now
    stylePopButton(mBtnPopSystemSound, AppSettings::GetSelectedAudioOutputDeviceName());
    stylePopButton(mBtnPopMicrophone, AppSettings::GetSelectedAudioInputDeviceName());
    // device names are long: the buttons take the column's width
    for (QZHoverButton *button : { mBtnPopSystemSound, mBtnPopMicrophone })
        button->setMinimumWidth(fontMetrics().averageCharWidth() * 32);
    mLbtnOpenSystemSound = new QZUnderlinedButton(mAudioSettingView);
    mLbtnOpenSystemSound->setTitle(CommLang::GetAppLang(QStringLiteral("OpenSoundDialog")));
    mLbtnOpenSystemSound->setTitleColor(kControlTitleColor, QZUnderlinedButton::Normal);
    mLbtnOpenSystemSound->setTitleColor(QZDarkStyle::accent(), QZUnderlinedButton::Hover);
    mLbtnOpenSystemSound->setTitleColor(QZDarkStyle::accent(), QZUnderlinedButton::Down);
    mLbtnOpenSystemSound->setUnderlineColor(QZDarkStyle::accent());

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->addWidget(mLabelSystemSound, 0, 0);
    grid->addWidget(mBtnPopSystemSound, 0, 1);
    grid->addWidget(mLabelMicrophone, 1, 0);
    grid->addWidget(mBtnPopMicrophone, 1, 1);
    // Placed in column 1, so the link lines up with the device buttons and not with their labels.
    grid->addWidget(mLbtnOpenSystemSound, 2, 1, Qt::AlignLeft);
    grid->setColumnStretch(2, 1);
    static_cast<QVBoxLayout *>(mAudioSettingView->layout())->addLayout(grid);

    connect(mBtnPopSystemSound, &QAbstractButton::clicked, this,
        [this] { actionForShowSystemSoundDevicesMenu(); });
    connect(mBtnPopMicrophone, &QAbstractButton::clicked, this,
        [this] { actionForShowMicrophoneSoundDevicesMenu(); });
    connect(mLbtnOpenSystemSound, &QAbstractButton::clicked, this,
        [this] { actionForOpenSystemAudioConfigWindow(); });
}

// --- check boxes: a box does not flip itself; its action flips it and stores the new state

void QZAdvancedSettingsView::actionForChangeMouseRecordEnable()
{
    // Any state other than 0 counts as ticked: 1 goes to 0, and 0 goes to 1. The setter reads the
    // state back from the box, so the flip has to come first; the same holds for the other box
    // actions.
    mCbtnShowMouse->setState(mCbtnShowMouse->state() ? 0 : 1);
    AppSettings::SetMouseRecordEnable(mCbtnShowMouse->state());
}

void QZAdvancedSettingsView::actionForShowMouseClickEnable()
{
    mCbtnRecordMouseClick->setState(mCbtnRecordMouseClick->state() ? 0 : 1);
    AppSettings::SetShowMouseClickAnimationEnable(mCbtnRecordMouseClick->state());
    // Besides storing the setting, this box governs the swatches, so they must be switched in the
    // same step or they would show the old state.
    setShowMouseClickEnable(mCbtnRecordMouseClick->state() != 0);
}

// --- click colour

MouseClickSwatches::Swatches QZAdvancedSettingsView::swatches() const
{
    // The order must match the fields of Swatches: red, blue, yellow, user-defined. The first
    // three have the same type, so the compiler would accept a swap and the wrong swatch would be
    // marked.
    return { mBtnRedMouseClick, mBtnBlueMouseClick, mBtnYellowMouseClick,
        mBtnUserDefineMouseClick };
}

void QZAdvancedSettingsView::actionForChangeMouseClickColorToRed()
{
    MouseClickSwatches::chooseFixedColor(swatches(), kMouseClickColorRedId);
}

void QZAdvancedSettingsView::actionForChangeMouseClickColorToBlue()
{
    MouseClickSwatches::chooseFixedColor(swatches(), kMouseClickColorBlueId);
}

void QZAdvancedSettingsView::actionForChangeMouseClickColorToYellow()
{
    MouseClickSwatches::chooseFixedColor(swatches(), kMouseClickColorYellowId);
}

void QZAdvancedSettingsView::actionForChangeMouseClickColorToUserSelect()
{
    // The top-level window is passed as the owner, not this view, because the panel is run over a
    // window and takes its level from there.
    MouseClickSwatches::chooseUserColor(swatches(), window());
}

void QZAdvancedSettingsView::applyUserSelectedColor(const QColor &color)
{
    // The same storing and showing as after a choice in the colour panel, for a colour that is
    // already known; no panel opens.
    MouseClickSwatches::applyUserColor(swatches(), color);
}

void QZAdvancedSettingsView::updateMouseClickState(const std::shared_ptr<MouseClickEntity> &entity)
{
    // Moves the mark only. Storing a choice goes through chooseFixedColor or applyUserColor.
    MouseClickSwatches::markChosen(swatches(), entity);
}

void QZAdvancedSettingsView::setShowMouseClickEnable(bool enable)
{
    MouseClickSwatches::setEnabled(swatches(), enable);
}

void QZAdvancedSettingsView::actionForChangeShowCountDownEnable()
{
    mCbtnShowCountdownBeforeRecord->setState(mCbtnShowCountdownBeforeRecord->state() ? 0 : 1);
    AppSettings::SetShowCountDownEnable(mCbtnShowCountdownBeforeRecord->state());
}

void QZAdvancedSettingsView::actionForChangePlaySoundBeforeRecordEnable()
{
    mCbtnPlayStartRecordSound->setState(mCbtnPlayStartRecordSound->state() ? 0 : 1);
    AppSettings::SetPlaySoundBeforeRecordEnable(mCbtnPlayStartRecordSound->state());
}

void QZAdvancedSettingsView::actionForChangeShowAreaSquareWhenRecording()
{
    mCbtnShowRecordAreaSquare->setState(mCbtnShowRecordAreaSquare->state() ? 0 : 1);
    AppSettings::SetShowRecordAreaWhenRecordingEnable(mCbtnShowRecordAreaSquare->state());
}

void QZAdvancedSettingsView::actionForChangeAutoRecordWhenAppLaunch()
{
    mCbtnAutoRecordWhenAppLaunch->setState(mCbtnAutoRecordWhenAppLaunch->state() ? 0 : 1);
    AppSettings::SetAutoRecordWhenAppLaunchEnable(mCbtnAutoRecordWhenAppLaunch->state());
}

// --- menus

std::shared_ptr<QZMenu> QZAdvancedSettingsView::newChoiceMenu(const QStringList &titles,
    const QColor &background, void (QZAdvancedSettingsView::*action)(QZMenuItem *))
{
    // Builds a new menu on each call, with one item per title in list order; an empty list gives a
    // menu without items. The caller shares ownership and has to keep the menu alive while it is
    // shown.
    std::shared_ptr<QZMenu> menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setXOffsetBetweenIconTitle(8);
    menu->setBackgroundColor(background);
    for (const QString &title : titles) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(title);
        item->setTitleColor(kMenuItemTitleColor);
        item->setTitleHoverColor(QZDarkStyle::accent());
        item->setSelectionEnable(false);
        item->setTarget(this);
        // Items share one handler per menu and tell themselves apart by their title. The lambda
        // holds a bare this, so the view must outlive any choice made in the menu.
        item->setAction([this, action](QZMenuItem *chosen) { (this->*action)(chosen); });
        menu->addItem(item);
    }
    return menu;
}

void QZAdvancedSettingsView::popMenu(const std::shared_ptr<QZMenu> &menu, QZHoverButton *button)
{
    // The menu comes in as a temporary from its getter. This member keeps it alive after the call
    // returns; the next menu to open takes its place.
    m_lastMenu = menu;
    // hangs 2 points below the button, wherever the column is scrolled
    menu->popMenuToView_offset_withJoinDirection(button, QPointF(0, 2), QZMenu::JoinBelow);
}

std::shared_ptr<QZMenu> QZAdvancedSettingsView::GetPopMenuVideoFrameRate()
{
    return newChoiceMenu(AppSettings::avaliableVideoFrameRates(), kMenuColor,
        &QZAdvancedSettingsView::menuActionForChangeRecordFrameRate);
}

std::shared_ptr<QZMenu> QZAdvancedSettingsView::GetPopMenuVideoBitRate()
{
    return newChoiceMenu(AppSettings::avaliableVideoBitRates(), kMenuColor,
        &QZAdvancedSettingsView::menuActionForChangeRecordBitRate);
}

void QZAdvancedSettingsView::actionForShowFrameRateMenu()
{
    popMenu(GetPopMenuVideoFrameRate(), mBtnPopVideoFrameRate);
}

void QZAdvancedSettingsView::actionForShowFrameBitRateMenu()
{
    popMenu(GetPopMenuVideoBitRate(), mBtnPopVideoBitRate);
}

void QZAdvancedSettingsView::menuActionForChangeRecordFrameRate(QZMenuItem *item)
{
    // The item's title is the value itself: the same text goes on the button and into the
    // settings. Titles in the list must therefore be the exact strings that SetSelectedFrameRate
    // takes, without a unit or other decoration.
    mBtnPopVideoFrameRate->setTitle(item->title());
    AppSettings::SetSelectedFrameRate(item->title());
}

void QZAdvancedSettingsView::menuActionForChangeRecordBitRate(QZMenuItem *item)
{
    // As with the frame rate, the title is stored unchanged, which is why the unit stands in a
    // label of its own and not in the menu.
    mBtnPopVideoBitRate->setTitle(item->title());
    AppSettings::SetSelectedBitRate(item->title());
}

std::shared_ptr<QZMenu> QZAdvancedSettingsView::GetPopMenuSystemOutputAudioDevices()
{
    // The device names are asked for each time the menu is built, not kept in the view, so the
    // menu does not depend on the list from when the page opened.
    return newChoiceMenu(AudioPlugInTool::getAllOutputDeviceNames(), kOutputMenuColor,
        &QZAdvancedSettingsView::menuActionForChangeAudioOutputDevice);
}

std::shared_ptr<QZMenu> QZAdvancedSettingsView::GetPopMenuMicrophoneInputAudioDevices()
{
    return newChoiceMenu(AudioPlugInTool::getAllInputDeviceNames(), kMenuColor,
        &QZAdvancedSettingsView::menuActionForChangeAudioInputDevice);
}

void QZAdvancedSettingsView::actionForShowSystemSoundDevicesMenu()
{
    popMenu(GetPopMenuSystemOutputAudioDevices(), mBtnPopSystemSound);
}

void QZAdvancedSettingsView::actionForShowMicrophoneSoundDevicesMenu()
{
    popMenu(GetPopMenuMicrophoneInputAudioDevices(), mBtnPopMicrophone);
}

// Common path of the output menu and the reset. The menu passes true for both flags, the reset
// false for both.
void QZAdvancedSettingsView::chooseOutputDevice(
    const QString &name, bool isSystemDevice, bool copyVolume)
{
    mBtnPopSystemSound->setTitle(name);
    AppSettings::SetSelectedAudioOuputDeviceName(name);
    AudioPlugInTool::changeOutputDeviceWithDeviceName(name);
    // Read after the switch, and also when it is not copied, because the notification at the end
    // carries it.
    const float volume = AudioPlugInTool::getAudioDeviceVolume_isInput(name, false);
    // Gives the audio driver device the level of the chosen one. If that device stands at 0.4, the
    // driver device is set to 0.4 and the notification reports 0.4 as well.
    if (copyVolume)
        AudioPlugInTool::setAudioDevice_volumeValue_isInput(
            AudioPlugInTool::getAudioDriverDeviceName(), volume, false);
    AppSettings::PostNotificationAudioDeviceDidChange_volume_isSystemDevice(
        name, volume, isSystemDevice);
}

void QZAdvancedSettingsView::menuActionForChangeAudioOutputDevice(QZMenuItem *item)
{
    chooseOutputDevice(item->title(), true, true);
}

void QZAdvancedSettingsView::menuActionForChangeAudioInputDevice(QZMenuItem *item)
{
    const QString name = item->title();
    mBtnPopMicrophone->setTitle(name);
    AppSettings::SetSelectedAudioInputDeviceName(name);
    // The chosen microphone becomes the default input device. Unlike an output choice, no volume
    // is copied to the driver device; the level is only read for the notification.
    AudioPlugInTool::setAudioDeviceAsDefault_isInput(name, true);
    const float volume = AudioPlugInTool::getAudioDeviceVolume_isInput(name, true);
    AppSettings::PostNotificationAudioDeviceDidChange_volume_isSystemDevice(name, volume, false);
}

void QZAdvancedSettingsView::actionForOpenSystemAudioConfigWindow()
{
    // The script runs on a background queue so that the settings window stays responsive
    // meanwhile. The lambda captures nothing, so it may finish after the view is gone.
    DispatchQueue::global().async([] {
        PlatformError error;
        ToolScript::loadScriptWithSource_error(
            ScriptSource::SystemPreferencesSoundScript(), &error);
        // Failure is recognised by a filled error domain, not by a return value; it is logged and
        // the user sees no message.
        if (!error.domain.isEmpty())
            CommLog::E(error.localizedDescription);
    });
}

// --- section navigation

void QZAdvancedSettingsView::actionForChangeSettingSubContent(QZHoverButton *item)
{
    QWidget *section = nullptr;
    if (item == mBtnLeftMouse)
        section = mMouseSettingView;
    else if (item == mBtnLeftRecord)
        section = mRecordSettingView;
    else if (item == mBtnLeftVideo)
        section = mVideoSettingView;
    else if (item == mBtnLeftAudio)
        section = mAudioSettingView;
    // Leaves before the flag and the counter are touched. A return after them would leave the
    // count too high, and the knob would no longer follow scrolling.
    if (!section)
        return;
    // Set before the knob and the column start to move, so the first bounds change is already
    // ignored. The counter covers presses that overlap: two quick ones make it 2, the end of the
    // first scroll brings it to 1 and the flag stays, and the end of the second brings it to 0 and
    // clears it.
    bIsScrollByLeftKnob = true;
    ++m_knobScrolls;
    scrollLeftKnobToItem_withAnimation(item, true);
    // The knob stays where it was pressed until this scroll's last step is in: a flag cleared
    // after a fixed time would let a late step move the knob to a section passed on the way.
    QPointer<QZAdvancedSettingsView> self(this);
    // The top of the section in the column's own coordinates, the same ones that
    // scrollBoundsDidChange uses to find the section at the top.
    const QPoint to(0, section->mapTo(mSettingContentView, QPoint(0, 0)).y());
    scrollingAnimationFromOffset_toOffset_Block(
        visibleOrigin(), to, [self](int step, QPoint point) {
            // Each step is handed to the main queue, since widgets may be touched only there. The
            // view can be destroyed before the step's turn comes, so the guarded pointer is tested
            // inside the queued block.
            DispatchQueue::main().async([self, step, point] {
                if (!self)
                    return;
                // Scrolls before the flag can be cleared, so a bounds change caused by the last
                // step is still ignored.
                self->scrollToPoint(point);
                // Step 9 is taken as the last one. This number must agree with the steps that the
                // animation delivers: if 9 never came, the flag would stay set and the knob would
                // stop following the column.
                if (step == 9 && --self->m_knobScrolls == 0)
                    self->bIsScrollByLeftKnob = false;
            });
        });
}

void QZAdvancedSettingsView::scrollBoundsDidChange()
{
    if (bIsScrollByLeftKnob)
        return;
    // the top edge of the visible part of the column
    const QPoint point = visibleOrigin();
    // Pairs each section with its left button; both the order and the pairs must match what the
    // constructor set up.
    const std::pair<QWidget *, QZHoverButton *> kSections[] = {
        { mMouseSettingView, mBtnLeftMouse },
        { mRecordSettingView, mBtnLeftRecord },
        { mVideoSettingView, mBtnLeftVideo },
        { mAudioSettingView, mBtnLeftAudio },
    };
    for (const auto &[section, button] : kSections) {
        // A rectangle contains its top row but not the row just below its last one. With sections
        // at 0 to 199 and from 200 on, offset 199 picks the first and 200 the second, so at most
        // one matches. If none does, the knob stays where it is.
        if (section && section->geometry().contains(point)) {
            scrollLeftKnobToItem_withAnimation(button, true);
            return;
        }
    }
}

// Only watches: no event is swallowed here, and the base class gives the answer. While the knob
// has an animation as a child its geometry is left alone, so that a running slide is not cut short
// by a layout pass.
bool QZAdvancedSettingsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == scrollView()->viewport() && event->type() == QEvent::Resize)
        fitBottomRoom();
    // the column is laid out after the knob was placed: the knob keeps to its button
    if (watched == lastShowItem()
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && !leftKnobView()->findChild<QAbstractAnimation *>())
        leftKnobView()->setGeometry(lastShowItem()->geometry());
    return QZContentSettingsView::eventFilter(watched, event);
}

void QZAdvancedSettingsView::fitBottomRoom()
{
    const int visible = scrollView()->viewport()->height();
    // Section and room together fill the viewport, so the audio section can just reach the top. A
    // viewport of 600 and a section of 180 give a room of 420; a section of 700 would give -100,
    // which is raised to 0.
    m_bottomRoom->setFixedHeight(std::max(0, visible - mAudioSettingView->sizeHint().height()));
}

// --- reset

void QZAdvancedSettingsView::restoreSet()
{
    // States are set outright, not flipped through the click actions, so the result is the same
    // whatever was ticked before. Each box is paired with its setter to keep page and settings
    // equal.
    mCbtnShowMouse->setState(1);
    AppSettings::SetMouseRecordEnable(true);
    mCbtnShowCountdownBeforeRecord->setState(1);
    AppSettings::SetShowCountDownEnable(true);
    mCbtnPlayStartRecordSound->setState(1);
    AppSettings::SetPlaySoundBeforeRecordEnable(true);
    mCbtnShowRecordAreaSquare->setState(1);
    AppSettings::SetShowRecordAreaWhenRecordingEnable(true);
    mCbtnAutoRecordWhenAppLaunch->setState(0);
    AppSettings::SetAutoRecordWhenAppLaunchEnable(false);
    // The button title and the stored value must be the same string, because the page shows the
    // stored string the next time it is built.
    mBtnPopVideoFrameRate->setTitle(QStringLiteral("30"));
    AppSettings::SetSelectedFrameRate(QStringLiteral("30"));
    mBtnPopVideoBitRate->setTitle(QStringLiteral("8000"));
    AppSettings::SetSelectedBitRate(QStringLiteral("8000"));

    // the output device's change is posted as not the system device's, unlike the menu's
    chooseOutputDevice(kDefaultSystemAudioOutputDeviceName, false, false);

    const QStringList inputs = AudioPlugInTool::getAllInputDeviceNames();
    // With no input device the shown and stored microphone stay as they were. The return ends the
    // whole reset, so anything that must run in every case belongs above it.
    if (inputs.isEmpty())
        return;
    // The default microphone wins if it is present; otherwise the first in the list is taken, so
    // inputs A and B without the default give A. first() needs a list that is not empty, which the
    // check above ensures.
    const QString microphone = inputs.contains(kDefaultSystemAudioInputDeviceName)
        ? kDefaultSystemAudioInputDeviceName
        : inputs.first();
    mBtnPopMicrophone->setTitle(microphone);
    AppSettings::SetSelectedAudioInputDeviceName(microphone);
    AudioPlugInTool::setAudioDeviceAsDefault_isInput(microphone, true);
}
