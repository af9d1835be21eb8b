#pragma once

#include <QString>

#include <curl/curl.h>

namespace vexalo {

// A French sentence for a request to url that libcurl ended with code;
// detail is libcurl's own explanation, kept in parentheses when there is one.
QString requestFailureText(const QString &url, CURLcode code, const char *detail);

// The sentence for a request that received nothing for limitMs.
QString stalledRequestText(const QString &url, qint64 limitMs);

// The sentence for a request that received fewer than bytesPerSecond on
// average over windowMs.
QString slowRequestText(const QString &url, qint64 bytesPerSecond, qint64 windowMs);

// The sentence for a request redirected out of its origin (another host or
// port, or plain HTTP), to target.
QString redirectRefusedText(const QString &url, const QString &target);

// The sentence for a response whose headers went beyond what is accepted.
QString oversizedHeadText(const QString &url);

} // namespace vexalo
