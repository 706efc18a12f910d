#pragma once

#include "platform/ScreenGeometry.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One screen of the desktop: a RandR monitor, as the platform's screen list holds it. Values
// never change after the list is read; a new read makes new screens.
struct X11Screen
{
    // Stable across restarts of the X server: made from the EDID identity, else the monitor's
    // name. 31 bits, never 0.
    quint32 displayId = 0;
    QString monitorName; // the RandR monitor's name ("DP-1", "LEFT")
    QString productName; // the EDID monitor name, else the monitor's name
    QRect pixels; // in root-window pixels (top left, y down)
    ScreenRect frame; // in points, origin at the bottom left of the main screen, y up
    double scaleFactor = 1; // pixels per point
    bool primary = false; // the X primary monitor

    bool operator==(const X11Screen &) const = default;
};
using X11ScreenPtr = std::shared_ptr<const X11Screen>;

// A read of the desktop's screens.
struct X11ScreenList
{
    std::vector<X11ScreenPtr> screens; // in the server's order (the primary first)
    X11ScreenPtr mainScreen; // the primary monitor, else the first; nullptr when none
};

// What an EDID block names: the identity of the monitor behind an output.
struct EdidIdentity
{
    QString manufacturer; // three letters, "DEL"
    quint16 productCode = 0;
    quint32 serialNumber = 0;
    QString serialText; // the serial-number descriptor, empty when none
    QString monitorName; // the monitor-name descriptor, empty when none

    bool operator==(const EdidIdentity &) const = default;
};

// Reads the RandR 1.5 monitors of one X display. Each read opens its own connection, so it is
// thread-safe and a restarted server is simply read again.
class X11Screens
{
public:
    // displayName: an X display (":1"); empty for $DISPLAY.
    explicit X11Screens(const QString &displayName = {});

    // An empty list when the server cannot be reached (logged). Thread-safe.
    X11ScreenList read() const;

    // The base block of an EDID (its first 128 bytes); nullopt for a short block, a wrong
    // header or a wrong checksum.
    static std::optional<EdidIdentity> parseEdid(const QByteArray &edid);
    // The display id of a monitor: from its EDID identity when it has one, else its name.
    static quint32 displayIdFor(
        const std::optional<EdidIdentity> &identity, const QString &monitorName);
    // The ids of one layout's monitors, all different: monitors that share an identity (two
    // panels of one model without serial numbers) are told apart by their names, whatever
    // their order.
    struct MonitorIdentity
    {
        std::optional<EdidIdentity> edid;
        QString monitorName;
    };
    static std::vector<quint32> displayIdsFor(const std::vector<MonitorIdentity> &monitors);
    // Pixels per point from the root window's RESOURCE_MANAGER text: Xft.dpi / 96 in steps of
    // 0.25, never below 1; 1 when the text names no dpi.
    static double scaleFromResources(const QByteArray &resources);

private:
    QString m_displayName;
};
