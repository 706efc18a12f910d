#pragma once

#include "libs/QZScreenshotService/ScreenshotServiceID.h"
#include "platform/ScreenGeometry.h"
#include "platform/X11Screens.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// Region selection and the drawing board. A selected region is relative to its screen: points,
// origin at the bottom left of that screen, y up (the model's coordinates moved by the screen's
// frame origin).

// Posted (object nil) when the on-screen selection starts its work and when it has closed.
inline const QString kNotificationScreenshotServiceWillStartName =
    QStringLiteral("notification.screenshotService.willStart");
inline const QString kNotificationScreenshotServiceDidCloseName =
    QStringLiteral("notification.screenshotService.didClose");

class ScreenshotServiceManager;
class QZRegionSelectionWindow;

// What the selection answers: exactly one of the two after each start. Main thread.
class QZScreenshotServiceDelegate
{
public:
    virtual ~QZScreenshotServiceDelegate() = default;
    virtual void ScreenshotService_didChangeSelectedRegion_onScreen(
        ScreenshotServiceManager *service, const ScreenRect &region, const X11ScreenPtr &screen)
    { }
    virtual void ScreenshotServiceDidCancelSelectedRegion(ScreenshotServiceManager *service) { }
};

// The interactive selection: one window over the whole desktop; the user drags a rectangle,
// Return or a double click inside it confirms, Escape or a right click cancels. The rectangle
// is kept on the screen it mostly lies on. A screen that goes away during the selection
// cancels it. Lives on the main thread.
class ScreenshotServiceManager
{
public:
    static ScreenshotServiceManager &defaultManager();

    // Held weakly in spirit: the caller keeps the delegate alive while a selection runs, or
    // clears it.
    void setDelegate(QZScreenshotServiceDelegate *delegate) { m_delegate = delegate; }
    QZScreenshotServiceDelegate *delegate() const { return m_delegate; }
    void setRegionBorderColor(const QColor &color) { m_borderColor = color; }
    QColor regionBorderColor() const { return m_borderColor; }

    // Starts a selection; a start while one runs is ignored.
    void startScreenshotWithServiceID(int serviceId);
    bool isRunning() const;
    // Ends a running selection as a cancel (the delegate is told).
    void cancel();

    // The selection window while one runs (tests drive it), else none.
    QZRegionSelectionWindow *selectionWindow() const;

    // Called by the selection window; each ends the selection.
    void finishWithRegion(const ScreenRect &region, const X11ScreenPtr &screen);
    void finishWithCancel();

private:
    ScreenshotServiceManager() = default;
    void close();

    QZScreenshotServiceDelegate *m_delegate = nullptr;
    QColor m_borderColor { 61, 208, 238 };
    QPointer<QZRegionSelectionWindow> m_window;
    int m_serviceId = 0;
};

// Tool and operation identifiers of the drawing board.
inline const QString kDefineDrawerSquareName = QStringLiteral("drawer.square");
inline const QString kDefineDrawerPenName = QStringLiteral("drawer.pen");
inline const QString kDefineDrawOperationEraserName = QStringLiteral("drawOperation.eraser");
inline const QString kDefineDrawOperationUndoName = QStringLiteral("drawOperation.undo");
inline const QString kDefineDrawOperationCloseName = QStringLiteral("drawOperation.close");

class QZDrawBoard;
class QZDrawView;

// One button of the board.
class QZDrawToolItem
{
public:
    explicit QZDrawToolItem(QString itemId)
        : m_itemId(std::move(itemId))
    { }
    QString itemId() const { return m_itemId; }

private:
    QString m_itemId;
};

// Told of the board's tool and operation choices. Main thread.
class QZDrawBoardDelegate
{
public:
    virtual ~QZDrawBoardDelegate() = default;
    virtual void DrawBoard_drawToolDidChange(QZDrawBoard *board, QZDrawToolItem *item) { }
    virtual void DrawBoard_drawOperationDidChange(QZDrawBoard *board, QZDrawToolItem *item) { }
};

// The drawing surface: squares or free strokes in one colour and width each, undo and clear.
// Its owner places it inside a host window over the area to draw on. Main thread.
class QZDrawView : public QWidget
{
    Q_OBJECT

public:
    explicit QZDrawView(QWidget *parent = nullptr);

    // In the host's content, Qt's coordinates (top left, y down).
    void setFrame(const QRect &frame) { setGeometry(frame); }
    void setDrawId(const QString &toolId);
    QString drawId() const { return m_toolId; }
    void setDrawSize(float size);
    float drawSize() const { return m_size; }
    void setDrawColor(const QColor &color);
    QColor drawColor() const { return m_color; }
    void clear();
    void undo();
    int strokeCount() const { return int(m_strokes.size()); }

    // Where the strokes cover (the host shapes its window with it where nothing blends).
    QRegion paintedRegion() const;

    // A stroke by points in the view's own coordinates, as the pointer makes it over the view;
    // for pointer input caught by another window (its own presses go the same way).
    void beginStrokeAt(const QPointF &point);
    void extendStrokeTo(const QPointF &point);
    void endStrokeAt(const QPointF &point);
    bool isDrawing() const { return m_drawing; }

signals:
    void strokesChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Stroke
    {
        QString toolId;
        QColor color;
        float width = 6;
        std::vector<QPointF> points; // a square: its two corners
    };
    static QRectF squareOf(const Stroke &stroke);

    QString m_toolId = kDefineDrawerSquareName;
    float m_size = 6;
    QColor m_color = Qt::red;
    std::vector<Stroke> m_strokes;
    bool m_drawing = false;
};

// The tool window: square, pen, eraser, undo, close, colours and widths. Main thread.
class QZDrawBoard : public QWidget
{
    Q_OBJECT

public:
    explicit QZDrawBoard(int serviceId);
    ~QZDrawBoard() override;

    // Model coordinates (points, origin at the bottom left of the main screen).
    ScreenRect frame() const;
    void setFrame_display(const ScreenRect &frame, bool display);
    qint64 level() const;
    void setLevel(qint64 level);
    void orderFront();
    void clear();
    // Hides the board; the surface is taken from its host.
    void close();
    void setDelegate(QObject *windowDelegate) { m_windowDelegate = windowDelegate; }
    void setDrawDelegate(QZDrawBoardDelegate *delegate) { m_drawDelegate = delegate; }
    QZDrawBoardDelegate *drawDelegate() const { return m_drawDelegate; }
    QZDrawView *drawView() const { return m_drawView; }
    int serviceId() const { return m_serviceId; }

    // A button by its identifier (tools, operations, "color.N", "width.N"); tests press it.
    QWidget *buttonWithId(const QString &itemId) const;

private:
    void toolChosen(const QString &itemId);
    void operationChosen(const QString &itemId);

    int m_serviceId;
    QPointer<QZDrawView> m_drawView;
    QPointer<QObject> m_windowDelegate;
    QZDrawBoardDelegate *m_drawDelegate = nullptr;
    std::vector<std::pair<QString, QWidget *>> m_buttons;
};

// Keeps the one current board. Main thread.
class QZDrawManager
{
public:
    static QZDrawManager &defaultManager();

    QZDrawBoard *drawBoard() const { return m_drawBoard; }
    // None lets the current board go (it is deleted later).
    void setDrawBoard(QZDrawBoard *board);
    // The current board, made when there is none.
    QZDrawBoard *GetDrawBoardWithServiceId(int serviceId);

private:
    QZDrawManager() = default;
    QPointer<QZDrawBoard> m_drawBoard;
};
