#pragma once

#include <QPixmap>
#include <QString>

// Images of the application's resources by name, as the bundle of the desktop the system was
// made for names them: "infoErro" is images/infoErro.png. Main thread.
namespace QZImage {

// A null pixmap (logged once per name) when the resources hold no such image.
QPixmap named(const QString &name);

} // namespace QZImage
