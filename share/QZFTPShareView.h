#pragma once

#include "share/QZShareView.h"

class QLabel;
class QZColorView;
class QZHoverButton;
class QZTextField;

// The FTP form: host, port (21 at first), user, password (masked) and remote folder. It asks
// for a host and a port of 1 to 65535 before it sends. Lives on the main thread.
class QZFTPShareView : public QZShareView
{
public:
    // A new form; nullptr without a desktop application.
    static QZFTPShareView *LoadFromNib();

    QZFTPShareView();

    QString metaHostName() const;
    // The port text's leading decimal number as a signed 32-bit value; 0 when it has none.
    int metaPort() const;
    QString metaUserName() const;
    QString metaPassword() const;
    QString metaRemoteDirectory() const;

    // The leading decimal number of a text (after blanks, with an optional sign), 0 when none;
    // a number past the 32-bit range gives 0 too.
    static int leadingInteger(const QString &text);

    QZTextField *textHostName() const { return mTextHostName; }
    QZTextField *textPort() const { return mTextPort; }
    QZTextField *textUserName() const { return mTextUserName; }
    QZTextField *textPassword() const { return mTextPassword; }
    QZTextField *textDirectory() const { return mTextDirectory; }
    QZHoverButton *btnOK() const { return mBtnOK; }
    QZHoverButton *btnCancel() const { return mBtnCancel; }

protected:
    QString problemBeforeUpload() const override;

private:
    QZTextField *addRow(class QGridLayout *grid, int row, const QString &textId);

    QZTextField *mTextHostName = nullptr;
    QZTextField *mTextPort = nullptr;
    QZTextField *mTextUserName = nullptr;
    QZTextField *mTextPassword = nullptr;
    QZTextField *mTextDirectory = nullptr;
    QZHoverButton *mBtnOK;
    QZHoverButton *mBtnCancel;
};
