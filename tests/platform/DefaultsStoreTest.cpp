/*
 * Checks that a CBOR-backed key-value store keeps its values on disk, recovers from a damaged file
 * and lets one instance write at a time. The tests follow one path: set values, call synchronize()
 * to write them out, then open another DefaultsStore on the same file to see what really reached
 * the disk. That second store is given a lock file of its own, so reading never depends on the
 * first one's lock. The single-writer test runs this same test program again as a child process,
 * with the paths passed in environment variables.
 */
#include "platform/DefaultsStore.h"
#include "platform/SystemLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty bytes, so this alone cannot tell a missing file
    // from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE returns from the function it stands in, so this helper must stay void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(DefaultsStore, KindsSurviveAWriteAndAFreshRead)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/config/Stillcast/defaults.cbor";
    {
        DefaultsStore store(path, dir.path() + "/run/a.lock");
        // 2 to the power of 40 does not fit in 32 bits, so a store that narrowed integers would
        // fail here.
        store.setValue("int", QCborValue(qint64(1) << 40));
        store.setValue("double", 2.0);
        store.setValue("bool", false);
        store.setValue("text", QStringLiteral("Stillcast"));
        // The length is given because the first byte is zero: read as a C string, the literal
        // would end before its first byte.
        store.setValue("bytes", QByteArray("\x00\x01", 2));
        ASSERT_TRUE(store.synchronize());
    }
    DefaultsStore fresh(path, dir.path() + "/run/b.lock");
    EXPECT_TRUE(fresh.value("int").isInteger());
    EXPECT_EQ(fresh.value("int").toInteger(), qint64(1) << 40);
    EXPECT_TRUE(fresh.value("double").isDouble()); // 2.0 stays a double, not an integer
    EXPECT_TRUE(fresh.value("bool").isBool());
    EXPECT_EQ(fresh.value("text").toString(), "Stillcast");
    EXPECT_EQ(fresh.value("bytes").toByteArray(), QByteArray("\x00\x01", 2));
    EXPECT_TRUE(fresh.value("missing").isUndefined());
    EXPECT_FALSE(fresh.contains("missing"));
    // no temporary file is left behind
    EXPECT_EQ(QDir(dir.path() + "/config/Stillcast").entryList(QDir::Files),
        QStringList { "defaults.cbor" });
}

TEST(DefaultsStore, BadFileIsMovedAsideAndStoreStartsEmpty)
{
    // The full encoding is 25 bytes: one for the map, four for the key and 20 for the value.
    // Chopping five leaves a value that announces 19 characters and has 14.
    QByteArray truncated
        = QCborValue(QCborMap { { QStringLiteral("key"), QStringLiteral("a long enough value") } })
              .toCbor();
    truncated.chop(5);
    const struct
    {
        const char *name;
        QByteArray bytes;
    } kCases[] = {
        { "truncated", truncated },
        { "not CBOR", QByteArray("<?xml version=\"1.0\"?><plist/>") },
        { "another shape", QCborValue(QCborArray::fromVariantList({ 1, 2, 3 })).toCbor() },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/defaults.cbor";
        writeFile(path, c.bytes);
        // Capturing starts before the store exists, so the line about the bad file cannot be
        // missed.
        LogCapture log;
        DefaultsStore store(path, dir.path() + "/lock");
        EXPECT_TRUE(store.keys().isEmpty());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].contains("unreadable"));

        const QStringList aside
            = QDir(dir.path()).entryList({ "defaults.cbor.bad-*" }, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(readFile(dir.path() + "/" + aside[0]), c.bytes); // kept as it was
        EXPECT_FALSE(QFile::exists(path));

        store.setValue("k", 1);
        EXPECT_TRUE(store.synchronize());
        EXPECT_EQ(readFile(dir.path() + "/" + aside[0]), c.bytes);
    }
}

TEST(DefaultsStore, UnwritableFolderAnswersFalseAndKeepsTheValue)
{
    QTemporaryDir dir;
    // a file where the folder should be: even root cannot create the store there
    writeFile(dir.path() + "/config", "not a folder");
    DefaultsStore store(dir.path() + "/config/Stillcast/defaults.cbor", dir.path() + "/lock");
    store.setValue("userdefault.record.fps", 30);
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.value("userdefault.record.fps").toInteger(), 30);
}

TEST(DefaultsStore, OnlyOneInstanceWrites)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.cbor";
    const QString lock = dir.path() + "/run/defaults.lock";
    // Stays alive until the end of the test, so the child meets a store that is still in use.
    DefaultsStore first(path, lock);
    first.setValue("owner", QStringLiteral("first"));
    ASSERT_TRUE(first.synchronize());

    // a second process of the same user: its writes are refused, the file stays the first's
    QProcess second;
    second.setProgram(QCoreApplication::applicationFilePath());
    // The filter limits the child to its one test; without it the child would run this test again
    // and start children of its own.
    second.setArguments({ "--gtest_filter=DefaultsStoreChild.*" });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("STILLCAST_CHILD_STORE", path);
    env.insert("STILLCAST_CHILD_LOCK", lock);
    second.setProcessEnvironment(env);
    second.start();
    ASSERT_TRUE(second.waitForFinished(30000));
    // Google Test exits with a nonzero code when an expectation fails, so zero means the child's
    // checks held.
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardOutput().toStdString();

    DefaultsStore reader(path, dir.path() + "/other.lock");
    EXPECT_EQ(reader.value("owner").toString(), "first");
}

// Run by OnlyOneInstanceWrites in a second process.
TEST(DefaultsStoreChild, SecondInstanceCannotWrite)
{
    const QString path = qEnvironmentVariable("STILLCAST_CHILD_STORE");
    if (path.isEmpty())
        return; // only meaningful inside the parent test
    DefaultsStore store(path, qEnvironmentVariable("STILLCAST_CHILD_LOCK"));
    EXPECT_EQ(store.value("owner").toString(), "first"); // it still reads
    store.setValue("owner", QStringLiteral("second"));
    EXPECT_FALSE(store.synchronize());
}

TEST(DefaultsStore, ConcurrentWritersLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/defaults.cbor";
    DefaultsStore store(path, dir.path() + "/lock");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, since the loop changes t while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                store.setValue(QStringLiteral("k%1.%2").arg(t).arg(i), i);
                store.synchronize();
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Four threads write 25 different keys each, k0.0 to k3.24, so one lost update would leave
    // fewer than 100.
    DefaultsStore fresh(path, dir.path() + "/lock2");
    EXPECT_EQ(fresh.keys().size(), 100);
}
