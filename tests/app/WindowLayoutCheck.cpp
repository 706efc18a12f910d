#include "tests/app/WindowLayoutCheck.h"

#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QDir>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QWindow>

#include <optional>

#include <xcb/xcb.h>

using namespace std::chrono_literals;

namespace WindowLayoutCheck {
namespace {

std::string describe(const QWidget *w)
{
    QString name = w->objectName();
    if (name.isEmpty())
        if (const auto *label = qobject_cast<const QLabel *>(w))
            name = QStringLiteral("\"%1\"").arg(label->text());
    if (name.isEmpty())
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            name = QStringLiteral("\"%1\"").arg(button->text());
    if (name.isEmpty() && w->isWindow())
        name = QStringLiteral("\"%1\"").arg(w->windowTitle());
    const QRect r = w->geometry();
    return QStringLiteral("%1 %2 (%3,%4 %5x%6)")
        .arg(QString::fromLatin1(w->metaObject()->className()), name)
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// The room a control's text (with its image beside it) needs, and the room it has; none for
// controls without text.
std::optional<std::pair<QSize, QSize>> textRoom(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return std::nullopt;
        const QFontMetrics metrics = label->fontMetrics();
        const QRect box = label->contentsRect();
        if (label->wordWrap()) {
            // wrapped, the lines must fit in the label's height, and a word longer than a line
            // runs past its width
            const QRect needed = metrics.boundingRect(
                QRect(0, 0, box.width(), 1 << 20), Qt::TextWordWrap, label->text());
            return std::make_pair(needed.size(), box.size());
        }
        return std::make_pair(
            QSize(metrics.horizontalAdvance(label->text()), metrics.height()), box.size());
    }
    if (const auto *button = dynamic_cast<const QZHoverButton *>(w)) {
        if (button->text().isEmpty())
            return std::nullopt;
        // the hint is the image and the title side by side and 12 px either side
        return std::make_pair(
            QSize(button->sizeHint().width() - 24, button->fontMetrics().height()), button->size());
    }
    if (const auto *check = dynamic_cast<const QZCheckHoverButton *>(w)) {
        if (check->text().isEmpty())
            return std::nullopt;
        return std::make_pair(check->sizeHint(), check->size());
    }
    if (const auto *edit = qobject_cast<const QTextEdit *>(w)) {
        if (edit->document()->isEmpty())
            return std::nullopt;
        // a text box without a scroll bar shows all of its text or cuts it
        if (edit->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            return std::nullopt;
        return std::make_pair(
            QSize(0, qCeil(edit->document()->size().height())), edit->viewport()->size());
    }
    return std::nullopt;
}

void collectFaults(const QWidget *top, const QWidget *parent, std::vector<std::string> &faults)
{
    std::vector<const QWidget *> shown;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow() || !child->isVisibleTo(top) || child->size().isEmpty())
            continue;
        shown.push_back(child);
        const QRect inTop(child->mapTo(top, QPoint(0, 0)), child->size());
        if (!top->rect().contains(inTop))
            faults.push_back("outside its window: " + describe(child));
        if (const auto room = textRoom(child); room
            && (room->first.width() > room->second.width()
                || room->first.height() > room->second.height()))
            faults.push_back("text larger (" + std::to_string(room->first.width()) + "x"
                + std::to_string(room->first.height()) + ") than its control: " + describe(child));
        // a scroll area shows a part of its document at a time: the document is checked whole
        if (const auto *area = qobject_cast<const QScrollArea *>(child); area && area->widget()) {
            collectFaults(area->widget(), area->widget(), faults);
            continue;
        }
        collectFaults(top, child, faults);
    }
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const QRect a = shown[i]->geometry(), b = shown[j]->geometry();
            // layers of one picture share their frame; any other overlap hides a control
            if (a != b && a.intersects(b))
                faults.push_back("overlap: " + describe(shown[i]) + " and " + describe(shown[j]));
        }
}

} // namespace

std::vector<std::string> layoutFaultsOf(const QWidget *window)
{
    std::vector<std::string> own;
    collectFaults(window, window, own);
    std::vector<std::string> faults;
    for (const std::string &fault : own)
        faults.push_back(describe(window) + ": " + fault);
    return faults;
}

std::vector<std::string> settledLayoutFaultsOf(const QWidget *window)
{
    std::vector<std::string> faults;
    TestSupport::pumpUntil(
        [&] {
            faults = layoutFaultsOf(window);
            return faults.empty();
        },
        3s);
    return faults;
}

std::vector<std::string> layoutFaults()
{
    std::vector<std::string> faults;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (std::string &fault : layoutFaultsOf(top))
            faults.push_back(std::move(fault));
    }
    return faults;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += "\n  " + line;
    return all;
}

namespace {

::testing::AssertionResult runXdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return ::testing::AssertionFailure()
            << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString()
            << " failed: " << tool.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult clickAtWithXTest(const QPoint &global, int button)
{
    // one client's XTest requests are handled in order, so the press lands where the pointer
    // was moved to (--sync hung while a run's region frame was up)
    return runXdotool({ QStringLiteral("mousemove"), QString::number(global.x()),
        QString::number(global.y()), QStringLiteral("click"), QString::number(button) });
}

namespace {

// Whether the X server has the widget's window where Qt places it: a window just shown or moved
// is placed by the window manager a moment later, and a click before that misses.
bool placedAsQtSees(const QWidget *widget)
{
    const QWidget *top = widget->window();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !top->windowHandle())
        return true; // nothing to compare with
    xcb_connection_t *c = x11->connection();
    // the QWindow's id: after a change of the stays-on-top hint Qt builds a new native window,
    // and the widget's own id still names the old one
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(top->windowHandle()->winId()), root, 0, 0), nullptr);
    if (!reply)
        return false;
    const QPoint onServer(reply->dst_x, reply->dst_y);
    free(reply);
    return onServer == top->mapToGlobal(QPoint(0, 0));
}

// Whether a press at the point reaches the widget's window: the X server's topmost window there,
// followed down from the root through the window manager's frame, is that window. A dialog just
// shown may still lie under its parent's mask until the window manager has stacked it, and a
// press before that lands on the mask.
bool reachesAt(const QWidget *widget, const QPoint &global)
{
    const QWidget *top = widget->window();
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !top->windowHandle())
        return true; // nothing to compare with
    xcb_connection_t *c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t target = xcb_window_t(top->winId());
    xcb_window_t window = root;
    for (int depth = 0; depth < 16; ++depth) {
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(c,
            xcb_translate_coordinates(c, root, window, int16_t(global.x()), int16_t(global.y())),
            nullptr);
        if (!reply)
            return false;
        const xcb_window_t child = reply->child;
        free(reply);
        if (child == target)
            return true;
        if (child == XCB_WINDOW_NONE)
            return false;
        window = child;
    }
    return false;
}

} // namespace

namespace {

// The presses and releases of the pointer's buttons while it lives: as the X server delivered
// them to the application's windows, and as Qt gave them to its widgets.
class ClickWatch : public QObject, public QAbstractNativeEventFilter
{
public:
    struct Delivery
    {
        QEvent::Type type;
        QPointer<QObject> receiver;
        std::string receiverText; // as it was when the event came
        QPoint global;
        bool inside; // within the receiver as it was then
        QPointer<QWidget> popup; // the receiver's window when that is a popup
        bool toPopup;
    };

    ClickWatch()
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 && x11->connection()) {
            // Qt takes the pointer through XInput 2 where the server has it
            xcb_connection_t *c = x11->connection();
            static const char name[] = "XInputExtension";
            xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
                c, xcb_query_extension(c, sizeof(name) - 1, name), nullptr);
            if (reply && reply->present)
                m_xinputOpcode = reply->major_opcode;
            free(reply);
        }
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
    ~ClickWatch() override { qApp->removeNativeEventFilter(this); }

    std::vector<Delivery> deliveries;
    std::vector<std::string> fromServer;

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
                || type == QEvent::MouseButtonRelease)
            && receiver->isWidgetType()) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            auto *widget = static_cast<QWidget *>(receiver);
            QWidget *window = widget->window();
            deliveries.push_back({ type, receiver, describe(widget),
                mouse->globalPosition().toPoint(),
                widget->rect().contains(mouse->position().toPoint()),
                window->windowType() == Qt::Popup ? window : nullptr,
                window->windowType() == Qt::Popup });
        }
        return false;
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const uint8_t kind = event->response_type & 0x7f;
        if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE) {
            const auto *button = reinterpret_cast<const xcb_button_press_event_t *>(event);
            note(kind == XCB_BUTTON_PRESS, button->detail, button->event, button->root_x,
                button->root_y);
        } else if (kind == XCB_GE_GENERIC && m_xinputOpcode) {
            // the head of an XInput 2 device event (XIDeviceEvent), coordinates in 16.16
            struct DeviceEvent
            {
                uint8_t responseType, extension;
                uint16_t sequence;
                uint32_t length;
                uint16_t eventType, deviceId;
                uint32_t time, detail, root, event, child;
                uint32_t fullSequence; // xcb's, after the event's first 32 bytes
                int32_t rootX, rootY;
            };
            const auto *device = reinterpret_cast<const DeviceEvent *>(event);
            constexpr uint16_t kButtonPress = 4, kButtonRelease = 5;
            if (device->extension == m_xinputOpcode
                && (device->eventType == kButtonPress || device->eventType == kButtonRelease))
                note(device->eventType == kButtonPress, device->detail, device->event,
                    device->rootX >> 16, device->rootY >> 16);
        }
        return false;
    }

    // Whether a press reached the widget or one of its children, and the release followed.
    bool pressedAt(const QWidget *widget) const { return firstAt(widget, true) >= 0; }
    bool releasedAt(const QWidget *widget) const
    {
        const int press = firstAt(widget, true);
        if (press < 0)
            return false;
        for (size_t i = press + 1; i < deliveries.size(); ++i)
            if (deliveries[i].type == QEvent::MouseButtonRelease && isIn(deliveries[i], widget))
                return true;
        return false;
    }
    // The release the widget took, or none.
    const Delivery *releaseAt(const QWidget *widget) const
    {
        for (const Delivery &d : deliveries)
            if (d.type == QEvent::MouseButtonRelease && isIn(d, widget))
                return &d;
        return nullptr;
    }
    // Whether the press went to an open popup of another window, which takes every press while
    // it is up and closes at one outside it, and the popup has closed or had the release.
    bool closedAPopup(const QWidget *widget) const
    {
        for (size_t i = 0; i < deliveries.size(); ++i) {
            const Delivery &d = deliveries[i];
            if (d.type == QEvent::MouseButtonRelease || !d.toPopup || d.popup == widget->window())
                continue;
            // a popup closed at a press (and gone with it) leaves its release to no widget
            if (!d.popup || !d.popup->isVisible() || m_releasesFromServer > 0)
                return true;
        }
        return false;
    }

    std::string report() const
    {
        std::string text = "\n  the X server gave the application:";
        if (fromServer.empty())
            text += " nothing";
        for (const std::string &line : fromServer)
            text += "\n    " + line;
        text += "\n  Qt gave its widgets:";
        if (deliveries.empty())
            text += " nothing";
        for (const Delivery &d : deliveries)
            text += "\n    " + std::string(d.type == QEvent::MouseButtonRelease ? "release" : "press")
                + " at " + std::to_string(d.global.x()) + "," + std::to_string(d.global.y())
                + " to " + d.receiverText;
        return text;
    }

private:
    void note(bool press, uint32_t button, uint32_t window, int x, int y)
    {
        if (!press)
            ++m_releasesFromServer;
        fromServer.push_back(std::string(press ? "press " : "release ") + std::to_string(button)
            + " at " + std::to_string(x) + "," + std::to_string(y) + " on window "
            + std::to_string(window));
    }
    static bool isIn(const Delivery &d, const QWidget *widget)
    {
        auto *receiver = qobject_cast<QWidget *>(d.receiver.data());
        return receiver && (receiver == widget || widget->isAncestorOf(receiver));
    }
    int firstAt(const QWidget *widget, bool press) const
    {
        for (size_t i = 0; i < deliveries.size(); ++i)
            if ((deliveries[i].type != QEvent::MouseButtonRelease) == press
                && isIn(deliveries[i], widget))
                return int(i);
        return -1;
    }

    uint8_t m_xinputOpcode = 0;
    int m_releasesFromServer = 0;
};

} // namespace

::testing::AssertionResult clickWithXTest(const QWidget *widget, ClickTaken taken)
{
    const QPointer<QWidget> target(const_cast<QWidget *>(widget));
    if (!TestSupport::pumpUntil([&] { return placedAsQtSees(widget); }, 10s))
        return ::testing::AssertionFailure() << "the window is not where Qt placed it";
    // a layout pass still to come would move the control from where it is aimed at
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    if (!TestSupport::pumpUntil([&] { return reachesAt(widget, centre); }, 10s))
        return ::testing::AssertionFailure() << "another window covers the control";
    const std::string aimed = describe(widget);
    ClickWatch watch;
    if (auto sent = clickAtWithXTest(centre); !sent)
        return sent;
    // Until the application has the click, a later move of the pointer (the next click) may
    // come before this release: a window manager holds a press on a window until it has seen
    // it, and the pointer's later events wait with it while the pointer moves on.
    const auto done = [&] {
        if (!target)
            return true; // a press that took the control away
        if (!watch.pressedAt(target))
            return watch.closedAPopup(target);
        return taken == ClickTaken::Press || watch.releasedAt(target) || !target->isVisible();
    };
    if (!TestSupport::pumpUntil(done, 10s))
        return ::testing::AssertionFailure()
            << "the click at " << centre.x() << "," << centre.y() << " aimed at " << aimed
            << " did not reach it" << watch.report();
    if (target && taken == ClickTaken::PressAndRelease) {
        // a release off the control (moved under the pointer since the press) cancels its click
        const ClickWatch::Delivery *released = watch.releaseAt(target);
        if (released && !released->inside)
            return ::testing::AssertionFailure()
                << "the release of the click aimed at " << aimed << " came off it, at "
                << released->global.x() << "," << released->global.y() << watch.report();
    }
    return ::testing::AssertionSuccess();
}

namespace {

// The X server's input focus, or none.
xcb_window_t inputFocus()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return XCB_WINDOW_NONE;
    xcb_get_input_focus_reply_t *reply
        = xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    free(reply);
    return focus;
}

// The typed characters that reach a control of the window (a field may pass the focus on to
// the next one as it fills).
class KeyWatch : public QObject
{
public:
    explicit KeyWatch(QWidget *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    int typed = 0;
    std::vector<std::string> elsewhere;

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        // a key a control leaves goes on to its parents: only its first widget counts
        if (!receiver->isWidgetType() || event == m_last) {
            if (!receiver->isWidgetType())
                m_last = nullptr;
            return false;
        }
        m_last = event;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->text().isEmpty())
            return false;
        auto *widget = static_cast<QWidget *>(receiver);
        // a field's completion list is a popup that passes the keys on to the field
        const bool popup = widget->window()->windowType() == Qt::Popup;
        if (m_window && (widget->window() == m_window || popup))
            ++typed;
        else
            elsewhere.push_back("\"" + key->text().toStdString() + "\" to " + describe(widget));
        return false;
    }

private:
    QPointer<QWidget> m_window;
    const QEvent *m_last = nullptr;
};

} // namespace

::testing::AssertionResult waitForKeyboardFocus()
{
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !focused->window()->windowHandle())
        return ::testing::AssertionFailure() << "no control has the keyboard focus";
    // Qt moves its focus at once; the keys go where the X server has the input focus, which the
    // window manager gives a window when it comes to it
    const xcb_window_t window = xcb_window_t(focused->window()->windowHandle()->winId());
    // a popup's keys come through the window that has the focus (Qt passes them on); any of the
    // application's windows will do
    const bool popup = focused->window()->windowType() == Qt::Popup
        || focused->window()->windowType() == Qt::ToolTip;
    const auto ours = [](xcb_window_t focus) {
        for (const QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() && xcb_window_t(top->windowHandle()->winId()) == focus)
                return true;
        return false;
    };
    if (!TestSupport::pumpUntil(
            [&] { return popup ? ours(inputFocus()) : inputFocus() == window; }, 10s))
        return ::testing::AssertionFailure()
            << "the X server's input focus stayed on window " << inputFocus() << ", not on "
            << describe(focused->window()) << " (window " << window << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult typeWithXTest(const QString &text)
{
    if (auto ready = waitForKeyboardFocus(); !ready)
        return ready;
    QWidget *focused = QApplication::focusWidget();
    const std::string aimed = describe(focused);
    KeyWatch watch(focused->window());
    if (auto sent = runXdotool({ QStringLiteral("type"), QStringLiteral("--delay"),
            QStringLiteral("20"), QStringLiteral("--"), text });
        !sent)
        return sent;
    if (!TestSupport::pumpUntil([&] { return watch.typed >= text.size(); }, 10s)) {
        std::string went;
        for (const std::string &line : watch.elsewhere)
            went += "\n  " + line;
        return ::testing::AssertionFailure() << watch.typed << " of the " << text.size()
                                             << " characters reached " << aimed << went;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult keyWithXTest(const QString &keys)
{
    return runXdotool({ QStringLiteral("key"), QStringLiteral("--"), keys });
}

std::set<QWidget *> visibleWindows()
{
    std::set<QWidget *> shown;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible())
            shown.insert(top);
    return shown;
}

QWidget *waitForNewWindow(const std::set<QWidget *> &before, std::chrono::milliseconds timeout)
{
    QWidget *found = nullptr;
    TestSupport::pumpUntil(
        [&] {
            for (QWidget *top : visibleWindows())
                if (!before.count(top) && top->windowHandle() && top->windowHandle()->isExposed())
                    found = top;
            return found != nullptr;
        },
        timeout);
    return found;
}

void closeWindowsSince(const std::set<QWidget *> &before)
{
    for (QWidget *top : visibleWindows())
        if (!before.count(top))
            top->hide();
    TestSupport::pumpUntil(
        [&] {
            for (QWidget *top : visibleWindows())
                if (!before.count(top))
                    return false;
            return true;
        },
        5s);
}

::testing::AssertionResult waitUntilDrawn(QWidget *window)
{
    if (!TestSupport::pumpUntil(
            [&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10s))
        return ::testing::AssertionFailure() << "the window was not shown";
    // layouts are applied on the next turns of the event loop
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return ::testing::AssertionSuccess();
}

void saveShot(const QString &language, const QString &state)
{
    const QString folder = qEnvironmentVariable("STILLCAST_GALLERY_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QStringLiteral("%1/%2-%3.png").arg(folder, language, state));
}

} // namespace WindowLayoutCheck
