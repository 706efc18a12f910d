#include "app/QZAboutWindow.h"

#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommProductInfo.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZUnderlinedButton.h"
#include "libs/QZCustomUI/QZWinButton.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

namespace {

constexpr QSize kWindowSize(320, 240);
constexpr qreal kBodyRadius = 12;
constexpr int kLogoSide = 64;

const QColor kBody(34, 34, 34);
const QColor kNameText(170, 170, 170);
const QColor kDetailText(153, 153, 153);
const QColor kLink(61, 208, 238);

QLabel *makeLine(QWidget *parent, const QColor &color, int pointSize)
{
    auto *label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

} // namespace

QZAboutWindow *QZAboutWindow::loadForNib()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZAboutWindow();
}

QZAboutWindow::QZAboutWindow()
{
    // Closing the window deletes it, so a pointer kept from loadForNib must not be used
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kWindowSize);
    awakeFromNib();
}

QZAboutWindow::~QZAboutWindow() = default;

QString QZAboutWindow::copyrightText(const QString &productCopyright)
{
    // Swaps every occurrence, matching case, and returns text without the name unchanged. The copy
    // is needed because replace() edits in place and the argument is const.
    return QString(productCopyright).replace(QStringLiteral("Corvell"), QStringLiteral("Tarnwick"));
}

void QZAboutWindow::awakeFromNib()
{
    setMovableByWindowBackground(true);
    setCornerRadius(kBodyRadius);

    // Created first so that it lies beneath the widgets added later, as Qt stacks new siblings on
    // top.
    m_backView = new QZColorView(this);
    m_backView->setGeometry(rect());
    m_backView->setBackgroundColor(kBody);
    m_backView->setRadius(kBodyRadius);
    // the body passes presses on, so that the window moves by its background
    m_backView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_iconImage = new QLabel(this);
    m_iconImage->setGeometry((width() - kLogoSide) / 2, 30, kLogoSide, kLogoSide);
    m_iconImage->setAlignment(Qt::AlignCenter);
    // The aspect ratio is kept: a logo of 128 by 64 becomes 64 by 32 and is centred in the square.
    const QImage logo = AppSettings::AppLogo();
    if (!logo.isNull())
        m_iconImage->setPixmap(QPixmap::fromImage(
            logo.scaled(kLogoSide, kLogoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));

    customWinButton();

    m_appNameLabel = makeLine(this, kNameText, 14);
    m_appNameLabel->setGeometry(16, 102, width() - 32, 24);
    m_appNameLabel->setText(QZCommonUtils::appInfo()->appLocalizedName());

    m_versionLabel = makeLine(this, kDetailText, 10);
    m_versionLabel->setGeometry(16, 128, width() - 32, 18);
    m_versionLabel->setText(AppSettings::AppVersion());

    m_linkWebBtn = new QZUnderlinedButton(this);
    m_linkWebBtn->setTitle(CommLang::GetAppLang(QStringLiteral("ClickToWebsite")));
    for (int state :
        { QZUnderlinedButton::Normal, QZUnderlinedButton::Hover, QZUnderlinedButton::Down })
        m_linkWebBtn->setTitleColor(kLink, state);
    m_linkWebBtn->setUnderlineColor(QColor());
    m_linkWebBtn->setCursor(Qt::PointingHandCursor);
    // Read after the title is set, so that the hint can account for the text. A hint 100 wide puts
    // the link at (320 - 100) / 2 = 110.
    const QSize linkSize = m_linkWebBtn->sizeHint();
    m_linkWebBtn->setGeometry(
        (width() - linkSize.width()) / 2, 152, linkSize.width(), linkSize.height());
    connect(m_linkWebBtn, &QAbstractButton::clicked, this,
        [this] { actionForVisitHome(m_linkWebBtn); });
    // no web home set: no page to visit
    m_linkWebBtn->setVisible(!QZCommonUtils::appInfo()->urlProduct().isEmpty());

    m_copyrightLabel = makeLine(this, kDetailText, 9);
    m_copyrightLabel->setGeometry(16, 184, width() - 32, 40);
    const std::shared_ptr<CommProductInfo> product
        = CommProductInfo::getInfoWithProductID_appLang_appType(
            AppSettings::AppID(), AppSettings::AppLanguage(), AppSettings::AppType());
    // A product lookup that yields null leaves the line empty.
    m_copyrightLabel->setText(product ? copyrightText(product->copyright()) : QString());
}

void QZAboutWindow::customWinButton()
{
    QZWinButton *button = QZWinButton::winCloseButton();
    button->setParent(this);
    // 14 from the left, the body's corner radius plus 14 below the top edge
    const int top = qRound(kBodyRadius + 14) - button->sizeHint().height();
    // With a button 12 high, top is 26 - 12 = 14 and the lower edge lies at 26; a taller button
    // extends upwards, not down.
    button->setGeometry(QRect(QPoint(14, top), button->sizeHint()));
    button->setAction(this, [this] { close(); });
    // Enter and leave events for the button go to the button, not to the window, so they are
    // watched through a filter.
    button->installEventFilter(this);
    setCloseButton(button);
}

bool QZAboutWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == closeButton()) {
        if (event->type() == QEvent::Enter)
            mouseEntered();
        else if (event->type() == QEvent::Leave)
            mouseExited();
    }
    // The event is observed, not consumed: the base class decides whether it goes on to the
    // button.
    return QZCustomWindow::eventFilter(watched, event);
}

void QZAboutWindow::mouseEntered()
{
    setIsWinBtnHover(true);
}

void QZAboutWindow::mouseExited()
{
    setIsWinBtnHover(false);
}

void QZAboutWindow::actionForVisitHome(QObject *)
{
    CommUtils::OpenURL(QZCommonUtils::appInfo()->urlProduct());
}
