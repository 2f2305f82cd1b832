#pragma once

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <type_traits>

#include <google/protobuf/message.h>

class QObject;

namespace BusinessTest {

// One call a double received: its name ("Class::operation"), its arguments as text, and the actions it
// was handed (a "<action>" or "<none>" argument each), so that a test can press them.
struct Call {
    QString name;
    QStringList args;
    QList<std::function<void()>> actions;

    bool isNull() const { return name.isEmpty(); }
    // Runs the index-th action handed over; false when there is none at that index.
    bool press(int index = 0) const;
    // "name(arg, arg)".
    QString text() const;
};

// The calls of every double of a test, in the order they came; safe from any thread.
class CallLog {
public:
    template <typename... Args>
    void record(const QString& name, const Args&... args) {
        Call call;
        call.name = name;
        (append(call, args), ...);
        add(call);
    }

    void add(const Call& call);
    QList<Call> calls() const;
    // Every call as text, in order.
    QStringList texts() const;
    QStringList names() const;
    int count(const QString& name) const;
    // The last call of that name; a null call when there is none.
    Call last(const QString& name) const;
    void clear();

private:
    static void append(Call& call, const QString& value) { call.args << value; }
    static void append(Call& call, const char* value) { call.args << QString::fromUtf8(value); }
    static void append(Call& call, bool value) { call.args << (value ? "true" : "false"); }
    static void append(Call& call, int value) { call.args << QString::number(value); }
    static void append(Call& call, qint64 value) { call.args << QString::number(value); }
    static void append(Call& call, quint64 value) { call.args << QString::number(value); }
    static void append(Call& call, double value) { call.args << QString::number(value); }
    static void append(Call& call, const QSize& value) {
        call.args << QStringLiteral("%1x%2").arg(value.width()).arg(value.height());
    }
    static void append(Call& call, const QPair<QString, QString>& value) {
        call.args << QStringLiteral("(%1, %2)").arg(value.first, value.second);
    }
    static void append(Call& call, const QPair<double, qint64>& value) {
        call.args << QStringLiteral("(%1, %2)").arg(value.first).arg(value.second);
    }
    static void append(Call& call, const std::function<void()>& action) {
        call.args << (action ? "<action>" : "<none>");
        call.actions << action;
    }
    static void append(Call& call, const QObject* object) { call.args << (object ? "<object>" : "<null>"); }
    // Service messages as their JSON text; lists of them as a JSON array of those.
    static void append(Call& call, const google::protobuf::Message& message);
    template <typename M, typename = std::enable_if_t<std::is_base_of_v<google::protobuf::Message, M>>>
    static void append(Call& call, const QList<M>& messages) {
        QStringList texts;
        for (const M& message : messages) {
            Call one;
            append(one, static_cast<const google::protobuf::Message&>(message));
            texts << one.args.value(0);
        }
        call.args << "[" + texts.join(",") + "]";
    }

    mutable std::mutex mutex;
    QList<Call> list;
};

}  // namespace BusinessTest
