/*
 * Builds a frameless toolbar of icon buttons that steers a drawing view, which the board creates
 * and deletes itself. Tool and operation clicks go to the delegate when one is set and otherwise
 * act on the view directly, while colour and width clicks go to the view in both cases. Position
 * and stacking are left to the screen coordinate helper and the window level registry. The manager
 * at the end holds the current board and makes one when asked for it and none is set.
 */
#include "libs/QZScreenshotService/QZScreenshotService.h"

#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "libs/QZScreenshotService/QZScreenCoordinates.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr int kButtonSide = 28;

const QColor kBoardColors[] = { Qt::red, QColor(255, 200, 0), QColor(40, 200, 80),
    QColor(61, 208, 238), Qt::white };
const float kBoardWidths[] = { 3, 6, 10 };

// Each button is a small picture of what it does: the board carries no texts.
QIcon iconFor(const QString &itemId)
{
    QPixmap pixmap(kButtonSide, kButtonSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(220, 220, 220), 2));
    const QRectF box(7, 7, 14, 14);
    if (itemId == kDefineDrawerSquareName) {
        p.drawRect(box);
    } else if (itemId == kDefineDrawerPenName) {
        QPainterPath path;
        path.moveTo(6, 20);
        path.cubicTo(10, 6, 16, 24, 22, 8);
        p.drawPath(path);
    } else if (itemId == kDefineDrawOperationEraserName) {
        p.setBrush(QColor(220, 220, 220));
        p.drawRoundedRect(QRectF(6, 10, 16, 9), 2, 2);
    } else if (itemId == kDefineDrawOperationUndoName) {
        // Angles are in sixteenths of a degree: the arc starts at the top, 90 degrees, and runs
        // 240 degrees clockwise.
        p.drawArc(QRectF(8, 8, 13, 12), 90 * 16, -240 * 16);
        p.drawLine(QPointF(8, 8), QPointF(14, 6));
        p.drawLine(QPointF(8, 8), QPointF(11, 13));
    } else if (itemId == kDefineDrawOperationCloseName) {
        p.drawLine(QPointF(8, 8), QPointF(20, 20));
        p.drawLine(QPointF(20, 8), QPointF(8, 20));
    } else if (itemId.startsWith(QLatin1String("color."))) {
        // The index follows the six characters of the prefix: "color.2" gives 2. It must lie
        // within the array, which holds for the ids the constructor builds.
        const int index = itemId.mid(6).toInt();
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(kBoardColors[index]);
        p.drawEllipse(QRectF(8, 8, 12, 12));
    } else if (itemId.startsWith(QLatin1String("width."))) {
        const float width = kBoardWidths[itemId.mid(6).toInt()];
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 220, 220));
        // The radius is half the width plus 1, which keeps the thinnest dot visible: widths 3, 6
        // and 10 give 2.5, 4 and 6.
        p.drawEllipse(QPointF(14, 14), width / 2 + 1, width / 2 + 1);
    }
    return QIcon(pixmap);
}

} // namespace

QZDrawBoard::QZDrawBoard(int serviceId)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_serviceId(serviceId)
{
    // Showing the board leaves the focus with the window that has it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Drawing board"));
    setStyleSheet(QStringLiteral(
        "QZDrawBoard { background: rgb(34, 34, 34); }"
        "QToolButton { border: none; border-radius: 4px; background: transparent; }"
        "QToolButton:hover { background: rgba(61, 208, 238, 90); }"
        "QToolButton:checked { background: rgba(61, 208, 238, 204); }"));
    // Without this a plain QWidget subclass does not paint the background its style sheet names.
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);

    auto add = [&](const QString &itemId, bool checkable, auto onClick) {
        auto *button = new QToolButton(this);
        button->setObjectName(itemId);
        button->setIcon(iconFor(itemId));
        button->setIconSize(QSize(kButtonSide, kButtonSide));
        button->setFixedSize(kButtonSide + 2, kButtonSide + 2);
        button->setCheckable(checkable);
        // Auto-exclusive buttons with the same parent form one group, so any button added as
        // checkable joins the tools. Colour and width buttons are not checkable and show no
        // current choice.
        button->setAutoExclusive(checkable);
        connect(button, &QToolButton::clicked, this, onClick);
        layout->addWidget(button);
        m_buttons.emplace_back(itemId, button);
        return button;
    };
    // tools are exclusive; colours and widths are groups of their own
    add(kDefineDrawerSquareName, true, [this] { toolChosen(kDefineDrawerSquareName); })
        ->setChecked(true);
    add(kDefineDrawerPenName, true, [this] { toolChosen(kDefineDrawerPenName); });
    for (const QString &op :
        { kDefineDrawOperationEraserName, kDefineDrawOperationUndoName }) {
        // The id is captured by value, because op refers to an element of a list that is gone
        // after the loop.
        add(op, false, [this, op] { operationChosen(op); });
    }
    layout->addSpacing(6);
    for (int i = 0; i < int(std::size(kBoardColors)); ++i) {
        add(QStringLiteral("color.%1").arg(i), false, [this, i] {
            if (m_drawView)
                m_drawView->setDrawColor(kBoardColors[i]);
        });
    }
    layout->addSpacing(6);
    for (int i = 0; i < int(std::size(kBoardWidths)); ++i) {
        add(QStringLiteral("width.%1").arg(i), false, [this, i] {
            if (m_drawView)
                m_drawView->setDrawSize(kBoardWidths[i]);
        });
    }
    layout->addSpacing(6);
    add(kDefineDrawOperationCloseName, false,
        [this] { operationChosen(kDefineDrawOperationCloseName); });
    adjustSize();

    // Made without a parent, so the destructor has to delete it. The click handlers read
    // m_drawView only when they run, so they can be connected before it exists.
    m_drawView = new QZDrawView();
}

QZDrawBoard::~QZDrawBoard()
{
    delete m_drawView.data();
}

// The widget's geometry stays internal: callers give and get a ScreenRect, converted here and in
// setFrame_display.
ScreenRect QZDrawBoard::frame() const
{
    return QZScreenCoordinates::fromWidget(geometry());
}

void QZDrawBoard::setFrame_display(const ScreenRect &frame, bool display)
{
    setGeometry(QZScreenCoordinates::toWidget(frame));
    if (display)
        update();
}

qint64 QZDrawBoard::level() const
{
    return QZWindowLevelRegistry::shared().level(this);
}

void QZDrawBoard::setLevel(qint64 level)
{
    QZWindowLevelRegistry::shared().setLevel(this, level);
}

void QZDrawBoard::orderFront()
{
    show();
    QZWindowLevelRegistry::shared().orderFront(this);
}

void QZDrawBoard::clear()
{
    if (m_drawView)
        m_drawView->clear();
}

// Hides the board and its view but destroys neither, so both can be shown again. QWidget::close is
// not virtual, so a call through a QWidget pointer runs Qt's version and not this one.
void QZDrawBoard::close()
{
    if (m_drawView) {
        m_drawView->hide();
        // A parent widget deletes its children, so the view is detached to outlive the window it
        // was placed in.
        m_drawView->setParent(nullptr);
    }
    if (QWidget *parent = QZWindowLevelRegistry::shared().parentWindow(this))
        QZWindowLevelRegistry::shared().removeChildWindow(parent, this);
    hide();
}

// Answers null for an id that no button has.
QWidget *QZDrawBoard::buttonWithId(const QString &itemId) const
{
    for (const auto &[id, button] : m_buttons) {
        if (id == itemId)
            return button;
    }
    return nullptr;
}

void QZDrawBoard::toolChosen(const QString &itemId)
{
    // The item lives on the stack, so the delegate may use it only during the call.
    QZDrawToolItem item(itemId);
    if (m_drawDelegate)
        m_drawDelegate->DrawBoard_drawToolDidChange(this, &item);
    else if (m_drawView)
        m_drawView->setDrawId(itemId);
}

void QZDrawBoard::operationChosen(const QString &itemId)
{
    QZDrawToolItem item(itemId);
    // A delegate takes over entirely: with one set, even the close button does not call close()
    // here, and the delegate has to do it.
    if (m_drawDelegate) {
        m_drawDelegate->DrawBoard_drawOperationDidChange(this, &item);
        return;
    }
    if (!m_drawView)
        return;
    if (itemId == kDefineDrawOperationEraserName)
        m_drawView->clear();
    else if (itemId == kDefineDrawOperationUndoName)
        m_drawView->undo();
    else if (itemId == kDefineDrawOperationCloseName)
        close();
}

QZDrawManager &QZDrawManager::defaultManager()
{
    static QZDrawManager manager;
    return manager;
}

// The former board is deleted from the event loop, so this may be called while one of its click
// handlers is still running. Setting the same board again leaves it alone.
void QZDrawManager::setDrawBoard(QZDrawBoard *board)
{
    if (m_drawBoard && m_drawBoard != board)
        m_drawBoard->deleteLater();
    m_drawBoard = board;
}

// The id counts only when a board is made: with none set, asking for 1 and then for 2 answers the
// same board, made with 1.
QZDrawBoard *QZDrawManager::GetDrawBoardWithServiceId(int serviceId)
{
    if (!m_drawBoard)
        m_drawBoard = new QZDrawBoard(serviceId);
    return m_drawBoard;
}
