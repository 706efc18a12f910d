#pragma once

#include "libs/QZCustomUI/QZRecordShortcutDelegate.h"
#include "settings/MouseClickSwatches.h"
#include "settings/QZContentSettingsView.h"

#include <QList>
#include <QString>

#include <memory>

class CommLangInfo;
class MouseClickColorDrawView;
class MouseClickCustomColorButton;
class MouseClickEntity;
class MouseClickMultImageButton;
class QLabel;
class QZCheckHoverButton;
class QZColorView;
class QZHoverButton;
class QZHoverButton2;
class QZMenu;
class QZMenuItem;
class QZShortcutRecorderControl;
class QZTextField;

// The settings window's first page: start-up, main panel, floating window, upload, output
// folder, mouse and click colour, video, recording options, language and hot keys, one section
// under the other with a button per section on the left. Every control shows the stored value
// when the page is built and writes a change at once. Lives on the main thread.
class QZBasicSettingsView : public QZContentSettingsView, public QZRecordShortcutDelegate
{
public:
    // Largest value of the two split fields (minutes, MB); a larger one is set back to it.
    static constexpr int kSplitFieldMax = 9999;

    // A new page; nullptr without a desktop application.
    static QZBasicSettingsView *loadForNib();

    explicit QZBasicSettingsView(QWidget *parent = nullptr);
    ~QZBasicSettingsView() override;

    void notificationLangDidChange();

    // Section builders, in the order the set-up runs them.
    void customStartSettingView();
    void customMainPanelSettingView();
    void customFloatingWindowSettingView();
    void customUploadCompletedView();
    void customFileManagerView();
    void customVideoSettingView();
    void customRecordSettingView();
    void customLangSettingView();
    void customHotkeySettingView();
    void customMouseSettingView();

    // Check boxes: flip and store.
    void checkAppAutoLaunch();
    void checkHiddenMainPanelWhenScreenshots();
    void checkFloatingWindowHiddenWhenRecording();
    void checkFloatingWindowPanelMinimizationIsHidden();
    void checkUploadCompletedOpenFile();
    void actionForChangeMouseRecordEnable();
    void actionForChangeShowCountDownEnable();
    void actionForChangePlaySoundBeforeRecordEnable();
    void actionForChangeShowAreaSquareWhenRecording();
    void actionForChangeAutoSplitRecordEnable();
    void actionForShowMouseClickEnable();
    void radioChangeCloseMainPanelType(QZCheckHoverButton *sender);

    // Output folder.
    void actionForChangeNewOutputFolderPath();
    void actionForOpenOutputFolder();
    // Stores a chosen folder when a file can be made in it; otherwise says so under the path and
    // keeps the old folder.
    bool applyChosenOutputFolder(const QString &path);
    // What is said under the path: empty and hidden unless the last choice was refused.
    QLabel *folderMessage() const { return m_folderMessage; }
    static bool isWritableFolder(const QString &path);

    // Click colour.
    void actionForChangeMouseClickColorToRed();
    void actionForChangeMouseClickColorToBlue();
    void actionForChangeMouseClickColorToYellow();
    void actionForChangeMouseClickColorToUserSelect();
    // What the colour chooser's end gives: the colour applied when accepted.
    void applyUserSelectedColor(const QColor &color);
    void updateMouseClickState(const std::shared_ptr<MouseClickEntity> &entity);
    void setShowMouseClickEnable(bool enable);

    // Video.
    void actionForShowFrameRateMenu();
    void actionForShowFrameBitRateMenu();
    std::shared_ptr<QZMenu> GetPopMenuVideoFrameRate();
    std::shared_ptr<QZMenu> GetPopMenuVideoBitRate();
    void menuActionForChangeRecordFrameRate(QZMenuItem *item);
    void menuActionForChangeRecordBitRate(QZMenuItem *item);
    // The menu last shown by one of the two buttons (nullptr when none is up).
    QZMenu *shownMenu() const;

    // Automatic splitting.
    void actionForChangeAutoSplitType(QZCheckHoverButton *sender);
    void updateAutoSplitRecordState(bool enable);
    void controlTextDidChange(QZTextField *field);
    // Return in a number field: ends its editing and applies its text.
    void numberFieldDidReturn(QZTextField *field);

    // The language and hot-key sections.
    void restoreLangAndHotkeys();
    void setLangHotkeyTexts();
    void actionForShowLangMenu();
    std::shared_ptr<QZMenu> GetLangguageMenu();
    void menuItemActionForLangDidChange(QZMenuItem *item);
    void shortcutRecordDidDone_keyValue_modifierFlagsValue(QZShortcutRecorderControl *recorder,
        const QString &keyValue, quint64 modifierFlags) override;
    void shortcutRecordClear(QZShortcutRecorderControl *recorder) override;

    // Hooks of the frame.
    void actionForChangeSettingSubContent(QZHoverButton *item) override;
    void scrollBoundsDidChange() override;
    void restoreSet() override;
    // Ends editing of both number fields (OK pressed).
    void close();

    // The sections in the order of the page: left button, section view, caption.
    struct Section
    {
        QZHoverButton *button;
        QWidget *view;
        QLabel *caption;
    };
    QList<Section> sections() const;
    // Whether a scroll started from a left button is under way (the knob then stays put).
    bool isScrollByLeftKnob() const { return bIsScrollByLeftKnob; }

    // --- the page's controls, in the order of the page
    QZHoverButton *mBtnStart;
    QZHoverButton *mBtnMainPanel;
    QZHoverButton *mBtnFloatingWindow;
    QZHoverButton *mBtnUploadCompleted;
    QZHoverButton *mBtnFileManager;
    QZHoverButton *mBtnLeftMouse;
    QZHoverButton *mBtnLeftVideo;
    QZHoverButton *mBtnLeftRecord;
    QZHoverButton *mBtnLeftLang;
    QZHoverButton *mBtnLeftHotkey;

    QWidget *mStartSettingView;
    QWidget *mMainPanelSettingView;
    QWidget *mFloatingWindowSettingView;
    QWidget *mUploadCompletedView;
    QWidget *mFileManagerView;
    QWidget *mMouseSettingView;
    QWidget *mVideoSettingView;
    QWidget *mRecordSettingView;
    QWidget *mLangSettingView;
    QWidget *mHotkeySettingView;

    QLabel *mLabelStart;
    QLabel *mLabelMainPanel;
    QLabel *mLabelFloatingWindow;
    QLabel *mLabelUploadCompleted;
    QLabel *mLabelFileManager;
    QLabel *mLabelMouse;
    QLabel *mLabelVideo;
    QLabel *mLabelRecord;
    QLabel *mLabelLang;
    QLabel *mLabelHotkey;

    QZCheckHoverButton *mCbtnPowerOn;
    QZCheckHoverButton *mCbtnHideWhenScreenshots;
    QLabel *mLabelCloseMainPanel;
    QZCheckHoverButton *mRbtnMinMainPanel;
    QZCheckHoverButton *mRbtnExitApp;
    QZCheckHoverButton *mCbtnHiddenWhenRecording;
    QZCheckHoverButton *mCbtnPanelMinIsHidden;
    QZCheckHoverButton *mCbtnUploadCompletedOpenFile;
    QLabel *mLabelRecordOutputPath;
    QZTextField *mTextRecordOutputPath;
    QZColorView *mBoxRecordOutputPath;
    QZHoverButton *mBtnChangeRecordOutputPath;
    QZHoverButton2 *mBtnOpenRecordOuputPath;
    QZCheckHoverButton *mCbtnShowMouse;
    QZCheckHoverButton *mCbtnRecordMouseClick;
    QZCheckHoverButton *mCbtnFillMouseArea;
    MouseClickMultImageButton *mBtnRedMouseClick;
    MouseClickMultImageButton *mBtnBlueMouseClick;
    MouseClickMultImageButton *mBtnYellowMouseClick;
    MouseClickCustomColorButton *mBtnUserDefineMouseClick;
    QLabel *mLabelVideoFrameRate;
    QLabel *mLabelVideoBitRate;
    QZHoverButton *mBtnPopVideoFrameRate;
    QZHoverButton *mBtnPopVideoBitRate;
    QLabel *mLabelKbps;
    QZCheckHoverButton *mCbtnShowCountdownBeforeRecord;
    QZCheckHoverButton *mCbtnPlayStartRecordSound;
    QZCheckHoverButton *mCbtnShowRecordAreaSquare;
    QZCheckHoverButton *mCbtnAutoSplitRecordFile;
    QZCheckHoverButton *mCbtnAutoSplitByFileDuration;
    QZCheckHoverButton *mCbtnAutoSplitByFileSize;
    QZColorView *mAutoSplitFileDurationColorView;
    QZColorView *mAutoSplitFileSizeColorView;
    QZTextField *mAutoSplitFileDurationNumberText;
    QZTextField *mAutoSplitFileSizeNumberText;
    QLabel *mLabelAutoSplitFileDurationFormat;
    QLabel *mLabelAutoSplitFileSizeFormat;

    // --- language and hot keys
    QZHoverButton *mBtnPopLang;
    std::shared_ptr<CommLangInfo> mLastLangInfo;
    QLabel *mLabelCustomRecordArea;
    QLabel *mLabelStartOrStopRecord;
    QLabel *mLabelPausedOrResumeRecord;
    QLabel *mLabelShowOrHidenDrawBoard;
    QZShortcutRecorderControl *mShortcutControlCustomRecordArea;
    QZShortcutRecorderControl *mShortcutControlStartOrStopRecord;
    QZShortcutRecorderControl *mShortcutControlPausedOrResumeRecord;
    QZShortcutRecorderControl *mShortcutControlShowOrHidenDrawBoard;

private:
    MouseClickSwatches::Swatches swatches() const;
    void buildLayout();
    void connectActions();
    void flip(QZCheckHoverButton *box, void (*setter)(bool));
    void popMenu(const std::shared_ptr<QZMenu> &menu, QZHoverButton *button);
    // Clears bIsScrollByLeftKnob 0.25 s from now unless another scroll still holds it.
    void clearKnobFlagLater();

    void showFolderMessage();

    QLabel *m_folderMessage = nullptr;
    QString m_refusedFolder;
    std::shared_ptr<QZMenu> m_shownMenu;
    // Left-button presses whose 0.25 s have not yet passed.
    int m_knobScrolls = 0;
};
