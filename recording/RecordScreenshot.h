#pragma once

#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "platform/ScreenGeometry.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class RecordManager;
class X11InputCatcher;
class X11MouseWatcher;

// What a run does besides recording, for the recording manager: click monitoring and click
// rings, stills of the recorded area, and the drawing board. One instance; main thread.
class RecordScreenshot : public QObject, public QZDrawBoardDelegate
{
    Q_OBJECT

public:
    static RecordScreenshot &shared();

    // Clicks: a left or right press anywhere, anywhere on the desktop, becomes a ring 0.1 s
    // later when the pointer then lies in the recorded area.
    void startMonitorMouseClick(RecordManager &manager);
    void stopMonitorMouseClick(RecordManager &manager);
    void addMouseHotSpot(RecordManager &manager, quint64 eventType);
    bool isMonitoringMouseClick() const;

    // Stills.
    void actionForScreenshot(RecordManager &manager);
    void takeScreenshot(RecordManager &manager);
    void screenshotCompleted_toOutputFilePath(const QImage &image, const QString &path);
    static bool saveImageToFileWithPath_withImage(const QString &path, const QImage &image);
    // The path of a still taken now: the date and time, numbered when a still of this second
    // exists.
    static QString screenshotPathForNow();

    // The drawing board.
    void actionForOpenOrCloseDrawBoard(RecordManager &manager, QWidget *sender);
    void updateDrawBoardFrameWithSender(RecordManager &manager, QWidget *sender);
    void updateDrawViewFrame(RecordManager &manager);
    void closeDrawboard(RecordManager &manager);
    void DrawBoard_drawToolDidChange(QZDrawBoard *board, QZDrawToolItem *item) override;
    void DrawBoard_drawOperationDidChange(QZDrawBoard *board, QZDrawToolItem *item) override;
    // Where nothing blends, the window that catches the pointer over the area while the board
    // draws; none otherwise.
    X11InputCatcher *inputCatcher() const { return m_inputCatcher; }

private:
    RecordScreenshot() = default;

    // The host window is shaped to what it shows, so presses on the empty parts of the area
    // would fall through: a window of our own over the area takes them for the surface.
    void startCatchingInput(QWidget *host, QZDrawView *view);
    void stopCatchingInput();

    X11MouseWatcher *m_mouseWatcher = nullptr;
    X11InputCatcher *m_inputCatcher = nullptr;
    // The region frame was hidden during the run and is shown only for the drawing.
    bool m_frameShownForDrawing = false;
    QPointer<RecordManager> m_manager;
    // the manager of the run whose still is being taken
    QPointer<RecordManager> m_stillManager;
};
