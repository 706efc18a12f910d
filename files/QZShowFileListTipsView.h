#pragma once

#include <QPointer>
#include <QWidget>

#include <QLabel>
class QZLangBinding;

// The one-time tip shown over the main window after the first recording: where the list of
// recordings is and how to hide it. A click anywhere on it ends the modal run it is shown in.
// Lives on the main thread.
class QZShowFileListTipsView : public QWidget
{
public:
    static QZShowFileListTipsView *loadForNib(QWidget *parent = nullptr);

    explicit QZShowFileListTipsView(QWidget *parent = nullptr);

    QLabel *labelTips() const { return mLabelTips.data(); }
    QLabel *fileListLabel() const { return mFileListLabel.data(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Puts the two texts in, in white.
    void awakeFromNib();

    QPointer<QLabel> mLabelTips;
    QPointer<QLabel> mFileListLabel;
    QZLangBinding *m_texts;
};
