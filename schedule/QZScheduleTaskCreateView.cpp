/*
 * Runs the form on which a scheduled recording is created or edited. The constructor lays out the
 * controls, and enterWithNeedEditTask then fills them and makes a draft task, mTmpScheduleTask, so
 * it has to be called before the form is used. Menus, popovers and the region selection write
 * their choices into the draft as they are made, while times, duration and name stay in their
 * controls until OK. OK collects those, checks the draft and hands it to the manager; Cancel drops
 * it. Both end in finish, which reports to the owner, and once the draft is gone the handlers
 * change no task.
 */
#include "schedule/QZScheduleTaskCreateView.h"

#include "QZToolsKit/Tools/ScreenInfo.h"
#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/AppSettings.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZScheduleTaskDurationPickerView.h"
#include "foundation/QZSubWindow.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "libs/QZScreenshotService/ScreenshotServiceID.h"
#include "platform/DispatchQueue.h"
#include "recording/QZRecordCameraManager.h"
#include "schedule/QZScheduleTaskManager.h"
#include "schedule/QZScheduleTaskRepeatSetView.h"
#include "schedule/QZScheduleTaskWeeksSetView.h"

#include <QCborValue>
#include <QDateTimeEdit>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kLabelColor(170, 170, 170);
const QColor kBoxColor(34, 34, 34);
const QColor kPopoverColor(74, 74, 74);
const QColor kOKColor(65, 65, 65);
const QColor kCancelBorder(66, 66, 66);
const QColor kAccent(61, 208, 238);
// The accent colour at an alpha of 0.8 * 255 = 204.
const QColor kAccentPressed(61, 208, 238, qRound(0.8 * 255));
const QColor kCancelBorderPressed(52, 144, 230);
const QColor kMenuColor(41, 41, 41);
const QColor kMenuTitle(221, 221, 221);
constexpr qreal kBoxRadius = 4;
// the system's date pickers show the calendar year, never the week-based one
const QString kDateTimeFormat = QStringLiteral("yyyy/MM/dd HH:mm:ss");
// Shown for a task that repeats on weekdays. The date is hidden, but it remains part of the
// picker's value.
const QString kTimeFormat = QStringLiteral("HH:mm:ss");
// a new task may start no sooner than a minute ahead, so that the helper can announce it
constexpr int kNewTaskLeadSeconds = 60;
// The earliest stop time offered for an edited task, counted from the moment the form is loaded.
constexpr int kEditedStopLeadSeconds = 3;
// 24 * 60 * 60, one whole day.
constexpr int kDurationMaxSeconds = 86400;

// Identifiers of the menu items. The handlers compare these and not the titles, which change with
// the language.
const QString kNoneArea = QStringLiteral("none area");
const QString kFullScreenArea = QStringLiteral("fullScreen area");
const QString kCustomArea = QStringLiteral("custom area");
const QString kSystemSound = QStringLiteral("system sound");
const QString kMicrophoneSound = QStringLiteral("microphone sound");
const QString kBothSound = QStringLiteral("both sound");
const QString kNoneSound = QStringLiteral("none sound");
const QString kCameraNone = QStringLiteral("camera none");

QString text(const char *id)
{
    return CommLang::GetAppLang(QString::fromLatin1(id));
}

// Without application info the name is empty, and a title that mentions the application simply
// lacks it.
QString appName()
{
    const auto info = QZCommonUtils::appInfo();
    return info ? info->appLocalizedName() : QString();
}

QLabel *formLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLabelColor);
    label->setPalette(palette);
    return label;
}

QZColorView *box(QWidget *parent)
{
    auto *view = new QZColorView(parent);
    view->setBackgroundColor(kBoxColor);
    view->setRadius(kBoxRadius);
    return view;
}

// Puts a picker into a colour box and installs the layout on the box itself. A widget can have one
// layout only, so a box takes a single picker. The fixed locale keeps the picker independent of
// the user's own regional settings.
QDateTimeEdit *datePicker(QZColorView *box)
{
    auto *picker = new QDateTimeEdit(box);
    picker->setLocale(QLocale(QLocale::Dutch, QLocale::Netherlands));
    picker->setDisplayFormat(kDateTimeFormat);
    picker->setButtonSymbols(QAbstractSpinBox::NoButtons);
    picker->setFrame(false);
    picker->setStyleSheet(
        QStringLiteral("QDateTimeEdit { background: transparent; color: white; }"));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(picker);
    return picker;
}

// A widget holds one graphics effect at a time, so an opacity effect already there is reused. A
// new one belongs to the widget and goes with it.
void setOpacity(QWidget *widget, qreal opacity)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

std::shared_ptr<QZMenu> newMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(kMenuColor);
    menu->setXOffsetBetweenIconTitle(8);
    return menu;
}

// Makes an item without target or action; the caller adds both where the item is to do something.
// The identifier is what the handlers get to work with.
std::shared_ptr<QZMenuItem> titleItem(const QString &title, const QString &identifier)
{
    auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
    item->setTitle(title);
    item->setItemIdentifier(identifier);
    item->setTitleColor(kMenuTitle);
    item->setTitleHoverColor(kAccent);
    item->setSelectionEnable(false);
    return item;
}

// Cuts toward zero, so 12.9 gives 12 and -3.7 gives -3. Infinity and not-a-number give 0, since
// converting them to int is undefined.
int truncated(double value)
{
    return std::isfinite(value) ? int(std::trunc(value)) : 0;
}

// The screen info of a display still connected, else none.
std::shared_ptr<ScreenInfo> connectedScreenInfo(qint64 displayId)
{
    const X11ScreenPtr screen = ToolScreen::getScreenWithWindowDisplayId(displayId);
    return screen ? ToolScreen::getScreenInfoWithScreen(screen) : nullptr;
}

} // namespace

// Creates, places and connects the controls but gives them no texts. Of the duration only the box
// exists after this: the picker inside it is made by initCustomScheduleTaskCreateView. The manager
// is used without a null check when a valid task is saved, so it has to be there for as long as OK
// can be clicked.
QZScheduleTaskCreateView::QZScheduleTaskCreateView(QZScheduleTaskManager *manager, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
{
    mLabelStartTime = formLabel(this);
    mColorViewStartTime = box(this);
    mStartTimePicker = datePicker(mColorViewStartTime);
    mBtnWeeksShowPop = new QZHoverButton2(this);
    mColorViewDuration = box(this);
    mCbtnDuration = new QZCheckHoverButton(this);
    mBtnReapetPop = new QZHoverButton2(this);
    mColorViewStopTime = box(this);
    mCbtnStopTime = new QZCheckHoverButton(this);
    mStopTimePicker = datePicker(mColorViewStopTime);
    mLabelRecordArea = formLabel(this);
    mBtnRecordAreaPop = new QZHoverButton(this);
    mLabelAudioInput = formLabel(this);
    mBtnAudioInputPop = new QZHoverButton(this);
    mLabelCamera = formLabel(this);
    mBtnCameraPop = new QZHoverButton(this);
    mLabelComplete = formLabel(this);
    mBtnCompletePop = new QZHoverButton(this);
    mLabelTaskName = formLabel(this);
    mColorViewTaskName = box(this);
    mTextTaskName = new QZTextField(mColorViewTaskName);
    mBtnOKCreate = new QZHoverButton(this);
    mBtnCancelCreate = new QZHoverButton(this);

    auto *nameLayout = new QHBoxLayout(mColorViewTaskName);
    nameLayout->setContentsMargins(8, 4, 8, 4);
    nameLayout->addWidget(mTextTaskName);

    auto *form = new QGridLayout;
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(12);
    form->setColumnStretch(1, 1);
    // The row number moves on in the call that places the last control of a row, so a control
    // added to a row has to come before that call. Start time, duration and stop time take rows 0
    // to 2, the four choices rows 3 to 6 and the name row 7.
    int row = 0;
    form->addWidget(mLabelStartTime, row, 0);
    form->addWidget(mColorViewStartTime, row, 1);
    form->addWidget(mBtnWeeksShowPop, row++, 2);
    form->addWidget(mCbtnDuration, row, 0);
    form->addWidget(mColorViewDuration, row, 1);
    form->addWidget(mBtnReapetPop, row++, 2);
    form->addWidget(mCbtnStopTime, row, 0);
    form->addWidget(mColorViewStopTime, row++, 1);
    const std::pair<QLabel *, QZHoverButton *> choices[]
        = { { mLabelRecordArea, mBtnRecordAreaPop }, { mLabelAudioInput, mBtnAudioInputPop },
              { mLabelCamera, mBtnCameraPop }, { mLabelComplete, mBtnCompletePop } };
    for (const auto &[label, button] : choices) {
        form->addWidget(label, row, 0);
        form->addWidget(button, row++, 1, 1, 2);
    }
    form->addWidget(mLabelTaskName, row, 0);
    form->addWidget(mColorViewTaskName, row++, 1, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(mBtnCancelCreate);
    buttons->addWidget(mBtnOKCreate);

    auto *face = new QVBoxLayout(this);
    face->setContentsMargins(24, 20, 24, 16);
    face->addLayout(form);
    face->addStretch(1);
    face->addLayout(buttons);

    // The two radio buttons know nothing of each other. Both clicks lead to one method that sets
    // the state of the pair, so a click on the button already chosen leaves it chosen.
    connect(mCbtnDuration, &QAbstractButton::clicked, this,
        [this] { actionForStopRecordTypeDidChange(mCbtnDuration); });
    connect(mCbtnStopTime, &QAbstractButton::clicked, this,
        [this] { actionForStopRecordTypeDidChange(mCbtnStopTime); });
    connect(mBtnReapetPop, &QAbstractButton::clicked, this, [this] { actionForShowReapetPop(); });
    connect(mBtnWeeksShowPop, &QAbstractButton::clicked, this, [this] { actionForShowWeeksPop(); });
    connect(mBtnOKCreate, &QAbstractButton::clicked, this, [this] { actionForCreateTask(); });
    connect(
        mBtnCancelCreate, &QAbstractButton::clicked, this, [this] { actionForCancelCreateTask(); });
    connect(mBtnRecordAreaPop, &QAbstractButton::clicked, this,
        [this] { actionForShowRecordAreaMenu(); });
    connect(mBtnAudioInputPop, &QAbstractButton::clicked, this,
        [this] { actionForShowAudioInputMenu(); });
    connect(mBtnCameraPop, &QAbstractButton::clicked, this, [this] { actionForShowCamerasMenu(); });
    connect(mBtnCompletePop, &QAbstractButton::clicked, this,
        [this] { actionForShowCompleteActionMenu(); });
}

QZScheduleTaskCreateView::~QZScheduleTaskCreateView()
{
    // The service would otherwise keep a pointer to a destroyed view. It is cleared only while it
    // is still this view, because another client may have registered since.
    auto &service = ScreenshotServiceManager::defaultManager();
    if (service.delegate() == this)
        service.setDelegate(nullptr);
    // The actions of the menu items capture this view, so the menu must not stay open after it.
    if (m_menu)
        m_menu->closeMenu();
    // Hiding the popover's content calls back into popoverShouldClose, so it is closed here, while
    // the members of this view still exist.
    if (m_repeatView || m_weeksView)
        QZPopover::sharedPopover().close();
}

// --- set-up

void QZScheduleTaskCreateView::initCustomScheduleTaskCreateView()
{
    // The form can be entered several times but is built once. A second run would make another
    // duration picker and try to install a second layout on mColorViewDuration.
    if (m_built)
        return;
    m_built = true;
    mLabelStartTime->setText(text("TaskStartTime"));
    mLabelRecordArea->setText(text("TaskSelectRegion"));
    mLabelAudioInput->setText(text("AudioInput"));
    mLabelCamera->setText(text("WebCamera"));
    mLabelComplete->setText(text("TaskAction"));
    mLabelTaskName->setText(text("TaskName"));
    mTextTaskName->setTextColor(Qt::white);

    // The picker has no parent at first. Adding it to the layout further down moves it into
    // mColorViewDuration, which owns it from then on.
    mDurationPicker = QZScheduleTaskDurationPickerView::LoadFromNib();
    if (!mDurationPicker)
        mDurationPicker = new QZScheduleTaskDurationPickerView;
    mDurationPicker->setup();
    mDurationPicker->setDuration(60);
    mDurationPicker->setMinValue(1);
    mDurationPicker->setMaxValue(kDurationMaxSeconds);
    // the picker places its fields itself and asks a layout for nothing
    mDurationPicker->setFixedSize(mDurationPicker->size());
    auto *durationLayout = new QHBoxLayout(mColorViewDuration);
    durationLayout->setContentsMargins(8, 4, 8, 4);
    durationLayout->addWidget(mDurationPicker);
    durationLayout->addStretch(1);

    for (auto [radio, title] :
        { std::pair(mCbtnDuration, "TaskDuration"), std::pair(mCbtnStopTime, "TaskStopTime") }) {
        radio->setTitle(text(title));
        radio->setImage(QZImage::named(QStringLiteral("radio-normal")));
        radio->setHoverImage(QZImage::named(QStringLiteral("radio-hover")));
        radio->setDownImage(QZImage::named(QStringLiteral("radio-down")));
        radio->setCheckedImage(QZImage::named(QStringLiteral("radio-down")));
        radio->setTitleColor(kLabelColor);
    }
    // The initial state matches the duration mode that updateCreateTaskStatusWithNeedEditTask sets
    // up by default.
    mCbtnDuration->setState(1);
    mCbtnStopTime->setState(0);

    for (auto [button, title] :
        { std::pair(mBtnWeeksShowPop, "Repeat"), std::pair(mBtnReapetPop, "TaskRepeatRec") }) {
        button->setTitle(text(title));
        button->setTitleColor(kLabelColor);
        button->setTitleHoverColor(kAccent);
        button->setTitleDownColor(kAccent);
    }
    for (QZHoverButton *button :
        { mBtnRecordAreaPop, mBtnAudioInputPop, mBtnCameraPop, mBtnCompletePop }) {
        button->setRadius(kBoxRadius);
        button->setTitleColor(Qt::white);
        button->setBackgroundColor(kBoxColor);
        button->setImage(QZImage::named(QStringLiteral("selectArrow-normal")));
        button->setHoverImage(QZImage::named(QStringLiteral("selectArrow-hover")));
        button->setDownImage(QZImage::named(QStringLiteral("selectArrow-down")));
    }

    mBtnOKCreate->setTitle(text("OK"));
    mBtnOKCreate->setRadius(kBoxRadius);
    mBtnOKCreate->setTitleColor(Qt::white);
    mBtnOKCreate->setBackgroundColor(kOKColor);
    mBtnOKCreate->setBackgroundHoverColor(kAccent);
    mBtnOKCreate->setBackgroundDownColor(kAccentPressed);
    mBtnCancelCreate->setTitle(text("Cancel"));
    mBtnCancelCreate->setTitleColor(Qt::white);
    mBtnCancelCreate->setRadius(kBoxRadius);
    mBtnCancelCreate->setBorderEnable(true);
    mBtnCancelCreate->setBorderLineWith(1);
    mBtnCancelCreate->setBorderColor(kCancelBorder);
    mBtnCancelCreate->setBorderHoverColor(kAccent);
    mBtnCancelCreate->setBorderDownColor(kCancelBorderPressed);
    mBtnCancelCreate->setBackgroundHoverColor(kAccent);
    mBtnCancelCreate->setBackgroundDownColor(kAccentPressed);
    // the two buttons of one width, as wide as the wider title needs
    const QSize least = mBtnOKCreate->sizeHint()
                            .expandedTo(mBtnCancelCreate->sizeHint())
                            .expandedTo(QSize(90, 30));
    // Hints of 70x28 and 110x28, for example, give 110x30 for both buttons: the larger width, and
    // the minimum height of 30. The titles have to be set before the hints are taken, since the
    // hints depend on them.
    mBtnOKCreate->setLeastSize(least);
    mBtnCancelCreate->setLeastSize(least);
}

// --- defaults and loading

void QZScheduleTaskCreateView::enterWithNeedEditTask(const std::shared_ptr<QZScheduleTask> &task)
{
    // The form is built first because loading writes to the duration picker. A new draft at each
    // entry keeps choices of an earlier round out of this one. The task passed in is only read:
    // its values are copied, and an edit reaches the manager through the draft.
    initCustomScheduleTaskCreateView();
    mTmpScheduleTask = QZScheduleTask::init();
    updateCreateTaskStatusWithNeedEditTask(task);
}

// Loads the form in two passes: the defaults of a new task, then the values of the given task over
// them. A null task ends the method after the first pass. What the second pass does not set
// therefore keeps its default, so a field added to the task needs a place in both passes.
void QZScheduleTaskCreateView::updateCreateTaskStatusWithNeedEditTask(
    const std::shared_ptr<QZScheduleTask> &task)
{
    if (!mTmpScheduleTask)
        mTmpScheduleTask = QZScheduleTask::init();
    const QDateTime now = QDateTime::currentDateTime();
    // Entered at 10:00:00, the form offers a start at 10:01:00, which is also the earliest one
    // allowed, and a stop at 10:02:00.
    const QDateTime start = now.addSecs(kNewTaskLeadSeconds);
    setDatePickerFormatWithDailyRepeatState(false);
    setPickerMinimumAndValue(mStartTimePicker, start, start);
    mDurationPicker->setDuration(60);
    mDurationPicker->setMinValue(1);
    setPickerMinimumAndValue(mStopTimePicker, start, start.addSecs(60));
    setStopTypeDurationEnable(true);

    // changeRecordAreaToFullScreen sets the screen, the area and the title but not this flag, so
    // recording of the screen is switched on separately.
    mTmpScheduleTask->setScreenEnable(true);
    changeRecordAreaToFullScreen(ToolScreen::getMainScreenInfo());
    mBtnAudioInputPop->setTitle(text("SystemSound"));
    mTmpScheduleTask->setAudioEnable(true);
    mTmpScheduleTask->setAudioInputType(0);
    mBtnCameraPop->setTitle(text("None"));
    mTmpScheduleTask->setCameraEnable(false);
    mTmpScheduleTask->setCameraName(QString());
    mBtnCompletePop->setTitle(text("NoOperation"));
    mTmpScheduleTask->setCompletedAction(kScheduleTaskCompletedActionNone);
    // The number is only read here. It moves on in actionForCreateTask, so a form that is
    // cancelled offers the same name the next time.
    mTextTaskName->setText(autoTaskName(AppSettings::GetScheduleTaskAutoNameNumber()));
    mBtnWeeksShowPop->setSelected(false);
    mBtnReapetPop->setSelected(false);
    if (!task)
        return;

    // For an edited task the earliest start is now, without the minute of lead. A start that has
    // already passed is raised to the minimum by the picker: a task set for 09:00 and opened at
    // 10:00 the same day shows 10:00.
    setPickerMinimumAndValue(mStartTimePicker, now, task->startTime());
    mDurationPicker->setDuration(double(task->duration()));
    // When repeating is off, the stored total is not taken over, and the repeat popover opens with
    // the total that the new draft was given.
    if (task->isRepeatEnabled()) {
        mTmpScheduleTask->setIsRepeatEnabled(true);
        mTmpScheduleTask->setRepeatTotalCount(task->repeatTotalCount());
        mTmpScheduleTask->setStopType(task->stopType());
        mBtnReapetPop->setSelected(true);
    }
    if (task->isDailyTask()) {
        // A weekday repeat without a weekday counts as no repeat, the same rule that
        // popoverShouldClose applies.
        mTmpScheduleTask->setIsDailyTask(true);
        mTmpScheduleTask->setWeeksOn(task->weeksOn());
        if (task->weeksOn().isEmpty())
            mTmpScheduleTask->setIsDailyTask(false);
    }
    mBtnWeeksShowPop->setSelected(mTmpScheduleTask->isDailyTask());
    setDatePickerFormatWithDailyRepeatState(task->isDailyTask());
    // The duration is stored in both stop modes, so the stop picker can be filled from it in
    // either: a start at 10:00:00 with 90 seconds shows 10:01:30. The format has to be set before
    // this, because the range of the picker depends on it.
    setPickerMinimumAndValue(mStopTimePicker, now.addSecs(kEditedStopLeadSeconds),
        task->startTime().addSecs(task->duration()));
    // The stop mode is not stored as such. completeTheNewTaskData leaves the stop time invalid for
    // a task that ends by duration, and that is what is tested here.
    setStopTypeDurationEnable(!task->stopTime().isValid());

    if (task->screenEnable()) {
        const auto info = connectedScreenInfo(task->screenId());
        if (task->isFullScreen())
            changeRecordAreaToFullScreen(info);
        else
            changeRecordAreaToCustomArea_screenInfo(task->recordArea(), info);
        if (!info) {
            // the task's display is gone: the title still says which one it was
            const QString name = task->screenName();
            // The count of 2 selects the title form that names the screen, however many are
            // connected. Only the title keeps the old name: the draft has been given screen id 0
            // and an empty name.
            mBtnRecordAreaPop->setTitle(task->isFullScreen()
                    ? QStringLiteral("%1 [%2]").arg(text("TaskRecFullscreen"), name)
                    : customAreaTitle(task->recordArea(), name, 2));
        }
    } else {
        changeRecordAreaToNone();
    }

    static const char *const kSoundTitles[]
        = { "SystemSound", "Microphone", "SysSoundAndMicrophone", "None" };
    const QString kSoundIds[] = { kSystemSound, kMicrophoneSound, kBothSound, kNoneSound };
    // A temporary menu item carries the stored choice into the handler that also serves a click,
    // so that the button and the draft are set in one place. Type 1, for example, becomes an item
    // titled Microphone with the identifier of the microphone entry. Camera and completion action
    // are loaded in the same way below.
    auto sound = QZMenuItem::NewMenuItem();
    const qint64 type = task->audioInputType();
    if (type >= 0 && type <= 3) {
        sound->setTitle(text(kSoundTitles[type]));
        sound->setItemIdentifier(kSoundIds[type]);
    }
    menuItemActionForChangeAudioInput(sound.get());

    auto camera = QZMenuItem::NewMenuItem();
    if (task->cameraEnable()) {
        camera->setTitle(task->cameraName());
        camera->setItemIdentifier(task->cameraId());
    } else {
        camera->setTitle(text("None"));
        camera->setItemIdentifier(kCameraNone);
    }
    menuItemActionForChangeCameraDevice(camera.get());

    auto action = QZMenuItem::NewMenuItem();
    // The identifier is the action's number as text, which the handler turns back into a number: 3
    // for quitting travels as "3".
    action->setItemIdentifier(QString::number(task->completedAction()));
    action->setTitle(completedActionTitle(task->completedAction()));
    menuItemActionForChangeCompleteAction(action.get());

    mTextTaskName->setText(task->taskName());
    // With this id the draft stands for the existing task, and actionForCreateTask updates that
    // task where the id made by init() would have led to a new one.
    mTmpScheduleTask->setTaskId(task->taskId());
}

// Switches both pickers between date with time and time only. It is called on loading and also
// live from the weekdays popover, before the draft itself has changed. A picker that already has
// the format is skipped, so its value and limits are not touched.
void QZScheduleTaskCreateView::setDatePickerFormatWithDailyRepeatState(bool daily)
{
    const QString format = daily ? kTimeFormat : kDateTimeFormat;
    for (QDateTimeEdit *picker : { mStartTimePicker, mStopTimePicker }) {
        if (picker->displayFormat() == format)
            continue;
        // A picker shown without a date keeps to the value's day and takes the minimum's time
        // of day for it: unbounded while the format changes, nothing is moved.
        const QDateTime value = picker->dateTime();
        picker->clearMinimumDateTime();
        picker->clearMaximumDateTime();
        picker->setDisplayFormat(format);
        // The limits for the new format are worked out again from the remembered minimum, and the
        // value saved above is put back.
        applyPickerRange(picker, value);
    }
}

// The minimum is remembered apart from the picker, because applyPickerRange may set a different
// limit on the picker itself and a later change of format needs the original one. A picker other
// than the start picker is taken for the stop picker.
void QZScheduleTaskCreateView::setPickerMinimumAndValue(
    QDateTimeEdit *picker, const QDateTime &minimum, const QDateTime &value)
{
    (picker == mStartTimePicker ? mStartMinimum : mStopMinimum) = minimum;
    applyPickerRange(picker, value);
}

// Sets the limits that suit the current format, then the value. The old limits are cleared first
// so that they cannot interfere with the new ones.
void QZScheduleTaskCreateView::applyPickerRange(QDateTimeEdit *picker, const QDateTime &value)
{
    const QDateTime minimum = picker == mStartTimePicker ? mStartMinimum : mStopMinimum;
    picker->clearMinimumDateTime();
    picker->clearMaximumDateTime();
    if (picker->displayedSections() & QDateTimeEdit::DateSections_Mask) {
        picker->setMinimumDateTime(minimum);
    } else {
        // the time only: the value's day, from the minimum when that falls on it
        const QDateTime dayStart = value.date().startOfDay();
        // With a minimum of 10:00 today, a value of today may range from 10:00 to the end of the
        // day, and a value of tomorrow over the whole of tomorrow. The value can thus not leave
        // its day, which the user does not see.
        picker->setDateTimeRange(minimum > dayStart ? minimum : dayStart, value.date().endOfDay());
    }
    // Set after the range, so that a value below the minimum is raised to it.
    picker->setDateTime(value);
}

// The one place where the choice between duration and stop time is applied: the radio buttons, the
// control that takes input and the repeat button, which is available with a duration only. The
// mode has no field of its own; the state of mCbtnDuration is what completeTheNewTaskData reads
// later.
void QZScheduleTaskCreateView::setStopTypeDurationEnable(bool durationMode)
{
    mCbtnDuration->setState(durationMode ? 1 : 0);
    mCbtnStopTime->setState(durationMode ? 0 : 1);
    if (mDurationPicker)
        mDurationPicker->setEnable(durationMode);
    mBtnReapetPop->setEnabled(durationMode);
    if (durationMode && mTmpScheduleTask)
        mBtnReapetPop->setSelected(mTmpScheduleTask->isRepeatEnabled());
    mStopTimePicker->setEnabled(!durationMode);
    // The opacity effect covers the box with its children, so the picker inside is dimmed along
    // with it.
    setOpacity(mColorViewStopTime, durationMode ? 0.3 : 1.0);
}

void QZScheduleTaskCreateView::actionForStopRecordTypeDidChange(QZCheckHoverButton *sender)
{
    setStopTypeDurationEnable(sender == mCbtnDuration);
}

// --- popovers

void QZScheduleTaskCreateView::showPopover(QWidget *content, QWidget *button)
{
    // the popover hides its content as it closes, before it deletes it
    class CloseWatcher : public QObject
    {
    public:
        // The content is the watcher's parent, so the two go together. The view is held weakly
        // because it may be destroyed before the content is hidden.
        CloseWatcher(QZScheduleTaskCreateView *view, QWidget *content)
            : QObject(content)
            , m_view(view)
        { }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Only the first hide counts, so the values are taken over once.
            if (event->type() == QEvent::Hide && m_view && !m_closed) {
                m_closed = true;
                m_view->popoverShouldClose(static_cast<QWidget *>(watched));
            }
            // The event is observed and not consumed: the content still receives it.
            return false;
        }

    private:
        QPointer<QZScheduleTaskCreateView> m_view;
        bool m_closed = false;
    };
    QZPopover &popover = QZPopover::sharedPopover();
    // The popover is shared, so whatever it still shows is closed before it is set up for the new
    // content.
    popover.close();
    popover.setTransient(true);
    popover.setBackgroundColor(kPopoverColor);
    content->installEventFilter(new CloseWatcher(this, content));
    popover.showContentView_relativeToRect_ofView_preferredEdge(
        content, button->rect(), button, QZPopover::MaxYEdge);
}

void QZScheduleTaskCreateView::actionForShowReapetPop()
{
    if (!mTmpScheduleTask)
        return;
    auto *view = QZScheduleTaskRepeatSetView::LoadFromNib();
    if (!view)
        return;
    // The popover's view starts from the values of the draft. Its own values come back in
    // popoverShouldClose, when the content is hidden.
    view->initCustomWithRepeatEnable_stopType_repeatLoopCount(mTmpScheduleTask->isRepeatEnabled(),
        mTmpScheduleTask->stopType(), mTmpScheduleTask->repeatTotalCount());
    // The button looks selected while its popover is open; closing sets it to whether repeating is
    // really on.
    mBtnReapetPop->setSelected(true);
    // popoverShouldClose recognises the content by this pointer, so it has to be set for the
    // values to be taken over.
    m_repeatView = view;
    showPopover(view, mBtnReapetPop);
}

void QZScheduleTaskCreateView::actionForShowWeeksPop()
{
    if (!mTmpScheduleTask)
        return;
    auto *view = QZScheduleTaskWeeksSetView::LoadFromNib();
    if (!view)
        return;
    mBtnWeeksShowPop->setSelected(true);
    // The block belongs to the popover's view and may be called when this form is gone.
    QPointer<QZScheduleTaskCreateView> self(this);
    // The pickers follow the repeat check box while the popover is open, whereas the draft takes
    // the weekdays only when it closes.
    view->setDailyRepeatCheckStateWithBlock([self](bool daily) {
        if (self)
            self->setDatePickerFormatWithDailyRepeatState(daily);
    });
    view->initCustomWithRepeatEnable_weesks(
        mTmpScheduleTask->isDailyTask(), mTmpScheduleTask->weeksOn());
    m_weeksView = view;
    showPopover(view, mBtnWeeksShowPop);
}

// Takes the values out of the popover's view while that view still exists. The content is told
// apart by its pointer, and content that is neither the repeat nor the weekdays view changes
// nothing. The result is true on each path, so closing is not held up.
bool QZScheduleTaskCreateView::popoverShouldClose(QWidget *documentView)
{
    // OK and Cancel drop the draft before they close the popover, so a popover still open at that
    // moment has no effect.
    if (!mTmpScheduleTask || !documentView)
        return true;
    if (documentView == m_repeatView.data()) {
        // The total is brought within the limits of the repeat view, whatever number its field
        // holds.
        mTmpScheduleTask->setRepeatTotalCount(
            std::clamp(m_repeatView->repeatLoopCount(), QZScheduleTaskRepeatSetView::kLoopCountMin,
                QZScheduleTaskRepeatSetView::kLoopCountMax));
        mTmpScheduleTask->setStopType(m_repeatView->stopType());
        mTmpScheduleTask->setIsRepeatEnabled(m_repeatView->repeatEnable());
        mBtnReapetPop->setSelected(mTmpScheduleTask->isRepeatEnabled());
    } else if (documentView == m_weeksView.data()) {
        mTmpScheduleTask->setIsDailyTask(m_weeksView->repeatEnable());
        mTmpScheduleTask->setWeeksOn(m_weeksView->selectedWeeks());
        if (mTmpScheduleTask->weeksOn().isEmpty())
            mTmpScheduleTask->setIsDailyTask(false);
        mBtnWeeksShowPop->setSelected(mTmpScheduleTask->isDailyTask());
    }
    return true;
}

// --- OK and Cancel

void QZScheduleTaskCreateView::completeTheNewTaskData()
{
    if (!mTmpScheduleTask)
        return;
    // Editing is ended before duration() is read further down, and before the mode is looked at.
    mDurationPicker->endEditing();
    const QDateTime start = mStartTimePicker->dateTime();
    mTmpScheduleTask->setStartTime(start);
    // In duration mode the stop time is stored as invalid, which marks the mode for a later edit,
    // and fractions of a second are dropped: 90.7 becomes 90. In stop-time mode both values are
    // stored: 10:00:00 to 10:05:30 gives 330 seconds. A stop before the start gives a negative
    // duration, which invalidTaskReason refuses.
    if (mCbtnDuration->state() == 1) {
        mTmpScheduleTask->setStopTime(QDateTime());
        mTmpScheduleTask->setDuration(qint64(std::trunc(mDurationPicker->duration())));
    } else {
        const QDateTime stop = mStopTimePicker->dateTime();
        mTmpScheduleTask->setStopTime(stop);
        mTmpScheduleTask->setDuration(start.secsTo(stop));
    }
    mTmpScheduleTask->setTaskName(mTextTaskName->text());
}

// Returns a text id, or an empty string for a task that can be saved; actionForCreateTask only
// tests whether it is empty. A task has to record at least one of screen, sound and camera.
QString QZScheduleTaskCreateView::invalidTaskReason(const QZScheduleTask &task)
{
    if (!task.screenEnable() && !task.audioEnable() && !task.cameraEnable())
        return QStringLiteral("TaskNeedSetRec");
    // a run that would end before it starts (the helper refuses it too)
    if (!task.invalidReason().isEmpty() || task.duration() <= 0)
        return QStringLiteral("TaskNeedSetRec");
    return QString();
}

// Returns true only once the manager has accepted the task. On each of the other ways out the form
// keeps its draft, so the user can correct it and click OK again.
bool QZScheduleTaskCreateView::actionForCreateTask()
{
    // While the alert runs, this method can be entered again through the event loop; m_alert
    // prevents a second alert.
    if (!mTmpScheduleTask || m_alert)
        return false;
    completeTheNewTaskData();
    const std::shared_ptr<QZScheduleTask> task = mTmpScheduleTask;
    if (!invalidTaskReason(*task).isEmpty()) {
        std::unique_ptr<QZSubWindow> alert = QZAlertManager::GetTaskCreateInvalidAlert();
        if (alert) {
            // The alert runs an event loop of its own, in which this view may be destroyed, so the
            // member is touched afterwards only if the view still exists.
            QPointer<QZScheduleTaskCreateView> self(this);
            m_alert = alert.get();
            QZDialogPresenter::runModalAlert(alert.get(), window());
            alert->hide();
            if (self)
                m_alert = nullptr;
            // a run of the alert may still be on the stack of a caller further out
            alert.release()->deleteLater();
        }
        return false;
    }
    bool saved = false;
    // The id decides: one known to the manager means an edit, an unknown one a new task.
    if (m_manager->getTaskWithTaskId(task->taskId())) {
        saved = m_manager->updateScheduleTask(task);
    } else {
        // The number moves on for a new task, also when the user has typed a name of their own,
        // and not for an edit. After a form that proposed Task 03, the next one proposes Task 04.
        AppSettings::SetScheduleTaskAutoNameNumber(
            AppSettings::GetScheduleTaskAutoNameNumber() + 1);
        CommLog::I(QStringLiteral("创建一个新任务 : %1")
                       .arg(QString::fromUtf8(QJsonDocument::fromVariant(task->taskDictInfo())
                                                  .toJson(QJsonDocument::Compact))));
        saved = m_manager->addNewScheduleTask(task);
    }
    if (!saved)
        return false;
    // The draft and the task just saved are the same object. Letting go of it before finish closes
    // the popover keeps popoverShouldClose from writing to the saved task; the local pointer keeps
    // it alive for the callback.
    mTmpScheduleTask.reset();
    finish(task);
    return true;
}

void QZScheduleTaskCreateView::actionForCancelCreateTask()
{
    mTmpScheduleTask.reset();
    // Null tells the owner that nothing was saved.
    finish(nullptr);
}

// The common end of OK and Cancel: closes the menu and popover that may still be open, then
// reports to the owner.
void QZScheduleTaskCreateView::finish(const std::shared_ptr<QZScheduleTask> &saved)
{
    if (m_menu)
        m_menu->closeMenu();
    if (m_repeatView || m_weeksView)
        QZPopover::sharedPopover().close();
    // The callback comes last, and neither OK nor Cancel touches a member of this view after it.
    if (m_finished)
        m_finished(saved);
}

// --- names and titles

QString QZScheduleTaskCreateView::autoTaskName(qint64 number)
{
    // Single digits are padded to two places: 3 gives "Task 03" and 12 gives "Task 12".
    return number <= 9 ? QStringLiteral("Task 0%1").arg(number)
                       : QStringLiteral("Task %1").arg(number);
}

// Adds position and size, in whole pixels, to the title of a region. An area at 100.7, 50 of 640
// by 480 reads "(x:100 ,y:50 , 640x480)" with one screen. From two screens on, the name of the
// screen is put in front, since the position alone would not tell which one is meant.
QString QZScheduleTaskCreateView::customAreaTitle(
    const ScreenRect &rect, const QString &screenName, int screens)
{
    const int x = truncated(rect.minX()), y = truncated(rect.minY());
    const int width = truncated(rect.width()), height = truncated(rect.height());
    if (screens < 2)
        return text("TaskRecRegion")
            + QStringLiteral(" (x:%1 ,y:%2 , %3x%4)").arg(x).arg(y).arg(width).arg(height);
    return text("TaskRecRegion")
        + QStringLiteral(" [%1(x: %2, y: %3, %4 x %5)]")
              .arg(screenName)
              .arg(x)
              .arg(y)
              .arg(width)
              .arg(height);
}

// Used for the menu and for loading a task, so both show the same words. A number outside the four
// actions gives an empty title.
QString QZScheduleTaskCreateView::completedActionTitle(qint64 action)
{
    switch (action) {
    case kScheduleTaskCompletedActionNone:
        return text("NoOperation");
    case kScheduleTaskCompletedActionSleep:
        return text("Sleep");
    case kScheduleTaskCompletedActionShutDown:
        return text("TaskShutdown");
    case kScheduleTaskCompletedActionQuit:
        return text("QuitApp").replace(QStringLiteral("[#AppName#]"), appName());
    default:
        return QString();
    }
}

// --- menus

void QZScheduleTaskCreateView::popMenu(std::shared_ptr<QZMenu> menu, QZHoverButton *button)
{
    // One menu is open at a time. m_menu keeps hold of it, which also lets finish and the
    // destructor close it.
    if (m_menu)
        m_menu->closeMenu();
    m_menu = std::move(menu);
    m_menu->popMenuToView_offset_withJoinDirection(button, QPointF(0, 2), 1);
}

void QZScheduleTaskCreateView::actionForShowRecordAreaMenu()
{
    popMenu(RecordAreaMenu(), mBtnRecordAreaPop);
}

void QZScheduleTaskCreateView::actionForShowAudioInputMenu()
{
    popMenu(AudioInputTypeMenu(), mBtnAudioInputPop);
}

void QZScheduleTaskCreateView::actionForShowCamerasMenu()
{
    popMenu(AvaliableCamerasMenu(), mBtnCameraPop);
}

void QZScheduleTaskCreateView::actionForShowCompleteActionMenu()
{
    popMenu(CompleteActionMenu(), mBtnCompletePop);
}

std::shared_ptr<QZMenu> QZScheduleTaskCreateView::RecordAreaMenu()
{
    // The menu is built anew for each opening, so its list of screens is that of the moment.
    auto menu = newMenu();
    // Wraps a member function as an item action. The wrapper captures this view, which is why the
    // destructor closes the menu.
    auto act = [this](auto member) {
        return [this, member](QZMenuItem *item) { (this->*member)(item); };
    };
    auto none = titleItem(text("None"), kNoneArea);
    none->setTarget(this);
    none->setAction(act(&QZScheduleTaskCreateView::menuItemActionForChangeRecordArea));
    menu->addItem(none);

    // This item has no action of its own; the choice is made in its submenu, one entry for each
    // screen.
    auto fullScreen = titleItem(text("TaskRecFullscreen"), kFullScreenArea);
    fullScreen->setIndicatorImage(QZImage::named(QStringLiteral("selectArrowRight-normal")));
    fullScreen->setIndicatorHoverImage(QZImage::named(QStringLiteral("selectArrowRight-hover")));
    auto screens = QZMenu::NewMenu();
    screens->setRadius(4);
    screens->setBackgroundColor(kMenuColor);
    for (const auto &info : ToolScreen::screenInfos()) {
        if (!info)
            continue;
        // The display id travels as decimal text, and the handler looks the screen up again by it.
        auto item = titleItem(info->GetScreenName(), QString::number(info->GetDisplayID()));
        item->setTarget(this);
        item->setAction(
            act(&QZScheduleTaskCreateView::menuItemActionForChangeRecordAreaToFullScreen));
        screens->addItem(item);
    }
    fullScreen->setSubMenu(screens);
    menu->addItem(fullScreen);

    auto custom = titleItem(text("TaskRecRegion"), kCustomArea);
    custom->setTarget(this);
    custom->setAction(act(&QZScheduleTaskCreateView::menuItemActionForChangeRecordArea));
    menu->addItem(custom);
    return menu;
}

std::shared_ptr<QZMenu> QZScheduleTaskCreateView::AudioInputTypeMenu()
{
    auto menu = newMenu();
    const std::pair<const char *, QString> items[]
        = { { "SystemSound", kSystemSound }, { "Microphone", kMicrophoneSound },
              { "SysSoundAndMicrophone", kBothSound }, { "None", kNoneSound } };
    for (const auto &[title, identifier] : items) {
        auto item = titleItem(text(title), identifier);
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) { menuItemActionForChangeAudioInput(chosen); });
        menu->addItem(item);
    }
    return menu;
}

std::shared_ptr<QZMenu> QZScheduleTaskCreateView::AvaliableCamerasMenu()
{
    auto menu = newMenu();
    auto add = [&](const QString &title, const QString &identifier) {
        auto item = titleItem(title, identifier);
        item->setTarget(this);
        item->setAction(
            [this](QZMenuItem *chosen) { menuItemActionForChangeCameraDevice(chosen); });
        menu->addItem(item);
    };
    // The devices are listed at each opening and identified by their unique id, because two
    // cameras can share a name.
    for (const CameraCaptureDevice &camera : QZRecordCameraManager::avalibleCameraDevices())
        add(camera.localizedName, camera.uniqueID);
    add(text("None"), kCameraNone);
    return menu;
}

std::shared_ptr<QZMenu> QZScheduleTaskCreateView::CompleteActionMenu()
{
    auto menu = newMenu();
    // The menu order is not the order of the numbers: quitting, number 3, comes second. The
    // identifier therefore carries the number, and the entries can be reordered freely.
    for (qint64 action : { kScheduleTaskCompletedActionNone, kScheduleTaskCompletedActionQuit,
             kScheduleTaskCompletedActionSleep, kScheduleTaskCompletedActionShutDown }) {
        auto item = titleItem(completedActionTitle(action), QString::number(action));
        item->setTarget(this);
        item->setAction(
            [this](QZMenuItem *chosen) { menuItemActionForChangeCompleteAction(chosen); });
        menu->addItem(item);
    }
    return menu;
}

// --- choices

void QZScheduleTaskCreateView::changeRecordAreaToNone()
{
    mBtnRecordAreaPop->setTitle(text("None"));
    if (!mTmpScheduleTask)
        return;
    // Screen id, screen name and the full-screen flag keep their last values. It is this flag that
    // says whether the screen is recorded.
    mTmpScheduleTask->setScreenEnable(false);
    mTmpScheduleTask->setRecordArea(ScreenRect());
}

// Callers switch screenEnable on themselves. The area starts at 0, 0 and not at the frame's own
// origin: a 1920x1080 screen placed to the right of another still gives 0, 0, 1920, 1080.
void QZScheduleTaskCreateView::changeRecordAreaToFullScreen(const std::shared_ptr<ScreenInfo> &info)
{
    if (!mTmpScheduleTask)
        return;
    // a display that is gone gives id 0, no name and a zero-size area
    const ScreenRect frame = info ? info->GetScreenFrame() : ScreenRect();
    const QString name = info ? info->GetScreenName() : QString();
    mTmpScheduleTask->setScreenId(info ? info->GetDisplayID() : 0);
    mTmpScheduleTask->setScreenName(name);
    mTmpScheduleTask->setRecordArea(ScreenRect(0, 0, frame.width(), frame.height()));
    mTmpScheduleTask->setIsFullScreen(true);
    mBtnRecordAreaPop->setTitle(QStringLiteral("%1 [%2]").arg(text("TaskRecFullscreen"), name));
}

// Stores the region as it was given. As in the full-screen case, a null info gives screen id 0 and
// an empty name, and screenEnable is left to the caller.
void QZScheduleTaskCreateView::changeRecordAreaToCustomArea_screenInfo(
    const ScreenRect &rect, const std::shared_ptr<ScreenInfo> &info)
{
    if (!mTmpScheduleTask)
        return;
    const QString name = info ? info->GetScreenName() : QString();
    mTmpScheduleTask->setRecordArea(rect);
    mTmpScheduleTask->setScreenId(info ? info->GetDisplayID() : 0);
    mTmpScheduleTask->setScreenName(name);
    mTmpScheduleTask->setIsFullScreen(false);
    mBtnRecordAreaPop->setTitle(customAreaTitle(rect, name, int(ToolScreen::screenInfos().size())));
}

void QZScheduleTaskCreateView::menuItemActionForChangeRecordAreaToFullScreen(QZMenuItem *item)
{
    if (!mTmpScheduleTask || !item)
        return;
    mTmpScheduleTask->setScreenEnable(true);
    // The screen may have been disconnected since the menu was opened; the lookup then gives null.
    changeRecordAreaToFullScreen(connectedScreenInfo(item->itemIdentifier().toLongLong()));
}

void QZScheduleTaskCreateView::menuItemActionForChangeRecordArea(QZMenuItem *item)
{
    if (!mTmpScheduleTask || !item)
        return;
    if (item->itemIdentifier() == kNoneArea) {
        changeRecordAreaToNone();
        return;
    }
    // From here on the draft stands for a region whose area is not known yet. One of the two
    // service callbacks completes it: either with the selected region or, on cancel, by turning
    // the screen off.
    mTmpScheduleTask->setScreenEnable(true);
    mBtnRecordAreaPop->setTitle(text("TaskRecRegion"));
    mTmpScheduleTask->setIsFullScreen(false);
    // Set before the modal session is stopped, so that the flag already holds when the modal run
    // returns to its caller.
    m_selectingRegion = true;
    // the selection window takes no input while the schedule window runs modally
    if (QZModalSession::modalWindow() && QZModalSession::modalWindow() == window())
        QZModalSession::stopModalWithCode(kModalCodeRegionSelection);
    QPointer<QZScheduleTaskCreateView> self(this);
    // The selection starts from the event loop, after this handler has returned. The view may be
    // gone by then, hence the weak pointer.
    DispatchQueue::main().after(std::chrono::milliseconds(200), [self] {
        if (!self)
            return;
        auto &service = ScreenshotServiceManager::defaultManager();
        // The delegate is registered before the start, so that no callback of the selection can be
        // missed.
        service.setDelegate(self.data());
        service.startScreenshotWithServiceID(kScreenshotServiceID);
        // A selection that is not running will send no callback. Treating it as cancelled makes
        // sure that restoreModalWindow is reached and the owner hears of the end.
        if (!service.isRunning())
            self->ScreenshotServiceDidCancelSelectedRegion(&service);
    });
}

void QZScheduleTaskCreateView::ScreenshotService_didChangeSelectedRegion_onScreen(
    ScreenshotServiceManager *service, const ScreenRect &region, const X11ScreenPtr &screen)
{
    // The view gives the service up as soon as it has its answer, unless another delegate has
    // taken its place.
    if (service && service->delegate() == this)
        service->setDelegate(nullptr);
    changeRecordAreaToCustomArea_screenInfo(
        region, screen ? ToolScreen::getScreenInfoWithScreen(screen) : nullptr);
    QPointer<QZScheduleTaskCreateView> self(this);
    DispatchQueue::main().after(std::chrono::milliseconds(250), [self] {
        if (self)
            self->restoreModalWindow();
    });
}

void QZScheduleTaskCreateView::ScreenshotServiceDidCancelSelectedRegion(
    ScreenshotServiceManager *service)
{
    if (service && service->delegate() == this)
        service->setDelegate(nullptr);
    // Cancelling does not bring back the earlier choice: the task then records no screen until
    // another area is chosen.
    changeRecordAreaToNone();
    QPointer<QZScheduleTaskCreateView> self(this);
    DispatchQueue::main().after(std::chrono::milliseconds(100), [self] {
        if (self)
            self->restoreModalWindow();
    });
}

void QZScheduleTaskCreateView::restoreModalWindow()
{
    // the schedule window's owner runs it again once the selection has ended
    m_selectingRegion = false;
    // The flag is cleared first, so the owner's callback already finds the selection ended.
    if (m_regionSelectionEnded)
        m_regionSelectionEnded();
}

// Serves clicks and the loading of a task. Types 0, 1 and 2 stand for system sound, microphone and
// both; any other identifier switches sound off and stores type 3. For that reason audioEnable is
// set before the branches and taken back in the last one.
void QZScheduleTaskCreateView::menuItemActionForChangeAudioInput(QZMenuItem *item)
{
    if (!mTmpScheduleTask || !item)
        return;
    mBtnAudioInputPop->setTitle(item->title());
    mTmpScheduleTask->setAudioEnable(true);
    const QString identifier = item->itemIdentifier();
    // Binds the input device that is current at this moment, also when a stored task is loaded.
    // Without a current device, name and id are both stored empty; a name that matches no capture
    // device leaves just the id empty.
    auto bindMicrophone = [this] {
        const QString name = AudioPlugInTool::getCurrentAudioInputDeviceName();
        const auto device = name.isEmpty()
            ? std::nullopt
            : AudioPlugInTool::getCaptureDeviceWithName_isInput(name, true);
        mTmpScheduleTask->setMicprohoneDeviceName(name);
        mTmpScheduleTask->setMicprohoneDeviceId(device ? device->uniqueID : QString());
    };
    if (identifier == kSystemSound) {
        mTmpScheduleTask->setAudioInputType(0);
    } else if (identifier == kMicrophoneSound) {
        mTmpScheduleTask->setAudioInputType(1);
        bindMicrophone();
    } else if (identifier == kBothSound) {
        mTmpScheduleTask->setAudioInputType(2);
        bindMicrophone();
    } else {
        mTmpScheduleTask->setAudioEnable(false);
        mTmpScheduleTask->setAudioInputType(3);
    }
}

void QZScheduleTaskCreateView::menuItemActionForChangeCameraDevice(QZMenuItem *item)
{
    if (!mTmpScheduleTask || !item)
        return;
    mBtnCameraPop->setTitle(item->title());
    const QString identifier = item->itemIdentifier();
    // Returning here keeps the identifier of the None entry from being stored as a camera id. The
    // id chosen before stays in the draft, and cameraEnable says whether a camera is used.
    if (identifier == kCameraNone) {
        mTmpScheduleTask->setCameraEnable(false);
        mTmpScheduleTask->setCameraName(QString());
        return;
    }
    mTmpScheduleTask->setCameraEnable(true);
    mTmpScheduleTask->setCameraId(identifier);
    // The name is looked up by id, while the button shows the title of the item. For a loaded task
    // that title is the stored name.
    mTmpScheduleTask->setCameraName(
        QZRecordCameraManager::getTheDeviceNameWithCameraId(identifier));
}

void QZScheduleTaskCreateView::menuItemActionForChangeCompleteAction(QZMenuItem *item)
{
    if (!mTmpScheduleTask || !item)
        return;
    mBtnCompletePop->setTitle(item->title());
    // The identifier is the number of the action as text, written by CompleteActionMenu or on
    // loading.
    mTmpScheduleTask->setCompletedAction(item->itemIdentifier().toLongLong());
}
