#pragma once

namespace SharedResources {

// Registers the pictures of the shared library (":/images/..."); the linker drops the resource
// data of a static library unless something asks for it.
void ensureLoaded();

}  // namespace SharedResources
