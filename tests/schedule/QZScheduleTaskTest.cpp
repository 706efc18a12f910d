/*
 * Checks the schedule task as a value: its defaults, its conversion to and from a keyed
 * dictionary, its validity check and the recording preset it builds. fullTask supplies a richly
 * filled task, so that a field lost on the way shows up as a difference, and
 * expectSameDictionaryFields compares two tasks getter by getter. The larger tests walk a local
 * table whose case name is put into the failure output by SCOPED_TRACE. The two preset tests
 * compare with the main screen that ToolScreen reports and stop at an assertion when there is
 * none.
 */
#include "QZToolsKit/Tools/ToolScreen.h"
#include "foundation/RecordRegionInfo.h"
#include "platform/LocalLink.h"
#include "recording/RecordSchedulePresset.h"
#include "schedule/QZScheduleTask.h"
#include "tests/schedule/ScheduleTestSupport.h"

#include <QCborMap>
#include <QRectF>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Values differ from what init leaves where a default is known: status disabled instead of
// waiting, a repeat total of 7 instead of 10, three weekdays instead of none. A reader that
// skipped one of these fields would therefore not pass by luck.
std::shared_ptr<QZScheduleTask> fullTask()
{
    auto task = QZScheduleTask::init();
    // Quotes and an ampersand are characters that a faulty text coding would mangle, so the name
    // tests more than plain letters would.
    task->setTaskName(QStringLiteral("Morning \"news\" & weather"));
    // Fixed UTC instants keep the result independent of the machine's time zone. From 08:30 to
    // 09:00 is 1800 seconds, which agrees with the duration set below.
    task->setStartTime(QDateTime(QDate(2026, 12, 21), QTime(8, 30, 0), Qt::UTC));
    task->setStopTime(QDateTime(QDate(2026, 12, 21), QTime(9, 0, 0), Qt::UTC));
    task->setDuration(1800);
    task->setStatus(kScheduleTaskStatusDisabled);
    task->setCompletedAction(kScheduleTaskCompletedActionShutDown);
    task->setIsDailyTask(true);
    task->setIsRepeatEnabled(true);
    task->setWeeksOn({ 1, 3, 5 });
    task->setRepeatTotalCount(7);
    task->setScreenEnable(true);
    task->setIsFullScreen(false);
    task->setScreenName(QStringLiteral("DP-1"));
    // Only a number to carry through the dictionary. The preset tests replace it before they ask
    // for a preset, because there the id is matched against connected screens.
    task->setScreenId(123456789);
    task->setRecordArea(ScreenRect(10, 20, 640, 360));
    task->setAudioEnable(true);
    // Stands for both sounds: the preset test expects system sound and microphone together for 2.
    task->setAudioInputType(2);
    task->setMicprohoneDeviceName(QStringLiteral("mic.name"));
    task->setMicprohoneDeviceId(QStringLiteral("mic.id"));
    task->setCameraEnable(true);
    task->setCameraName(QStringLiteral("Camera"));
    task->setCameraId(QStringLiteral("/dev/v4l/by-id/cam"));
    // The dictionary does not carry this field. A value other than the manual default lets the
    // tests tell a stop type that was kept from one that was reset.
    task->setStopType(kScheduleTaskStopRepeatTimes);
    return task;
}

// Compares the 23 fields the dictionary carries. The stop type is left to the callers, since it
// does not survive the trip. A field added to the dictionary has to be added here too, or its
// round trip goes unchecked; EXPECT rather than ASSERT lets one run report several differing
// fields.
void expectSameDictionaryFields(const QZScheduleTask &a, const QZScheduleTask &b)
{
    EXPECT_EQ(a.taskName(), b.taskName());
    EXPECT_EQ(a.taskId(), b.taskId());
    EXPECT_EQ(a.startTime(), b.startTime());
    EXPECT_EQ(a.stopTime(), b.stopTime());
    EXPECT_EQ(a.duration(), b.duration());
    EXPECT_EQ(a.status(), b.status());
    EXPECT_EQ(a.completedAction(), b.completedAction());
    EXPECT_EQ(a.isDailyTask(), b.isDailyTask());
    EXPECT_EQ(a.isRepeatEnabled(), b.isRepeatEnabled());
    EXPECT_EQ(a.weeksOn(), b.weeksOn());
    EXPECT_EQ(a.repeatTotalCount(), b.repeatTotalCount());
    EXPECT_EQ(a.screenEnable(), b.screenEnable());
    EXPECT_EQ(a.isFullScreen(), b.isFullScreen());
    EXPECT_EQ(a.screenName(), b.screenName());
    EXPECT_EQ(a.screenId(), b.screenId());
    EXPECT_EQ(a.recordArea(), b.recordArea());
    EXPECT_EQ(a.audioEnable(), b.audioEnable());
    EXPECT_EQ(a.audioInputType(), b.audioInputType());
    EXPECT_EQ(a.micprohoneDeviceName(), b.micprohoneDeviceName());
    EXPECT_EQ(a.micprohoneDeviceId(), b.micprohoneDeviceId());
    EXPECT_EQ(a.cameraEnable(), b.cameraEnable());
    EXPECT_EQ(a.cameraName(), b.cameraName());
    EXPECT_EQ(a.cameraId(), b.cameraId());
}

} // namespace

// A new task has to be usable before anything is set: it owns a unique id and waits, with no
// repetition switched on.
TEST(QZScheduleTask, ANewTaskHasItsDefaults)
{
    const auto task = QZScheduleTask::init();
    // The anchors make the pattern cover the whole id, so braces, dashes, capitals or a different
    // length fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(task->taskId()).hasMatch())
        << task->taskId().toStdString();
    EXPECT_NE(task->taskId(), QZScheduleTask::init()->taskId());
    EXPECT_EQ(task->status(), kScheduleTaskStatusWaiting);
    // This 10 comes from init. A task read from an empty dictionary has 0 here instead, as the
    // test of missing keys shows.
    EXPECT_EQ(task->repeatTotalCount(), 10);
    EXPECT_EQ(task->stopType(), kScheduleTaskStopManually);
    EXPECT_TRUE(task->weeksOn().isEmpty());
    EXPECT_FALSE(task->isRepeatEnabled());
    EXPECT_FALSE(task->isDailyTask());
}

// Written, sent over the helper link's own coding and read back: every field but the stop type.
TEST(QZScheduleTask, TheDictionaryRoundTripsThroughTheLink)
{
    const struct
    {
        const char *name;
        std::shared_ptr<QZScheduleTask> task;
        // The exact number of dictionary entries. A full task writes 23; a new one lacks the eight
        // names, times and devices listed at the end of the test, and 23 - 8 = 15.
        int keys;
    } kCases[] = {
        { "every field", fullTask(), 23 },
        { "a new task without name, times or devices", QZScheduleTask::init(), 15 },
        { "a display id at the top of 31 bits",
            [] {
                auto t = fullTask();
                // The largest positive value of a signed 32-bit integer. It must come back
                // unchanged and not turn negative on the way.
                t->setScreenId(0x7fffffff);
                return t;
            }(),
            23 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QVariantMap written = c.task->taskDictInfo();
        // The count notices a key written for nothing or forgotten. Comparing fields alone would
        // miss some of these, because a missing key reads as an empty value.
        EXPECT_EQ(written.size(), c.keys);
        for (auto it = written.constBegin(); it != written.constEnd(); ++it)
            EXPECT_TRUE(it.key().startsWith(QZScheduleTask::kKeyPrefix)) << it.key().toStdString();
        // The link codes whole messages, so the task travels as a map nested in one and is taken
        // out under the same key afterwards.
        QVariantMap message { { QStringLiteral("appService.message.appendInfo"), written } };
        const QVariantMap carried
            = LocalLink::messageFromCbor(LocalLink::cborFromMessage(message))
                  .value(QStringLiteral("appService.message.appendInfo"))
                  .toMap();
        // Reads the carried map, not the written one, so the types that the values have after CBOR
        // are the ones the reader must accept.
        const auto read = QZScheduleTask::initWithTaskDictInfo(carried);
        expectSameDictionaryFields(*read, *c.task);
        // Holds for the full task as well, although that one was set to stop after its repeat
        // count: reading starts from the manual default.
        EXPECT_EQ(read->stopType(), kScheduleTaskStopManually);
        // A QVariantMap returns its keys sorted, so the two lists can be compared directly.
        // Writing the task again must produce the same set of keys.
        EXPECT_EQ(read->taskDictInfo().keys(), written.keys());
    }
    // absent texts, dates and lists are left out, never written empty
    const QVariantMap plain = QZScheduleTask::init()->taskDictInfo();
    for (const char *absent : { "taskName", "stopTime", "startTime", "screenName", "cameraId",
             "cameraName", "microphoneDeviceName", "microphoneDeviceId" })
        EXPECT_FALSE(plain.contains(key(absent))) << absent;
}

// Each field is read on its own: a missing or badly typed value gives that field's empty value and
// is not converted from text. No case expects the reading itself to fail.
TEST(QZScheduleTask, MissingKeysAndWrongKindsReadAsEmpty)
{
    // Some cases fix a conversion in numbers. Of the weekdays 1, "2", 9, -1, 6 and a map only 1
    // and 6 remain: text is not parsed and 9 and -1 lie outside the week. The display id
    // 0x180000001 keeps its low 32 bits, 0x80000001, which read as signed give -2147483647. An
    // infinite repeat total becomes 0.
    const struct
    {
        const char *name;
        QVariantMap info;
        // A function per case, because each case looks at different fields.
        std::function<void(const QZScheduleTask &)> check;
    } kCases[] = {
        { "nothing at all", {},
            [](const QZScheduleTask &t) {
                // No new id is made up for a dictionary without one, unlike in init.
                EXPECT_TRUE(t.taskId().isEmpty());
                // An absent status reads as enabled, the value 0, and not as the waiting status a
                // new task has.
                EXPECT_EQ(t.status(), kScheduleTaskStatusEnabled);
                EXPECT_EQ(t.repeatTotalCount(), 0);
                EXPECT_EQ(t.recordArea(), ScreenRect());
                EXPECT_FALSE(t.startTime().isValid());
                EXPECT_TRUE(t.weeksOn().isEmpty());
            } },
        { "a status as text", { { key("status"), QStringLiteral("5") } },
            [](const QZScheduleTask &t) { EXPECT_EQ(t.status(), 0); } },
        { "a start as text", { { key("startTime"), QStringLiteral("2026-12-21T08:30:00Z") } },
            [](const QZScheduleTask &t) { EXPECT_FALSE(t.startTime().isValid()); } },
        { "an id as a number", { { key("taskId"), 42 } },
            [](const QZScheduleTask &t) { EXPECT_TRUE(t.taskId().isEmpty()); } },
        { "an area as text", { { key("recordArea"), QStringLiteral("0 0 10 10") } },
            [](const QZScheduleTask &t) { EXPECT_EQ(t.recordArea(), ScreenRect()); } },
        { "weekdays with strangers",
            { { key("arrWeeksOn"),
                QVariantList { 1, QStringLiteral("2"), 9, -1, 6, QVariantMap() } } },
            [](const QZScheduleTask &t) { EXPECT_EQ(t.weeksOn(), (QList<qint32> { 1, 6 })); } },
        { "weekdays that are no list", { { key("arrWeeksOn"), 3 } },
            [](const QZScheduleTask &t) { EXPECT_TRUE(t.weeksOn().isEmpty()); } },
        { "booleans as numbers and a double duration",
            { { key("boolRecordScreen"), 1 }, { key("boolDailyTask"), 0 },
                { key("duration"), 3.9 } },
            [](const QZScheduleTask &t) {
                EXPECT_TRUE(t.screenEnable());
                EXPECT_FALSE(t.isDailyTask());
                // The fraction is cut off, not rounded: 3.9 gives 3.
                EXPECT_EQ(t.duration(), 3);
            } },
        { "a display id beyond 32 bits", { { key("intScreenId"), qint64(0x1'8000'0001) } },
            [](const QZScheduleTask &t) { EXPECT_EQ(t.screenId(), qint64(qint32(0x80000001))); } },
        { "a repeat total that is not finite", { { key("intRepeatTotalCount"), qInf() } },
            [](const QZScheduleTask &t) { EXPECT_EQ(t.repeatTotalCount(), 0); } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        c.check(*QZScheduleTask::initWithTaskDictInfo(c.info));
    }
    // reading into a known task replaces every dictionary field, keeps the stop type
    auto known = fullTask();
    // The map holds nothing but an id, so the fields checked below must fall back to empty values
    // instead of keeping what fullTask set.
    known->updateWithTaskInfo({ { key("taskId"), QStringLiteral("abc") } });
    EXPECT_EQ(known->taskId(), QStringLiteral("abc"));
    EXPECT_TRUE(known->taskName().isNull());
    EXPECT_EQ(known->duration(), 0);
    EXPECT_FALSE(known->screenEnable());
    // Updating leaves the stop type alone, whereas a task built from a dictionary gets the manual
    // one.
    EXPECT_EQ(known->stopType(), kScheduleTaskStopRepeatTimes);
}

// The stop must lie strictly after the start, but may be absent. The reason text doubles as the
// result: empty means valid.
TEST(QZScheduleTask, AStopThatIsNotAfterTheStartIsInvalid)
{
    const QDateTime start(QDate(2026, 12, 21), QTime(8, 0), Qt::UTC);
    const struct
    {
        const char *name;
        QDateTime stop;
        bool valid;
    } kCases[] = {
        { "no stop", QDateTime(), true },
        { "a stop an hour later", start.addSecs(3600), true },
        { "a stop at the start", start, false },
        { "a stop before it", start.addSecs(-1), false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto task = QZScheduleTask::init();
        task->setStartTime(start);
        // In the first case this is a default QDateTime, which is invalid and counts as no stop
        // time.
        task->setStopTime(c.stop);
        // The same positive duration in each case leaves the stop time as the only thing that
        // varies.
        task->setDuration(60);
        EXPECT_EQ(task->invalidReason().isEmpty(), c.valid) << task->invalidReason().toStdString();
    }
    // Nothing was set after init, so this task has neither start, stop nor duration.
    auto noStart = QZScheduleTask::init();
    EXPECT_FALSE(noStart->invalidReason().isEmpty());
}

// The preset is worked out from three switches and the audio input type; the other settings are
// copied over whatever is recorded.
TEST(QZScheduleTask, ThePresetFollowsWhatTheTaskRecords)
{
    const X11ScreenPtr main = ToolScreen::mainScreen();
    ASSERT_TRUE(main) << "no screen on the test display";
    // Input type 0 gives system sound, 1 the microphone, 2 both and 3 neither, and it counts only
    // while audio is on. The preset type is 0 with a screen, 2 for the camera alone and 1 for
    // sound alone. With nothing switched on, the preset still has type 0 and records the screen,
    // but carries no region.
    const struct
    {
        const char *name;
        bool screen, camera, audio;
        qint64 inputType;
        qint64 type;
        bool recordScreen, recordCamera, system, microphone, region;
    } kCases[] = {
        { "screen, camera and both sounds", true, true, true, 2, 0, true, true, true, true, true },
        { "screen with system sound", true, false, true, 0, 0, true, false, true, false, true },
        { "screen with the microphone", true, false, true, 1, 0, true, false, false, true, true },
        { "screen, sound on with type 3", true, false, true, 3, 0, true, false, false, false, true },
        { "screen, sound off", true, false, false, 2, 0, true, false, false, false, true },
        { "camera only", false, true, true, 1, 2, false, true, false, true, false },
        { "sound only", false, false, true, 0, 1, false, false, true, false, false },
        { "nothing at all", false, false, false, 0, 0, true, false, false, false, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh task per case, so that no switch set for an earlier case remains.
        auto task = fullTask();
        task->setScreenId(main->displayId);
        task->setScreenEnable(c.screen);
        task->setCameraEnable(c.camera);
        task->setAudioEnable(c.audio);
        task->setAudioInputType(c.inputType);
        const auto p = task->recordPreset();
        EXPECT_EQ(p->state(), 1);
        EXPECT_EQ(p->taskType(), 1);
        EXPECT_EQ(p->type(), c.type);
        EXPECT_EQ(p->isRecordScreen(), c.recordScreen);
        EXPECT_EQ(p->isRecordCamera(), c.recordCamera);
        EXPECT_EQ(p->isRecordSystemAudio(), c.system);
        EXPECT_EQ(p->isRecordMicrophoneAudio(), c.microphone);
        // Tests only whether a region exists. It follows the task's own screen switch, which is
        // why it differs from isRecordScreen in the case where nothing is on.
        EXPECT_EQ(bool(p->regionInfo()), c.region);
        if (c.microphone) {
            EXPECT_EQ(p->microAudioDeviceName(), QStringLiteral("mic.name"));
        }
        if (c.camera) {
            EXPECT_EQ(p->cameraId(), QStringLiteral("/dev/v4l/by-id/cam"));
            // Size and location are supplied when the preset is built; fullTask sets neither.
            EXPECT_EQ(p->cameraResolution(), (ScreenSize { 320, 160 }));
            EXPECT_EQ(p->cameraRelativeLocation(), 4);
        }
        EXPECT_EQ(p->taskId(), task->taskId());
        EXPECT_EQ(p->taskName(), task->taskName());
        EXPECT_EQ(p->duration(), 1800.0);
        EXPECT_TRUE(p->isRepeatEnable());
        EXPECT_EQ(p->repeatTotalCount(), 7);
        EXPECT_TRUE(p->isDailyTask());
    }
}

// The area is cut to the screen it is recorded from, and the whole screen is taken when no usable
// area is left.
TEST(QZScheduleTask, TheAreaIsKeptOnAScreen)
{
    const X11ScreenPtr main = ToolScreen::mainScreen();
    ASSERT_TRUE(main) << "no screen on the test display";
    const double w = main->frame.size.width, h = main->frame.size.height;
    // The expected full area starts at 0, 0 and takes only its size from the frame.
    const ScreenRect whole(0, 0, w, h);
    // Region type 2 stands for a part of the screen and 1 for the whole. On a screen 1920 wide,
    // the area over the right edge starts at 1820 and asks for 400, of which 100 remain.
    const struct
    {
        const char *name;
        qint64 screenId;
        bool fullScreen;
        ScreenRect area;
        qint64 regionType;
        ScreenRect recorded;
    } kCases[] = {
        { "inside", main->displayId, false, ScreenRect(10, 20, 320, 200), 2,
            ScreenRect(10, 20, 320, 200) },
        { "over the right edge", main->displayId, false, ScreenRect(w - 100, 0, 400, 100), 2,
            ScreenRect(w - 100, 0, 100, 100) },
        { "outside every screen", main->displayId, false, ScreenRect(w + 5000, h + 5000, 300, 300),
            1, whole },
        { "the zero area", main->displayId, false, ScreenRect(), 1, whole },
        { "full screen", main->displayId, true, ScreenRect(5, 5, 10, 10), 1, whole },
        { "a display no longer connected", 0x7ffffffe, false, ScreenRect(10, 20, 320, 200), 2,
            ScreenRect(10, 20, 320, 200) },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto task = fullTask();
        // For the display that is gone, the main screen steps in and the area is kept as it was.
        task->setScreenId(c.screenId);
        task->setIsFullScreen(c.fullScreen);
        task->setRecordArea(c.area);
        const auto region = task->recordPreset()->regionInfo();
        // These two are assertions because the pointers are followed right below.
        ASSERT_TRUE(region);
        ASSERT_TRUE(region->recordScreen());
        EXPECT_EQ(region->recordScreen()->displayId, main->displayId);
        EXPECT_EQ(region->regionType(), c.regionType);
        EXPECT_EQ(region->recordRegion(), c.recorded);
    }
}
