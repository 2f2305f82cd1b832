#include "ostrel_sdk_view/kit/PassportResources.h"

#include <QtGlobal>

// Outside any namespace: the macro declares the generated registration function where it stands.
static void registerPassportPictures() {
    Q_INIT_RESOURCE(passport);
}

void OstrelSdkQtView::registerPassportResources() {
    static const bool registered = (registerPassportPictures(), true);
    Q_UNUSED(registered);
}
