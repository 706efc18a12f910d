/*
 * Runs a countdown panel and carries out an end action when the count runs out or OK is pressed. A
 * timer tick that counts rewrites the message; the last one takes the same path as OK, through
 * actionForExecuteCompletionAction, which closes the window and queues performCompletionAction on
 * the main queue. Cancelling sets bIsCancel, which closes that path for good. The constructor
 * binds the texts for action 1, so a caller that sets another action has to call initContent
 * afterwards. The timing values and the quit handler are shared by all instances.
 */
#include "foundation/QZRecordCompletionAlertView.h"

#include "foundation/AppSettings.h"
#include "foundation/QZAlertView.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZCustomWindow.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZTextView.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DispatchQueue.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include <QTextOption>
#include <algorithm>

namespace {

// The least size of the alert and its message; a longer text or title makes them larger.
constexpr QSize kViewSize(440, 150);
// With a short text the parts add up to kViewSize: 30 + 380 + 30 = 440 across, and 24 + 70 + 10 +
// 30 + 16 = 150 down (top margin, message, gap, buttons, bottom margin). A change to one of them
// breaks that match.
constexpr QMargins kMessageMargins(30, 24, 30, 0);
constexpr QSize kMessageSize(380, 70);
constexpr int kMessageButtonGap = 10;
constexpr QSize kButtonSize(90, 30);
constexpr int kButtonMargin = 20;
constexpr int kButtonBottomMargin = 16;
constexpr int kButtonGap = 12;
constexpr int kSecondsFontPixels = 25;

// Four characters packed into 32 bits, the first in the highest byte: 's', 'l', 'e', 'p' gives
// 0x736C6570.
constexpr quint32 kSleepEvent = ('s' << 24) | ('l' << 16) | ('e' << 8) | 'p';
constexpr quint32 kShutDownEvent = ('s' << 24) | ('h' << 16) | ('u' << 8) | 't';

struct Timing
{
    std::chrono::milliseconds tick { 1000 };
    std::chrono::milliseconds actionDelay { 1000 };
};

// A function-local static is built on first use, so the values are ready whatever the order in
// which other static objects start.
Timing &timing()
{
    static Timing value;
    return value;
}

std::function<void()> &terminateHandler()
{
    static std::function<void()> handler = [] { QCoreApplication::quit(); };
    return handler;
}

QString applicationName()
{
    const QString name = QZCommonUtils::appInfo()->appLocalizedName();
    // before the record is handed over the name is empty; the product's own name then
    return name.isEmpty() ? QStringLiteral("Stillcast") : name;
}

} // namespace

QZRecordCompletionAlertView *QZRecordCompletionAlertView::LoadFromNibWithRecordCompletionActionType(
    qint64 action)
{
    // Qt cannot create widgets without a QApplication; a plain QCoreApplication, or none, makes
    // this cast null.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // The view has no parent yet, so it belongs to the caller until it is placed under another
    // widget.
    auto *view = new QZRecordCompletionAlertView;
    view->setAction(action);
    return view;
}

QZRecordCompletionAlertView::QZRecordCompletionAlertView(QWidget *parent)
    : QWidget(parent)
    , mMessageTextView(new QZTextView(this))
    , mBtnOK(new QZHoverButton(this))
    , mBtnCancel(new QZHoverButton(this))
    , m_texts(new QZLangBinding(this))
{
    mMessageTextView->setMinimumSize(kMessageSize);
    mMessageTextView->setEditable(false);
    mMessageTextView->setTextInteractionFlags(Qt::NoTextInteraction);
    // The bar can stay off because fitToContent makes the box as tall as its text.
    mMessageTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mMessageTextView->setTextColor(QZDarkStyle::grey(170));
    QFont messageFont = mMessageTextView->font();
    messageFont.setPixelSize(14);
    mMessageTextView->setTextFont(messageFont);
    // Centring is made the document's default, so it also holds for text put in later.
    QTextOption option = mMessageTextView->document()->defaultTextOption();
    option.setAlignment(Qt::AlignHCenter);
    mMessageTextView->document()->setDefaultTextOption(option);

    mBtnOK->setLeastSize(kButtonSize);
    mBtnCancel->setLeastSize(kButtonSize);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, kButtonMargin, kButtonBottomMargin);
    buttons->setSpacing(kButtonGap);
    buttons->addStretch(1);
    buttons->addWidget(mBtnOK);
    buttons->addWidget(mBtnCancel);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *message = new QHBoxLayout;
    message->setContentsMargins(kMessageMargins);
    message->addWidget(mMessageTextView);
    column->addLayout(message);
    column->addStretch(1);
    column->addSpacing(kMessageButtonGap);
    column->addLayout(buttons);
    // the look of the alerts' buttons
    mBtnOK->setTitleColor(Qt::white);
    mBtnOK->setBackgroundColor(QZDarkStyle::grey(64));
    mBtnOK->setBackgroundHoverColor(QZDarkStyle::accent());
    mBtnOK->setBackgroundDownColor(QZDarkStyle::accentPressed());
    mBtnOK->setRadius(4);
    QZAlertView::styleCancelButton(mBtnCancel);
    m_texts->bind(QStringLiteral("ok"), QStringLiteral("OK"),
        [this](const QString &text) { mBtnOK->setTitle(text); });
    m_texts->bind(QStringLiteral("cancel"), QStringLiteral("Cancel"),
        [this](const QString &text) { mBtnCancel->setTitle(text); });
    connect(
        mBtnOK, &QAbstractButton::clicked, this, [this] { actionForExecuteCompletionAction(); });
    connect(mBtnCancel, &QAbstractButton::clicked, this, [this] { actionForCancelExceute(); });

    initContent();
    fitToContent();
    // The timer starts before the alert is on screen; ticks that come before its window is modal
    // leave the count at 30.
    mCountDownTimer.setInterval(timing().tick);
    connect(&mCountDownTimer, &QTimer::timeout, this, [this] { updateCountDownOnMainThread(); });
    mCountDownTimer.start();
}

QZRecordCompletionAlertView::~QZRecordCompletionAlertView() = default;

void QZRecordCompletionAlertView::fitToContent()
{
    // the message's height at its width: a language whose text takes more lines grows the
    // alert instead of cutting the text
    QTextDocument *document = mMessageTextView->document();
    const int frame = mMessageTextView->frameWidth();
    // measured at the least width: a wider alert only has room to spare
    document->setTextWidth(kMessageSize.width() - 2 * frame);
    // With a frame of 1 the text is laid out 378 wide; a height of 90.2 then gives 91 + 2 = 93,
    // which is above the least 70, so the box becomes 93 high. Rounding down could cut the lowest
    // pixels of the last line.
    const int needed = qCeil(document->size().height()) + 2 * frame;
    // fixed: a text box asks for far more height than its text needs
    mMessageTextView->setFixedHeight(std::max(kMessageSize.height(), needed));
    if (QLayout *column = layout()) {
        // measured afresh: a nested layout keeps the sizes it read last until it is activated
        column->invalidate();
        column->activate();
        // Width and height are compared separately, so a long button title can widen the view
        // while its height stays at 150.
        resize(column->sizeHint().expandedTo(kViewSize));
    }
}

// The base class handles the event first and its answer is returned unchanged; the resize is an
// addition. It works both ways: shorter titles let the view shrink again, down to kViewSize.
bool QZRecordCompletionAlertView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // a title that changed with the language may need more room
    if (event->type() == QEvent::LayoutRequest && layout())
        resize(layout()->sizeHint().expandedTo(kViewSize));
    return handled;
}

void QZRecordCompletionAlertView::setTerminateApplicationHandler(std::function<void()> handler)
{
    // An empty function brings the default back, so the quit action always has something to call.
    terminateHandler() = handler ? std::move(handler) : [] { QCoreApplication::quit(); };
}

void QZRecordCompletionAlertView::setTimingForTesting(
    std::chrono::milliseconds tick, std::chrono::milliseconds actionDelay)
{
    // Alerts already built keep their tick, which is read in the constructor. The delay is read
    // when an action is queued, so the new one applies to them too.
    timing() = Timing { tick, actionDelay };
}

void QZRecordCompletionAlertView::initWindowCloseButton()
{
    // Call this once the view sits in its window. Before that, window() is the view itself, the
    // cast gives null and no button is connected.
    auto *window = dynamic_cast<QZCustomWindow *>(this->window());
    if (window && window->closeButton())
        window->closeButton()->setAction(this, [this] { actionForCancelExceute(); });
}

void QZRecordCompletionAlertView::initContent()
{
    updateAlertWithRecordCompletionActionType();
    // Any number other than 2 or 3 gets the exit message.
    const QString textId = m_action == 2 ? QStringLiteral("PCAutoSleepTime")
        : m_action == 3                  ? QStringLiteral("PCAutoShutdownTime")
                                         : QStringLiteral("AppAutoExitTime");
    // The callback reads mCountDown when it runs, so a text that arrives later shows the seconds
    // left at that moment.
    m_texts->bind(QStringLiteral("message"), textId,
        [this](const QString &text) { updateMessageText_withCurrentSeconds(text, mCountDown); });
}

// Puts the action's own word on the OK button, under the same key the constructor used. A number
// outside 1 to 3 returns early and leaves the button's text as it was.
void QZRecordCompletionAlertView::updateAlertWithRecordCompletionActionType()
{
    QString textId;
    switch (m_action) {
    case 1:
        textId = QStringLiteral("Exit");
        break;
    case 2:
        textId = QStringLiteral("Sleep");
        break;
    case 3:
        textId = QStringLiteral("TaskShutdown");
        break;
    default:
        return;
    }
    m_texts->bind(
        QStringLiteral("ok"), textId, [this](const QString &text) { mBtnOK->setTitle(text); });
}

QString QZRecordCompletionAlertView::getMessageWithRecordCompletionActionType() const
{
    return CommLang::GetAppLang(m_action == 2 ? QStringLiteral("PCAutoSleepTime")
            : m_action == 3                   ? QStringLiteral("PCAutoShutdownTime")
                                              : QStringLiteral("AppAutoExitTime"));
}

// Treats the text as a template. The name is first turned into a marker like the one for the
// seconds, so that one call can swap both. With 12 seconds left, "[#seconds#]" becomes a white
// "12" of 25 pixels while the rest stays grey at 14. Markers and attribute lists are paired by
// position, so they must keep the same order. The alert is fitted again last, because the new text
// may take more lines.
void QZRecordCompletionAlertView::updateMessageText_withCurrentSeconds(
    const QString &text, int seconds)
{
    const QString nameHolder = QStringLiteral("[#Stillcast#]");
    QString message = text;
    message.replace(QStringLiteral("Stillcast"), nameHolder);
    mMessageTextView->setString(message);
    QFont secondsFont = mMessageTextView->font();
    secondsFont.setPixelSize(kSecondsFontPixels);
    mMessageTextView->changeSubStrings_withAttributes({ nameHolder, QStringLiteral("[#seconds#]") },
        {
            { { QZTextView::kTextViewAttributeReplaceString, applicationName() } },
            { { QZTextView::kTextViewAttributeReplaceString, QString::number(seconds) },
                { QZTextView::kTextViewAttributeFont, secondsFont },
                { QZTextView::kTextViewAttributeFontColor, QColor(Qt::white) } },
        });
    fitToContent();
}

void QZRecordCompletionAlertView::updateCountDownOnMainThread()
{
    // only while this alert is the modal window: waiting behind another dialog does not count
    if (!window() || QZModalSession::modalWindow() != window())
        return;
    // Counting from 30, the 29th counted tick leaves 1. The 30th finds 1 in before, stops the
    // timer, sets 0 and carries out the action.
    const int before = mCountDown;
    mCountDown -= 1;
    if (before < 2) {
        mCountDownTimer.stop();
        mCountDown = 0;
        actionForExecuteCompletionAction();
    }
    updateMessageText_withCurrentSeconds(getMessageWithRecordCompletionActionType(), mCountDown);
}

void QZRecordCompletionAlertView::actionForExecuteCompletionAction()
{
    // The visibility test makes this a one-time step: once the window is closed, a second click on
    // OK or a late tick returns here. After the action is queued, nothing here takes it back, not
    // even a cancel.
    if (bIsCancel || !isVisible())
        return;
    const qint64 action = m_action;
    closeWindowWithModeCode(1);
    // the alert may be gone by then: the action carries no reference to it
    DispatchQueue::main().after(
        timing().actionDelay, [action] { performCompletionAction(action); });
}

void QZRecordCompletionAlertView::actionForCancelExceute()
{
    // Set before the window closes, so a tick that arrives during the closing does nothing. The
    // flag is not cleared again, so a cancelled view cannot serve for another countdown.
    bIsCancel = true;
    closeWindowWithModeCode(0);
}

// Ends the alert in either setting: inside a host window it closes that window, while a view that
// is its own window is only hidden. The modal run is stopped first, which hands the code to
// whoever started it.
void QZRecordCompletionAlertView::closeWindowWithModeCode(int code)
{
    mCountDownTimer.stop();
    QWidget *window = this->window();
    // only this alert's own run, as for every alert
    if (QZModalSession::modalWindow() == window)
        QZModalSession::stopModalWithCode(code);
    if (window != this)
        window->close();
    else
        hide();
}

// Uses no view state, so it can run after the alert is gone.
void QZRecordCompletionAlertView::performCompletionAction(qint64 action)
{
    switch (action) {
    case 1:
        CommLog::I(QStringLiteral("[QZRecordCompletionAlertView] recording completed: quitting"));
        if (terminateHandler())
            terminateHandler()();
        break;
    case 2:
        CommLog::I(QStringLiteral("[QZRecordCompletionAlertView] recording completed: sleeping"));
        AppSettings::SendAppleEventToSystemProcess(kSleepEvent);
        break;
    case 3:
        CommLog::I(
            QStringLiteral("[QZRecordCompletionAlertView] recording completed: shutting down"));
        AppSettings::SendAppleEventToSystemProcess(kShutDownEvent);
        break;
    default:
        break;
    }
}
