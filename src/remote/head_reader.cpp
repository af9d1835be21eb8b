#include "remote/head_reader.h"

#include <http_parser.h>

namespace vexalo {

namespace {

enum class Field { Other, Host, Origin, Upgrade };

} // namespace

struct HeadReader::Parser
{
    http_parser parser;
    http_parser_settings settings;
    HeadReader *owner = nullptr;
    QByteArray field;
    QByteArray value;
    bool inValue = false;
    bool headDone = false;
    bool messageDone = false;
    bool duplicate = false;
    QByteArray upgrade;
    int hosts = 0;

    void endHeader()
    {
        if (!inValue)
            return;
        inValue = false;
        const QByteArray name = field.toLower();
        if (name == "host") {
            owner->m_facts.host = value.trimmed();
            duplicate = duplicate || ++hosts > 1;
        } else if (name == "origin") {
            duplicate = duplicate || !owner->m_facts.origin.isEmpty();
            owner->m_facts.origin = value.trimmed();
        } else if (name == "upgrade") {
            upgrade = value.trimmed();
        }
        field.clear();
        value.clear();
    }

    static Parser *of(http_parser *p) { return static_cast<Parser *>(p->data); }
};

HeadReader::HeadReader(qint64 headBytes, qint64 bodyBytes)
    : m_parser(std::make_unique<Parser>()), m_headBytes(headBytes), m_bodyBytes(bodyBytes)
{
    Parser &p = *m_parser;
    p.owner = this;
    http_parser_init(&p.parser, HTTP_REQUEST);
    p.parser.data = &p;
    http_parser_settings_init(&p.settings);
    // What the parser keeps of a part is bounded by the head's own bound,
    // checked after every piece.
    p.settings.on_url = [](http_parser *h, const char *at, size_t length) {
        Parser::of(h)->owner->m_facts.target.append(at, qsizetype(length));
        return 0;
    };
    p.settings.on_header_field = [](http_parser *h, const char *at, size_t length) {
        Parser *self = Parser::of(h);
        self->endHeader();
        self->field.append(at, qsizetype(length));
        return 0;
    };
    p.settings.on_header_value = [](http_parser *h, const char *at, size_t length) {
        Parser *self = Parser::of(h);
        self->inValue = true;
        self->value.append(at, qsizetype(length));
        return 0;
    };
    p.settings.on_headers_complete = [](http_parser *h) {
        Parser *self = Parser::of(h);
        self->endHeader();
        self->headDone = true;
        RequestFacts &facts = self->owner->m_facts;
        facts.method = http_method_str(http_method(h->method));
        facts.upgradeToWebSocket = h->upgrade && self->upgrade.compare("websocket", Qt::CaseInsensitive) == 0;
        // Stopped here, so that the piece fed says where the head ends.
        http_parser_pause(h, 1);
        return 0;
    };
    p.settings.on_body = [](http_parser *h, const char *, size_t length) {
        Parser *self = Parser::of(h);
        self->owner->m_bodySeen += qint64(length);
        if (self->owner->m_bodySeen > self->owner->m_bodyBytes) {
            self->owner->m_progress = Progress::BodyTooLarge;
            return -1;
        }
        return 0;
    };
    p.settings.on_message_complete = [](http_parser *h) {
        Parser::of(h)->messageDone = true;
        // One request a connection: whatever follows is not read here.
        http_parser_pause(h, 1);
        return 0;
    };
}

HeadReader::~HeadReader() = default;

HeadReader::Progress HeadReader::feed(const char *data, qint64 size)
{
    if (m_progress != Progress::More)
        return m_progress;
    Parser &p = *m_parser;
    if (!p.headDone) {
        // Every byte until the head's end counts, the blanks and empty
        // lines the parser skips among them.
        const qint64 parsed = qint64(http_parser_execute(&p.parser, &p.settings, data, size_t(size)));
        if (!p.headDone) {
            m_headSeen += size;
            if (m_headSeen > m_headBytes || HTTP_PARSER_ERRNO(&p.parser) == HPE_HEADER_OVERFLOW)
                return m_progress = Progress::HeadTooLarge;
            if (HTTP_PARSER_ERRNO(&p.parser) != HPE_OK)
                return m_progress = Progress::Malformed;
            return m_progress;
        }
        // Paused on the line feed that ends the head; the parser takes it
        // again when it goes on.
        m_headSeen += parsed + 1;
        if (m_headSeen > m_headBytes)
            return m_progress = Progress::HeadTooLarge;
        // A declared body longer than allowed is refused before it is read.
        if ((p.parser.flags & F_CONTENTLENGTH) && p.parser.content_length > quint64(m_bodyBytes))
            return m_progress = Progress::BodyTooLarge;
        http_parser_pause(&p.parser, 0);
        data += parsed;
        size -= parsed;
    }
    http_parser_execute(&p.parser, &p.settings, data, size_t(size));
    if (m_progress != Progress::More)
        return m_progress;
    const http_errno error = HTTP_PARSER_ERRNO(&p.parser);
    if (error != HPE_OK && error != HPE_PAUSED)
        return m_progress = Progress::Malformed;
    if (p.messageDone) {
        if (p.duplicate || m_facts.host.isEmpty())
            return m_progress = Progress::Malformed;
        return m_progress = Progress::Complete;
    }
    if (p.headDone && p.parser.upgrade)
        return m_progress = Progress::Complete;
    return m_progress;
}

} // namespace vexalo
