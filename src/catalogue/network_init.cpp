/*
 * A libcurl failure is only printed to stderr and the two process() calls still run; concurrent
 * callers wait in call_once until the first finishes.
 */
#include "catalogue/network_init.h"

#include "catalogue/content_settings.h"
#include "catalogue/tls_trust.h"

#include <curl/curl.h>

#include <cstdio>
#include <mutex>

namespace vexalo {

void initialiseNetwork()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            std::fprintf(stderr, "libcurl n'a pas pu être initialisée\n");
        ContentSettings::process();
        TlsTrust::process();
    });
}

} // namespace vexalo
