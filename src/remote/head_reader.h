#pragma once

#include "remote/request_check.h"

#include <QByteArray>

#include <memory>

namespace vexalo {

// Follows one request as its bytes arrive, through http_parser, and says as
// soon as it knows whether the request is whole, too big or not HTTP. Keeps
// only the few headers the server judges by.
class HeadReader
{
public:
    enum class Progress { More, Complete, Malformed, HeadTooLarge, BodyTooLarge };

    HeadReader(qint64 headBytes, qint64 bodyBytes);
    ~HeadReader();
    HeadReader(const HeadReader &) = delete;
    HeadReader &operator=(const HeadReader &) = delete;

    // Feeds the bytes that came after those fed before.
    Progress feed(const char *data, qint64 size);
    const RequestFacts &facts() const { return m_facts; }

private:
    struct Parser;
    friend struct Parser;

    std::unique_ptr<Parser> m_parser;
    RequestFacts m_facts;
    qint64 m_headBytes;
    qint64 m_bodyBytes;
    // Every byte of the head so far, and of the body.
    qint64 m_headSeen = 0;
    qint64 m_bodySeen = 0;
    Progress m_progress = Progress::More;
};

} // namespace vexalo
