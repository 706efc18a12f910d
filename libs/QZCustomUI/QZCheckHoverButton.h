#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

// A check box or radio button drawn from images (normal, hover, pressed; the pressed image also
// marks the checked state unless a checked image of its own is set) with a title to its right.
// A click sends QAbstractButton::clicked and does not change the state: the handler sets it,
// so that a setting that refuses the change leaves the box as it was. Lives on the main thread.
class QZCheckHoverButton : public QAbstractButton
{
public:
    enum class Look { Normal, Hover, Down, Checked };

    explicit QZCheckHoverButton(QWidget *parent = nullptr);

    // 0 unchecked, 1 checked.
    void setState(int state);
    int state() const { return m_state; }

    void setTitle(const QString &title);
    QString title() const { return text(); }
    void setTitleColor(const QColor &color);
    QColor titleColor() const { return m_titleColor; }

    void setImage(const QPixmap &image);
    void setHoverImage(const QPixmap &image);
    void setDownImage(const QPixmap &image);
    void setCheckedImage(const QPixmap &image);

    Look look() const;
    QPixmap currentImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_state = 0;
    bool m_hovered = false;
    QColor m_titleColor = Qt::white;
    QPixmap m_image;
    QPixmap m_hoverImage;
    QPixmap m_downImage;
    QPixmap m_checkedImage;
};
