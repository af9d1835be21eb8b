// What a phone sends the remote, on any bytes: the first byte picks a request
// head (fed in pieces of the sizes the input gives, as a network delivers
// it, then judged) or a message of the page.
#include "fuzz_check.h"
#include "remote/head_reader.h"
#include "remote/remote_protocol.h"
#include "remote/request_check.h"

#include <cstdint>

namespace {

// The two tokens differ, so a target can open with at most one of the two prefixes that head()
// accepts.
const QByteArray kGuest = "0123456789abcdef0123456789abcdef";
const QByteArray kHost = "fedcba9876543210fedcba9876543210";

// Feeds the reader until it completes, refuses or the input runs out, then judges the facts of a
// complete head only.
void head(const uint8_t *data, size_t size)
{
    using Progress = vexalo::HeadReader::Progress;
    vexalo::HeadReader reader(512, 256);
    Progress progress = Progress::More;
    size_t at = 0;
    while (at < size && progress == Progress::More) {
        // The byte that opens a piece also sets its length, from 1 to 64: 'G' is 71, so 1 + 71 %
        // 64 gives 8 bytes. The 1 keeps the loop moving on a zero byte, and the minimum keeps the
        // last piece inside the input.
        const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 64);
        progress = reader.feed(reinterpret_cast<const char *>(data + at), qint64(piece));
        at += piece;
    }
    // Once it has said, it says the same.
    FUZZ_CHECK(progress == Progress::More || reader.feed("GET / HTTP/1.1\r\n\r\n", 18) == progress,
               "a verdict changed");
    if (progress != Progress::Complete)
        return;
    const vexalo::RequestFacts &facts = reader.facts();
    FUZZ_CHECK(!facts.host.isEmpty(), "a whole request without a Host");
    FUZZ_CHECK(facts.host.size() + facts.target.size() + facts.origin.size() <= 512 + 64, "a head past its bound");
    const vexalo::RequestVerdict verdict = vexalo::RequestCheck("127.0.0.1:8765", kGuest, kHost).judge(facts);
    FUZZ_CHECK(verdict.status == 0 || verdict.status == 400 || verdict.status == 403 || verdict.status == 404
                   || verdict.status == 405,
               "an unknown status");
    // Status 0 means accepted, so what follows must hold for accepted requests only.
    if (verdict.status == 0) {
        FUZZ_CHECK(facts.host == "127.0.0.1:8765", "accepted under another host");
        FUZZ_CHECK(facts.target.startsWith("/p/" + kGuest + "/") || facts.target.startsWith("/p/" + kHost + "/"),
                   "accepted without a token");
        // The origin matters only for an upgrade; a plain request may carry another one or none.
        FUZZ_CHECK(!facts.upgradeToWebSocket || facts.origin == "http://127.0.0.1:8765",
                   "a WebSocket from another origin");
    }
}

// The reading holds either a message or the text of a refusal, and each is held to its own rules.
void message(const uint8_t *data, size_t size)
{
    const auto read = vexalo::readPageMessage(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const auto *message = std::get_if<vexalo::PageMessage>(&read);
    if (!message) {
        FUZZ_CHECK(!std::get<QString>(read).isEmpty(), "a refusal without a reason");
        return;
    }
    using Kind = vexalo::PageMessage::Kind;
    switch (message->kind) {
    case Kind::Hello:
        FUZZ_CHECK(message->owner.size() == 32, "an owner key of another length");
        // Hello carries a name as well, so it goes on to the checks of Add.
        [[fallthrough]];
    case Kind::Add:
        FUZZ_CHECK(!message->text.isEmpty() && message->text.size() <= vexalo::kLongestName, "a name out of bounds");
        FUZZ_CHECK(message->text == message->text.trimmed(), "a name with blanks around it");
        break;
    case Kind::Search:
        FUZZ_CHECK(message->text.size() <= vexalo::kLongestQuery, "a query out of bounds");
        break;
    case Kind::Volume:
    case Kind::Key:
        // Zero is out of bounds too: a step goes up or down by exactly one.
        FUZZ_CHECK(message->number == 1 || message->number == -1, "a step out of bounds");
        break;
    case Kind::Move:
        FUZZ_CHECK(message->number >= 0, "a place before the first");
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // An even first byte picks a head, an odd one a message. That byte is not passed on, so either
    // function may get zero bytes.
    if (data[0] % 2 == 0)
        head(data + 1, size - 1);
    else
        message(data + 1, size - 1);
    return 0;
}
