#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"

class QLabel;
class QZColorView;
class QZUnderlinedButton;

// The small about box: logo, localised name, version, copyright and a link to the product's
// page. Not modal; each request makes a new one, which deletes itself when closed. Its texts
// are those of the moment it was made. Lives on the main thread.
class QZAboutWindow : public QZCustomWindow
{
public:
    // A new, hidden window that deletes itself when closed; nullptr without a desktop
    // application. The caller sets its level and shows it.
    static QZAboutWindow *loadForNib();

    QZAboutWindow();
    ~QZAboutWindow() override;

    // The product's copyright with every "Corvell" written "Tarnwick".
    static QString copyrightText(const QString &productCopyright);

    void actionForVisitHome(QObject *sender);
    // The close button's hover look, while the pointer is over it.
    void mouseEntered();
    void mouseExited();

    QLabel *iconImage() const { return m_iconImage; }
    QZColorView *backView() const { return m_backView; }
    QLabel *appNameLabel() const { return m_appNameLabel; }
    QLabel *versionLabel() const { return m_versionLabel; }
    QLabel *copyrightLabel() const { return m_copyrightLabel; }
    QZUnderlinedButton *linkWebBtn() const { return m_linkWebBtn; }

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void awakeFromNib();
    void customWinButton();

    QLabel *m_iconImage = nullptr;
    QZColorView *m_backView = nullptr;
    QLabel *m_appNameLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QLabel *m_copyrightLabel = nullptr;
    QZUnderlinedButton *m_linkWebBtn = nullptr;
};
