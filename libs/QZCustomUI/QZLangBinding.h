#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Keeps a view's texts in the interface language: each bound text id is looked up with
// CommLang::GetAppLang and handed to its setter now, and again whenever
// "notification.lang.appLangDidChange" is posted (on the main thread at once; from another
// thread through the main queue). A binding is named by a key; binding the key again replaces
// it, and a caller that sets the text by hand unbinds it first. Lives on the main thread, as a
// member or child of the view it serves.
class QZLangBinding : public QObject
{
public:
    static const QString kNotificationAppLangDidChange;

    using Setter = std::function<void(const QString &text)>;

    explicit QZLangBinding(QObject *parent = nullptr);
    ~QZLangBinding() override;

    void bind(const QString &key, const QString &textId, Setter setter);
    void unbind(const QString &key);
    bool isBound(const QString &key) const;
    // The text id bound under the key; empty when none is.
    QString textId(const QString &key) const;

    // Looks every bound id up again.
    void reload();

private:
    struct Binding
    {
        QString textId;
        Setter setter;
    };
    QHash<QString, Binding> m_bindings;
};
