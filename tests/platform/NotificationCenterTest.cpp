/*
 * Posts notifications and checks who is called, with what, on which thread and how often.
 * Observers are lambdas that count or store into variables of the test, and the address of a plain
 * variable serves as owner or sender key. Delivery is over when post returns, so the
 * single-threaded tests read the results straight after posting. In the last test a second thread
 * posts without a pause while observers come and go.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(NotificationCenter, ObjectAndUserInfoArriveApartAsPosted)
{
    NotificationCenter center;
    int owner = 0;
    std::vector<Notification> got;
    center.addObserver(&owner, "notification.record.updateSessionState",
        [&](const Notification &n) { got.push_back(n); });

    const QVariantMap info { { "session.info.state", 3 } };
    center.post("notification.record.updateSessionState", info); // payload as the object
    center.post("notification.record.updateSessionState", QVariant(), info); // as user info
    center.post("notification.other", info);

    // The post under the other name reaches nobody, so two of the three arrive, in posting order.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].object.toMap(), info);
    EXPECT_TRUE(got[0].userInfo.isEmpty());
    EXPECT_FALSE(got[1].object.isValid());
    EXPECT_EQ(got[1].userInfo, info);
}

TEST(NotificationCenter, DeliversSynchronouslyOnThePostingThread)
{
    NotificationCenter center;
    int owner = 0;
    std::thread::id deliveredOn;
    center.addObserver(
        &owner, "n", [&](const Notification &) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id posterId;
    std::thread poster([&] {
        posterId = std::this_thread::get_id();
        center.post("n");
    });
    // The join orders both writes before the comparison, so these plain variables need no lock.
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
}

TEST(NotificationCenter, SenderFilterAndRemovalByOwnerAndName)
{
    NotificationCenter center;
    int a = 0, b = 0, senderX = 0, senderY = 0;
    int countA = 0, countB = 0, countFiltered = 0;
    center.addObserver(&a, "n", [&](const Notification &) { ++countA; });
    center.addObserver(&a, "m", [&](const Notification &) { ++countA; });
    center.addObserver(&b, "n", [&](const Notification &) { ++countB; });
    center.addObserver(
        &b, "n", [&](const Notification &) { ++countFiltered; }, &senderX);

    center.post("n", {}, {}, &senderY);
    EXPECT_EQ(countFiltered, 0);
    center.post("n", {}, {}, &senderX);
    EXPECT_EQ(countFiltered, 1);

    center.removeObserver(&a, "n");
    center.post("n");
    center.post("m");
    EXPECT_EQ(countA, 2 + 1); // two "n" before the removal, then one "m"
    center.removeObserver(&b);
    center.post("n");
    // This observer has no sender filter, so it counted the posts from senderY, from senderX and
    // from no one; the fourth came after its removal.
    EXPECT_EQ(countB, 3);
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileBeingCalled)
{
    NotificationCenter center;
    int owner = 0;
    int calls = 0;
    center.addObserver(&owner, "n", [&](const Notification &) {
        ++calls;
        // Runs inside post, on the same thread, so removal must not wait for the call it is part
        // of.
        center.removeObserver(&owner);
    });
    center.post("n");
    center.post("n");
    EXPECT_EQ(calls, 1);
}

// Removal from one thread while another posts: once removeObserver returns, the observer is
// neither running nor called again, so its owner may be destroyed at once.
TEST(NotificationCenter, RemovalWhileAnotherThreadPostsIsSafe)
{
    NotificationCenter center;
    std::atomic<bool> stop { false };
    std::thread poster([&] {
        while (!stop)
            center.post("n");
    });
    for (int round = 0; round < 300; ++round) {
        // The flag doubles as the owner and is freed at the end of the round, so a late call would
        // find it false or already gone.
        auto *alive = new std::atomic<bool>(true);
        std::atomic<int> calledAfterRemoval { 0 };
        const auto token
            = center.addObserver(alive, "n", [alive, &calledAfterRemoval](const Notification &) {
                  if (!alive->load())
                      ++calledAfterRemoval;
                  // Stretches the call a little, so that a removal can land in the middle of it.
                  std::this_thread::yield();
              });
        std::this_thread::yield();
        center.removeObserver(token);
        alive->store(false);
        std::this_thread::yield();
        EXPECT_EQ(calledAfterRemoval.load(), 0);
        delete alive;
    }
    stop = true;
    poster.join();
}
