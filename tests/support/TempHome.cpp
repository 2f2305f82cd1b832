/*
 * Gives a test a private home by creating a temporary folder tree and pointing the environment
 * variables at it. The old values are saved before the first one is changed, and the destructor
 * puts them back; the folder itself goes afterwards, with the dir_ member. The path methods build
 * on that folder and do not read the environment.
 */
#include "TempHome.h"

#include <QDir>
#include <QFile>

namespace TestSupport {

namespace {
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                  "XDG_RUNTIME_DIR", "XDG_STATE_HOME"};
}

TempHome::TempHome() : dir_(QDir::tempPath() + "/nimbra-home-XXXXXX") {
    if (!dir_.isValid()) {
        ADD_FAILURE() << "cannot create a temporary home folder";
        return;
    }
    for (const char* name : kVariables) {
        // The flag tells a variable that was unset from one that was set but empty, so that the
        // destructor can remove the former instead of leaving it empty.
        saved_[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
    }
    QDir root(dir_.path());
    for (const char* sub : {".config", ".local/share", ".cache", "runtime", ".local/state"}) {
        root.mkpath(sub);
    }
    // The XDG rules want the runtime folder open to its owner alone, which is mode 0700.
    QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                        QFileDevice::ExeOwner);
    qputenv("HOME", dir_.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome().toLocal8Bit());
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cacheHome().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtimeDir().toLocal8Bit());
    qputenv("XDG_STATE_HOME", root.filePath(".local/state").toLocal8Bit());
}

TempHome::~TempHome() {
    // After a failed construction nothing was saved, so this loop leaves the environment alone.
    for (const auto& [name, value] : saved_) {
        if (value.first) {
            qputenv(name.constData(), value.second);
        } else {
            qunsetenv(name.constData());
        }
    }
}

QString TempHome::configHome() const { return dir_.path() + "/.config"; }
QString TempHome::dataHome() const { return dir_.path() + "/.local/share"; }
QString TempHome::cacheHome() const { return dir_.path() + "/.cache"; }
QString TempHome::runtimeDir() const { return dir_.path() + "/runtime"; }

void TempHome::seedReturningPlayer(const QString& account) const {
    const QString folder = dataHome() + QStringLiteral("/VeyraNimbra/config");
    QDir().mkpath(folder);
    QFile store(folder + QStringLiteral("/ostrel_sdk_store.json"));
    if (store.open(QIODevice::WriteOnly)) {
        if (account.isEmpty()) {
            store.write(R"({"agreement_accepted":true})");
        } else {
            const QByteArray name = account.toUtf8();
            // For the account "a" this writes
            // {"agreement_accepted":true,"last_account":"a","agreed_accounts":["a"]}.
            store.write(R"({"agreement_accepted":true,"last_account":")" + name + R"(","agreed_accounts":[")" + name +
                        R"("]})");
        }
    }
}

}  // namespace TestSupport
