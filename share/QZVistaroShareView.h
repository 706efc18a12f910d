#pragma once

#include "share/QZShareView.h"
#include "share/QZVistaroCategory.h"

#include <memory>

class QZColorView;
class QZHoverButton;
class QZHoverButton2;
class QZMenu;
class QZMenuItem;
class QZTextField;
class QZTextView;
class QZTipsButton;
class VistaroUpload;
class VistaroToolTipsView;

// The video web-service form: title, category (of the interface language), description (the
// footer is added when it is read) and privacy, with a password row for privacy 1. Its texts
// are those of the language at the time it was loaded. It asks for a title, and tells the
// person when the service has no address set. Lives on the main thread.
class QZVistaroShareView : public QZShareView
{
public:
    static QZVistaroShareView *LoadFromNib();

    QZVistaroShareView();

    // Also puts the file's name without folder and extension into the title.
    void setUploadFilePath(const QString &path) override;

    QString metaTitle() const;
    QString metaDescription() const;
    // The chosen category's id read from its leading digits; 0 without one.
    int categroyID() const;
    int openType() const { return _openType; }
    // The one text the user typed, shown or hidden; empty unless the privacy is 1.
    QString password() const;

    std::shared_ptr<QZMenu> GetPermissionMenu();
    std::shared_ptr<QZMenu> GetCategoryListMenu();
    void PermissionDidChange(QZMenuItem *item);
    void CategoryDidChange(QZMenuItem *item);
    void actionForShowPermissionMenu(QWidget *sender);
    void actionForShowCategoryMenu(QWidget *sender);
    void actinForShowOrHiddenSharePassword();

    // The upload record the form, the application and the account give.
    std::shared_ptr<VistaroUpload> uploadRecord() const;

    QZVistaroCategory::CategoryList categoryList() const { return m_categoryList; }
    std::shared_ptr<QZVistaroCategory> lastSelectCategory() const { return m_lastSelectCategory; }
    QZTextField *fileTitleText() const { return mFileTitleText; }
    QZTextView *describtionTextView() const { return mDescribtionTextView; }
    QZHoverButton *fileCategoryBtn() const { return mFileCategoryBtn; }
    QZHoverButton *openTypePopBtn() const { return mOpenTypePopBtn; }
    QZHoverButton *uploadBtn() const { return mUploadBtn; }
    QZHoverButton *cancelBtn() const { return mCancelBtn; }
    QWidget *sharePasswordRow() const;
    // One entry, shown as typed or with hidden characters, so both looks hold the same text.
    QZTextField *sharePasswordTextField() const { return mPasswordField; }
    QZHoverButton2 *sharePasswordSeeBtn() const { return mSeeButton; }
    bool isPasswordShown() const { return m_passwordShown; }
    std::shared_ptr<QZMenu> shownMenu() const { return m_menu; }

protected:
    QString problemBeforeUpload() const override;

private:
    std::shared_ptr<QZMenu> newMenu() const;

    QZTextField *mFileTitleText;
    QZHoverButton *mFileCategoryBtn;
    QZTextView *mDescribtionTextView;
    QZHoverButton *mOpenTypePopBtn;
    QZTipsButton *mOpentTypeTipBtn;
    VistaroToolTipsView *mOpenTypeTipsView;
    QZColorView *mSharePasswordBgColorView;
    QZTextField *mPasswordField;
    QZHoverButton2 *mSeeButton;
    QZHoverButton *mUploadBtn;
    QZHoverButton *mCancelBtn;
    int _openType = 4;
    bool m_passwordShown = false;
    QZVistaroCategory::CategoryList m_categoryList;
    std::shared_ptr<QZVistaroCategory> m_lastSelectCategory;
    std::shared_ptr<QZMenu> m_menu;
};
