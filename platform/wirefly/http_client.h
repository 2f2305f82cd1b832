#pragma once

#include "wirefly/wirefly_export.h"

namespace wirefly {

// Base of the receivers of HTTP client results; it declares no operation of its own.
class WIREFLY_API IHttpClientCallback {
public:
    virtual ~IHttpClientCallback();
};

}  // namespace wirefly
