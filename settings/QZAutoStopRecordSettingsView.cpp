/*
 * Builds the auto-stop dialog, runs it modally and carries its values between the stored settings
 * and the controls. ShowAutoStopRecordSetWidowWithParentWindow() puts the view into a sub-window,
 * notes both in the two pointers below and blocks until closeWindowWithCode() ends the run.
 * loadSettings() fills the controls at the end of the constructor; clicks and edits then change
 * the view alone, until actionForOKSet() writes the values back. changeAutoStopRecordState() and
 * actionoForSelectAutoStopMethod() decide between them which controls can be used and how strongly
 * they are drawn.
 */
#include "settings/QZAutoStopRecordSettingsView.h"

#include "foundation/AppSettings.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZScheduleTaskDurationPickerView.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommUiSupport.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZNumberFormatter.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZTitleOnlyMenuItem.h"
#include "libs/QZCustomUI/QZWinButton.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

const QColor kTitleColor(221, 221, 221);
const QColor kBoxColor(50, 51, 52);
// Opacity of a control that cannot be used at the moment; 1.0 is the opacity of a usable one.
constexpr qreal kDimmed = 0.3;
constexpr int kCloseAfterOkMs = 250;
// The dynamic property in which setAlpha() notes the opacity it was given, so that alphaOf() can
// read it back whether the widget was dimmed through its colour or through an effect.
const char *const kAlphaProperty = "stillcastAlpha";

// One dialog at a time.
QPointer<QZSubWindow> s_window;
// Both are guarded pointers: they turn null by themselves if the window or the view is destroyed,
// so the static getters do not return a dangling pointer.
QPointer<QZAutoStopRecordSettingsView> s_view;

// Draws a control at an opacity. A box is dimmed through its own colour, so that what it holds
// keeps its own opacity instead of compounding with the box's.
void setAlpha(QWidget *widget, qreal alpha)
{
    // Noted before the box branch returns, so that alphaOf() knows the value of boxes too.
    widget->setProperty(kAlphaProperty, alpha);
    if (auto *box = dynamic_cast<QZColorView *>(widget)) {
        // Starts from the full box colour, not from the colour shown now, so that dimming a box
        // twice gives 0.3 again and not 0.09.
        QColor colour = kBoxColor;
        colour.setAlphaF(alpha);
        box->setBackgroundColor(colour);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    // A fully opaque control needs no effect. Taking it off deletes it, since the widget owns its
    // effect, and the next dimming makes a new one.
    if (alpha >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

// Gives a check box or a radio button its text and its images, whose names are built from one
// stem: "radio" leads to "radio-normal", "radio-hover" and "radio-down". The down image also
// stands for the checked state. The button starts unchecked; loadSettings() sets the real state.
void styleCheck(QZCheckHoverButton *button, const QString &textId, const QString &image)
{
    button->setTitle(CommLang::GetAppLang(textId));
    button->setTitleColor(kTitleColor);
    button->setImage(QZImage::named(image + QStringLiteral("-normal")));
    button->setHoverImage(QZImage::named(image + QStringLiteral("-hover")));
    button->setDownImage(QZImage::named(image + QStringLiteral("-down")));
    button->setCheckedImage(QZImage::named(image + QStringLiteral("-down")));
    button->setState(0);
}

} // namespace

QZAutoStopRecordSettingsView *QZAutoStopRecordSettingsView::loadForNib()
{
    // Widgets need a QApplication; a plain QCoreApplication, or none at all, fails the cast and
    // gives nullptr. The view returned has no parent, so it belongs to the caller until it is put
    // into a window.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZAutoStopRecordSettingsView;
}

QZSubWindow *QZAutoStopRecordSettingsView::shownWindow()
{
    return s_window.data();
}

QZAutoStopRecordSettingsView *QZAutoStopRecordSettingsView::shownView()
{
    return s_view.data();
}

// The picker starts as nullptr because its factory runs in the body. The size field takes its box
// as parent, which works because the class declares the box first and members are initialised in
// that order.
QZAutoStopRecordSettingsView::QZAutoStopRecordSettingsView()
    : mCbtnAutoStopRecording(new QZCheckHoverButton(this))
    , mCbtnLabelRecordTime(new QZCheckHoverButton(this))
    , mDurationPickerBgView(new QZColorView(this))
    , mStopTimeDurationPicker(nullptr)
    , mCbtnLabelFileSize(new QZCheckHoverButton(this))
    , mFileSizeColorView(new QZColorView(this))
    , mFileSizeNumberText(new QZTextField(mFileSizeColorView))
    , mLabelRecordCompletion(new QLabel(this))
    , mBtnRecordCompletion(new QZHoverButton(this))
    , mBtnOK(new QZHoverButton(this))
    , mBtnCancel(new QZHoverButton(this))
    , mLabelFileSizeFormat(new QLabel(QStringLiteral("MB"), this))
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(34, 34, 34));
    palette.setColor(QPalette::WindowText, kTitleColor);
    setPalette(palette);

    styleCheck(mCbtnAutoStopRecording, QStringLiteral("AutoStopRecord"), QStringLiteral("check"));
    styleCheck(mCbtnLabelRecordTime, QStringLiteral("RecordFDuration"), QStringLiteral("radio"));
    styleCheck(mCbtnLabelFileSize, QStringLiteral("FileSize"), QStringLiteral("radio"));

    mLabelRecordCompletion->setText(CommLang::GetAppLang(QStringLiteral("RecordCompletion")));
    mBtnOK->setTitle(CommLang::GetAppLang(QStringLiteral("OK")));
    mBtnOK->setTitleColor(Qt::white);
    mBtnOK->setRadius(4);
    mBtnOK->setBackgroundColor(QColor(65, 65, 65));
    mBtnOK->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnOK->setBackgroundDownColor(QZDarkStyle::accentPressed());
    mBtnCancel->setTitle(CommLang::GetAppLang(QStringLiteral("Cancel")));
    mBtnCancel->setTitleColor(Qt::white);
    mBtnCancel->setRadius(4);
    mBtnCancel->setBorderEnable(true);
    mBtnCancel->setBorderLineWith(1);
    mBtnCancel->setBorderColor(QColor(66, 66, 66));
    mBtnCancel->setBorderHoverColor(QZDarkStyle::accent());
    mBtnCancel->setBorderDownColor(QColor(52, 144, 230));
    mBtnCancel->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnCancel->setBackgroundDownColor(QZDarkStyle::accentPressed());

    mDurationPickerBgView->setRadius(4);
    mDurationPickerBgView->setBackgroundColor(kBoxColor);
    mStopTimeDurationPicker = QZScheduleTaskDurationPickerView::LoadFromNib();
    mStopTimeDurationPicker->setParent(mDurationPickerBgView);
    // A starting value; loadSettings() puts the stored duration in its place at the end of the
    // constructor.
    mStopTimeDurationPicker->setDuration(60);
    mStopTimeDurationPicker->setMinValue(1);
    // the picker places its own fields: it keeps the room they take, or the layout squeezes it
    // below them and the fields can no longer be clicked
    const QRect fields = mStopTimeDurationPicker->childrenRect();
    // QRect::right() is the last column inside the rectangle, so 1 is added to get a width: fields
    // that span columns 0 to 119 need 120 pixels. The same holds for bottom().
    mStopTimeDurationPicker->setFixedSize(fields.right() + 1, fields.bottom() + 1);
    auto *pickerLayout = new QHBoxLayout(mDurationPickerBgView);
    pickerLayout->setContentsMargins(6, 2, 6, 2);
    pickerLayout->addWidget(mStopTimeDurationPicker);

    mFileSizeColorView->setRadius(4);
    mFileSizeColorView->setBackgroundColor(kBoxColor);
    mFileSizeNumberText->setTextColor(Qt::white);
    auto *formatter = new QZNumberFormatter(mFileSizeNumberText);
    mFileSizeNumberText->setFormatter(formatter);
    // room for the largest size the field takes, measured in its own font
    const QFontMetrics fieldMetrics(mFileSizeNumberText->font());
    // The largest size is 10240, so the field gets the width of "1024000", two digits more than it
    // needs.
    mFileSizeNumberText->setMinimumWidth(
        fieldMetrics.horizontalAdvance(QString::number(kFileSizeMax) + QStringLiteral("00")));
    auto *sizeLayout = new QHBoxLayout(mFileSizeColorView);
    sizeLayout->setContentsMargins(6, 2, 6, 2);
    sizeLayout->addWidget(mFileSizeNumberText);

    mBtnRecordCompletion->setBorderEnable(true);
    mBtnRecordCompletion->setRadius(4);
    mBtnRecordCompletion->setBorderColor(kBoxColor);
    mBtnRecordCompletion->setBackgroundColor(kBoxColor);
    mBtnRecordCompletion->setTitleColor(Qt::white);
    mBtnRecordCompletion->setImage(QZImage::named(QStringLiteral("selectArrow-normal")));
    mBtnRecordCompletion->setHoverImage(QZImage::named(QStringLiteral("selectArrow-hover")));
    mBtnRecordCompletion->setDownImage(QZImage::named(QStringLiteral("selectArrow-down")));
    // wide enough for the longest completion text
    int widest = 0;
    // Puts each of the four titles on the button in turn to measure it, which leaves the title of
    // action 3 there until loadSettings() sets the chosen one. An action added to
    // completionTitle() has to be added to this range and to the one in completionMenu().
    for (qint64 action = 0; action <= 3; ++action) {
        mBtnRecordCompletion->setTitle(completionTitle(action));
        widest = std::max(widest, mBtnRecordCompletion->sizeHint().width());
    }
    mBtnRecordCompletion->setMinimumWidth(widest);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    grid->addWidget(mCbtnLabelRecordTime, 0, 0);
    grid->addWidget(mDurationPickerBgView, 0, 1, 1, 2);
    grid->addWidget(mCbtnLabelFileSize, 1, 0);
    grid->addWidget(mFileSizeColorView, 1, 1);
    grid->addWidget(mLabelFileSizeFormat, 1, 2);
    grid->addWidget(mLabelRecordCompletion, 2, 0);
    grid->addWidget(mBtnRecordCompletion, 2, 1, 1, 2);
    // The empty fourth column takes the spare width, so the controls stay together on the left.
    grid->setColumnStretch(3, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    for (QZHoverButton *button : { mBtnOK, mBtnCancel }) {
        button->setMinimumWidth(std::max(button->sizeHint().width(), 90));
        buttons->addWidget(button);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 18);
    column->setSpacing(16);
    column->addWidget(mCbtnAutoStopRecording);
    auto *indented = new QHBoxLayout;
    // Sets the dependent controls in under the check box, by the check box's own height.
    indented->addSpacing(mCbtnAutoStopRecording->sizeHint().height());
    indented->addLayout(grid);
    column->addLayout(indented);
    column->addStretch(1);
    column->addLayout(buttons);
    resize(sizeHint());

    connect(mCbtnAutoStopRecording, &QAbstractButton::clicked, this,
        [this] { actionForChangeAutoStopState(); });
    connect(mCbtnLabelRecordTime, &QAbstractButton::clicked, this,
        [this] { actionoForSelectAutoStopMethod(mCbtnLabelRecordTime); });
    connect(mCbtnLabelFileSize, &QAbstractButton::clicked, this,
        [this] { actionoForSelectAutoStopMethod(mCbtnLabelFileSize); });
    connect(mBtnRecordCompletion, &QAbstractButton::clicked, this,
        [this] { actionForShowRecordCompletionMenu(); });
    // textEdited reports the user's typing and not setText(), so the correction that
    // controlTextDidChange() writes into the field does not call it again.
    connect(mFileSizeNumberText, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    // Return only ends the edit; the text shown is already the value
    connect(mFileSizeNumberText, &QLineEdit::returnPressed, this,
        [this] { mFileSizeNumberText->clearFocus(); });
    connect(mBtnOK, &QAbstractButton::clicked, this, [this] { actionForOKSet(); });
    connect(mBtnCancel, &QAbstractButton::clicked, this, [this] { actionForCancelSet(); });

    // Comes last because it needs the picker, the fields and the layout built above.
    loadSettings();
}

QZAutoStopRecordSettingsView::~QZAutoStopRecordSettingsView() = default;

void QZAutoStopRecordSettingsView::loadSettings()
{
    mRecordCompletionAction = AppSettings::GetRecordCompletionActionType();
    const QString title = completionTitle(mRecordCompletionAction);
    // A stored action outside 0 to 3 has an empty title; the button then shows the title of action
    // 0.
    mBtnRecordCompletion->setTitle(title.isEmpty() ? completionTitle(0) : title);
    mStopTimeDurationPicker->setDuration(AppSettings::GetAutoStopRecordDuration());
    mFileSizeNumberText->setText(QString::number(AppSettings::GetAutoStopRecordFileSize()));
    // The method is chosen before the main switch is applied. Choosing enables one of the two
    // boxes, so in the opposite order a dialog that is switched off would come up with a usable
    // box.
    actionoForSelectAutoStopMethod(
        AppSettings::GetAutoStopRecordTypeIsDuration() ? mCbtnLabelRecordTime : mCbtnLabelFileSize);
    changeAutoStopRecordState(AppSettings::GetAutoStopRecordingEnable());
}

int QZAutoStopRecordSettingsView::ShowAutoStopRecordSetWidowWithParentWindow(QWidget *parent)
{
    if (s_window && s_window->isVisible()) {
        s_window->makeKeyAndOrderFront();
        return -1;
    }
    if (!CommUiSupport::canShowWindows("QZAutoStopRecordSettingsView"))
        return QZModalSession::kModalResponseAbort;
    QZAutoStopRecordSettingsView *view = loadForNib();
    std::unique_ptr<QZSubWindow> window = QZSubWindow::LoadFromNib();
    // If one half is missing the other is given up: the view has no owner yet and is deleted by
    // hand, while the window goes with its unique_ptr.
    if (!view || !window) {
        delete view;
        return QZModalSession::kModalResponseAbort;
    }
    window->setTitleValue(CommLang::GetAppLang(QStringLiteral("AutoStopRecord")));
    window->addDocumentView(view);
    s_window = window.get();
    s_view = view;
    // Has to follow addDocumentView(), because it finds the close button through window(), which
    // is the view itself as long as the view stands alone.
    view->initWindowButton();

    const int code
        = QZDialogPresenter::runModalDialog(window.get(), parent ? parent->window() : nullptr);

    // The pointers are cleared by hand because the window lives on until its deferred deletion;
    // without this, shownWindow() and shownView() would go on returning a dialog that is over.
    window->hide();
    s_window.clear();
    s_view.clear();
    // a run of the window may still be on the stack of a caller further out
    window.release()->deleteLater();
    return code;
}

void QZAutoStopRecordSettingsView::initWindowButton()
{
    auto *customWindow = dynamic_cast<QZCustomWindow *>(window());
    if (!customWindow || !customWindow->closeButton())
        return;
    // Sends the close button through Cancel, so that it ends the modal run with code 0 and
    // respects m_closing.
    customWindow->closeButton()->setAction(this, [this] { actionForCancelSet(); });
}

// Turns the whole dialog on or off. The radio buttons keep their state while dimmed, so switching
// on again brings back the method chosen before.
void QZAutoStopRecordSettingsView::changeAutoStopRecordState(bool on)
{
    mCbtnAutoStopRecording->setState(on ? 1 : 0);
    for (QZCheckHoverButton *radio : { mCbtnLabelRecordTime, mCbtnLabelFileSize }) {
        radio->setEnabled(on);
        setAlpha(radio, on ? 1.0 : kDimmed);
    }
    setAlpha(mLabelRecordCompletion, on ? 1.0 : kDimmed);
    setAlpha(mBtnRecordCompletion, on ? 1.0 : kDimmed);
    mBtnRecordCompletion->setEnabled(on);
    setAlpha(mLabelFileSizeFormat, on ? 1.0 : kDimmed);
    // Applying the chosen method again enables its box and leaves the other one dimmed; enabling
    // both here would break that rule.
    if (on) {
        actionoForSelectAutoStopMethod(
            mCbtnLabelRecordTime->state() ? mCbtnLabelRecordTime : mCbtnLabelFileSize);
        return;
    }
    setAlpha(mDurationPickerBgView, kDimmed);
    mStopTimeDurationPicker->setEnable(false);
    setAlpha(mFileSizeColorView, kDimmed);
    mFileSizeNumberText->setEnabled(false);
}

void QZAutoStopRecordSettingsView::actionForChangeAutoStopState()
{
    // The click does not set the state; the new one is derived here from the state shown.
    changeAutoStopRecordState(mCbtnAutoStopRecording->state() == 0);
}

// Keeps exactly one method chosen, and its box usable. A button other than the duration radio
// counts as the file size. Nothing is stored before OK.
void QZAutoStopRecordSettingsView::actionoForSelectAutoStopMethod(QZCheckHoverButton *radio)
{
    const bool duration = radio == mCbtnLabelRecordTime;
    mCbtnLabelRecordTime->setState(duration ? 1 : 0);
    mCbtnLabelFileSize->setState(duration ? 0 : 1);
    setAlpha(mDurationPickerBgView, duration ? 1.0 : kDimmed);
    mStopTimeDurationPicker->setEnable(duration);
    setAlpha(mFileSizeColorView, duration ? kDimmed : 1.0);
    mFileSizeNumberText->setEnabled(!duration);
}

QString QZAutoStopRecordSettingsView::completionTitle(qint64 action)
{
    switch (action) {
    case 0:
        return CommLang::GetAppLang(QStringLiteral("DoNothing"));
    case 1:
        return CommUiSupport::text(QStringLiteral("QuitApp"));
    case 2:
        return CommLang::GetAppLang(QStringLiteral("Sleep"));
    case 3:
        return CommLang::GetAppLang(QStringLiteral("TaskShutdown"));
    default:
        return QString();
    }
}

std::shared_ptr<QZMenu> QZAutoStopRecordSettingsView::completionMenu()
{
    auto menu = QZMenu::NewMenu();
    menu->setRadius(4);
    menu->setBackgroundColor(QColor(41, 41, 41));
    menu->setXOffsetBetweenIconTitle(8);
    for (qint64 action = 0; action <= 3; ++action) {
        auto item = QZTitleOnlyMenuItem::TitleOnlyMenuItem();
        item->setTitle(completionTitle(action));
        item->setTitleColor(kTitleColor);
        item->setTitleHoverColor(QZDarkStyle::accent());
        item->setSelectionEnable(false);
        // The action's number travels in the item as text, "2" for action 2, and is turned back
        // into a number when the item is chosen.
        item->setItemIdentifier(QString::number(action));
        item->setTarget(this);
        item->setAction([this](QZMenuItem *chosen) {
            menuItemActionForChangeStopRecordAction(
                chosen->itemIdentifier().toLongLong(), chosen->title());
        });
        menu->addItem(item);
    }
    return menu;
}

void QZAutoStopRecordSettingsView::actionForShowRecordCompletionMenu()
{
    // A second click on the button closes the menu still held before a new one replaces it.
    if (m_shownMenu)
        m_shownMenu->closeMenu();
    m_shownMenu = completionMenu();
    m_shownMenu->popMenuToView_offset_withJoinDirection(
        mBtnRecordCompletion, QPointF(0, 2), QZMenu::JoinBelow);
}

void QZAutoStopRecordSettingsView::menuItemActionForChangeStopRecordAction(
    qint64 action, const QString &title)
{
    // Kept in the view until actionForOKSet() stores it, so Cancel drops the choice.
    mRecordCompletionAction = action;
    mBtnRecordCompletion->setTitle(title);
}

// Reads an optional sign and the digits behind it, and ignores what follows: " 12ab" gives 12,
// "-5" gives -5, and "abc" or a lone "-" gives 0.
int QZAutoStopRecordSettingsView::leadingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    int end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    const int digitsFrom = end;
    // isDigit() also accepts the digits of other scripts; the limit of 128 keeps to '0' to '9', on
    // which the subtraction below relies.
    while (end < trimmed.size() && trimmed[end].isDigit() && trimmed[end].unicode() < 128)
        ++end;
    if (end == digitsFrom)
        return 0;
    qint64 value = 0;
    for (int i = digitsFrom; i < end; ++i) {
        value = value * 10 + (trimmed[i].unicode() - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // "-2147483648" also ends here, since 2147483648 is above the maximum, and gets the
        // minimum, its exact value.
        if (value > std::numeric_limits<int>::max())
            return trimmed[0] == u'-' ? std::numeric_limits<int>::min()
                                      : std::numeric_limits<int>::max();
    }
    return int(trimmed[0] == u'-' ? -value : value);
}

void QZAutoStopRecordSettingsView::controlTextDidChange()
{
    // Corrects the field while the user types: "20000" becomes 10240, and an emptied field reads
    // as 0 and shows 1 at once.
    int value = leadingInteger(mFileSizeNumberText->text());
    if (value > kFileSizeMax)
        value = kFileSizeMax;
    if (value <= 0)
        value = kFileSizeMin;
    mFileSizeNumberText->setText(QString::number(value));
}

void QZAutoStopRecordSettingsView::actionForOKSet()
{
    if (m_closing)
        return;
    // Set before the delay below, so that a second OK or a Cancel during it changes neither the
    // stored values nor the code of the run.
    m_closing = true;
    AppSettings::SetAutoStopRecordingEnable(mCbtnAutoStopRecording->state() != 0);
    AppSettings::SetAutoStopRecordTypeisDuration(mCbtnLabelRecordTime->state() != 0);
    AppSettings::SetAutoStopRecordDuration(int(mStopTimeDurationPicker->duration()));
    AppSettings::SetAutoStopRecordFileSize(leadingInteger(mFileSizeNumberText->text()));
    AppSettings::SetRecordCompletionActionType(mRecordCompletionAction);
    // The values are already stored by now; just the closing waits. With the view as context, the
    // timer does nothing if the view is destroyed first.
    QTimer::singleShot(kCloseAfterOkMs, this, [this] { closeWindowWithCode(1); });
}

void QZAutoStopRecordSettingsView::actionForCancelSet()
{
    if (m_closing)
        return;
    m_closing = true;
    closeWindowWithCode(0);
}

void QZAutoStopRecordSettingsView::closeWindowWithCode(int code)
{
    if (m_shownMenu) {
        m_shownMenu->closeMenu();
        m_shownMenu.reset();
    }
    // Ends the edits in progress before the window goes.
    mFileSizeNumberText->clearFocus();
    mStopTimeDurationPicker->endEditing();
    QWidget *dialog = window();
    // A view that was never put into a window is its own window(), and then there is nothing to
    // stop or close. The modal run is stopped just when this dialog is the one on top, so that
    // another dialog's run does not receive the code.
    if (dialog != this && QZModalSession::modalWindow() == dialog)
        QZModalSession::stopModalWithCode(code);
    if (dialog != this)
        dialog->close();
}

qreal QZAutoStopRecordSettingsView::alphaOf(const QWidget *widget)
{
    // A widget that setAlpha() has not touched has no such property and counts as fully opaque.
    const QVariant alpha = widget->property(kAlphaProperty);
    return alpha.isValid() ? alpha.toReal() : 1.0;
}
