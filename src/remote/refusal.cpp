#include "remote/refusal.h"

namespace vexalo {

namespace {

QByteArray statusLine(int status)
{
    switch (status) {
    case 400: return "400 Bad Request";
    case 403: return "403 Forbidden";
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    case 413: return "413 Payload Too Large";
    case 431: return "431 Request Header Fields Too Large";
    default: return "503 Service Unavailable";
    }
}

} // namespace

QByteArray refusal(int status)
{
    return "HTTP/1.1 " + statusLine(status)
           + "\r\nContent-Length: 0\r\nConnection: close\r\nCache-Control: no-store\r\n"
             "Content-Security-Policy: default-src 'none'; frame-ancestors 'none'\r\n"
             "X-Content-Type-Options: nosniff\r\n\r\n";
}

} // namespace vexalo
