/*
 * Stores the calls that test doubles report and answers questions about them. add() and calls()
 * take the mutex; texts(), names(), count() and last() work on the copy that calls() returns, so
 * they hold no lock while they search and a double may go on recording meanwhile.
 */
#include "CallLog.h"

#include "support/ProtoJson.h"

namespace BusinessTest {

bool Call::press(int index) const {
    // An empty action keeps its place in the list, so a valid index can still return false here.
    if (index < 0 || index >= actions.size() || !actions.at(index)) {
        return false;
    }
    actions.at(index)();
    return true;
}

QString Call::text() const {
    return name + "(" + args.join(", ") + ")";
}

void CallLog::add(const Call& call) {
    std::lock_guard<std::mutex> lock(mutex);
    list << call;
}

QList<Call> CallLog::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return list;
}

QStringList CallLog::texts() const {
    QStringList out;
    for (const Call& call : calls()) {
        out << call.text();
    }
    return out;
}

QStringList CallLog::names() const {
    QStringList out;
    for (const Call& call : calls()) {
        out << call.name;
    }
    return out;
}

int CallLog::count(const QString& name) const {
    return names().count(name);
}

Call CallLog::last(const QString& name) const {
    const QList<Call> all = calls();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->name == name) {
            return *it;
        }
    }
    return Call();
}

void CallLog::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    list.clear();
}

void CallLog::append(Call& call, const google::protobuf::Message& message) {
    call.args << QString::fromUtf8(ProtoJson::toJson(message));
}

}  // namespace BusinessTest
