/*
 * Gives each update slot an empty default, so a value of a type the field does not hold is ignored
 * instead of changing it.
 */
#include "Binding/BaseField.h"

namespace Binding {

void BaseFieldObject::update(int) {}
void BaseFieldObject::update(qlonglong) {}
void BaseFieldObject::update(float) {}
void BaseFieldObject::update(double) {}
void BaseFieldObject::update(bool) {}
void BaseFieldObject::update(std::string) {}
void BaseFieldObject::update(QString) {}
void BaseFieldObject::update(QVariant) {}
void BaseFieldObject::update(QJsonObject) {}
void BaseFieldObject::update(QStringList) {}
void BaseFieldObject::update(QList<int>) {}

}  // namespace Binding
