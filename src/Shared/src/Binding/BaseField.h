#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <string>

Q_DECLARE_METATYPE(std::string)

namespace Binding {

// Signals and slots of every value type a field can hold; a field overrides the update slot of its
// own type. onUpdated is declared for every type and emitted by none.
class BaseFieldObject : public QObject {
    Q_OBJECT
public:
    BaseFieldObject() : QObject(nullptr) {}

signals:
    void onUpdated(int value);
    void changed(int value);
    void onUpdated(qlonglong value);
    void changed(qlonglong value);
    void onUpdated(float value);
    void changed(float value);
    void onUpdated(double value);
    void changed(double value);
    void onUpdated(bool value);
    void changed(bool value);
    void onUpdated(std::string value);
    void changed(std::string value);
    void onUpdated(QString value);
    void changed(QString value);
    void onUpdated(QVariant value);
    void changed(QVariant value);
    void onUpdated(QJsonObject value);
    void changed(QJsonObject value);
    void onUpdated(QStringList value);
    void changed(QStringList value);
    void onUpdated(QList<int> value);
    void changed(QList<int> value);

public slots:
    virtual void update(int value);
    virtual void update(qlonglong value);
    virtual void update(float value);
    virtual void update(double value);
    virtual void update(bool value);
    virtual void update(std::string value);
    virtual void update(QString value);
    virtual void update(QVariant value);
    virtual void update(QJsonObject value);
    virtual void update(QStringList value);
    virtual void update(QList<int> value);
};

template <typename T>
struct DefaultEqualer {
    bool operator()(const T& a, const T& b) const { return a == b; }
};

// An observable value: set emits changed when the value differs, and also the first time an equal
// value is set; update stores without emitting.
template <typename T, typename Equaler = DefaultEqualer<T>>
class BaseField : public BaseFieldObject {
public:
    explicit BaseField(T initial) : value_(std::move(initial)) {}

    const T& value() const { return value_; }

    void set(T newValue) {
        if (equaler_(newValue, value_)) {
            if (sameValueNotified_) {
                return;
            }
            sameValueNotified_ = true;
        }
        value_ = std::move(newValue);
        emit changed(value_);
    }

    using BaseFieldObject::update;
    void update(T newValue) override { value_ = std::move(newValue); }

private:
    T value_;
    Equaler equaler_;
    bool sameValueNotified_ = false;
};

}  // namespace Binding
