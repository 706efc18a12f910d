#pragma once

#include "share/QZShareView.h"

#include <memory>

class QLabel;
class QZHoverButton;
class QZMenu;
class QZMenuItem;
class QZTextField;
class QZTextView;

// The YouTube form: title (the file's name at first), description, tags and privacy (public
// until "Private" is chosen). It asks for a title before it sends. Lives on the main thread.
class QZYoutubeShareView : public QZShareView
{
public:
    static QZYoutubeShareView *LoadFromNib();

    QZYoutubeShareView();

    // Also puts the file's name, extension included, into the title.
    void setUploadFilePath(const QString &path) override;

    QString metaTitle() const;
    // Exactly the text typed: the footer line under the box is not part of it.
    QString metaDescription() const;
    QString metaTag() const;
    bool isPublic() const;

    static QString TextDescriptionPlaceholderString();
    static QString InputKeypPlaceholderString();
    std::shared_ptr<QZMenu> GetYoutubePermissionMenu();
    void YoutubePermissionDidChange(QZMenuItem *item);
    void actionForShowPermissionMenu(QWidget *sender);

    QZTextField *textTitle() const { return mTextTitle; }
    QZTextView *textDescription() const { return mTextDescription; }
    QZHoverButton *btnPopType() const { return mBtnPopType; }
    QZHoverButton *btnUpload() const { return mBtnUpload; }
    QLabel *labelDescriptionExtension() const { return mLabelDescriptionExtension; }
    std::shared_ptr<QZMenu> permissionMenu() const { return m_menu; }

protected:
    QString problemBeforeUpload() const override;

private:
    QZTextField *mTextTitle;
    QZTextView *mTextDescription;
    QZTextField *mTextKey;
    QLabel *mLabelDescriptionExtension;
    QZHoverButton *mBtnPopType;
    QZHoverButton *mBtnUpload;
    QZHoverButton *mBtnCancel;
    std::shared_ptr<QZMenu> m_menu;
};
