/*
 * Builds and runs a two-step click-through guide made of look-alike controls at fixed places. The
 * constructor creates the widgets of both steps as direct children, and show() fills in the texts,
 * fits the menu frame and starts at step 1. A press on the overlay or a click on either "IKnow"
 * button ends up in actionForKnow(), which reads m_isStep2HasShow to choose between moving to step
 * 2 and stopping the modal run. The two group lists decide what is visible in each step. The menu
 * has to be handed in before show(), because its size is read there.
 */
#include "app/QZShowSelectRecordModelGuideView.h"

#include "foundation/QZMultImageButton.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZModalSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// Layout of the overlay, in its own coordinates: the look-alikes sit where the recording
// panel has the record-mode button (top left, its menu below it) and the region button.
constexpr QRect kRecordModeButton(24, 16, 132, 30);
constexpr QRect kRecordModePop(160, 24, 12, 12);
// The first of three menu lines; the others are this rectangle moved down by kMenuTextStep, giving
// tops at y 58, 90 and 122.
constexpr QRect kMenuFirstText(36, 58, 120, 24);
constexpr int kMenuTextStep = 32;
constexpr QRect kArrow1(176, 70, 48, 32);
constexpr QRect kTips1(228, 60, 220, 40);
constexpr QRect kIKnow1(228, 108, 88, 30);
constexpr QRect kRegionButton(24, 156, 64, 64);
// Centred on the region button's middle: 182 + 6 and 156 + 32 both give y 188, as does the arrow's
// 172 + 16.
constexpr QRect kRegionPop(92, 182, 12, 12);
constexpr QRect kArrow2(112, 172, 48, 32);
constexpr QRect kTips2(164, 160, 220, 40);
// beside the tip: the region button sits near the window's bottom edge, and a button below the
// tip would be cut by it
constexpr QRect kIKnow2(388, 165, 88, 30);
// The menu frame keeps these where no record-mode menu is handed in.
constexpr QRect kMenuBoxDefault(26, 50, 140, 112);

const QColor kIKnowText(7, 7, 7);
const QColor kIKnowBackground(170, 170, 170);
constexpr qreal kIKnowRadius = 6.0;

// A click target over an "IKnow" background; draws nothing, the background and text show.
class GuideKnowButton : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves paintEvent pure virtual, so the class could not be instantiated
    // without this override.
    void paintEvent(QPaintEvent *) override { }
};

// The guide's arrows and drop-down marks are drawn here rather than kept as pictures.
QPixmap arrowPixmap(const QSize &size)
{
    QPixmap pixmap(size);
    // A new pixmap's contents are undefined, so it is cleared before anything is painted on it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const qreal midY = size.height() / 2.0;
    // The arrow points left, from the tip towards the look-alike control. At 48 x 32 the shaft
    // runs from (45, 16) to (5, 16) and the head from (13, 9) through (4, 16) to (13, 23); the
    // head keeps its size whatever the pixmap's.
    painter.drawLine(QPointF(size.width() - 3, midY), QPointF(5, midY));
    QPainterPath head;
    head.moveTo(13, midY - 7);
    head.lineTo(4, midY);
    head.lineTo(13, midY + 7);
    painter.drawPath(head);
    return pixmap;
}

QPixmap dropDownPixmap(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(221, 221, 221));
    QPainterPath triangle;
    // A triangle pointing down: at 12 x 12 its corners are (1, 3.6), (11, 3.6) and (6, 9).
    triangle.moveTo(1, size.height() * 0.3);
    triangle.lineTo(size.width() - 1, size.height() * 0.3);
    triangle.lineTo(size.width() / 2.0, size.height() * 0.75);
    triangle.closeSubpath();
    painter.drawPath(triangle);
    return pixmap;
}

QLabel *makeText(QWidget *parent, const QRect &frame, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setGeometry(frame);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(true);
    // Presses pass through the text to whatever lies beneath: the "IKnow" click target, or the
    // overlay itself, which advances too.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel *makeImage(QWidget *parent, const QRect &frame, const QPixmap &image)
{
    auto *view = new QLabel(parent);
    view->setGeometry(frame);
    view->setPixmap(image);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

} // namespace

QZShowSelectRecordModelGuideView *QZShowSelectRecordModelGuideView::LoadFromNib(QWidget *parent)
{
    // Widgets need a QApplication; with no application object, or with only a QCoreApplication,
    // the cast yields nullptr.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZShowSelectRecordModelGuideView(parent);
}

QZShowSelectRecordModelGuideView::QZShowSelectRecordModelGuideView(QWidget *parent)
    : QWidget(parent)
{
    // Large enough for all the rectangles above: the rightmost, kIKnow2, ends at 388 + 88 = 476,
    // and the lowest, kRegionButton, at 156 + 64 = 220.
    resize(480, 320);

    // step 1: the record-mode button, its menu and the tip
    m_videRecordLabel = new QZHoverButton(this);
    m_videRecordLabel->setGeometry(kRecordModeButton);
    m_videRecordLabel->setTitleColor(Qt::white);
    m_videRecordLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_videRecordLabelPop = makeImage(this, kRecordModePop, dropDownPixmap(kRecordModePop.size()));

    m_menuBox = new QFrame(this);
    m_menuBox->setGeometry(kMenuBoxDefault);
    m_menuBox->setFrameShape(QFrame::Box);
    m_menuBox->setLineWidth(1);
    QPalette boxPalette = m_menuBox->palette();
    // A plain Box frame draws its line in the WindowText colour, so this makes the line white.
    boxPalette.setColor(QPalette::WindowText, Qt::white);
    m_menuBox->setPalette(boxPalette);
    m_menuBox->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_menuScreenRecordLabel = makeText(this, kMenuFirstText, Qt::white);
    m_menuAudioRecordLabel = makeText(this, kMenuFirstText.translated(0, kMenuTextStep), Qt::white);
    m_menuCameraRecordLabel
        = makeText(this, kMenuFirstText.translated(0, 2 * kMenuTextStep), Qt::white);
    m_guideArrow1Image = makeImage(this, kArrow1, arrowPixmap(kArrow1.size()));
    m_clickToSwitchTipsLabel = makeText(this, kTips1, Qt::white);

    m_IKnowBgView = new QZColorView(this);
    m_IKnowBgView->setGeometry(kIKnow1);
    m_IKnowBgView->setBackgroundColor(kIKnowBackground);
    m_IKnowBgView->setRadius(kIKnowRadius);
    m_IKnowLabel = makeText(this, kIKnow1, kIKnowText);
    m_IKnowLabel->setAlignment(Qt::AlignCenter);
    // As a child of the background, the click target shows and hides with it, so step1Group() does
    // not list it. Its geometry is in the background's coordinates, hence rect() and not kIKnow1.
    auto *know1 = new GuideKnowButton(m_IKnowBgView);
    know1->setGeometry(m_IKnowBgView->rect());
    connect(know1, &QAbstractButton::clicked, this, [this, know1] { actionForKnow(know1); });

    // step 2: the region button and its tip
    m_btnScreenRegion = new QZMultImageButton(this);
    m_btnScreenRegion->setGeometry(kRegionButton);
    m_btnScreenRegion->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_btnScreenRegionPop = new QZMultImageButton(this);
    m_btnScreenRegionPop->setGeometry(kRegionPop);
    m_btnScreenRegionPop->setIconImage(dropDownPixmap(kRegionPop.size()));
    m_btnScreenRegionPop->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_guideArrow2Image = makeImage(this, kArrow2, arrowPixmap(kArrow2.size()));
    m_clickToSwitchTipsLabel2 = makeText(this, kTips2, Qt::white);

    m_IKnowBgView2 = new QZColorView(this);
    m_IKnowBgView2->setGeometry(kIKnow2);
    m_IKnowBgView2->setBackgroundColor(kIKnowBackground);
    m_IKnowBgView2->setRadius(kIKnowRadius);
    m_IKnowLabel2 = makeText(this, kIKnow2, kIKnowText);
    m_IKnowLabel2->setAlignment(Qt::AlignCenter);
    auto *know2 = new GuideKnowButton(m_IKnowBgView2);
    know2->setGeometry(m_IKnowBgView2->rect());
    connect(know2, &QAbstractButton::clicked, this, [this, know2] { actionForKnow(know2); });

    // the labels lie above the backgrounds; the click targets are the backgrounds' children
    m_IKnowLabel->raise();
    m_IKnowLabel2->raise();
    // Hides the step 2 widgets explicitly, so showing the overlay later does not bring them up
    // along with the rest.
    showStep1();
}

QZShowSelectRecordModelGuideView::~QZShowSelectRecordModelGuideView() = default;

void QZShowSelectRecordModelGuideView::setSelectRecordRegionImage(const QPixmap &image)
{
    // The same picture goes into all three states, so the look-alike keeps its appearance
    // whichever one it draws.
    m_btnScreenRegion->setIconImage(image);
    m_btnScreenRegion->setIconHoverImage(image);
    m_btnScreenRegion->setIconDownImage(image);
}

void QZShowSelectRecordModelGuideView::setRecordModelListMenu(const std::shared_ptr<QZMenu> &menu)
{
    // Only stored here: the frame is measured in show(), so a menu set later counts from the next
    // show(). The shared pointer keeps the menu alive as long as the overlay holds it.
    m_recordModelListMenu = menu;
}

// Hides QWidget::show(), which is not virtual: a call through a QWidget pointer would skip the
// texts, the menu frame and the return to step 1.
void QZShowSelectRecordModelGuideView::show()
{
    m_videRecordLabel->setTitle(CommLang::GetAppLang(QStringLiteral("VideoRecord")));
    m_menuScreenRecordLabel->setText(CommLang::GetAppLang(QStringLiteral("VideoRecord")));
    m_menuAudioRecordLabel->setText(CommLang::GetAppLang(QStringLiteral("AudioRecord")));
    m_menuCameraRecordLabel->setText(CommLang::GetAppLang(QStringLiteral("CameraRecord")));
    m_clickToSwitchTipsLabel->setText(
        CommLang::GetAppLang(QStringLiteral("GuideClickToSwitchRecordingMode")));
    m_clickToSwitchTipsLabel2->setText(
        CommLang::GetAppLang(QStringLiteral("GuideClickToSelectRecordRegion")));
    m_IKnowLabel->setText(CommLang::GetAppLang(QStringLiteral("IKnow")));
    m_IKnowLabel2->setText(CommLang::GetAppLang(QStringLiteral("IKnow")));

    if (m_recordModelListMenu) {
        const QWidget *menuWindow = m_recordModelListMenu->menuWindow();
        // The menu's window gives the size when there is one; otherwise the menu's own measure is
        // used.
        const QSize size = menuWindow ? menuWindow->size() : m_recordModelListMenu->menuSize();
        // 10 to the left of the first text and 11 below the last, as the menu lies around them
        const int left = m_menuScreenRecordLabel->geometry().x() - 10;
        const int bottom = m_menuCameraRecordLabel->geometry().bottom() + 11;
        // QRect::bottom() is the last row inside, hence the + 1. The texts give left 36 - 10 = 26
        // and bottom 145 + 11 = 156, so a 140 x 112 menu gets its top at 156 - 112 + 1 = 45. A
        // taller menu grows upwards.
        m_menuBox->setGeometry(QRect(QPoint(left, bottom - size.height() + 1), size));
    }
    // An overlay left in step 2 by an earlier run starts over here.
    showStep1();
    QWidget::show();
}

void QZShowSelectRecordModelGuideView::actionForKnow(QObject *)
{
    // The flag tells which step is showing, so the first call moves on to step 2 and the next one
    // ends the modal run. The sender plays no part.
    if (!m_isStep2HasShow)
        showStep2();
    else
        QZModalSession::stopModal();
}

void QZShowSelectRecordModelGuideView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // QWidget's handler ignores the event, so accepting must come after it; otherwise the press
    // would travel on to the parent widget.
    event->accept();
    actionForKnow(this);
}

void QZShowSelectRecordModelGuideView::paintEvent(QPaintEvent *)
{
    // nothing of its own: the mask beneath dims the window
}

// Together with step2Group() this covers every direct child, each in one list only. A new control
// must join one of them, or it would stay visible in both steps.
QList<QWidget *> QZShowSelectRecordModelGuideView::step1Group() const
{
    return { m_videRecordLabel, m_videRecordLabelPop, m_IKnowBgView, m_IKnowLabel, m_menuBox,
        m_clickToSwitchTipsLabel, m_menuScreenRecordLabel, m_menuAudioRecordLabel,
        m_menuCameraRecordLabel, m_guideArrow1Image };
}

QList<QWidget *> QZShowSelectRecordModelGuideView::step2Group() const
{
    return { m_btnScreenRegion, m_btnScreenRegionPop, m_guideArrow2Image, m_clickToSwitchTipsLabel2,
        m_IKnowBgView2, m_IKnowLabel2 };
}

void QZShowSelectRecordModelGuideView::showStep1()
{
    // Cleared along with the switch, so that the next actionForKnow() leads to step 2 and does not
    // end the run.
    m_isStep2HasShow = false;
    for (QWidget *view : step2Group())
        view->setVisible(false);
    for (QWidget *view : step1Group())
        view->setVisible(true);
}

void QZShowSelectRecordModelGuideView::showStep2()
{
    m_isStep2HasShow = true;
    // The old step is hidden before the new one appears, so the two are not shown on top of each
    // other.
    for (QWidget *view : step1Group())
        view->setVisible(false);
    for (QWidget *view : step2Group())
        view->setVisible(true);
}
