#include "Utils/SharedResources.h"

#include <QtGlobal>

// Outside any namespace: the macro declares the generated registration function where it stands.
static void registerImages() {
    Q_INIT_RESOURCE(shared_images);
}

void SharedResources::ensureLoaded() {
    static const bool loaded = (registerImages(), true);
    Q_UNUSED(loaded);
}
