#pragma once

#include <QString>

#include <curl/curl.h>

namespace vexalo {

// A French sentence for a request to url that libcurl ended with code;
// detail is libcurl's own explanation, kept in parentheses when there is one.
QString requestFailureText(const QString &url, CURLcode code, const char *detail);

// The sentence for a request that received nothing for limitMs.
QString stalledRequestText(const QString &url, qint64 limitMs);

} // namespace vexalo
