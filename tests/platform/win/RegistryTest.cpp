/*
 * Exercises the string store behind the registry calls: lookup, replacement, removal, values made
 * on first use, and writers competing from several threads and processes. Each test works in a
 * temporary home, with the store in a file under its config folder. Values under the Run key are
 * mirrored as autostart files, and the machine GUID tests rely on the same store to keep a
 * generated id.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include "QtMessageCapture.h"
#include "TempHome.h"
#include "win/machine_id.h"
#include "win/registry.h"

namespace {

const QString kKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\OstrelSDK");

class RegistryTest : public TestSupport::TempHomeTest {
protected:
    QString read(const QString& key, const QString& name) {
        // A result of <unset> would mean that the read reported success without filling the value,
        // while <missing> means it reported failure. Both stay distinct from a stored empty
        // string.
        QString value = "<unset>";
        return win::readRegistryString(key, name, &value) ? value : QStringLiteral("<missing>");
    }
    void writeFile(const QString& path, const QByteArray& content) {
        // QFile does not create folders, and in a fresh home the config folder of the store may
        // not exist yet.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

TEST_F(RegistryTest, ValuesReadBackUnderTheirKeyInTheUsersConfigFolder) {
    EXPECT_EQ(read(kKey, "OSTRELSDK_DEVICE_ID"), QString("<missing>"));
    ASSERT_TRUE(win::writeRegistryString(kKey, "OSTRELSDK_DEVICE_ID", "abc"));
    ASSERT_TRUE(win::writeRegistryString(kKey, "Other", ""));
    EXPECT_TRUE(win::registryFilePath().startsWith(home().configHome() + "/"));
    EXPECT_TRUE(QFile::exists(win::registryFilePath()));

    // Keys and names match in any case, with either slash and with a trailing slash. A key does
    // not see the values of its parent or its subkeys, and an empty value reads back as empty, not
    // as missing.
    const struct {
        QString key;
        QString name;
        QString expected;
    } table[] = {
        {kKey, "OSTRELSDK_DEVICE_ID", "abc"},
        {"hkey_current_user\\software\\ostrelsdk", "ostrelsdk_device_id", "abc"},
        {"HKEY_CURRENT_USER/Software/OstrelSDK/", "OSTRELSDK_DEVICE_ID", "abc"},
        {kKey, "Other", ""},
        {"HKEY_CURRENT_USER\\Software", "OSTRELSDK_DEVICE_ID", "<missing>"},
        {kKey + "\\Sub", "OSTRELSDK_DEVICE_ID", "<missing>"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(read(row.key, row.name), row.expected)
            << row.key.toStdString() << " " << row.name.toStdString();
    }
    ASSERT_TRUE(win::writeRegistryString(kKey, "OSTRELSDK_DEVICE_ID", "replaced"));
    EXPECT_EQ(read(kKey, "OSTRELSDK_DEVICE_ID"), QString("replaced"));
}

// A removed value is gone for readers and for the value names; a Run value also stands as an
// autostart entry of the desktop session, which goes with it.
TEST_F(RegistryTest, RemovalAndTheRunKeysAutostartEntries) {
    const QString run =
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    // Removing a value that does not exist counts as success, since the wanted state is already
    // there.
    EXPECT_TRUE(win::removeRegistryValue(kKey, "never-written"));
    ASSERT_TRUE(win::writeRegistryString(kKey, "a", "1"));
    ASSERT_TRUE(win::writeRegistryString(kKey, "b", "2"));
    // Written as a and removed as A: names ignore case here too, and the neighbour b must survive
    // the rewrite.
    ASSERT_TRUE(win::removeRegistryValue(kKey, "A"));
    EXPECT_EQ(read(kKey, "a"), QString("<missing>"));
    EXPECT_EQ(read(kKey, "b"), QString("2"));
    EXPECT_EQ(win::registryValueNames(kKey), QStringList{"b"});
    EXPECT_FALSE(QFileInfo::exists(win::autostartEntryPath("a")));

    const QString entry = win::autostartEntryPath("Client");
    EXPECT_EQ(entry, home().configHome() + "/autostart/Client.desktop");
    // The command keeps its quotes, which hold the path with a space together, but its backslashes
    // become forward slashes in the Exec line.
    ASSERT_TRUE(win::writeRegistryString(run, "Client", "\"C:\\Program Files\\client.exe\""));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=\"C:/Program Files/client.exe\"\n"));
    file.close();
    // The file is named Client.desktop after the spelling used in the write, so a removal under
    // another case must still find it.
    ASSERT_TRUE(win::removeRegistryValue(run, "client"));
    EXPECT_FALSE(QFileInfo::exists(entry));
    // A value name is only ever a file name in the autostart folder.
    EXPECT_EQ(QFileInfo(win::autostartEntryPath("../../x")).dir().dirName(), QString("autostart"));

    // A store that cannot be read is not replaced by a removal.
    writeFile(win::registryFilePath(), "{ not json");
    EXPECT_FALSE(win::removeRegistryValue(kKey, "b"));
}

// The first value made on a fresh profile takes the maker lock, whose file needs the folder.
TEST_F(RegistryTest, AFreshProfileMakesItsFirstValueWithoutAnError) {
    ASSERT_FALSE(QFileInfo::exists(QFileInfo(win::registryFilePath()).path()));
    // Capture starts before the first insert, so that a Qt warning about a lock file in a missing
    // folder would be recorded.
    TestSupport::QtMessageCapture log;
    EXPECT_EQ(win::registryStringOrInsert(kKey, "first", [] { return QString("made"); }), QString("made"));
    EXPECT_EQ(read(kKey, "first"), QString("made"));
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

TEST_F(RegistryTest, MalformedStoreIsNeitherReadNorOverwritten) {
    writeFile(win::registryFilePath(), "{ not json");
    EXPECT_EQ(read(kKey, "x"), QString("<missing>"));
    EXPECT_FALSE(win::writeRegistryString(kKey, "x", "y"));
    // The caller still gets the made value although it cannot be stored; the check below shows
    // that the broken file keeps its bytes.
    EXPECT_EQ(win::registryStringOrInsert(kKey, "x", [] { return QString("made"); }), QString("made"));
    QFile file(win::registryFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{ not json"));
}

// Six threads and three child processes write 25 values each, 225 in all, under one key. An update
// that overwrites another writer's change shows up as a <missing> value in the final reads.
TEST_F(RegistryTest, ConcurrentThreadsAndProcessesLoseNoValue) {
    constexpr int kThreads = 6;
    constexpr int kProcesses = 3;
    constexpr int kValues = 25;
    const QString key = "HKEY_CURRENT_USER\\Software\\Writers";
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int p = 0; p < kProcesses; ++p) {
        processes.push_back(std::make_unique<QProcess>());
        // Returns without waiting for the child to finish, so the children's writes can overlap
        // with those of the threads started below.
        processes.back()->start(REGISTRY_WRITER, {QString("proc%1_").arg(p), QString::number(kValues)});
    }
    std::atomic<int> made{0};
    // Sized before the threads start, so each one assigns its own element without a lock and the
    // vector never reallocates under them. The elements are read only after the threads are
    // joined.
    std::vector<QString> sharedSeen(kThreads);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs; everything else is shared by reference.
        threads.emplace_back(QThread::create([&, t] {
            const QString prefix = QString("thread%1_").arg(t);
            for (int n = 0; n < kValues; ++n) {
                win::writeRegistryString(key, prefix + QString::number(n), prefix);
            }
            sharedSeen[t] = win::registryStringOrInsert(key, "shared", [&] {
                ++made;
                return prefix;
            });
        }));
        threads.back()->start();
    }
    for (auto& thread : threads) {
        ASSERT_TRUE(thread->wait(30000));
    }
    QStringList sharedByProcesses;
    for (auto& process : processes) {
        ASSERT_TRUE(process->waitForFinished(30000));
        // The writer exits with 1 when a write fails and with 2 when arguments are lacking.
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().constData();
        sharedByProcesses << QString::fromUtf8(process->readAllStandardOutput()).trimmed();
    }

    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kValues; ++n) {
            ASSERT_EQ(read(key, QString("thread%1_%2").arg(t).arg(n)), QString("thread%1_").arg(t));
        }
    }
    for (int p = 0; p < kProcesses; ++p) {
        for (int n = 0; n < kValues; ++n) {
            ASSERT_EQ(read(key, QString("proc%1_%2").arg(p).arg(n)), QString("proc%1_").arg(p));
        }
    }
    // Everyone ends with the one value that was created first.
    const QString shared = read(key, "shared");
    // The count is 1 if a thread was first to create the value and 0 if a child was, since
    // children run their maker in their own process.
    EXPECT_LE(made.load(), 1);
    for (const QString& seen : sharedSeen) {
        EXPECT_EQ(seen, shared);
    }
    for (const QString& seen : sharedByProcesses) {
        EXPECT_EQ(seen, shared);
    }
    EXPECT_FALSE(QFile::exists(win::registryFilePath() + ".lock"));
}

TEST_F(RegistryTest, MachineGuidFromTheMachineIdFileElseGeneratedOnce) {
    const QString file = homePath() + "/machine-id";
    writeFile(file, "0123456789abcdef0123456789ABCDEF\n");
    // The 32 digits are split 8-4-4-4-12 and lowered in case, and the line end is ignored.
    EXPECT_EQ(win::machineGuidFrom(file), QString("01234567-89ab-cdef-0123-456789abcdef"));

    const QRegularExpression guid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    // None of these contents is taken as an id, the last one because g is no hex digit; a
    // generated GUID stands in.
    for (const QByteArray& content : {QByteArray("short"), QByteArray(), QByteArray(32, '0'),
                                      QByteArray("0123456789abcdef0123456789abcdeg")}) {
        writeFile(file, content);
        const QString generated = win::machineGuidFrom(file);
        EXPECT_TRUE(guid.match(generated).hasMatch()) << generated.toStdString();
        // Another unusable source gives the same GUID, which shows that the generated one is kept
        // and not made anew per call.
        EXPECT_EQ(win::machineGuidFrom(homePath() + "/missing"), generated);
    }
    EXPECT_TRUE(guid.match(win::machineGuid()).hasMatch());
}

// The device id is made from the machine id, which itself may have to be generated and stored.
TEST_F(RegistryTest, AValueMadeFromAnotherStoredValueIsStoredWithIt) {
    const QString machineKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test");
    std::atomic<int> made{0};
    auto deviceId = [&] {
        // The maker itself calls registryStringOrInsert for another key, so the store must allow
        // an insert nested in one that is under way; a plain lock held around the maker would
        // block here for good.
        return win::registryStringOrInsert(kKey, "device", [&] {
            ++made;
            return win::registryStringOrInsert(machineKey, "guid", [] { return QStringLiteral("g-1"); }) +
                   "-d";
        });
    };
    EXPECT_EQ(deviceId(), QString("g-1-d"));
    EXPECT_EQ(deviceId(), QString("g-1-d"));
    // The second call found the stored value, so the maker ran once.
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(read(machineKey, "guid"), QString("g-1"));
    EXPECT_EQ(read(kKey, "device"), QString("g-1-d"));
}

}  // namespace
