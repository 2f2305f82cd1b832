/*
 * Checks when BaseField emits changed. A set() with a different value emits, and so does the first
 * set() with an equal one, while update() stores the value without that signal. Spies from
 * changedSpy() do the counting and must exist before the first call.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Binding/BaseField.h"

namespace {

// changed is overloaded by value type, so T selects the signal to watch. A QSignalSpy cannot be
// copied or moved, so it has to be built in the return statement itself.
template <typename T>
QSignalSpy changedSpy(Binding::BaseField<T>& field) {
    return QSignalSpy(&field, qOverload<T>(&Binding::BaseFieldObject::changed));
}

// The number of changed signals each step adds, for a sequence of set and update calls.
struct Step {
    enum Kind { Set, Update } kind;
    int value;
    int emitted;
};

// The first equal set is announced once per field, whenever it comes. In the second row 2, 3, 2
// differ from the stored value, the next 2 is the first equal one and emits, and the last 2 is
// silent.
TEST(BaseField, EmissionTable) {
    const struct {
        const char* name;
        int initial;
        std::vector<Step> steps;
    } table[] = {
        {"first equal set emits, later equal sets do not",
         0,
         {{Step::Set, 0, 1}, {Step::Set, 0, 0}, {Step::Set, 5, 1}, {Step::Set, 5, 0}, {Step::Set, 6, 1}}},
        {"different values always emit",
         1,
         {{Step::Set, 2, 1}, {Step::Set, 3, 1}, {Step::Set, 2, 1}, {Step::Set, 2, 1}, {Step::Set, 2, 0}}},
        {"update stores silently",
         0,
         {{Step::Update, 7, 0},
          {Step::Set, 7, 1},
          {Step::Update, 9, 0},
          {Step::Set, 9, 0},
          {Step::Set, 1, 1}}},
    };
    for (const auto& row : table) {
        Binding::BaseField<int> field(row.initial);
        QSignalSpy changed = changedSpy(field);
        int expectedTotal = 0;
        for (const Step& step : row.steps) {
            step.kind == Step::Set ? field.set(step.value) : field.update(step.value);
            // The spy counts from its creation, so the per-step numbers are summed before
            // comparing.
            expectedTotal += step.emitted;
            EXPECT_EQ(field.value(), step.value) << row.name;
            ASSERT_EQ(changed.count(), expectedTotal) << row.name;
            if (step.emitted != 0) {
                EXPECT_EQ(changed.last().at(0).toInt(), step.value) << row.name;
            }
        }
    }
}

TEST(BaseField, BoolFlagIsSetOnlyByAnEqualValue) {
    Binding::BaseField<bool> field(true);
    QSignalSpy changed = changedSpy(field);
    field.set(false);
    field.set(false);
    field.set(false);
    // The change from true to false emits without using up the one equal announcement. The second
    // false uses it, and the third is silent.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.at(1).at(0).toBool());
}

TEST(BaseField, ListsCompareByElementsInOrder) {
    Binding::BaseField<QStringList> field(QStringList{"a", "b"});
    QSignalSpy changed = changedSpy(field);
    field.set(QStringList{"a", "b"});  // the one equal value that is still announced
    field.set(QStringList{"a", "b"});
    EXPECT_EQ(changed.count(), 1);
    // The same elements in another order are a different value.
    field.set(QStringList{"b", "a"});
    EXPECT_EQ(changed.count(), 2);

    Binding::BaseField<QList<int>> numbers(QList<int>{1, 2});
    QSignalSpy numbersChanged = changedSpy(numbers);
    numbers.set(QList<int>{1, 2});
    numbers.set(QList<int>{1, 2});
    numbers.set(QList<int>{1, 2, 3});
    EXPECT_EQ(numbersChanged.count(), 2);
}

TEST(BaseField, OtherTypesUpdateNothingAndOnUpdatedNeverFires) {
    Binding::BaseField<int> field(3);
    QSignalSpy anyUpdated(&field, qOverload<int>(&Binding::BaseFieldObject::onUpdated));
    QSignalSpy textChanged(&field, qOverload<QString>(&Binding::BaseFieldObject::changed));
    // The argument type picks an overload that an int field does not act on: nothing is converted
    // and the value stays 3.
    field.update(QString("8"));
    field.update(8.0);
    EXPECT_EQ(field.value(), 3);

    // A signal of the field's type drives its update slot.
    Binding::BaseField<int> source(0);
    QObject::connect(&source, qOverload<int>(&Binding::BaseFieldObject::changed), &field,
                     qOverload<int>(&Binding::BaseFieldObject::update));
    QSignalSpy fieldChanged = changedSpy(field);
    // The signal from source reaches the update slot of field, which stores 11 without announcing
    // it.
    source.set(11);
    EXPECT_EQ(field.value(), 11);
    EXPECT_EQ(fieldChanged.count(), 0);
    field.set(12);
    EXPECT_EQ(anyUpdated.count(), 0);
    EXPECT_EQ(textChanged.count(), 0);
}

}  // namespace
