/*
 * Builds the basic settings page, with its section buttons in the left column and the matching
 * sections stacked in a scrolling column, and stores a change as soon as it is made. The
 * constructor creates the controls, lays them out, connects them, fills them from AppSettings and
 * sets the texts, which are set again after each language change. sections() ties a button, a
 * section and a caption together, and layout, texts and navigation work from it. Navigation runs
 * both ways: a button scrolls its section to the top, and scrolling moves the knob to the button
 * of the section at the top. bIsScrollByLeftKnob and m_knobScrolls keep the two from driving each
 * other.
 */
#include "settings/QZBasicSettingsView.h"

#include "QZToolsKit/Tools/ToolFile.h"
#include "foundation/AppSettings.h"
#include "foundation/MouseClickEntity.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZNumberFormatter.h"
#include "libs/QZCustomUI/QZShortcutRecorderControl.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "settings/MouseClickColorDrawView.h"
#include "settings/MouseClickCustomColorButton.h"
#include "settings/MouseClickMultImageButton.h"
#include "settings/MouseClickSwatchImages.h"
#include "settings/MouseClickSwatches.h"
#include "settings/QZSettingScrollView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kLeftTitle(221, 221, 221);
const QColor kCaption(170, 170, 170);
const QColor kControlTitle(238, 238, 238);
// Background shared by the pop-up buttons and the number fields.
const QColor kFieldGround(74, 74, 74);
// The output folder's panel is raised to the page's level this long after it is asked for,
// once the toolkit has made its window; the colour panel above the page after 0.1 s.
constexpr int kFolderPanelLevelDelayMs = 10;
// Between a left-button press and the column following the user's scrolls again, at least.
constexpr int kKnobFlagMs = 250;

QLabel *makeCaption(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kCaption);
    label->setPalette(palette);
    return label;
}

QLabel *makeLabel(QWidget *parent, const QString &text = QString())
{
    auto *label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kControlTitle);
    label->setPalette(palette);
    return label;
}

// Takes the left column as parent, which the base class has to have built before this class's
// members are initialised.
QZHoverButton *makeLeftButton(QWidget *parent)
{
    auto *button = new QZHoverButton(parent);
    button->setTitleColor(kLeftTitle);
    button->setTitleHoverColor(QZDarkStyle::accent());
    button->setTitleDownColor(QZDarkStyle::accent());
    return button;
}

// Serves check boxes and radio buttons alike; the image stem, "check" or "radio", is the whole
// difference. The button knows nothing of a group, so the handlers of this page switch the other
// radio of a pair off themselves.
QZCheckHoverButton *makeCheck(
    QWidget *parent, const QString &image, const QColor &title = kControlTitle)
{
    auto *button = new QZCheckHoverButton(parent);
    button->setTitleColor(title);
    button->setImage(QZImage::named(image + QStringLiteral("-normal")));
    button->setHoverImage(QZImage::named(image + QStringLiteral("-hover")));
    button->setDownImage(QZImage::named(image + QStringLiteral("-down")));
    button->setCheckedImage(QZImage::named(image + QStringLiteral("-down")));
    return button;
}

QZHoverButton *makePopButton(QWidget *parent)
{
    auto *button = new QZHoverButton(parent);
    button->setTitleColor(kControlTitle);
    button->setImage(QZImage::named(QStringLiteral("selectArrow-normal")));
    button->setHoverImage(QZImage::named(QStringLiteral("selectArrow-hover")));
    button->setDownImage(QZImage::named(QStringLiteral("selectArrow-down")));
    button->setBackgroundColor(kFieldGround);
    button->setRadius(4);
    return button;
}

// Builds a number field inside a coloured box that exists already, and returns the field. The box
// becomes its parent and carries the background, so the box is what goes into a row of the page,
// not the field.
QZTextField *makeNumberField(QZColorView *ground)
{
    ground->setBackgroundColor(kFieldGround);
    ground->setRadius(2);
    auto *field = new QZTextField(ground);
    field->setTextColor(Qt::white);
    field->setFormatter(new QZNumberFormatter(field));
    // digits only: input methods for other scripts are kept out of the field
    field->setAttribute(Qt::WA_InputMethodEnabled, false);
    auto *inside = new QHBoxLayout(ground);
    inside->setContentsMargins(4, 2, 4, 2);
    inside->addWidget(field);
    // room for four digits and the cursor, in the field's font
    ground->setMinimumWidth(field->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    return field;
}

// A swatch has two layers: the dot in its colour as icon, and the selection mark as back image.
MouseClickMultImageButton *makeSwatch(QWidget *parent, const QColor &color)
{
    auto *swatch = new MouseClickMultImageButton(parent);
    swatch->setIconImage(MouseClickSwatchImages::colorDot(color));
    swatch->setBackImage(MouseClickSwatchImages::selectionMark());
    return swatch;
}

// Puts widgets side by side in a new line widget, which becomes their parent, and returns the line
// for the section's layout. The stretch at the end keeps them at the left, at their own widths.
// The indent is the left margin in pixels.
QWidget *row(QWidget *parent, const QList<QWidget *> &widgets, int indent = 0)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget *widget : widgets) {
        widget->setParent(line);
        layout->addWidget(widget);
    }
    layout->addStretch(1);
    return line;
}

// The integer a number field holds; digits beyond any bound saturate instead of wrapping.
qint64 fieldValue(const QZTextField *field)
{
    // Asks the field's formatter first and limits the result to the largest int. If the formatter
    // gives no value, the plain text is parsed instead, and a text that is no number counts as 0.
    // That second way can return a negative number, so callers have to limit the lower end
    // themselves.
    quint64 value = 0;
    if (field->formatter() && field->formatter()->valueOf(field->text(), &value))
        return qint64(std::min<quint64>(value, quint64(std::numeric_limits<int>::max())));
    bool ok = false;
    const qint64 parsed = field->text().toLongLong(&ok);
    return ok ? parsed : 0;
}

// Runs a chooser over the page's window. The chooser joins that window's child windows for its
// run, so that the settings window's own modal run lets the user's input reach it.
} // namespace

QZBasicSettingsView *QZBasicSettingsView::loadForNib()
{
    // Without a QApplication no widget can be made, so the answer is nullptr. The page returned
    // has no parent and belongs to the caller until it is given one.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZBasicSettingsView;
}

// Members are initialised in the order the class declares them, whatever the order of this list. A
// section view therefore has to be declared above the controls that take it as parent, and a
// coloured box above the number field that is built inside it.
QZBasicSettingsView::QZBasicSettingsView(QWidget *parent)
    : QZContentSettingsView(parent)
    , mBtnStart(makeLeftButton(leftColumn()))
    , mBtnMainPanel(makeLeftButton(leftColumn()))
    , mBtnFloatingWindow(makeLeftButton(leftColumn()))
    , mBtnUploadCompleted(makeLeftButton(leftColumn()))
    , mBtnFileManager(makeLeftButton(leftColumn()))
    , mBtnLeftMouse(makeLeftButton(leftColumn()))
    , mBtnLeftVideo(makeLeftButton(leftColumn()))
    , mBtnLeftRecord(makeLeftButton(leftColumn()))
    , mBtnLeftLang(makeLeftButton(leftColumn()))
    , mBtnLeftHotkey(makeLeftButton(leftColumn()))
    , mStartSettingView(new QWidget(settingContentView()))
    , mMainPanelSettingView(new QWidget(settingContentView()))
    , mFloatingWindowSettingView(new QWidget(settingContentView()))
    , mUploadCompletedView(new QWidget(settingContentView()))
    , mFileManagerView(new QWidget(settingContentView()))
    , mMouseSettingView(new QWidget(settingContentView()))
    , mVideoSettingView(new QWidget(settingContentView()))
    , mRecordSettingView(new QWidget(settingContentView()))
    , mLangSettingView(new QWidget(settingContentView()))
    , mHotkeySettingView(new QWidget(settingContentView()))
    , mLabelStart(makeCaption(mStartSettingView))
    , mLabelMainPanel(makeCaption(mMainPanelSettingView))
    , mLabelFloatingWindow(makeCaption(mFloatingWindowSettingView))
    , mLabelUploadCompleted(makeCaption(mUploadCompletedView))
    , mLabelFileManager(makeCaption(mFileManagerView))
    , mLabelMouse(makeCaption(mMouseSettingView))
    , mLabelVideo(makeCaption(mVideoSettingView))
    , mLabelRecord(makeCaption(mRecordSettingView))
    , mLabelLang(makeCaption(mLangSettingView))
    , mLabelHotkey(makeCaption(mHotkeySettingView))
    , mCbtnPowerOn(makeCheck(mStartSettingView, QStringLiteral("check")))
    , mCbtnHideWhenScreenshots(makeCheck(mMainPanelSettingView, QStringLiteral("check")))
    , mLabelCloseMainPanel(makeLabel(mMainPanelSettingView))
    , mRbtnMinMainPanel(makeCheck(mMainPanelSettingView, QStringLiteral("radio")))
    , mRbtnExitApp(makeCheck(mMainPanelSettingView, QStringLiteral("radio")))
    , mCbtnHiddenWhenRecording(makeCheck(mFloatingWindowSettingView, QStringLiteral("check")))
    , mCbtnPanelMinIsHidden(makeCheck(mFloatingWindowSettingView, QStringLiteral("check")))
    , mCbtnUploadCompletedOpenFile(makeCheck(mUploadCompletedView, QStringLiteral("check")))
    , mLabelRecordOutputPath(makeLabel(mFileManagerView))
    , mTextRecordOutputPath(nullptr)
    , mBoxRecordOutputPath(new QZColorView(mFileManagerView))
    , mBtnChangeRecordOutputPath(new QZHoverButton(mFileManagerView))
    , mBtnOpenRecordOuputPath(new QZHoverButton2(mFileManagerView))
    , mCbtnShowMouse(makeCheck(mMouseSettingView, QStringLiteral("check")))
    , mCbtnRecordMouseClick(makeCheck(mMouseSettingView, QStringLiteral("check")))
    , mCbtnFillMouseArea(makeCheck(mMouseSettingView, QStringLiteral("check")))
    , mBtnRedMouseClick(makeSwatch(mMouseSettingView, MouseClickEntity::redColor()))
    , mBtnBlueMouseClick(makeSwatch(mMouseSettingView, MouseClickEntity::blueColor()))
    , mBtnYellowMouseClick(makeSwatch(mMouseSettingView, MouseClickEntity::yellowColor()))
    , mBtnUserDefineMouseClick(new MouseClickCustomColorButton(mMouseSettingView))
    , mLabelVideoFrameRate(makeLabel(mVideoSettingView))
    , mLabelVideoBitRate(makeLabel(mVideoSettingView))
    , mBtnPopVideoFrameRate(makePopButton(mVideoSettingView))
    , mBtnPopVideoBitRate(makePopButton(mVideoSettingView))
    , mLabelKbps(makeLabel(mVideoSettingView))
    , mCbtnShowCountdownBeforeRecord(makeCheck(mRecordSettingView, QStringLiteral("check")))
    , mCbtnPlayStartRecordSound(makeCheck(mRecordSettingView, QStringLiteral("check")))
    , mCbtnShowRecordAreaSquare(makeCheck(mRecordSettingView, QStringLiteral("check")))
    , mCbtnAutoSplitRecordFile(makeCheck(mRecordSettingView, QStringLiteral("check"), kLeftTitle))
    , mCbtnAutoSplitByFileDuration(
          makeCheck(mRecordSettingView, QStringLiteral("radio"), kLeftTitle))
    , mCbtnAutoSplitByFileSize(makeCheck(mRecordSettingView, QStringLiteral("radio"), kLeftTitle))
    , mAutoSplitFileDurationColorView(new QZColorView(mRecordSettingView))
    , mAutoSplitFileSizeColorView(new QZColorView(mRecordSettingView))
    , mAutoSplitFileDurationNumberText(makeNumberField(mAutoSplitFileDurationColorView))
    , mAutoSplitFileSizeNumberText(makeNumberField(mAutoSplitFileSizeColorView))
    , mLabelAutoSplitFileDurationFormat(makeLabel(mRecordSettingView))
    , mLabelAutoSplitFileSizeFormat(makeLabel(mRecordSettingView))
    , mBtnPopLang(makePopButton(mLangSettingView))
    , mLabelCustomRecordArea(makeLabel(mHotkeySettingView))
    , mLabelStartOrStopRecord(makeLabel(mHotkeySettingView))
    , mLabelPausedOrResumeRecord(makeLabel(mHotkeySettingView))
    , mLabelShowOrHidenDrawBoard(makeLabel(mHotkeySettingView))
    , mShortcutControlCustomRecordArea(new QZShortcutRecorderControl(mHotkeySettingView))
    , mShortcutControlStartOrStopRecord(new QZShortcutRecorderControl(mHotkeySettingView))
    , mShortcutControlPausedOrResumeRecord(new QZShortcutRecorderControl(mHotkeySettingView))
    , mShortcutControlShowOrHidenDrawBoard(new QZShortcutRecorderControl(mHotkeySettingView))
{
    // Needs the path box as parent and has to exist before buildLayout(), which puts it into the
    // layout of that box.
    mTextRecordOutputPath = new QZTextField(mBoxRecordOutputPath);
    buildLayout();
    connectActions();

    // From here on the controls take over the stored values. The number fields are filled with
    // setText(), which does not emit textEdited, so filling them does not store anything.
    customStartSettingView();
    customMainPanelSettingView();
    customFloatingWindowSettingView();
    customUploadCompletedView();
    customFileManagerView();
    customVideoSettingView();
    customRecordSettingView();
    customLangSettingView();
    customHotkeySettingView();
    customMouseSettingView();

    // the knob takes its button's place once the column has been laid out
    leftColumn()->ensurePolished();
    // Forces the layout to run now. Without it the buttons would not have their final places yet,
    // and the knob would be put at the wrong height.
    leftColumnLayout()->activate();
    scrollLeftKnobToItem_withAnimation(mBtnFileManager, false);

    // A language change is handled later on the main queue and not inside the notification. The
    // guarded pointer covers the time between: if the page is destroyed before the queued call
    // runs, the call does nothing.
    NotificationCenter::defaultCenter().addObserver(this,
        QZLangBinding::kNotificationAppLangDidChange,
        [self = QPointer(this)](const Notification &) {
            DispatchQueue::main().async([self] {
                if (self)
                    self->notificationLangDidChange();
            });
        });
    // Called directly for the first texts, since the sections and most controls have been created
    // without one.
    notificationLangDidChange();
}

QZBasicSettingsView::~QZBasicSettingsView()
{
    // The observer is registered under this pointer and has to go with the page. The open menu is
    // closed too, because the actions of its items call into this object.
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_shownMenu)
        m_shownMenu->closeMenu();
}

// The one list of the page's sections, built anew at each call. Its order is the order of the
// buttons on the left and of the sections on the right, and notificationLangDidChange() picks the
// entries by index. A section added, removed or moved here needs the same change there, and in the
// list in scrollBoundsDidChange().
QList<QZBasicSettingsView::Section> QZBasicSettingsView::sections() const
{
    return {
        { mBtnStart, mStartSettingView, mLabelStart },
        { mBtnMainPanel, mMainPanelSettingView, mLabelMainPanel },
        { mBtnFloatingWindow, mFloatingWindowSettingView, mLabelFloatingWindow },
        { mBtnUploadCompleted, mUploadCompletedView, mLabelUploadCompleted },
        { mBtnFileManager, mFileManagerView, mLabelFileManager },
        { mBtnLeftMouse, mMouseSettingView, mLabelMouse },
        { mBtnLeftVideo, mVideoSettingView, mLabelVideo },
        { mBtnLeftRecord, mRecordSettingView, mLabelRecord },
        { mBtnLeftLang, mLangSettingView, mLabelLang },
        { mBtnLeftHotkey, mHotkeySettingView, mLabelHotkey },
    };
}

void QZBasicSettingsView::buildLayout()
{
    // left column: the section buttons above the column's closing stretch
    for (const Section &section : sections()) {
        // The last item of the column is its stretch, so count() - 1 is the place just before it.
        // With the stretch alone the count is 1 and the first button goes to index 0, the second
        // to index 1, and so on downwards.
        leftColumnLayout()->insertWidget(leftColumnLayout()->count() - 1, section.button);
        section.button->setLeastSize(QSize(0, fontMetrics().height() * 2));
    }

    // each section: its caption, then its rows, indented under the caption
    const int indent = fontMetrics().averageCharWidth() * 2;
    // Gives a section view its column layout with the caption on top, and returns the layout so
    // that the rows can be added below.
    const auto sectionLayout = [](QWidget *view, QLabel *caption) {
        auto *column = new QVBoxLayout(view);
        column->setContentsMargins(16, 14, 16, 14);
        column->setSpacing(10);
        column->addWidget(caption);
        return column;
    };

    sectionLayout(mStartSettingView, mLabelStart)
        ->addWidget(row(mStartSettingView, { mCbtnPowerOn }, indent));

    auto *mainPanel = sectionLayout(mMainPanelSettingView, mLabelMainPanel);
    mainPanel->addWidget(row(mMainPanelSettingView, { mCbtnHideWhenScreenshots }, indent));
    mainPanel->addWidget(row(mMainPanelSettingView, { mLabelCloseMainPanel }, indent));
    // The two radio buttons belong to the label above them, so they are set in twice as far.
    mainPanel->addWidget(
        row(mMainPanelSettingView, { mRbtnMinMainPanel, mRbtnExitApp }, indent * 2));

    auto *floating = sectionLayout(mFloatingWindowSettingView, mLabelFloatingWindow);
    floating->addWidget(row(mFloatingWindowSettingView, { mCbtnHiddenWhenRecording }, indent));
    floating->addWidget(row(mFloatingWindowSettingView, { mCbtnPanelMinIsHidden }, indent));

    sectionLayout(mUploadCompletedView, mLabelUploadCompleted)
        ->addWidget(row(mUploadCompletedView, { mCbtnUploadCompletedOpenFile }, indent));

    // output folder: caption, the path in its box, change and open buttons
    mBoxRecordOutputPath->setBorderColor(QColor(170, 170, 170));
    mBoxRecordOutputPath->setBorderLineWidth(1);
    mBoxRecordOutputPath->setRadius(2);
    auto *box = new QHBoxLayout(mBoxRecordOutputPath);
    box->setContentsMargins(6, 3, 6, 3);
    box->addWidget(mTextRecordOutputPath);
    // The path cannot be typed; it changes through the folder chooser, which leads to
    // applyChosenOutputFolder() and its check, or through restoreSet().
    mTextRecordOutputPath->setReadOnly(true);
    mTextRecordOutputPath->setTextColor(kControlTitle);
    mBoxRecordOutputPath->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
    mBoxRecordOutputPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *folder = sectionLayout(mFileManagerView, mLabelFileManager);
    auto *pathRow = new QWidget(mFileManagerView);
    auto *pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(indent, 0, 0, 0);
    pathLayout->setSpacing(8);
    for (QWidget *widget : QList<QWidget *> { mLabelRecordOutputPath, mBoxRecordOutputPath,
             mBtnChangeRecordOutputPath, mBtnOpenRecordOuputPath }) {
        widget->setParent(pathRow);
        pathLayout->addWidget(widget);
    }
    // The box takes the spare width of the row, while the label and the two buttons keep theirs.
    pathLayout->setStretchFactor(mBoxRecordOutputPath, 1);
    folder->addWidget(pathRow);
    // The line for a refused folder. It stays hidden and takes no room until showFolderMessage()
    // has something to say.
    m_folderMessage = new QLabel(mFileManagerView);
    m_folderMessage->setWordWrap(true);
    QPalette warning = m_folderMessage->palette();
    warning.setColor(QPalette::WindowText, QColor(238, 120, 96));
    m_folderMessage->setPalette(warning);
    m_folderMessage->setContentsMargins(indent, 0, 0, 0);
    m_folderMessage->hide();
    folder->addWidget(m_folderMessage);

    // mouse: two check boxes, then the four swatches in one row
    auto *mouse = sectionLayout(mMouseSettingView, mLabelMouse);
    mouse->addWidget(row(mMouseSettingView, { mCbtnShowMouse }, indent));
    mouse->addWidget(row(mMouseSettingView, { mCbtnRecordMouseClick }, indent));
    mouse->addWidget(row(mMouseSettingView,
        { mBtnRedMouseClick, mBtnBlueMouseClick, mBtnYellowMouseClick, mBtnUserDefineMouseClick },
        indent * 2));
    // never configured on this page: kept out of sight
    mCbtnFillMouseArea->hide();

    auto *video = sectionLayout(mVideoSettingView, mLabelVideo);
    video->addWidget(
        row(mVideoSettingView, { mLabelVideoFrameRate, mBtnPopVideoFrameRate }, indent));
    video->addWidget(
        row(mVideoSettingView, { mLabelVideoBitRate, mBtnPopVideoBitRate, mLabelKbps }, indent));
    // One width for both pop-up buttons, room for six digits and 40 pixels more, so that a short
    // title such as "30" and a longer one such as "8000" give buttons of the same least width.
    const int popWidth = fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 40;
    mBtnPopVideoFrameRate->setLeastSize(QSize(popWidth, fontMetrics().height() + 10));
    mBtnPopVideoBitRate->setLeastSize(QSize(popWidth, fontMetrics().height() + 10));

    auto *record = sectionLayout(mRecordSettingView, mLabelRecord);
    record->addWidget(row(mRecordSettingView, { mCbtnShowCountdownBeforeRecord }, indent));
    record->addWidget(row(mRecordSettingView, { mCbtnPlayStartRecordSound }, indent));
    record->addWidget(row(mRecordSettingView, { mCbtnShowRecordAreaSquare }, indent));
    record->addWidget(row(mRecordSettingView, { mCbtnAutoSplitRecordFile }, indent));
    record->addWidget(row(mRecordSettingView,
        { mCbtnAutoSplitByFileDuration, mAutoSplitFileDurationColorView,
            mLabelAutoSplitFileDurationFormat },
        indent * 2));
    record->addWidget(row(mRecordSettingView,
        { mCbtnAutoSplitByFileSize, mAutoSplitFileSizeColorView, mLabelAutoSplitFileSizeFormat },
        indent * 2));

    auto *lang = sectionLayout(mLangSettingView, mLabelLang);
    mBtnPopLang->setLeastSize(
        QSize(fontMetrics().averageCharWidth() * 22, fontMetrics().height() + 10));
    lang->addWidget(row(mLangSettingView, { mBtnPopLang }, indent));

    auto *hotkey = sectionLayout(mHotkeySettingView, mLabelHotkey);
    auto *keys = new QWidget(mHotkeySettingView);
    auto *grid = new QGridLayout(keys);
    grid->setContentsMargins(indent, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // Pairs each label with its recorder. Both columns of the grid are filled from this list, so a
    // label cannot end up beside the wrong recorder.
    const QList<std::pair<QLabel *, QZShortcutRecorderControl *>> hotkeys {
        { mLabelCustomRecordArea, mShortcutControlCustomRecordArea },
        { mLabelStartOrStopRecord, mShortcutControlStartOrStopRecord },
        { mLabelPausedOrResumeRecord, mShortcutControlPausedOrResumeRecord },
        { mLabelShowOrHidenDrawBoard, mShortcutControlShowOrHidenDrawBoard },
    };
    for (int i = 0; i < hotkeys.size(); ++i) {
        hotkeys[i].first->setParent(keys);
        hotkeys[i].second->setParent(keys);
        hotkeys[i].second->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
        grid->addWidget(hotkeys[i].first, i, 0);
        grid->addWidget(hotkeys[i].second, i, 1);
    }
    // The empty third column takes the spare width and keeps labels and recorders together at the
    // left.
    grid->setColumnStretch(2, 1);
    hotkey->addWidget(keys);

    // the column of sections, one under the other, never overlapping
    auto *column = new QVBoxLayout(settingContentView());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const Section &section : sections())
        column->addWidget(section.view);
    // Takes the height left below the last section, so that the sections stay at the top and are
    // not pulled apart.
    column->addStretch(1);
}

void QZBasicSettingsView::connectActions()
{
    // Connects a button to a method of this page without arguments. With the page as context
    // object, the connection ends when the page is destroyed.
    const auto onClick = [this](QAbstractButton *button, void (QZBasicSettingsView::*action)()) {
        connect(button, &QAbstractButton::clicked, this, [this, action] { (this->*action)(); });
    };
    onClick(mCbtnPowerOn, &QZBasicSettingsView::checkAppAutoLaunch);
    onClick(mCbtnHideWhenScreenshots, &QZBasicSettingsView::checkHiddenMainPanelWhenScreenshots);
    onClick(mCbtnHiddenWhenRecording, &QZBasicSettingsView::checkFloatingWindowHiddenWhenRecording);
    onClick(
        mCbtnPanelMinIsHidden, &QZBasicSettingsView::checkFloatingWindowPanelMinimizationIsHidden);
    onClick(mCbtnUploadCompletedOpenFile, &QZBasicSettingsView::checkUploadCompletedOpenFile);
    onClick(mCbtnShowMouse, &QZBasicSettingsView::actionForChangeMouseRecordEnable);
    onClick(
        mCbtnShowCountdownBeforeRecord, &QZBasicSettingsView::actionForChangeShowCountDownEnable);
    onClick(mCbtnPlayStartRecordSound,
        &QZBasicSettingsView::actionForChangePlaySoundBeforeRecordEnable);
    onClick(mCbtnShowRecordAreaSquare,
        &QZBasicSettingsView::actionForChangeShowAreaSquareWhenRecording);
    onClick(mCbtnAutoSplitRecordFile, &QZBasicSettingsView::actionForChangeAutoSplitRecordEnable);
    onClick(mCbtnRecordMouseClick, &QZBasicSettingsView::actionForShowMouseClickEnable);
    onClick(mBtnChangeRecordOutputPath, &QZBasicSettingsView::actionForChangeNewOutputFolderPath);
    onClick(mBtnOpenRecordOuputPath, &QZBasicSettingsView::actionForOpenOutputFolder);
    onClick(mBtnPopVideoFrameRate, &QZBasicSettingsView::actionForShowFrameRateMenu);
    onClick(mBtnPopVideoBitRate, &QZBasicSettingsView::actionForShowFrameBitRateMenu);
    onClick(mBtnPopLang, &QZBasicSettingsView::actionForShowLangMenu);
    // The radio buttons hand themselves to the handler, because one handler serves both buttons of
    // a pair and has to know which was clicked.
    for (QZCheckHoverButton *radio : { mRbtnMinMainPanel, mRbtnExitApp })
        connect(radio, &QAbstractButton::clicked, this,
            [this, radio] { radioChangeCloseMainPanelType(radio); });
    for (QZCheckHoverButton *radio : { mCbtnAutoSplitByFileDuration, mCbtnAutoSplitByFileSize })
        connect(radio, &QAbstractButton::clicked, this,
            [this, radio] { actionForChangeAutoSplitType(radio); });

    // The swatches are connected through actionTriggered instead of clicked, which is why they
    // need a helper of their own.
    const auto onSwatch = [this](QZMultImageButton *swatch, void (QZBasicSettingsView::*action)()) {
        connect(swatch, &QZMultImageButton::actionTriggered, this,
            [this, action] { (this->*action)(); });
    };
    onSwatch(mBtnRedMouseClick, &QZBasicSettingsView::actionForChangeMouseClickColorToRed);
    onSwatch(mBtnBlueMouseClick, &QZBasicSettingsView::actionForChangeMouseClickColorToBlue);
    onSwatch(mBtnYellowMouseClick, &QZBasicSettingsView::actionForChangeMouseClickColorToYellow);
    onSwatch(
        mBtnUserDefineMouseClick, &QZBasicSettingsView::actionForChangeMouseClickColorToUserSelect);

    // Typing is followed letter by letter, and Return as well; both end in controlTextDidChange().
    // textEdited leaves out setText(), so the corrections made there do not start another round.
    for (QZTextField *field : { mAutoSplitFileDurationNumberText, mAutoSplitFileSizeNumberText }) {
        connect(
            field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
        connect(
            field, &QLineEdit::returnPressed, this, [this, field] { numberFieldDidReturn(field); });
    }

    for (const Section &section : sections()) {
        // The pointer is copied because section refers into a temporary list that is gone after
        // the loop; the lambda must not capture section by reference.
        QZHoverButton *button = section.button;
        connect(button, &QAbstractButton::clicked, this,
            [this, button] { actionForChangeSettingSubContent(button); });
    }
}

// --- set-up of the sections

void QZBasicSettingsView::customStartSettingView()
{
    mCbtnPowerOn->setState(AppSettings::GetAppAutoLaunchEnable());
}

void QZBasicSettingsView::customMainPanelSettingView()
{
    mCbtnHideWhenScreenshots->setState(AppSettings::GetHiddenMainPanelWhenScreenshotsEnable());
    // Two radio buttons show one stored value: the exit button takes it as it is and the other one
    // shows the opposite, so one of the two is on whatever is stored.
    mRbtnExitApp->setState(AppSettings::GetCloseMainPanelToExitAPPEnable());
    mRbtnMinMainPanel->setState(mRbtnExitApp->state() ? 0 : 1);
}

void QZBasicSettingsView::customFloatingWindowSettingView()
{
    mCbtnHiddenWhenRecording->setState(AppSettings::GetFloatingWindowHiddenWhenRecordingEnable());
    mCbtnPanelMinIsHidden->setState(AppSettings::GetFloatingWindowHiddenWhenMainPanelMinEnable());
}

void QZBasicSettingsView::customUploadCompletedView()
{
    mCbtnUploadCompletedOpenFile->setState(AppSettings::GetUploadCompletedOpenFileEnable());
}

void QZBasicSettingsView::customFileManagerView()
{
    mBtnChangeRecordOutputPath->setTitle(QStringLiteral("..."));
    mBtnChangeRecordOutputPath->setTitleColor(Qt::white);
    mBtnChangeRecordOutputPath->setBackgroundColor(QColor(204, 204, 204));
    mBtnChangeRecordOutputPath->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnChangeRecordOutputPath->setBackgroundDownColor(QColor(34, 147, 225));
    mBtnChangeRecordOutputPath->setRadius(2);
    mBtnChangeRecordOutputPath->setLeastSize(QSize(
        fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24, fontMetrics().height() + 8));
    mBtnOpenRecordOuputPath->setImage(QZImage::named(QStringLiteral("fileListOpenFolder")));
    mBtnOpenRecordOuputPath->setHoverImage(
        QZImage::named(QStringLiteral("fileListOpenFolderHover")));
    mBtnOpenRecordOuputPath->setAlternateImage(
        QZImage::named(QStringLiteral("fileListOpenFolderHover")));
    // Shows the stored folder as it is; it is not tested here for being writable.
    mTextRecordOutputPath->setText(AppSettings::FileSaveFolderPath());
}

void QZBasicSettingsView::customVideoSettingView()
{
    mLabelKbps->setText(QStringLiteral("Kbps"));
    // The title of a pop-up button is the stored choice itself, as text, and the menu items use
    // the same texts.
    mBtnPopVideoFrameRate->setTitle(AppSettings::GetSelectedFrameRateString());
    mBtnPopVideoBitRate->setTitle(AppSettings::GetSelectedBitRateString());
}

void QZBasicSettingsView::customRecordSettingView()
{
    // The duration is stored in seconds and shown in minutes: 3600 appears as 60. The division
    // drops a remainder, so 90 seconds would appear as 1. controlTextDidChange() multiplies by 60
    // on the way back.
    mAutoSplitFileDurationNumberText->setText(
        QString::number(AppSettings::GetSplitRecordFileDuration() / 60));
    mAutoSplitFileSizeNumberText->setText(QString::number(AppSettings::GetSplitRecordFileSize()));
    mCbtnAutoSplitRecordFile->setState(AppSettings::GetAutoSplitRecordFileEnable());
    // Turns on the radio button of the stored type and does not touch the other one;
    // actionForChangeAutoSplitType() is the method that sets both.
    if (AppSettings::GetAutoSplitRecordFileTypeIsDuration())
        mCbtnAutoSplitByFileDuration->setState(1);
    else
        mCbtnAutoSplitByFileSize->setState(1);
    mCbtnShowCountdownBeforeRecord->setState(AppSettings::ShowCountDownEnable());
    mCbtnPlayStartRecordSound->setState(AppSettings::PlaySoundBeforeRecordEnable());
    mCbtnShowRecordAreaSquare->setState(AppSettings::ShowRecordAreaWhenRecordingEnable());
}

void QZBasicSettingsView::customMouseSettingView()
{
    mCbtnShowMouse->setState(AppSettings::MouseRecordEnable());
    mCbtnRecordMouseClick->setState(AppSettings::ShowMouseClickAnimationEnable());
    mBtnUserDefineMouseClick->setIconImage(MouseClickSwatchImages::customIcon(kCaption));
    mBtnUserDefineMouseClick->setIconHoverImage(
        MouseClickSwatchImages::customIcon(QZDarkStyle::accent()));
    mBtnUserDefineMouseClick->setIconDownImage(
        MouseClickSwatchImages::customIcon(QColor(34, 147, 225)));
    mBtnUserDefineMouseClick->setBackImage(MouseClickSwatchImages::selectionMark());
    mBtnUserDefineMouseClick->setStateImage(MouseClickSwatchImages::emptyLayer());
    // The drawing view is made as a child of the button's state image view, so it lies over that
    // layer and is destroyed along with it.
    mBtnUserDefineMouseClick->setColorDrawView(
        new MouseClickColorDrawView(mBtnUserDefineMouseClick->stateImageView()));
    // The user's own colour is put on its swatch even if another swatch is the chosen one. Without
    // a stored entity, or with an invalid colour, the swatch keeps its plain look.
    if (const auto custom = AppSettings::UserDefineMouseClickColorEntity();
        custom && custom->clickColor().isValid())
        mBtnUserDefineMouseClick->setClickColor(custom->clickColor());
    // Marks the swatch of the stored colour, then makes the four swatches usable or not. The
    // second step reads the check box, so the state of the box has to be set before it.
    updateMouseClickState(AppSettings::MouseClickColorEntity());
    setShowMouseClickEnable(mCbtnRecordMouseClick->state() != 0);
}

// --- texts

void QZBasicSettingsView::notificationLangDidChange()
{
    const auto text = [](const char *id) { return CommLang::GetAppLang(QString::fromLatin1(id)); };
    // Pairs the entries of sections() with their text ids by index. The two orders have to agree:
    // if sections() changes and this table does not, a button and its section get the title of
    // another one.
    const struct
    {
        Section section;
        const char *id;
    } kSections[] = {
        { sections()[0], "ProgramStart" },
        { sections()[1], "MainPanel" },
        { sections()[2], "FloatWindow" },
        { sections()[3], "Upload" },
        { sections()[4], "FileManage" },
        { sections()[5], "Mouse" },
        { sections()[6], "Video" },
        { sections()[7], "Recording" },
        { sections()[8], "Language" },
        { sections()[9], "Hotkey" },
    };
    // The button on the left and the caption of the section share one text.
    for (const auto &s : kSections) {
        s.section.button->setTitle(text(s.id));
        s.section.caption->setText(text(s.id));
    }
    mBtnFloatingWindow->setToolTip(text("FloatWindow"));

    // A new check box or radio button needs a line in this table, or it stays without a title.
    const struct
    {
        QZCheckHoverButton *box;
        const char *id;
    } kChecks[] = {
        { mCbtnPowerOn, "AutoStart" },
        { mCbtnHideWhenScreenshots, "ScreenshotHideInterface" },
        { mRbtnMinMainPanel, "CloseActionMinimizeToSystemTray" },
        { mRbtnExitApp, "CloseActionExitProgram" },
        { mCbtnHiddenWhenRecording, "HideWhenRecording" },
        { mCbtnPanelMinIsHidden, "HideWhenMinimized" },
        { mCbtnUploadCompletedOpenFile, "OpenWeb" },
        { mCbtnShowMouse, "ShowMouse" },
        { mCbtnRecordMouseClick, "RecordMouseClick" },
        { mCbtnShowCountdownBeforeRecord, "ShowCountdown" },
        { mCbtnPlayStartRecordSound, "Beep" },
        { mCbtnShowRecordAreaSquare, "ShowBoundary" },
        { mCbtnAutoSplitRecordFile, "AutoSplitRecordFile" },
        { mCbtnAutoSplitByFileDuration, "untilRecordDuration" },
        { mCbtnAutoSplitByFileSize, "untilRecordSize" },
    };
    for (const auto &c : kChecks)
        c.box->setTitle(text(c.id));
    mLabelCloseMainPanel->setText(text("ClosingMainPanel"));
    mLabelRecordOutputPath->setText(text("OutputFolder"));
    mLabelVideoFrameRate->setText(text("FrameRate"));
    mLabelVideoBitRate->setText(text("Bitrate"));
    mLabelAutoSplitFileDurationFormat->setText(text("minutesWhen"));
    mLabelAutoSplitFileSizeFormat->setText(text("fileSizeWhen"));
    // Sets a folder message that is showing again, in the new language; without a refused folder
    // it just stays hidden.
    showFolderMessage();
    setLangHotkeyTexts();

    // the column is as wide as its longest title asks
    int widest = 0;
    // The minimum width can grow but not shrink. With a minimum of 150 and a widest title of 140,
    // the column gets 164; a later language with a widest title of 100 leaves it at 164.
    for (const Section &section : sections())
        widest = std::max(widest, section.button->sizeHint().width());
    leftColumn()->setMinimumWidth(std::max(leftColumn()->minimumWidth(), widest + 24));
}

// --- check boxes

void QZBasicSettingsView::flip(QZCheckHoverButton *box, void (*setter)(bool))
{
    // The click does not change the state by itself, so it is turned over here. The setter then
    // gets the state the box shows, which keeps display and setting in step. The setter is a plain
    // function pointer, so a static function of AppSettings fits and a lambda with captures does
    // not.
    box->setState(box->state() ? 0 : 1);
    setter(box->state() != 0);
}

void QZBasicSettingsView::checkAppAutoLaunch()
{
    flip(mCbtnPowerOn, &AppSettings::SetAppAutoLaunchEnable);
}

void QZBasicSettingsView::checkHiddenMainPanelWhenScreenshots()
{
    flip(mCbtnHideWhenScreenshots, &AppSettings::SetHiddenMainPanelWhenScreenshotsEnable);
}

void QZBasicSettingsView::checkFloatingWindowHiddenWhenRecording()
{
    flip(mCbtnHiddenWhenRecording, &AppSettings::SetFloatingWindowHiddenWhenRecordingEnable);
}

void QZBasicSettingsView::checkFloatingWindowPanelMinimizationIsHidden()
{
    flip(mCbtnPanelMinIsHidden, &AppSettings::SetFloatingWindowHiddenWhenMainPanelMinEnable);
}

void QZBasicSettingsView::checkUploadCompletedOpenFile()
{
    flip(mCbtnUploadCompletedOpenFile, &AppSettings::SetUploadCompletedOpenFileEnable);
}

void QZBasicSettingsView::actionForChangeMouseRecordEnable()
{
    flip(mCbtnShowMouse, &AppSettings::SetMouseRecordEnable);
}

void QZBasicSettingsView::actionForChangeShowCountDownEnable()
{
    flip(mCbtnShowCountdownBeforeRecord, &AppSettings::SetShowCountDownEnable);
}

void QZBasicSettingsView::actionForChangePlaySoundBeforeRecordEnable()
{
    flip(mCbtnPlayStartRecordSound, &AppSettings::SetPlaySoundBeforeRecordEnable);
}

void QZBasicSettingsView::actionForChangeShowAreaSquareWhenRecording()
{
    flip(mCbtnShowRecordAreaSquare, &AppSettings::SetShowRecordAreaWhenRecordingEnable);
}

void QZBasicSettingsView::actionForChangeAutoSplitRecordEnable()
{
    flip(mCbtnAutoSplitRecordFile, &AppSettings::SetAutoSplitRecordFileEnable);
}

void QZBasicSettingsView::actionForShowMouseClickEnable()
{
    flip(mCbtnRecordMouseClick, &AppSettings::SetShowMouseClickAnimationEnable);
    // The colour swatches are usable just while clicks are shown, so they follow the box at once.
    setShowMouseClickEnable(mCbtnRecordMouseClick->state() != 0);
}

// The clicked button is set on whatever it showed before, so a second click on it does not leave
// the pair without a choice. One value is stored for both: whether the exit button is on.
void QZBasicSettingsView::radioChangeCloseMainPanelType(QZCheckHoverButton *sender)
{
    QZCheckHoverButton *other = sender == mRbtnExitApp ? mRbtnMinMainPanel : mRbtnExitApp;
    sender->setState(1);
    other->setState(0);
    AppSettings::SetCloseMainPanelToExitAppEnable(mRbtnExitApp->state() != 0);
}

// --- output folder

bool QZBasicSettingsView::isWritableFolder(const QString &path)
{
    const QFileInfo info(path);
    // An empty path is refused first, because QDir takes an empty path as the current directory
    // and the probe would then be made there. A path that names a file or does not exist is
    // refused too.
    if (path.isEmpty() || !info.isDir())
        return false;
    // a file made and removed again is the only answer that holds for root and read-only mounts
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".stillcast-write-XXXXXX")));
    return probe.open();
}

bool QZBasicSettingsView::applyChosenOutputFolder(const QString &path)
{
    // Tests the folder before anything is changed. On refusal the stored folder and the path shown
    // stay as they were, the refused path is kept for the message, and the result is false.
    if (!isWritableFolder(path)) {
        CommLog::E(QStringLiteral("[QZBasicSettingsView::applyChosenOutputFolder] %1 cannot be "
                                  "written; the output folder stays %2")
                       .arg(path, AppSettings::FileSaveFolderPath()));
        m_refusedFolder = path;
        showFolderMessage();
        return false;
    }
    // A good choice clears the message of an earlier refusal, then stores the folder and shows it,
    // so the text field and the setting agree.
    m_refusedFolder.clear();
    showFolderMessage();
    AppSettings::SetFileSaveFolderPath(path);
    mTextRecordOutputPath->setText(path);
    return true;
}

void QZBasicSettingsView::showFolderMessage()
{
    // said under the path, where the choice was made, and kept until another choice
    if (m_refusedFolder.isEmpty()) {
        m_folderMessage->clear();
        m_folderMessage->hide();
        return;
    }
    // The text is looked up at each call, which lets a language change translate a message on
    // show. The path takes the place of the mark in the text, written with the separators of the
    // platform.
    QString text = CommLang::GetAppLang(QStringLiteral("OutputFolderNotWritableAlert"));
    text.replace(QStringLiteral("[#FolderPath#]"), QDir::toNativeSeparators(m_refusedFolder));
    m_folderMessage->setText(text);
    m_folderMessage->show();
}

void QZBasicSettingsView::actionForChangeNewOutputFolderPath()
{
    // The chooser starts in the current output folder and lives on the stack, so it is gone when
    // this method returns, whichever way it was closed.
    QFileDialog panel(window(), CommLang::GetAppLang(QStringLiteral("OutputFolder")),
        AppSettings::FileSaveFolderPath());
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    // the same level as the page's window, not above it
    if (MouseClickSwatches::runChooser(&panel, window(), kFolderPanelLevelDelayMs, 0) != QDialog::Accepted
        || panel.selectedFiles().isEmpty())
        return;
    // Directory mode yields one folder, the first entry. A cancelled chooser has returned above,
    // so an earlier message stays as it is.
    applyChosenOutputFolder(panel.selectedFiles().constFirst());
}

void QZBasicSettingsView::actionForOpenOutputFolder()
{
    // Opens the stored folder; a folder that was just refused has not become the stored one.
    ToolFile::showFileInFinder(AppSettings::FileSaveFolderPath());
}

// --- click colour

MouseClickSwatches::Swatches QZBasicSettingsView::swatches() const
{
    // The struct is filled by position: red, blue, yellow, then the user's own. Swapping two
    // buttons here would swap the colours they choose.
    return { mBtnRedMouseClick, mBtnBlueMouseClick, mBtnYellowMouseClick,
        mBtnUserDefineMouseClick };
}

void QZBasicSettingsView::actionForChangeMouseClickColorToRed()
{
    // The swatches are passed along with the id of the colour, and MouseClickSwatches does the
    // work; the blue and yellow methods differ just in the id.
    MouseClickSwatches::chooseFixedColor(swatches(), kMouseClickColorRedId);
}

void QZBasicSettingsView::actionForChangeMouseClickColorToBlue()
{
    MouseClickSwatches::chooseFixedColor(swatches(), kMouseClickColorBlueId);
}

void QZBasicSettingsView::actionForChangeMouseClickColorToYellow()
{
    MouseClickSwatches::chooseFixedColor(swatches(), kMouseClickColorYellowId);
}

void QZBasicSettingsView::actionForChangeMouseClickColorToUserSelect()
{
    // The page's window is handed over as well, because this choice opens a colour panel and the
    // fixed ones do not.
    MouseClickSwatches::chooseUserColor(swatches(), window());
}

void QZBasicSettingsView::applyUserSelectedColor(const QColor &color)
{
    MouseClickSwatches::applyUserColor(swatches(), color);
}

void QZBasicSettingsView::updateMouseClickState(const std::shared_ptr<MouseClickEntity> &entity)
{
    MouseClickSwatches::markChosen(swatches(), entity);
}

void QZBasicSettingsView::setShowMouseClickEnable(bool enable)
{
    MouseClickSwatches::setEnabled(swatches(), enable);
}

// --- video

QZMenu *QZBasicSettingsView::shownMenu() const
{
    // m_shownMenu keeps the last menu after it has closed, so its window decides whether it is
    // still up. The raw pointer belongs to m_shownMenu and ends with it, at the latest when
    // another menu replaces it.
    return m_shownMenu && m_shownMenu->menuWindow() ? m_shownMenu.get() : nullptr;
}

namespace {

// Builds a menu with one item for each text, and gives the items copies of the same action. The
// action learns what was chosen from the title of its item, so the title has to be exactly the
// text that is to be stored. An empty list gives an empty menu.
std::shared_ptr<QZMenu> choiceMenu(
    const QStringList &choices, QObject *target, std::function<void(QZMenuItem *)> action)
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(QColor(41, 41, 41));
    menu->setXOffsetBetweenIconTitle(8);
    for (const QString &choice : choices) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(choice);
        item->setTitleColor(QColor(221, 221, 221));
        item->setTitleHoverColor(QZDarkStyle::accent());
        item->setSelectionEnable(false);
        item->setTarget(target);
        item->setAction(action);
        menu->addItem(item);
    }
    return menu;
}

} // namespace

std::shared_ptr<QZMenu> QZBasicSettingsView::GetPopMenuVideoFrameRate()
{
    // Built anew for each opening, from the choices AppSettings offers at that moment; the bit
    // rates work the same way.
    return choiceMenu(AppSettings::avaliableVideoFrameRates(), this,
        [this](QZMenuItem *item) { menuActionForChangeRecordFrameRate(item); });
}

std::shared_ptr<QZMenu> QZBasicSettingsView::GetPopMenuVideoBitRate()
{
    return choiceMenu(AppSettings::avaliableVideoBitRates(), this,
        [this](QZMenuItem *item) { menuActionForChangeRecordBitRate(item); });
}

void QZBasicSettingsView::popMenu(const std::shared_ptr<QZMenu> &menu, QZHoverButton *button)
{
    // Held before it is shown, so that the menu outlives this call: the caller's own pointer is a
    // temporary that ends with the statement.
    m_shownMenu = menu;
    // 2 px under the button wherever the column is scrolled, as the language menu
    menu->popMenuToView_offset_withJoinDirection(button, QPointF(0, 2), QZMenu::JoinBelow);
}

void QZBasicSettingsView::actionForShowFrameRateMenu()
{
    popMenu(GetPopMenuVideoFrameRate(), mBtnPopVideoFrameRate);
}

void QZBasicSettingsView::actionForShowFrameBitRateMenu()
{
    popMenu(GetPopMenuVideoBitRate(), mBtnPopVideoBitRate);
}

void QZBasicSettingsView::menuActionForChangeRecordFrameRate(QZMenuItem *item)
{
    // The item's text goes to the button and to the setting alike, so the button shows what
    // customVideoSettingView() would read back.
    mBtnPopVideoFrameRate->setTitle(item->title());
    AppSettings::SetSelectedFrameRate(item->title());
}

void QZBasicSettingsView::menuActionForChangeRecordBitRate(QZMenuItem *item)
{
    mBtnPopVideoBitRate->setTitle(item->title());
    AppSettings::SetSelectedBitRate(item->title());
}

// --- automatic splitting

void QZBasicSettingsView::actionForChangeAutoSplitType(QZCheckHoverButton *sender)
{
    // A sender other than the size button counts as the duration. Both buttons are written, which
    // keeps exactly one of them on, and the type is stored at once.
    const bool bySize = sender == mCbtnAutoSplitByFileSize;
    mCbtnAutoSplitByFileSize->setState(bySize ? 1 : 0);
    mCbtnAutoSplitByFileDuration->setState(bySize ? 0 : 1);
    AppSettings::SetAutoSplitRecordFileTypeIsDuration(!bySize);
}

// Sets the check box to a given state and stores it. Unlike flip() it does not depend on what the
// box showed, so calling it twice with the same value changes nothing more.
void QZBasicSettingsView::updateAutoSplitRecordState(bool enable)
{
    mCbtnAutoSplitRecordFile->setState(enable ? 1 : 0);
    AppSettings::SetAutoSplitRecordFileEnable(enable);
}

void QZBasicSettingsView::controlTextDidChange(QZTextField *field)
{
    const bool isSize = field == mAutoSplitFileSizeNumberText;
    QZTextField *target = isSize ? mAutoSplitFileSizeNumberText : mAutoSplitFileDurationNumberText;
    QZCheckHoverButton *radio = isSize ? mCbtnAutoSplitByFileSize : mCbtnAutoSplitByFileDuration;
    // Read before any correction. An empty field counts as 0.
    const qint64 value = fieldValue(target);
    // The automatic switch follows the field whose radio button is on: a value below 1 turns
    // splitting off and leaves "0" in the field, and 1 or more turns it on. A field whose radio
    // button is off leaves the switch alone.
    if (value < 1 && radio->state()) {
        updateAutoSplitRecordState(false);
        target->setText(QStringLiteral("0"));
    } else {
        if (radio->state())
            updateAutoSplitRecordState(true);
        if (value >= kSplitFieldMax)
            target->setText(QString::number(kSplitFieldMax));
    }
    // Reads the field again, since the text may have been corrected above, and limits the number
    // to the range that is stored.
    const int now = int(std::clamp<qint64>(fieldValue(target), 0, kSplitFieldMax));
    if (isSize)
        AppSettings::SetSplitRecordFileSize(now);
    else
        AppSettings::SetSplitRecordFileDuration(now * 60);
    // Editing a field also chooses its type. With the duration chosen, typing 5 into the size
    // field first finds the size button off and leaves the switch as it is, stores 5, and then
    // turns the size button on; the next edit there finds it on and moves the switch too. This has
    // to stay the last step, because the tests above need the button as it was before the edit.
    actionForChangeAutoSplitType(radio);
}

void QZBasicSettingsView::numberFieldDidReturn(QZTextField *field)
{
    // Return ends the edit, then checks and stores the text as it stands, even if nothing was
    // typed since the last check.
    field->clearFocus();
    controlTextDidChange(field);
}

void QZBasicSettingsView::close()
{
    // Ends an edit in progress by taking the focus from the number fields. The page itself is
    // neither hidden nor destroyed here, although the name is also that of a QWidget method.
    mAutoSplitFileSizeNumberText->clearFocus();
    mAutoSplitFileDurationNumberText->clearFocus();
}

// --- navigation

void QZBasicSettingsView::clearKnobFlagLater()
{
    // m_knobScrolls counts the reasons to keep the flag up. This call adds one and the timer takes
    // it away again; a scroll in actionForChangeSettingSubContent() adds another. Two quick clicks
    // bring the count to 4, and the flag falls when the last of the four is taken away, so the
    // first timer cannot release the second scroll.
    ++m_knobScrolls;
    QTimer::singleShot(kKnobFlagMs, this, [this] {
        if (--m_knobScrolls == 0)
            bIsScrollByLeftKnob = false;
    });
}

void QZBasicSettingsView::actionForChangeSettingSubContent(QZHoverButton *item)
{
    QWidget *section = nullptr;
    for (const Section &s : sections())
        if (s.button == item)
            section = s.view;
    // A button that belongs to no section is ignored, before the flag or the count has been
    // touched.
    if (!section)
        return;
    // Raised before the knob or the column moves. From here on scrollBoundsDidChange() returns at
    // once, so the sections passed on the way do not pull the knob to themselves.
    bIsScrollByLeftKnob = true;
    scrollLeftKnobToItem_withAnimation(item, true);
    // the flag holds until the last step of this scroll has been applied, and 0.25 s at least,
    // so that a late step never moves the knob to a section passed on the way
    clearKnobFlagLater();
    // The top of the section in the coordinates of the scrolled content, which is where the
    // visible part has to begin.
    const QPoint to(0, section->mapTo(mSettingContentView, QPoint(0, 0)).y());
    QPointer<QZBasicSettingsView> self(this);
    // A second hold on the flag, for the scroll itself. The step numbered 9 releases it below, so
    // the animation has to deliver that number: with fewer steps the count would not come back to
    // 0 and the knob would stop following the user's scrolling.
    ++m_knobScrolls;
    scrollingAnimationFromOffset_toOffset_Block(
        visibleOrigin(), to, [self](int step, QPoint point) {
            DispatchQueue::main().async([self, step, point] {
                if (!self)
                    return;
                // Runs on the main queue, later than the step was produced, so the page may be
                // gone by then; the test above covers that.
                self->scrollToPoint(point);
                if (step == 9 && --self->m_knobScrolls == 0)
                    self->bIsScrollByLeftKnob = false;
            });
        });
}

void QZBasicSettingsView::scrollBoundsDidChange()
{
    if (bIsScrollByLeftKnob)
        return;
    // the section at the top edge of the visible part of the column
    const QPoint probe(visibleOrigin().x(), visibleOrigin().y());
    // The order of this list has no effect on the result. The sections lie one under the other
    // without overlapping, so at most one of them holds the point. A section missing here would
    // leave the knob where it was while that section is at the top.
    const QList<QWidget *> order { mStartSettingView, mMainPanelSettingView,
        mFloatingWindowSettingView, mUploadCompletedView, mFileManagerView, mVideoSettingView,
        mMouseSettingView, mRecordSettingView, mLangSettingView, mHotkeySettingView };
    for (QWidget *view : order) {
        // The half-open test gives a border to one section alone: with a section at 0 of height
        // 100 and the next at 100, the point 99 belongs to the first and 100 to the second.
        const QRect frame = view->geometry();
        // minimum edges inside, maximum edges outside
        if (probe.x() >= frame.left() && probe.x() < frame.left() + frame.width()
            && probe.y() >= frame.top() && probe.y() < frame.top() + frame.height()) {
            // Finds the button that goes with the section and moves the knob there. If no section
            // holds the point, for instance in the room under the last one, the knob stays where
            // it is.
            for (const Section &s : sections())
                if (s.view == view)
                    scrollLeftKnobToItem_withAnimation(s.button, true);
            return;
        }
    }
}

// --- reset

void QZBasicSettingsView::restoreSet()
{
    // Writes the default into the setting and into the control side by side, because nothing on
    // this page reads the settings again afterwards. A default changed in one of the two places
    // has to be changed in the other, or the page shows something else than what is stored.
    AppSettings::SetAppAutoLaunchEnable(true);
    mCbtnPowerOn->setState(1);
    AppSettings::SetHiddenMainPanelWhenScreenshotsEnable(false);
    mCbtnHideWhenScreenshots->setState(0);
    AppSettings::SetCloseMainPanelToExitAppEnable(false);
    // Both radio buttons are set by hand, since setting one does not switch the other off.
    mRbtnMinMainPanel->setState(1);
    mRbtnExitApp->setState(0);
    AppSettings::SetFloatingWindowHiddenWhenRecordingEnable(false);
    mCbtnHiddenWhenRecording->setState(0);
    AppSettings::SetFloatingWindowHiddenWhenMainPanelMinEnable(false);
    mCbtnPanelMinIsHidden->setState(0);
    AppSettings::SetUploadCompletedOpenFileEnable(true);
    mCbtnUploadCompletedOpenFile->setState(1);
    AppSettings::SetFileSaveFolderPath(AppSettings::defaultFileSaveFolderPath());
    mTextRecordOutputPath->setText(AppSettings::defaultFileSaveFolderPath());
    mCbtnShowMouse->setState(1);
    AppSettings::SetMouseRecordEnable(true);
    mCbtnShowCountdownBeforeRecord->setState(1);
    AppSettings::SetShowCountDownEnable(true);
    // Sets the check box and the setting in one call, unlike the pairs around it.
    updateAutoSplitRecordState(false);
    mCbtnAutoSplitByFileDuration->setState(1);
    AppSettings::SetAutoSplitRecordFileTypeIsDuration(true);
    mCbtnAutoSplitByFileSize->setState(0);
    // Seconds here and minutes in the field: 3600 is the "60" written into the duration field
    // below. The size uses the same number, 500, in both places.
    AppSettings::SetSplitRecordFileDuration(3600);
    AppSettings::SetSplitRecordFileSize(500);
    mAutoSplitFileDurationNumberText->setText(QStringLiteral("60"));
    mAutoSplitFileSizeNumberText->setText(QStringLiteral("500"));
    mCbtnPlayStartRecordSound->setState(1);
    AppSettings::SetPlaySoundBeforeRecordEnable(true);
    mCbtnShowRecordAreaSquare->setState(1);
    AppSettings::SetShowRecordAreaWhenRecordingEnable(true);
    // The title and the stored text have to be the same string, as they are after a choice from
    // the menu.
    mBtnPopVideoFrameRate->setTitle(QStringLiteral("30"));
    AppSettings::SetSelectedFrameRate(QStringLiteral("30"));
    mBtnPopVideoBitRate->setTitle(QStringLiteral("8000"));
    AppSettings::SetSelectedBitRate(QStringLiteral("8000"));
    // The language and the hotkeys are reset by a method of their own, after the settings handled
    // here.
    restoreLangAndHotkeys();
}
