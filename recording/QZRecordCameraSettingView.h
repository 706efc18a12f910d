#pragma once

#include "platform/ScreenGeometry.h"

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QZCameraPreviewView;
class QZHoverButton;
class QZLangBinding;
class QZMenu;
class QZMenuItem;

// The content of the camera settings dialog: the webcam, the size of its picture in a screen
// recording and its place in the recorded area, with a live preview. Every choice is stored at
// once; OK keeps them and posts "notification.cameraSettings.cameraSettingsDidChange"; Cancel
// (and the window's close button) puts back the three values found when the view was built.
// Built by QZRecordCameraManager::GetCameraSettingsWindow inside a QZSubWindow.
// Lives on the main thread.
class QZRecordCameraSettingView : public QWidget
{
public:
    static const QString kNotificationCameraSettingsDidChange;
    // From a camera change to the preview of the new camera.
    static constexpr int kPreviewDelayMs = 250;

    // A new view; nullptr without a desktop application.
    static QZRecordCameraSettingView *loadForNib();

    QZRecordCameraSettingView();
    ~QZRecordCameraSettingView() override;

    // Reads the values Cancel puts back, and sets up the looks.
    void awakeFromNib();
    void customUI();
    // The window is shown: points the window's close button at Cancel and shows the camera.
    void settingsViewDidShow();
    // Chooses the stored camera, or the default one, stores its id and 0.25 s later shows it.
    void updateCameraDevice();

    // 0 "Center", 1 "LeftTop", 2 "TopRight", 3 "LeftBottom", any other "BottomRight", looked up.
    static QString getLocationLocalizedName(qint64 location);
    // The text id behind getLocationLocalizedName.
    static QString locationTextId(qint64 location);

    std::shared_ptr<QZMenu> availableCamerasMenu();
    std::shared_ptr<QZMenu> availableResolutionsMenu();
    std::shared_ptr<QZMenu> availableRelativeLocationsMenu();
    // Each pops its menu under its button; the camera menu shows no selection mark.
    void actionForShowCameraListMenu();
    void actionForShowResolutionListMenu();
    void actionForShowRelativeLocationListMenu();
    void menuItemActionForCameraDidChange(QZMenuItem *item);
    void menuItemActionForResolutionDidChange(QZMenuItem *item);
    void menuItemActionForRelativateLocationDidChange(QZMenuItem *item);

    void actionForOK();
    void actionForCancel();
    // Stops this window's modal run with the code, closes the window and runs its close block.
    void closeWindowWithCode(int code);

    // The menu popped last, while it lives.
    std::shared_ptr<QZMenu> shownMenu() const { return m_shownMenu; }

    QZCameraPreviewView *cameraPreview() const { return mCameraPreviewLayer; }
    QLabel *labelCameraSettings() const { return mLabelCameraSettings; }
    QLabel *labelResolution() const { return mLabelResolution; }
    QLabel *labelRelativeLocation() const { return mLabelRelativeLocation; }
    QZHoverButton *popBtnCameraList() const { return mPopBtnCameraList; }
    QZHoverButton *popBtnResolutionList() const { return mPopBtnResolutionList; }
    QZHoverButton *popBtnRelativeLocation() const { return mPopBtnRelativeLocation; }
    QZHoverButton *btnOK() const { return mBtnOK; }
    QZHoverButton *btnCancel() const { return mBtnCancel; }

    QString lastCameraId() const { return _lastCameraId; }
    qint64 lastRelativeLocation() const { return _lastRelativeLocation; }
    ScreenSize lastResolution() const { return _lastResolution; }

private:
    void popMenu(const std::shared_ptr<QZMenu> &menu, QZHoverButton *button);
    std::shared_ptr<QZMenu> newChoiceMenu() const;
    void setPlaceTitle(qint64 location);

    QZCameraPreviewView *mCameraPreviewLayer;
    QLabel *mLabelCameraSettings;
    QZHoverButton *mPopBtnCameraList;
    QLabel *mLabelResolution;
    QZHoverButton *mPopBtnResolutionList;
    QLabel *mLabelRelativeLocation;
    QZHoverButton *mPopBtnRelativeLocation;
    QZHoverButton *mBtnOK;
    QZHoverButton *mBtnCancel;
    QZLangBinding *m_texts;

    QString _lastCameraId;
    qint64 _lastRelativeLocation = 0;
    ScreenSize _lastResolution;
    std::shared_ptr<QZMenu> m_shownMenu;
    bool m_closed = false; // ended by OK or Cancel: a preview still pending is dropped
};
