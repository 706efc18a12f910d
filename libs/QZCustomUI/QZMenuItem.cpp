/*
 * Holds the rules for choosing a row: performAction() asks isChoosable(), then whether the target
 * still lives, and only then runs the action.
 */
#include "libs/QZCustomUI/QZMenuItem.h"

#include "libs/QZCustomUI/QZMenu.h"

std::shared_ptr<QZMenuItem> QZMenuItem::NewMenuItem()
{
    return std::shared_ptr<QZMenuItem>(new QZMenuItem(Kind::Normal));
}

QZMenuItem::QZMenuItem(Kind kind)
    : m_kind(kind)
{ }

QZMenuItem::~QZMenuItem() = default;

void QZMenuItem::setTarget(QObject *target)
{
    // Remembered apart from the pointer, which turns null when the target dies; otherwise a lost
    // target would look like none given.
    m_hasTarget = target != nullptr;
    m_target = target;
}

void QZMenuItem::setSubMenu(std::shared_ptr<QZMenu> subMenu)
{
    m_subMenu = std::move(subMenu);
}

QZMenu *QZMenuItem::superMenu() const
{
    return m_superMenu.data();
}

bool QZMenuItem::isChoosable() const
{
    return m_enabled && m_kind != Kind::Separator && !m_subMenu;
}

void QZMenuItem::performAction()
{
    if (!isChoosable() || !m_action || (m_hasTarget && !m_target))
        return;
    // keeps the item alive while its action runs, even if the action drops the menu
    const auto self = shared_from_this();
    // Runs a copy, so the action may call setAction() on this item without destroying the function
    // being executed.
    const Action action = m_action;
    action(this);
}
