#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

class QLabel;

// The application's picture button: three stacked image layers (icon, background, state) and
// an optional title, each with its look in the normal, hover and pressed states. It tracks the
// pointer itself (hover only while its window is active), can be pinned in its hover look, is
// drawn at half opacity while disabled (and then ignores the mouse), and sends actionTriggered
// through the event queue when a press ends inside it. Subclasses (the click-colour swatches)
// replace the three state looks. With a title, the images sit above it, never under it, and the
// size hint fits both in the button's font. Lives on the main thread.
class QZMultImageButton : public QWidget
{
    Q_OBJECT
public:
    explicit QZMultImageButton(QWidget *parent = nullptr);

    QLabel *iconImageView() const { return m_iconImageView; }
    QLabel *backImageView() const { return m_backImageView; }
    QLabel *stateImageView() const { return m_stateImageView; }
    // nullptr until a title is set.
    QLabel *titleLabel() const { return m_titleLabel; }

    // The normal images: shown at once, whatever the state.
    void setIconImage(const QPixmap &image);
    void setBackImage(const QPixmap &image);
    void setStateImage(const QPixmap &image);
    QPixmap iconImage() const { return m_iconImage; }
    QPixmap backImage() const { return m_backImage; }
    QPixmap stateImage() const { return m_stateImage; }
    // Hover and pressed images: kept for the next change of state; a null one means the normal.
    void setIconHoverImage(const QPixmap &image) { m_iconHoverImage = image; }
    QPixmap iconHoverImage() const { return m_iconHoverImage; }
    QPixmap iconDownImage() const { return m_iconDownImage; }
    void setBackHoverImage(const QPixmap &image) { m_backHoverImage = image; }
    void setStateHoverImage(const QPixmap &image) { m_stateHoverImage = image; }
    void setIconDownImage(const QPixmap &image) { m_iconDownImage = image; }
    void setBackDownImage(const QPixmap &image) { m_backDownImage = image; }
    void setStateDownImage(const QPixmap &image) { m_stateDownImage = image; }

    void setTitle(const QString &title);
    QString title() const;
    // Also applied to the title at once.
    void setTitleColor(const QColor &color);
    void setTitleHoverColor(const QColor &color) { m_titleHoverColor = color; }
    void setTitleDownColor(const QColor &color) { m_titleDownColor = color; }
    // The title's colour now.
    QColor currentTitleColor() const;

    // YES shows the hover look and keeps it (the normal look shows the hover look while the lock
    // is set, also after a press); NO clears the lock and shows the normal look.
    void hoverStateLock(bool lock);
    bool isHoverStateLocked() const { return m_hoverLock; }

    // 1.0, or 0.5 while disabled.
    qreal alphaValue() const;

    bool isHover() const { return m_isHover; }
    bool isMouseDown() const { return m_isMouseDown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    virtual void buttonToNormalState();
    virtual void buttonToHoverState();
    virtual void buttonToDownState();

signals:
    void actionTriggered(QZMultImageButton *sender);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutLayers();
    void showLayers(
        const QPixmap &icon, const QPixmap &back, const QPixmap &state, const QColor &title);

    QLabel *m_backImageView;
    QLabel *m_iconImageView;
    QLabel *m_stateImageView;
    QLabel *m_titleLabel = nullptr;
    QPixmap m_iconImage, m_backImage, m_stateImage;
    QPixmap m_iconHoverImage, m_backHoverImage, m_stateHoverImage;
    QPixmap m_iconDownImage, m_backDownImage, m_stateDownImage;
    QColor m_titleColor, m_titleHoverColor, m_titleDownColor;
    bool m_isHover = false;
    bool m_isMouseDown = false;
    bool m_hoverLock = false;
};
