#pragma once

#include <QList>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

// A run's duration as hours, minutes and seconds drawn from digit images, like an LED clock.
// Inside the main window it uses the large layout; in every other window the compact one,
// whose digits are smaller in background mode. Any text is accepted: missing parts and
// characters draw nothing, and nothing is read past the text's end. Lives on the main thread.
class QZRecordingDurationLabelView : public QWidget
{
public:
    // The view's size as loaded (the large layout's extent, centred on its height).
    static constexpr int kDefaultWidth = 250;
    static constexpr int kDefaultHeight = 70;

    // Which rectangles the glyphs take.
    enum class Layout { Main, Compact };

    // One glyph as drawn: its image name and its rectangle in widget coordinates (top left,
    // y down).
    struct Glyph
    {
        QString imageName;
        QRectF rect;
    };

    // Background mode on, background image "ledDurationBg", no digits yet.
    static QZRecordingDurationLabelView *loadForNib(QWidget *parent = nullptr);

    explicit QZRecordingDurationLabelView(QWidget *parent = nullptr);

    // A null image removes the background; the background mode stays as it is.
    void setBackgroundImage(const QPixmap &image);
    QPixmap backgroundImage() const { return mBackgroundImage; }
    void setShowBackground(bool show);
    bool isShowBackground() const { return bHasBackground; }

    // Shown as "%02d:%02d:%02d".
    void setDuration(double seconds);
    // Hours, minutes and seconds joined by ":"; the first two characters of each part become
    // its digits.
    void setFormatDurationString(const QString &text);

    // The six digit characters, hour tens first; an empty text for a digit not set.
    QStringList digits() const;
    // The layout chosen by the window the view sits in, and the glyphs it draws, in drawing
    // order (digits that draw nothing are left out; the two separators are always there).
    Layout layout() const;
    QList<Glyph> glyphs() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap mBackgroundImage;
    QString hoverTenDigitsValue;
    QString hoverSignalDigitsValue;
    QString minuteTenDigitsValue;
    QString minuteSignalDigitsValue;
    QString secondTenDigitsValue;
    QString secondSignalDigitsValue;
    bool bHasBackground = true;
};
