#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QWidget;

// What the library's windows share. Inside the library only; main thread.
namespace CommUiSupport {

// Whether widgets can be shown (a QApplication runs); logs for the caller when not.
bool canShowWindows(const char *caller);

// The localised application name; "Stillcast" before the record names it.
QString appName();

// The text of the id with "[#AppName#]" and the given placeholders filled in.
QString text(const QString &textId, const QList<QPair<QString, QString>> &values = {});

// A message window over the library's parent window that deletes itself when closed; returns
// at once.
void showMessage(const QString &message);

} // namespace CommUiSupport
