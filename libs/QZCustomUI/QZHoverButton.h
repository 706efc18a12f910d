#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>

// A push button drawn in code with its own look per state (normal, hover, pressed): title and
// title colour, background, border and image; corner radius. A state without a colour of its
// own takes the one of the state before it (pressed falls back to hover, hover to normal).
// The click is QAbstractButton::clicked, sent when the press ends inside the button. A button
// may host a text field over its whole face (textFiled), as the size buttons of the custom-size
// dialog do. Disabled, it is drawn at half opacity. Lives on the main thread.
class QZHoverButton : public QAbstractButton
{
public:
    enum class Look { Normal, Hover, Down };

    explicit QZHoverButton(QWidget *parent = nullptr);

    void setTitle(const QString &title) { setText(title); }
    QString title() const { return text(); }
    void setTitleFont(const QFont &font) { setFont(font); }

    void setTitleColor(const QColor &color);
    void setTitleHoverColor(const QColor &color);
    void setTitleDownColor(const QColor &color);
    void setBackgroundColor(const QColor &color);
    void setBackgroundHoverColor(const QColor &color);
    void setBackgroundDownColor(const QColor &color);
    void setBorderEnable(bool enable);
    bool isBorderEnable() const { return m_borderEnable; }
    void setBorderLineWith(qreal width);
    void setBorderColor(const QColor &color);
    void setBorderHoverColor(const QColor &color);
    void setBorderDownColor(const QColor &color);
    void setRadius(qreal radius);
    void setImage(const QPixmap &image);
    void setHoverImage(const QPixmap &image);
    void setDownImage(const QPixmap &image);

    // YES keeps the hover look whatever the pointer does.
    void setIsHoverStateLock(bool lock);
    bool isHoverStateLock() const { return m_hoverLock; }

    // The field shown over the button's face; the button takes it as a child.
    QLineEdit *textFiled() const { return m_textField.data(); }
    void setTextFiled(QLineEdit *field);

    void setTag(qint64 tag) { m_tag = tag; }
    qint64 tag() const { return m_tag; }

    bool isHovered() const { return m_hovered; }
    virtual Look look() const;
    // What the current look draws.
    QColor currentTitleColor() const;
    QColor currentBackgroundColor() const;
    QColor currentBorderColor() const;
    QPixmap currentImage() const;

    // The size the button asks for at least, however short its title (a row of dialog buttons
    // of one width); a longer title still widens it.
    void setLeastSize(const QSize &size);
    QSize sizeHint() const override;
    // A layout never makes the button narrower than its image and title.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The colour of the look, falling back towards the normal state.
    static QColor pick(Look look, const QColor &normal, const QColor &hover, const QColor &down);

    QColor m_titleColor = Qt::white;
    QColor m_titleHoverColor;
    QColor m_titleDownColor;
    QColor m_backgroundColor = Qt::transparent;
    QColor m_backgroundHoverColor;
    QColor m_backgroundDownColor;
    bool m_borderEnable = false;
    qreal m_borderWidth = 1;
    QColor m_borderColor = Qt::transparent;
    QColor m_borderHoverColor;
    QColor m_borderDownColor;
    qreal m_radius = 0;
    QPixmap m_image;
    QPixmap m_hoverImage;
    QPixmap m_downImage;
    bool m_hoverLock = false;
    bool m_hovered = false;
    qint64 m_tag = 0;
    QSize m_leastSize;
    QPointer<QLineEdit> m_textField;
};
