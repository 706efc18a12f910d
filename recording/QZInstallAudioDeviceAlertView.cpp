/*
 * Builds three full-size groups laid over each other in one widget and switches between them by
 * showing one and hiding the other two. The constructor makes the groups once; afterwards the
 * owner drives the view through its state, progress and result setters, and clicks travel back out
 * through two stored callbacks. A click changes no state here, so moving to the next group is up
 * to whoever set the callbacks. The result shown in the finished group is set apart from its
 * visibility, so it has to be set before that group is shown, or the previous result appears.
 */
#include "recording/QZInstallAudioDeviceAlertView.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZViewSlider.h"

#include <QLabel>

namespace {

// Copied once during static initialisation, whereas accentPressed() is asked again at each use.
const QColor kAccent = QZDarkStyle::accent();
using QZDarkStyle::accentPressed;

// The install button's look, which the finished group's OK shares.
void styleFilledButton(QZHoverButton *button)
{
    button->setTitleColor(Qt::white);
    button->setBackgroundColor(QColor(64, 64, 64));
    button->setBackgroundHoverColor(kAccent);
    button->setBackgroundDownColor(accentPressed());
    button->setRadius(4);
}

QLabel *messageLabel(QWidget *parent, const QRect &frame)
{
    auto *label = new QLabel(parent);
    label->setGeometry(frame);
    // The longer messages do not fit on one line of the 340-pixel label, so they have to wrap.
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170);"));
    return label;
}

QLabel *iconLabel(QWidget *parent, const QString &imageName)
{
    auto *icon = new QLabel(parent);
    icon->setGeometry(24, 28, 40, 40);
    // Scales whatever pixmap is set to the 40 x 40 label, so the result icon can be swapped later
    // without touching the geometry.
    icon->setScaledContents(true);
    icon->setPixmap(QZImage::named(imageName));
    return icon;
}

// The message of the not-found group, with its own text where the table has none.
QString noFoundMessage(const QString &looked)
{
    const QString id = QStringLiteral("VirtualAudioDeviceInstallFailedAlert");
    // An empty string or the id itself counts as a missing translation. So
    // "VirtualAudioDeviceInstallFailedAlert" coming back unchanged gives the English sentence,
    // while any other text passes through as it is.
    if (looked.isEmpty() || looked == id)
        return QStringLiteral("Virtual sound card can\u2019t be detected, fix it now? Otherwise "
                              "the program cannot run normally.");
    return looked;
}

} // namespace

QZInstallAudioDeviceAlertView *QZInstallAudioDeviceAlertView::loadForNib()
{
    return new QZInstallAudioDeviceAlertView;
}

// The size is set before the groups are built because each of them takes its geometry from rect()
// at that moment; there is no layout to adjust them later. The installing and finished builders
// end by hiding their group, which leaves the not-found group as the initial state.
QZInstallAudioDeviceAlertView::QZInstallAudioDeviceAlertView(QWidget *parent)
    : QWidget(parent)
    , m_texts(new QZLangBinding(this))
{
    resize(kWidth, kHeight);
    customAudioDeviceNoFoundView();
    customAudioDeviceInstallingView();
    customAudioDeviceInstallCompletedView();
}

void QZInstallAudioDeviceAlertView::customAudioDeviceNoFoundView()
{
    mAudioDeviceNoFoundView = new QWidget(this);
    mAudioDeviceNoFoundView->setGeometry(rect());
    mAudioDeviceNoFoundMessageIcon = iconLabel(mAudioDeviceNoFoundView, QStringLiteral("infoErro"));
    mAudioDeviceNoFoundMessageLabel = messageLabel(mAudioDeviceNoFoundView, QRect(80, 20, 340, 60));
    // The setter captures the label rather than the view, and filters the text through
    // noFoundMessage, so a missing translation never reaches the label.
    m_texts->bind(QStringLiteral("noFound.message"),
        QStringLiteral("VirtualAudioDeviceInstallFailedAlert"),
        [label = mAudioDeviceNoFoundMessageLabel](
            const QString &text) { label->setText(noFoundMessage(text)); });

    mAudioDeviceNoFoundBtnInstall = new QZHoverButton(mAudioDeviceNoFoundView);
    // Measured from the right and bottom edges: x = 440 - 200 = 240, so the button ends at 324, 12
    // pixels before Cancel at 336. Cancel ends at 420, which leaves a 20-pixel margin and lines up
    // with the message's right edge (80 + 340).
    mAudioDeviceNoFoundBtnInstall->setGeometry(kWidth - 200, kHeight - 46, 84, 30);
    styleFilledButton(mAudioDeviceNoFoundBtnInstall);
    m_texts->bind(QStringLiteral("noFound.install"), QStringLiteral("OK"),
        [button = mAudioDeviceNoFoundBtnInstall](const QString &text) { button->setTitle(text); });
    // The view is the connection's context object, so the connection goes away with it and the
    // lambda cannot run on a destroyed view.
    connect(mAudioDeviceNoFoundBtnInstall, &QAbstractButton::clicked, this,
        [this] { actonForInstallAuido(); });

    mAudioDeviceNoFoundBtnCancel = new QZHoverButton(mAudioDeviceNoFoundView);
    mAudioDeviceNoFoundBtnCancel->setGeometry(kWidth - 104, kHeight - 46, 84, 30);
    mAudioDeviceNoFoundBtnCancel->setTitleColor(Qt::white);
    mAudioDeviceNoFoundBtnCancel->setBorderEnable(true);
    mAudioDeviceNoFoundBtnCancel->setBorderLineWith(1);
    mAudioDeviceNoFoundBtnCancel->setRadius(4);
    mAudioDeviceNoFoundBtnCancel->setBorderColor(QColor(65, 65, 65));
    mAudioDeviceNoFoundBtnCancel->setBorderHoverColor(kAccent);
    mAudioDeviceNoFoundBtnCancel->setBackgroundHoverColor(kAccent);
    mAudioDeviceNoFoundBtnCancel->setBorderDownColor(accentPressed());
    mAudioDeviceNoFoundBtnCancel->setBackgroundDownColor(accentPressed());
    mAudioDeviceNoFoundBtnCancel->setBackgroundColor(QColor(34, 34, 34));
    m_texts->bind(QStringLiteral("noFound.cancel"), QStringLiteral("Cancel"),
        [button = mAudioDeviceNoFoundBtnCancel](const QString &text) { button->setTitle(text); });
    connect(mAudioDeviceNoFoundBtnCancel, &QAbstractButton::clicked, this,
        [this] { actionForCancelInstallAudio(); });
}

void QZInstallAudioDeviceAlertView::customAudioDeviceInstallingView()
{
    mAudioDeviceInstallingView = new QWidget(this);
    mAudioDeviceInstallingView->setGeometry(rect());
    mAudioDeviceInstallingTitleLabel
        = messageLabel(mAudioDeviceInstallingView, QRect(40, 36, kWidth - 80, 24));
    m_texts->bind(QStringLiteral("installing.title"), QStringLiteral("AudioDeviceInstalling"),
        [label = mAudioDeviceInstallingTitleLabel](const QString &text) { label->setText(text); });
    mAudioDeviceInstallingProgressBar = new QZViewSlider(mAudioDeviceInstallingView);
    mAudioDeviceInstallingProgressBar->setGeometry(40, 76, kWidth - 80, 8);
    mAudioDeviceInstallingProgressBar->setLineWith(4);
    // Held as a QColor because the named Qt colour is a plain enum value without an alpha channel
    // to change.
    QColor track = Qt::darkGray;
    track.setAlphaF(0.5);
    mAudioDeviceInstallingProgressBar->setBackgroundColor(track);
    mAudioDeviceInstallingProgressBar->setProgressColor(kAccent);
    mAudioDeviceInstallingProgressBar->setProgress(0);
    mAudioDeviceInstallingView->hide();
}

void QZInstallAudioDeviceAlertView::customAudioDeviceInstallCompletedView()
{
    mAudioDeviceInstallCompletedView = new QWidget(this);
    mAudioDeviceInstallCompletedView->setGeometry(rect());
    mAudioDeviceInstallCompletedMessageIcon
        = iconLabel(mAudioDeviceInstallCompletedView, QStringLiteral("infoRight"));
    mAudioDeviceInstallCompletedMessageLabel
        = messageLabel(mAudioDeviceInstallCompletedView, QRect(80, 20, 340, 60));
    // Needs the icon and label created just above, since it writes to both. It gives the group a
    // valid success look before any install has run.
    updateAudioDeviceInstallState(true);
    mAudioDeviceInstallCompletedBtnRestart = new QZHoverButton(mAudioDeviceInstallCompletedView);
    mAudioDeviceInstallCompletedBtnRestart->setGeometry(kWidth - 104, kHeight - 46, 84, 30);
    styleFilledButton(mAudioDeviceInstallCompletedBtnRestart);
    m_texts->bind(QStringLiteral("completed.ok"), QStringLiteral("OK"),
        [button = mAudioDeviceInstallCompletedBtnRestart](
            const QString &text) { button->setTitle(text); });
    connect(mAudioDeviceInstallCompletedBtnRestart, &QAbstractButton::clicked, this,
        [this] { actionForRestartApplication(); });
    mAudioDeviceInstallCompletedView->hide();
}

// Only visibility changes here, apart from the progress reset. The result icon and message keep
// whatever updateAudioDeviceInstallState last gave them.
void QZInstallAudioDeviceAlertView::setAlertState(qint64 state)
{
    switch (state) {
    case kInstallAudioDeviceAlertStateNotFound:
        mAudioDeviceNoFoundView->show();
        mAudioDeviceInstallingView->hide();
        mAudioDeviceInstallCompletedView->hide();
        break;
    case kInstallAudioDeviceAlertStateInstalling:
        mAudioDeviceNoFoundView->hide();
        mAudioDeviceInstallingView->show();
        // Clears what an earlier run left behind, so a second attempt after a failure does not
        // start with a filled bar.
        mAudioDeviceInstallingProgressBar->setProgress(0);
        mAudioDeviceInstallCompletedView->hide();
        break;
    case kInstallAudioDeviceAlertStateFinished:
        mAudioDeviceNoFoundView->hide();
        mAudioDeviceInstallingView->hide();
        mAudioDeviceInstallCompletedView->show();
        break;
    default:
        break;
    }
}

void QZInstallAudioDeviceAlertView::updateInstallingProgress(qint64 percent)
{
    // The conversion to double comes before the division: 45 gives 0.45, where integer division
    // would give 0. The value is not clamped here, so 0 to 100 is the range that maps to 0.0 to
    // 1.0.
    mAudioDeviceInstallingProgressBar->setProgress(double(percent) / 100.0);
}

void QZInstallAudioDeviceAlertView::updateAudioDeviceInstallState(bool success)
{
    // The name is stored as well as the pixmap because a QLabel cannot tell which image it was
    // given; completedIconName() reads it back.
    m_completedIconName = success ? QStringLiteral("infoRight") : QStringLiteral("infoErro");
    mAudioDeviceInstallCompletedMessageIcon->setPixmap(QZImage::named(m_completedIconName));
    // Success and failure bind under the same key and write to the same label; only the text id
    // differs.
    m_texts->bind(QStringLiteral("completed.message"),
        success ? QStringLiteral("AudioDeviceInstallSucc")
                : QStringLiteral("AudioDeviceInstallFailed"),
        [label = mAudioDeviceInstallCompletedMessageLabel](
            const QString &text) { label->setText(text); });
}

void QZInstallAudioDeviceAlertView::setAudioDeviceNoFoundButtonBlock_auidoDeviceInstallCompleted(
    NoFoundBlock noFound, InstallCompletedBlock installCompleted)
{
    // Both callbacks are replaced together, so passing an empty function for one clears it, and
    // its buttons then do nothing.
    noFoundBlock = std::move(noFound);
    installCompletedBlock = std::move(installCompleted);
}

void QZInstallAudioDeviceAlertView::actonForInstallAuido()
{
    // a copy: the block may replace or drop itself
    if (const NoFoundBlock block = noFoundBlock)
        block(1);
}

void QZInstallAudioDeviceAlertView::actionForCancelInstallAudio()
{
    // Copied for the same reason as in actonForInstallAuido: cancelling may well end the sheet,
    // and the running callable must outlive a reset of the member.
    if (const NoFoundBlock block = noFoundBlock)
        block(0);
}

void QZInstallAudioDeviceAlertView::actionForRestartApplication()
{
    // The local copy keeps the callable's captures alive until the call returns, even if the
    // handler replaces the stored callbacks.
    if (const InstallCompletedBlock block = installCompletedBlock)
        block(1);
}
