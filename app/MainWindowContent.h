#pragma once

#include <QWidget>

#include <memory>

class MainRecordConfigView;
class RecordPresset;

// The main window's body below the title bar: holds the recording panel and passes the
// window's view switches on to it (the panel in turn owns the file list and the webcam-only
// panel). Draws the dark body with rounded lower corners. Lives on the main thread.
class MainWindowContent : public QWidget
{
public:
    // The panel's contexts the main window asks for.
    enum ContextType { ContextIdle = 0, ContextRecording = 1, ContextAudioOnlyRecording = 2 };

    // A new content view (without the panel until initCustom), or nullptr without a desktop
    // application.
    static MainWindowContent *LoadFromNib(QWidget *parent = nullptr);

    explicit MainWindowContent(QWidget *parent = nullptr);
    ~MainWindowContent() override;

    // Loads the recording panel once, sized to this view's bounds.
    void initCustom();
    // The recording panel; nullptr before initCustom or when it could not be loaded.
    MainRecordConfigView *configView() const;

    void updateLastRecordState();
    void showNormalContentView();
    // 0 idle, 1 recording (screen or webcam run), 2 sound-only recording.
    void showContextWithType(qint64 type);
    // The preset is not read: the panel's recording context (1) or its sound-only one (2).
    void showScreenRecordContentViewWithPresset(const std::shared_ptr<RecordPresset> &presset);
    void showAudioOnlyRecordContentViewWithPresset(const std::shared_ptr<RecordPresset> &presset);
    // Slides the panel's file list open or closed.
    void showFileManagerView(bool show);
    void showScheduleTaskView();
    void updateScheduleTask_countDownLeft(const QString &taskName, qint64 countDownLeft);
    void firstUseRegionFullScreenGuideAnimation();

    // The panel's own size: its controls, and the file list when open.
    QSize sizeHint() const override;

protected:
    // A change of the panel's controls (a state, a language) widens the window where they need it.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitWindowToPanel();

    MainRecordConfigView *m_recordConfigView = nullptr; // child widget, owned by Qt
};
