/*
 * Creates the one shared instance on first use and never deletes it.
 */
#include "queue/window_requests.h"

namespace Tamble {

WindowRequests &WindowRequests::shared()
{
    static WindowRequests *requests = new WindowRequests;
    return *requests;
}

} // namespace Tamble
