/*
 * Checks who owns the recorders that QZAVRecorderKit hands out, using weak pointers that expire
 * once the last owner lets go. The tests drop their own strong references first, so a weak pointer
 * that is still alive proves that a slot of the factory holds the object. Screen and sound
 * recorders have separate slots, which a new get replaces and AVRecorderKitReleaseRecorder
 * empties. One test does the same from several threads at once, and the rest look at the frame
 * rate list and the shared instance.
 */
#include "capture/QZAVRecorderKit.h"
#include "capture/QZAudioRecorder.h"
#include "capture/QZScreenRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the factory holds shows in what outlives the test's own references.

TEST(QZAVRecorderKit, EachGetMakesANewRecorderAndKeepsOnlyTheLast)
{
    std::weak_ptr<QZScreenRecorder> firstScreen, secondScreen;
    std::weak_ptr<QZAudioRecorder> firstSound, secondSound;
    {
        // The strong references live only in this block; after it, only the factory can keep the
        // two recorders alive.
        auto screen1 = QZAVRecorderKit::getScreenRecorder();
        auto sound1 = QZAVRecorderKit::getAudioRecorder();
        ASSERT_TRUE(screen1);
        ASSERT_TRUE(sound1);
        firstScreen = screen1;
        firstSound = sound1;
    }
    EXPECT_FALSE(firstScreen.expired()) << "the slot holds the last screen recorder";
    EXPECT_FALSE(firstSound.expired()) << "the slot holds the last sound recorder";
    {
        auto screen2 = QZAVRecorderKit::getScreenRecorder();
        // Had the factory handed out the old recorder again, lock() would return that same pointer
        // and the check would fail.
        EXPECT_NE(screen2, firstScreen.lock());
        secondScreen = screen2;
    }
    EXPECT_TRUE(firstScreen.expired()) << "the previous screen recorder was let go";
    EXPECT_FALSE(secondScreen.expired());
    EXPECT_FALSE(firstSound.expired()) << "another kind's slot is left alone";
    {
        auto sound2 = QZAVRecorderKit::getAudioRecorder();
        EXPECT_NE(sound2, firstSound.lock());
        secondSound = sound2;
    }
    EXPECT_TRUE(firstSound.expired());
    EXPECT_FALSE(secondSound.expired());

    // a recorder that a session still holds lives on when the factory lets go of it
    auto held = secondScreen.lock();
    // The result is dropped at once; the call is made only to push the second recorder out of its
    // slot.
    QZAVRecorderKit::getScreenRecorder();
    EXPECT_FALSE(secondScreen.expired());
    held.reset();
    EXPECT_TRUE(secondScreen.expired());
}

TEST(QZAVRecorderKit, ReleaseEmptiesOnlyTheSlotThatHoldsTheRecorder)
{
    std::weak_ptr<QZScreenRecorder> screen = QZAVRecorderKit::getScreenRecorder();
    std::weak_ptr<QZAudioRecorder> sound = QZAVRecorderKit::getAudioRecorder();
    ASSERT_FALSE(screen.expired());
    ASSERT_FALSE(sound.expired());

    // The rows own their recorders for the whole loop, so the release call gets a live object that
    // is in no slot, or null in the first row.
    const struct
    {
        const char *name;
        std::shared_ptr<QZAVRecorder> recorder;
    } kNoSlot[] = {
        { "nothing", nullptr },
        { "a screen recorder of no slot", std::make_shared<QZScreenRecorder>() },
        { "a sound recorder of no slot", QZAudioRecorder::create() },
    };
    for (const auto &row : kNoSlot) {
        SCOPED_TRACE(row.name);
        AVRecorderKitReleaseRecorder(row.recorder.get());
        EXPECT_FALSE(screen.expired());
        EXPECT_FALSE(sound.expired());
    }

    // The temporary from lock() keeps the recorder alive until the call has returned, then goes at
    // the end of the statement. With the slot emptied, nothing is left to hold it.
    AVRecorderKitReleaseRecorder(screen.lock().get());
    EXPECT_TRUE(screen.expired());
    EXPECT_FALSE(sound.expired());
    AVRecorderKitReleaseRecorder(sound.lock().get());
    EXPECT_TRUE(sound.expired());
}

TEST(QZAVRecorderKit, SlotsHoldUpUnderThreadsThatGetAndRelease)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    std::mutex mutex;
    std::vector<std::weak_ptr<QZScreenRecorder>> made;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                auto recorder = QZAVRecorderKit::getScreenRecorder();
                {
                    // Guards only the list. The factory calls stay outside the lock, or the
                    // threads would never meet inside them.
                    std::lock_guard<std::mutex> lock(mutex);
                    made.push_back(recorder);
                }
                // About every third round, shifted by thread: thread 0 releases in rounds 0, 3, 6,
                // thread 1 in 2, 5, 8. By then another thread may have replaced the slot's
                // recorder, so releases of one no longer held occur too.
                if ((round + t) % 3 == 0)
                    AVRecorderKitReleaseRecorder(recorder.get());
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    int alive = 0;
    for (const auto &recorder : made)
        alive += !recorder.expired();
    // All threads are joined, so their own references are gone. None is left if the last act was a
    // matching release, one if it was a get.
    EXPECT_LE(alive, 1) << "only the slot may still hold a recorder";
    ASSERT_EQ(made.size(), size_t(kThreads * kRounds));
}

TEST(QZAVRecorderKit, OffersTheFrameRatesInOrder)
{
    EXPECT_EQ(
        QZAVRecorderKit::FPSList(), (QStringList { "15", "20", "23", "25", "30", "50", "60" }));
}

TEST(QZAVRecorderKit, SharedInstanceIsNewOnEveryCall)
{
    // The returned pointer is a temporary, so only the shared slot can keep this instance alive
    // past the statement.
    std::weak_ptr<QZAVRecorderKit> first = QZAVRecorderKit::sharedInstance();
    EXPECT_FALSE(first.expired()) << "kept in the shared slot";
    auto second = QZAVRecorderKit::sharedInstance();
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second);
}
