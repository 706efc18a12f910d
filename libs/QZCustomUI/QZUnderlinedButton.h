#pragma once

#include <QAbstractButton>
#include <QColor>

// A link: an underlined title whose colour follows the state (0 normal, 1 hover, 2 pressed).
// The underline takes its own colour when one is set, else the title's. Lives on the main
// thread.
class QZUnderlinedButton : public QAbstractButton
{
public:
    enum State { Normal = 0, Hover = 1, Down = 2 };

    explicit QZUnderlinedButton(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const { return text(); }
    // A state without a colour of its own takes the normal one.
    void setTitleColor(const QColor &color, int state = Normal);
    QColor titleColor(int state) const;
    // An invalid colour (the default) draws the underline in the title's colour.
    void setUnderlineColor(const QColor &color);

    int currentState() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QColor m_titleColors[3];
    QColor m_underlineColor;
    bool m_hovered = false;
};
