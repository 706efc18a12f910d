#pragma once

#include "platform/XcbHandles.h"

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <QRect>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// One grabbed picture of the region: BGRA bytes (blue first in memory), 4 bytes a pixel, rows
// `stride` bytes apart. The fourth byte is whatever the server leaves there (0 for a depth-24
// root); nothing downstream reads it. Valid until the next grab or open, or the grabber's end.
struct X11GrabView
{
    const uint8_t *data = nullptr;
    int stride = 0; // bytes from one row to the next
    int width = 0;
    int height = 0;
    qint64 timeUs = 0; // MonotonicClock time at which the request left for the server
    bool cursorBlended = false; // the cursor lay over the region and was drawn in
    // Nothing was fetched: the server reported no drawing in the region since the grab before,
    // and the cursor drawn in neither moved nor changed, so data holds that grab's picture.
    bool unchanged = false;

    bool isNull() const { return data == nullptr; }
};

// A cursor picture as XFixes gives it: premultiplied ARGB, one 32-bit value a pixel, rows
// `width` values long; (x, y) is its top left in root-window pixels (the pointer minus the hot
// spot).
struct X11CursorImage
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    const uint32_t *argb = nullptr;
};

// Grabs one rectangle of an X display's root window, never the whole screen. Owns its own XCB
// connection, so it may live on any one thread (the grab loop's); it is not thread-safe.
class X11RegionGrabber
{
public:
    // The server copies a 1080p region in under 3 ms; a second leaves room for a loaded machine
    // while a hung or stopped server still ends the wait before the recorder's stop does.
    static constexpr std::chrono::milliseconds kDefaultReplyTimeout { 1000 };

    // displayName: an X display (":1"); empty for $DISPLAY.
    explicit X11RegionGrabber(const QString &displayName = {});
    ~X11RegionGrabber();
    X11RegionGrabber(const X11RegionGrabber &) = delete;
    X11RegionGrabber &operator=(const X11RegionGrabber &) = delete;

    // Connects, checks the region (root-window pixels) and prepares the shared memory. A region
    // partly outside the root is clipped to it; one that touches no screen, or nothing is left
    // of after clipping, is refused. False with errorText() on failure; may be called again.
    bool open(const QRect &region, std::chrono::milliseconds timeout = kDefaultReplyTimeout);

    // Grabs the region into the buffer behind lastGrab(); with blendCursor, the cursor from
    // XFixes is drawn over it where it lies. False with errorText() when the server fails,
    // does not answer in time, or the connection is gone. Where the server has DAMAGE, a region
    // nothing drew in since the last grab is not fetched again (lastGrab().unchanged).
    bool grab(bool blendCursor, std::chrono::milliseconds timeout = kDefaultReplyTimeout);

    X11GrabView lastGrab() const { return m_view; }
    QRect region() const { return m_region; } // after clipping; empty before open
    bool usesSharedMemory() const { return m_shmAddress != nullptr; }
    // Whether grabs with nothing reported are left unfetched: DAMAGE is there, and no check has
    // found a change it did not report.
    bool tracksDamage() const { return m_damage != 0 && m_damageTrusted; }
    // How long at most a grab trusts the reports: then one is fetched although nothing was
    // reported, and held against the picture before; a difference ends the trust for good
    // (logged), as some drawing (a compositor's, a GPU's flip) may go unreported.
    static constexpr qint64 kReportCheckUs = 1000000;
    void setReportCheckIntervalUs(qint64 us) { m_reportCheckUs = us; }
    // Tests stand in for a display whose drawing goes unreported.
    void setIgnoresDamageReportsForTesting(bool ignores) { m_ignoresReports = ignores; }
    QString errorText() const { return m_errorText; }

    // Draws the cursor over a BGRA picture of `region` (root-window pixels) where the two meet;
    // false when they do not.
    static bool blendCursor(
        uint8_t *data, int stride, const QRect &region, const X11CursorImage &cursor);

private:
    void close();
    bool fail(const char *where, const QString &text);
    bool checkConnection(const char *where);
    // Waits for the reply to one request on the connection's descriptor, at most the timeout.
    bool waitForReply(unsigned sequence, std::chrono::milliseconds timeout, void **reply,
        xcb_generic_error_t **error, const char *where, const char *what);
    bool prepareSharedMemory(std::chrono::milliseconds timeout);
    // Reads the damage reports queued so far: whether one generated after the request
    // numbered m_damageFromSequence was processed touches the region.
    bool takeDamageInRegion();
    QString displayText() const;

    const QByteArray m_displayName;
    // Built in this order, released in reverse: the segment and the plain reply go before the
    // connection they belong to.
    XcbConnectionPtr m_connection;
    xcb_window_t m_root = 0;
    bool m_hasXfixes = false;
    QRect m_region;
    xcb_shm_seg_t m_shmSegment = 0;
    uint8_t *m_shmAddress = nullptr;
    size_t m_shmSize = 0;
    XcbReply<xcb_get_image_reply_t> m_plainImage; // the last grab when there is no MIT-SHM
    bool m_plainLogged = false;
    xcb_damage_damage_t m_damage = 0; // on the root, a report for every rectangle drawn
    uint8_t m_damageEventBase = 0;
    unsigned m_damageFromSequence = 0; // reports from after this request count
    bool m_damageTrusted = true;
    bool m_ignoresReports = false;
    qint64 m_reportCheckUs = kReportCheckUs;
    qint64 m_lastFetchUs = 0;
    std::vector<uint8_t> m_checkPixels; // the picture before a check's fetch
    bool m_lastGrabValid = false; // the buffer holds a whole grab, as m_view describes it
    bool m_lastWithCursor = false;
    // the cursor as last drawn in (or found outside the region)
    int16_t m_cursorX = 0, m_cursorY = 0;
    uint16_t m_cursorWidth = 0, m_cursorHeight = 0;
    uint32_t m_cursorSerial = 0;
    X11GrabView m_view;
    QString m_errorText;
};

// Absolute frame deadlines for a grab loop on MonotonicClock: frame k is due at start + k / fps,
// so late frames never push the later ones back. A frame whose deadline has long passed when
// the loop asks for the next one is skipped and counted, so that a slow grab or encoder drops
// frames instead of drifting. waitForNextFrame() belongs to the loop's thread; stop() is
// thread-safe and wakes a waiting loop at once.
class X11FramePacer
{
public:
    struct Frame
    {
        qint64 index = 0; // 0 for the first frame after start
        qint64 deadlineUs = 0; // MonotonicClock time the frame was due
        int skipped = 0; // deadlines passed over just before this one
    };

    explicit X11FramePacer(double framesPerSecond);
    X11FramePacer(const X11FramePacer &) = delete;
    X11FramePacer &operator=(const X11FramePacer &) = delete;

    // Frame 0 is due at startUs; clears a previous stop and the count of skipped frames.
    void start(qint64 startUs);
    // Sleeps until the next frame is due and answers it; nullopt once stop() was called.
    std::optional<Frame> waitForNextFrame();
    void stop(); // thread-safe

    qint64 periodUs() const { return m_periodUs; }
    qint64 deadlineUs(qint64 index) const; // on the loop's thread
    qint64 skippedFrames() const { return m_skipped.load(); } // thread-safe

private:
    const double m_framesPerSecond;
    const qint64 m_periodUs;
    qint64 m_startUs = 0;
    qint64 m_nextIndex = 0;
    std::atomic<qint64> m_skipped { 0 };
    // A condition variable needs the mutex itself, which Guarded keeps out of reach.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false; // under m_mutex
};
