/*
 * Keeps a table from key to text id and setter. bind() fills the text at once, and the observer
 * added in the constructor leads each later language change to reload(), which runs the setters
 * again.
 */
#include "libs/QZCustomUI/QZLangBinding.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"

#include <QPointer>

const QString QZLangBinding::kNotificationAppLangDidChange
    = QStringLiteral("notification.lang.appLangDidChange");

QZLangBinding::QZLangBinding(QObject *parent)
    : QObject(parent)
{
    NotificationCenter::defaultCenter().addObserver(
        this, kNotificationAppLangDidChange, [this](const Notification &) {
            if (DispatchQueue::isMainThread()) {
                reload();
                return;
            }
            // The binding may be destroyed before the main queue gets to this block; the QPointer
            // is then null and nothing runs.
            DispatchQueue::main().async([self = QPointer<QZLangBinding>(this)] {
                if (self)
                    self->reload();
            });
        });
}

QZLangBinding::~QZLangBinding()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void QZLangBinding::bind(const QString &key, const QString &textId, Setter setter)
{
    // Must come before the insert, which moves the setter away. An empty setter is still stored,
    // and reload() skips it.
    if (setter)
        setter(CommLang::GetAppLang(textId));
    m_bindings.insert(key, Binding { textId, std::move(setter) });
}

void QZLangBinding::unbind(const QString &key)
{
    m_bindings.remove(key);
}

bool QZLangBinding::isBound(const QString &key) const
{
    return m_bindings.contains(key);
}

QString QZLangBinding::textId(const QString &key) const
{
    return m_bindings.value(key).textId;
}

void QZLangBinding::reload()
{
    // a setter may bind or unbind; work on a copy
    const auto bindings = m_bindings;
    // Since the loop runs over the copy, a binding removed by an earlier setter is still called in
    // this round.
    for (const Binding &binding : bindings) {
        if (binding.setter)
            binding.setter(CommLang::GetAppLang(binding.textId));
    }
}
