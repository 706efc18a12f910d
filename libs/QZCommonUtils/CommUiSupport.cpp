/*
 * Supplies the library's windows with their texts, the application name and a simple message box,
 * and tells whether widgets can be shown.
 */
#include "libs/QZCommonUtils/CommUiSupport.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

bool CommUiSupport::canShowWindows(const char *caller)
{
    // The cast also fails for a null instance and for a plain QCoreApplication, as in a
    // command-line run.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    CommLog::E(QStringLiteral("[%1] no window can be shown without a desktop application")
                   .arg(QLatin1String(caller)));
    return false;
}

QString CommUiSupport::appName()
{
    const QString name = QZCommonUtils::appInfo()->appLocalizedName();
    return name.isEmpty() ? QStringLiteral("Stillcast") : name;
}

QString CommUiSupport::text(const QString &textId, const QList<QPair<QString, QString>> &values)
{
    QString result = CommLang::GetAppLang(textId);
    result.replace(QStringLiteral("[#AppName#]"), appName());
    // Values go in one after another, so a value that contains a later placeholder has that
    // replaced too. With "[#name#]" and "Ann", each "[#name#]" becomes "Ann".
    for (const auto &[placeholder, value] : values)
        result.replace(placeholder, value);
    return result;
}

void CommUiSupport::showMessage(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Information, appName(), message, QMessageBox::Ok,
        QZCommonUtils::parentWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->button(QMessageBox::Ok)->setText(CommLang::GetAppLang(QStringLiteral("OK")));
    box->open();
}
