#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QFrame;
class QZColorView;
class QZHoverButton;
class QZMenu;
class QZMultImageButton;

// The first-use overlay of the recording panel: step 1 points at the record-mode menu, step 2
// at the region button; each click or "IKnow" advances, and the click after step 2 ends the
// modal run its owner started (QZModalSession). The view closes no window itself. Lives on
// the main thread.
class QZShowSelectRecordModelGuideView : public QWidget
{
public:
    // A new, hidden-step overlay, or nullptr without a desktop application.
    static QZShowSelectRecordModelGuideView *LoadFromNib(QWidget *parent = nullptr);

    explicit QZShowSelectRecordModelGuideView(QWidget *parent = nullptr);
    ~QZShowSelectRecordModelGuideView() override;

    // The region look-alike's icon in its normal, hover and pressed looks.
    void setSelectRecordRegionImage(const QPixmap &image);
    // The panel's record-mode menu; its window's size sizes the menu frame.
    void setRecordModelListMenu(const std::shared_ptr<QZMenu> &menu);
    std::shared_ptr<QZMenu> recordModelListMenu() const { return m_recordModelListMenu; }

    // Fills in the texts, places the menu frame and shows step 1.
    void show();
    // Advances: step 1 to step 2, step 2 ends the modal run.
    void actionForKnow(QObject *sender);

    bool isStep2HasShow() const { return m_isStep2HasShow; }

    // The controls, for the owner's layout and for tests.
    QZHoverButton *videRecordLabel() const { return m_videRecordLabel; }
    QLabel *videRecordLabelPop() const { return m_videRecordLabelPop; }
    QZColorView *IKnowBgView() const { return m_IKnowBgView; }
    QLabel *IKnowLabel() const { return m_IKnowLabel; }
    QFrame *menuBox() const { return m_menuBox; }
    QLabel *clickToSwitchTipsLabel() const { return m_clickToSwitchTipsLabel; }
    QLabel *menuScreenRecordLabel() const { return m_menuScreenRecordLabel; }
    QLabel *menuAudioRecordLabel() const { return m_menuAudioRecordLabel; }
    QLabel *menuCameraRecordLabel() const { return m_menuCameraRecordLabel; }
    QLabel *guideArrow1Image() const { return m_guideArrow1Image; }
    QZMultImageButton *mBtnScreenRegion() const { return m_btnScreenRegion; }
    QZMultImageButton *mBtnScreenRegionPop() const { return m_btnScreenRegionPop; }
    QLabel *guideArrow2Image() const { return m_guideArrow2Image; }
    QLabel *clickToSwitchTipsLabel2() const { return m_clickToSwitchTipsLabel2; }
    QZColorView *IKnowBgView2() const { return m_IKnowBgView2; }
    QLabel *IKnowLabel2() const { return m_IKnowLabel2; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showStep1();
    void showStep2();
    QList<QWidget *> step1Group() const;
    QList<QWidget *> step2Group() const;

    QZHoverButton *m_videRecordLabel = nullptr;
    QLabel *m_videRecordLabelPop = nullptr;
    QZColorView *m_IKnowBgView = nullptr;
    QLabel *m_IKnowLabel = nullptr;
    QFrame *m_menuBox = nullptr;
    QLabel *m_clickToSwitchTipsLabel = nullptr;
    QLabel *m_menuScreenRecordLabel = nullptr;
    QLabel *m_menuAudioRecordLabel = nullptr;
    QLabel *m_menuCameraRecordLabel = nullptr;
    QLabel *m_guideArrow1Image = nullptr;
    QZMultImageButton *m_btnScreenRegion = nullptr;
    QZMultImageButton *m_btnScreenRegionPop = nullptr;
    QLabel *m_guideArrow2Image = nullptr;
    QLabel *m_clickToSwitchTipsLabel2 = nullptr;
    QZColorView *m_IKnowBgView2 = nullptr;
    QLabel *m_IKnowLabel2 = nullptr;

    bool m_isStep2HasShow = false;
    std::shared_ptr<QZMenu> m_recordModelListMenu;
};
