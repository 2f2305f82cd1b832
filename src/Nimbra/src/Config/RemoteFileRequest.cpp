/*
 * Guards a reusable request object with a flag, so that one send runs at a time.
 */
#include "Config/RemoteFileRequest.h"

#include "Logging/Logging.h"
#include "network/BaseHttpApi.h"

void RemoteFileRequest::send() {
    if (inFlight) {
        return;
    }
    // Set before sending, so a reply arriving within request() can still clear it.
    inFlight = true;
    if (!api->request()) {
        inFlight = false;
        LOG_ERROR("Request {} was not sent.", api->url());
    }
}
