/*
 * Connects to an X server, reads its monitors, their EDID blocks and the resource text, and turns
 * them into a list of screens with stable ids and one common scale. All talk with the server
 * happens in the first half of `read()` on a connection that lives only for that call. What the
 * helpers bring back is copied into `RawMonitor` values and byte arrays, so parsing, id assignment
 * and scaling run afterwards without the connection. Lists of monitors, identities and ids run in
 * parallel, matched by index.
 */
#include "platform/X11Screens.h"

#include "platform/SystemLog.h"
#include "platform/XcbHandles.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <QHash>
#include <QList>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Property requests count their length in 32-bit units, hence the divisions by 4 below: 128 bytes
// are asked for as 32.
constexpr int kEdidBlockBytes = 128;
// The identity and the name are in the base block; extension blocks after it are not read.
constexpr uint32_t kEdidReadLongs = kEdidBlockBytes / 4;
// RESOURCE_MANAGER of a desktop is a few kilobytes; 64 KiB leaves room for large ones.
constexpr uint32_t kResourcesReadLongs = 64 * 1024 / 4;
// No desktop runs above 4 pixels per point; a bigger figure is a misconfiguration that would
// shrink every frame to almost nothing.
constexpr double kMaxScaleFactor = 4.0;

// FNV-1a: fixed across builds and runs, unlike qHash with its per-process seed, because the
// ids are stored and must mean the same display after a restart.
quint32 stableHash(const QByteArray &bytes)
{
    quint32 hash = 2166136261u;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte above 0x7f would otherwise be
        // sign-extended, flip the upper 24 bits too and give another id for the same text.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

quint32 displayIdFromKey(const QByteArray &key)
{
    // Clearing the top bit keeps the id positive when it is held in a signed 32-bit integer.
    const quint32 id = stableHash(key) & 0x7fffffffu;
    return id == 0 ? 1 : id; // 0 means "no display" to every caller
}

// With an EDID the connector name stays out of the key, so a monitor keeps its id when plugged
// into another output. The prefixes keep the two kinds of key apart. Ids are hashes of this exact
// text, so any change to its format changes the stored ones.
QByteArray identityKey(const std::optional<EdidIdentity> &identity, const QString &monitorName)
{
    if (!identity)
        return "name:" + monitorName.toUtf8();
    return "edid:" + identity->manufacturer.toUtf8() + ':'
        + QByteArray::number(identity->productCode) + ':'
        + QByteArray::number(identity->serialNumber) + ':' + identity->serialText.toUtf8();
}

// The text of an EDID display descriptor: up to 13 bytes, ended by a line feed, padded with
// blanks.
QString descriptorText(const uchar *descriptor)
{
    QString text;
    // A descriptor is 18 bytes long and its first 5 are the header, which leaves bytes 5 to 17 for
    // text.
    for (int i = 5; i < 18; ++i) {
        const uchar c = descriptor[i];
        if (c == 0x0a || c == 0)
            break;
        // Bytes outside printable ASCII are dropped without ending the text.
        if (c >= 0x20 && c < 0x7f)
            text.append(QLatin1Char(char(c)));
    }
    return text.trimmed();
}

// Waits for the answer to a request sent earlier; a failed one gives an empty name. The name in
// the reply has no terminating zero, so its length must be passed along.
QString atomName(xcb_connection_t *connection, xcb_get_atom_name_cookie_t cookie)
{
    XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(connection, cookie, nullptr));
    if (!reply)
        return {};
    return QString::fromUtf8(
        xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// Holds copies only, so it stays valid after the replies and the connection are gone. An empty
// `edid` means none could be read.
struct RawMonitor
{
    QString name;
    QRect pixels;
    bool primary = false;
    QByteArray edid;
};

// The monitors of RandR 1.5, in the server's order; nullopt when the server has no RandR 1.5.
std::optional<QList<RawMonitor>> readMonitors(xcb_connection_t *connection, xcb_window_t root)
{
    // This reply belongs to the connection's cache and must not be freed, which is why it is a
    // plain pointer and not an `XcbReply`.
    const xcb_query_extension_reply_t *extension
        = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!extension || !extension->present)
        return std::nullopt;
    XcbReply<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!version || version->major_version < 1
        || (version->major_version == 1 && version->minor_version < 5))
        return std::nullopt;

    // Sent ahead of the monitor request so that both share a round trip. The 1 asks for the atom
    // only if it already exists; if it does not, no output can carry the property and the EDID
    // requests are skipped.
    const auto edidCookie = xcb_intern_atom(connection, 1, 4, "EDID");
    XcbReply<xcb_randr_get_monitors_reply_t> monitors(xcb_randr_get_monitors_reply(
        connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
    // Collected before the check on `monitors`, so that the early return leaves no reply waiting.
    XcbReply<xcb_intern_atom_reply_t> edidAtom(
        xcb_intern_atom_reply(connection, edidCookie, nullptr));
    if (!monitors)
        return std::nullopt;
    const xcb_atom_t edid = edidAtom ? edidAtom->atom : xcb_atom_t(XCB_ATOM_NONE);

    // send every request first, then collect the replies: one round trip, not one per monitor
    struct Pending
    {
        RawMonitor monitor;
        xcb_get_atom_name_cookie_t name;
        std::optional<xcb_randr_get_output_property_cookie_t> edid;
    };
    QList<Pending> pending;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t *info = it.data;
        Pending p;
        p.monitor.pixels = QRect(info->x, info->y, info->width, info->height);
        p.monitor.primary = info->primary != 0;
        p.name = xcb_get_atom_name(connection, info->name);
        // A monitor may span several outputs; the first one stands for its identity.
        if (edid != XCB_ATOM_NONE && xcb_randr_monitor_info_outputs_length(info) > 0) {
            const xcb_randr_output_t output = xcb_randr_monitor_info_outputs(info)[0];
            p.edid = xcb_randr_get_output_property(
                connection, output, edid, XCB_ATOM_ANY, 0, kEdidReadLongs, 0, 0);
        }
        pending.append(p);
    }

    QList<RawMonitor> result;
    for (Pending &p : pending) {
        p.monitor.name = atomName(connection, p.name);
        if (p.edid) {
            XcbReply<xcb_randr_get_output_property_reply_t> property(
                xcb_randr_get_output_property_reply(connection, *p.edid, nullptr));
            // A property that does not exist comes back with format 0, which leaves `edid` empty,
            // and the monitor is then identified by name.
            if (property && property->format == 8) {
                p.monitor.edid = QByteArray(reinterpret_cast<const char *>(
                                                xcb_randr_get_output_property_data(property.get())),
                    xcb_randr_get_output_property_data_length(property.get()));
            }
        }
        result.append(p.monitor);
    }
    return result;
}

QByteArray readResources(xcb_connection_t *connection, xcb_window_t root)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0,
            kResourcesReadLongs),
        nullptr));
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));
}

// Counts `screenNumber` down while walking the screens; null when the number lies beyond the last
// one. The result points into the connection's setup data and dies with the connection.
xcb_screen_t *rootScreen(xcb_connection_t *connection, int screenNumber)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it)) {
        if (screenNumber-- == 0)
            return it.data;
    }
    return nullptr;
}

} // namespace

X11Screens::X11Screens(const QString &displayName)
    : m_displayName(displayName)
{ }

X11ScreenList X11Screens::read() const
{
    const QByteArray display = m_displayName.toLocal8Bit();
    // Filled in by `xcb_connect` from the display name: ":1.2" gives 2, ":1" gives 0.
    int screenNumber = 0;
    XcbConnectionPtr connection(
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber));
    // `xcb_connect` does not return null on failure but a connection in an error state, so this is
    // the check that counts.
    if (const int error = xcb_connection_has_error(connection.get())) {
        SystemLog::write(
            QStringLiteral("[X11Screens::read] cannot connect to the X display "
                           "\"%1\" (xcb error %2)")
                .arg(display.isEmpty() ? qEnvironmentVariable("DISPLAY") : m_displayName)
                .arg(error));
        return {};
    }
    const xcb_screen_t *screen = rootScreen(connection.get(), screenNumber);
    if (!screen)
        return {};

    auto monitors = readMonitors(connection.get(), screen->root);
    // Only a missing RandR 1.5 leads here. A server that has it but reports no active monitor
    // gives an empty list, which ends in an empty result below.
    if (!monitors) {
        // without RandR 1.5 the whole root window is the one screen
        monitors = QList<RawMonitor> { { QStringLiteral("default"),
            QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels), true, {} } };
    }
    const double scale = scaleFromResources(readResources(connection.get(), screen->root));
    // Everything needed has been copied by now; `screen` points into the connection and must not
    // be used past this line.
    connection.reset();
    if (monitors->isEmpty())
        return {};

    const auto primary = std::find_if(
        monitors->cbegin(), monitors->cend(), [](const RawMonitor &m) { return m.primary; });
    // Without a primary monitor the first in the server's order takes its place. This is a
    // reference into the list, and the loop below recognises the main monitor by its address, so
    // the list must not be changed or copied in between.
    const RawMonitor &main = primary != monitors->cend() ? *primary : monitors->front();
    const ScreenGeometry geometry(main.pixels, scale);

    std::vector<MonitorIdentity> identities;
    for (const RawMonitor &monitor : *monitors)
        identities.push_back({ parseEdid(monitor.edid), monitor.name });
    const std::vector<quint32> ids = displayIdsFor(identities);

    X11ScreenList list;
    for (qsizetype i = 0; i < monitors->size(); ++i) {
        const RawMonitor &monitor = monitors->at(i);
        const auto &identity = identities[size_t(i)].edid;
        auto made = std::make_shared<X11Screen>();
        made->displayId = ids[size_t(i)];
        made->monitorName = monitor.name;
        // Prefers the name from the EDID and falls back to the one RandR gives.
        made->productName
            = identity && !identity->monitorName.isEmpty() ? identity->monitorName : monitor.name;
        made->pixels = monitor.pixels;
        made->frame = geometry.fromX11(QRectF(monitor.pixels));
        made->scaleFactor = geometry.scale();
        made->primary = monitor.primary;
        list.screens.push_back(made);
        if (&monitor == &main)
            list.mainScreen = list.screens.back();
    }
    return list;
}

// Accepts a block only if it is long enough, starts with the fixed header and passes the checksum;
// an empty array therefore gives nullopt.
std::optional<EdidIdentity> X11Screens::parseEdid(const QByteArray &edid)
{
    static constexpr uchar kHeader[8] = { 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00 };
    if (edid.size() < kEdidBlockBytes)
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const uchar *>(edid.constData());
    if (std::memcmp(bytes, kHeader, sizeof kHeader) != 0)
        return std::nullopt;
    // The sum wraps at 256 by its type, and the 128 bytes of a valid block add up to 0 that way.
    uchar sum = 0;
    for (int i = 0; i < kEdidBlockBytes; ++i)
        sum += bytes[i];
    if (sum != 0)
        return std::nullopt;

    EdidIdentity identity;
    // three letters of five bits each, 'A' as 1, big-endian
    const int packed = (bytes[8] << 8) | bytes[9];
    // Bytes 0x04 0x43 give 0x0443, which the shifts split into 1, 2 and 3, so "ABC". Values
    // outside 1 to 26 become '?'.
    for (const int shift : { 10, 5, 0 }) {
        const int letter = (packed >> shift) & 0x1f;
        identity.manufacturer.append(
            letter >= 1 && letter <= 26 ? QLatin1Char(char('A' + letter - 1)) : QLatin1Char('?'));
    }
    // Product code and serial number are little-endian, unlike the letters above. The serial's
    // bytes are widened before shifting, as a high byte moved up by 24 would not fit a signed int.
    identity.productCode = quint16(bytes[10] | (bytes[11] << 8));
    identity.serialNumber = quint32(bytes[12]) | quint32(bytes[13]) << 8 | quint32(bytes[14]) << 16
        | quint32(bytes[15]) << 24;
    // Four descriptors at 54, 72, 90 and 108; the last ends at byte 125, inside the checked block.
    for (int offset = 54; offset <= 108; offset += 18) {
        const uchar *descriptor = bytes + offset;
        // a display descriptor, not a timing: pixel clock 0
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0)
            continue;
        // The first descriptor of each kind that yields text wins.
        if (descriptor[3] == 0xfc && identity.monitorName.isEmpty())
            identity.monitorName = descriptorText(descriptor);
        else if (descriptor[3] == 0xff && identity.serialText.isEmpty())
            identity.serialText = descriptorText(descriptor);
    }
    return identity;
}

// The id of a monitor looked at alone. `displayIdsFor()` gives the same one unless another monitor
// in its list shares the key or the hash.
quint32 X11Screens::displayIdFor(
    const std::optional<EdidIdentity> &identity, const QString &monitorName)
{
    return displayIdFromKey(identityKey(identity, monitorName));
}

// Counts the keys first, then assigns ids, so that all monitors sharing a key are treated alike.
// Two with the same EDID on DP-1 and DP-2 get keys ending in "@DP-1" and "@DP-2", and neither
// keeps the plain key, whatever their order. The result has one distinct id for each entry, in
// input order.
std::vector<quint32> X11Screens::displayIdsFor(const std::vector<MonitorIdentity> &monitors)
{
    std::vector<QByteArray> keys;
    QHash<QByteArray, int> uses;
    for (const MonitorIdentity &m : monitors) {
        keys.push_back(identityKey(m.edid, m.monitorName));
        ++uses[keys.back()];
    }
    std::vector<quint32> ids;
    QSet<quint32> taken;
    for (size_t i = 0; i < monitors.size(); ++i) {
        QByteArray key = keys[i];
        if (uses.value(key) > 1)
            key += "@" + monitors[i].monitorName.toUtf8();
        quint32 id = displayIdFromKey(key);
        // two different keys with one hash: rare enough that list order may decide
        for (int n = 1; taken.contains(id); ++n)
            id = displayIdFromKey(key + '#' + QByteArray::number(n));
        taken.insert(id);
        ids.push_back(id);
    }
    return ids;
}

// The first "Xft.dpi" line decides, and an unusable value there ends the search with 1.0. The name
// must match exactly, so wildcard resources are passed over.
double X11Screens::scaleFromResources(const QByteArray &resources)
{
    for (const QByteArray &rawLine : resources.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "Xft.dpi")
            continue;
        bool ok = false;
        const double dpi = line.mid(colon + 1).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(dpi) || dpi <= 0)
            return 1.0;
        // Rounds to quarter steps: 144 dpi gives 1.5, and 110 gives about 1.146, which becomes
        // 1.25. The clamp then lifts 72 dpi from 0.75 to 1.0 and cuts 480 from 5.0 to 4.0.
        const double scale = std::round(dpi / 96.0 / 0.25) * 0.25;
        return std::clamp(scale, 1.0, kMaxScaleFactor);
    }
    return 1.0;
}
