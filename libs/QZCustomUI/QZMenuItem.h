#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QObject;
class QZMenu;

// One row of a QZMenu: a title with its colours, icons for the normal and hover looks, a tag
// and an identifier that carry the choice, an action with an optional target, a selection mark
// and an optional sub-menu. Chosen while enabled, an item runs its action once with itself as
// the argument; an action whose target is gone does not run. Made by the class-level
// factories, owned by shared pointers. Lives on the main thread.
class QZMenuItem : public std::enable_shared_from_this<QZMenuItem>
{
public:
    enum class Kind { Normal, TitleOnly, Separator };
    using Action = std::function<void(QZMenuItem *item)>;

    static std::shared_ptr<QZMenuItem> NewMenuItem();
    virtual ~QZMenuItem();
    QZMenuItem(const QZMenuItem &) = delete;
    QZMenuItem &operator=(const QZMenuItem &) = delete;

    Kind kind() const { return m_kind; }

    void setTitle(const QString &title) { m_title = title; }
    QString title() const { return m_title; }
    void setTitleColor(const QColor &color) { m_titleColor = color; }
    QColor titleColor() const { return m_titleColor; }
    void setTitleHoverColor(const QColor &color) { m_titleHoverColor = color; }
    QColor titleHoverColor() const { return m_titleHoverColor; }
    void setIcon(const QPixmap &icon) { m_icon = icon; }
    QPixmap icon() const { return m_icon; }
    void setHoverIcon(const QPixmap &icon) { m_hoverIcon = icon; }
    QPixmap hoverIcon() const { return m_hoverIcon; }
    // Drawn at the right end of the row (a sub-menu shows an arrow without one).
    void setIndicatorImage(const QPixmap &image) { m_indicatorImage = image; }
    QPixmap indicatorImage() const { return m_indicatorImage; }
    void setIndicatorHoverImage(const QPixmap &image) { m_indicatorHoverImage = image; }
    QPixmap indicatorHoverImage() const { return m_indicatorHoverImage; }

    void setTag(qint64 tag) { m_tag = tag; }
    qint64 tag() const { return m_tag; }
    void setItemIdentifier(const QString &identifier) { m_identifier = identifier; }
    QString itemIdentifier() const { return m_identifier; }

    void setTarget(QObject *target);
    QObject *target() const { return m_target.data(); }
    void setAction(Action action) { m_action = std::move(action); }
    bool hasAction() const { return bool(m_action); }

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // Whether the item draws the menu's selection image while selected.
    void setSelectionEnable(bool enable) { m_selectionEnable = enable; }
    bool selectionEnable() const { return m_selectionEnable; }
    void setIsSelected(bool selected) { m_selected = selected; }
    bool isSelected() const { return m_selected; }

    void setSubMenu(std::shared_ptr<QZMenu> subMenu);
    std::shared_ptr<QZMenu> subMenu() const { return m_subMenu; }
    // The menu the item was added to; nullptr before.
    QZMenu *superMenu() const;

    // Enabled, not a separator and without a sub-menu.
    bool isChoosable() const;
    // What choosing the item does: runs the action when the item is choosable and the target,
    // if one was given, still lives.
    void performAction();

protected:
    explicit QZMenuItem(Kind kind);

private:
    friend class QZMenu;

    Kind m_kind;
    QString m_title;
    QColor m_titleColor = QColor(221, 221, 221);
    QColor m_titleHoverColor = QColor(61, 208, 238);
    QPixmap m_icon;
    QPixmap m_hoverIcon;
    QPixmap m_indicatorImage;
    QPixmap m_indicatorHoverImage;
    qint64 m_tag = 0;
    QString m_identifier;
    bool m_hasTarget = false;
    QPointer<QObject> m_target;
    Action m_action;
    bool m_enabled = true;
    bool m_selectionEnable = true;
    bool m_selected = false;
    std::shared_ptr<QZMenu> m_subMenu;
    QPointer<QZMenu> m_superMenu;
};
