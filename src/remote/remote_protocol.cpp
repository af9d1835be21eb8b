#include "remote/remote_protocol.h"

#include <nlohmann/json.hpp>

#include <charconv>

namespace vexalo {

namespace {

using Json = nlohmann::json;
using Kind = PageMessage::Kind;

const QString kMalformed = QStringLiteral("Message incompris.");

bool textField(const Json &message, const char *name, QString *out, int longest)
{
    const auto found = message.find(name);
    if (found == message.end() || !found->is_string())
        return false;
    const std::string &value = found->get_ref<const std::string &>();
    if (value.size() > size_t(longest) * 4)
        return false;
    *out = QString::fromStdString(value);
    return out->size() <= longest;
}

bool isHexKey(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

bool entryField(const Json &message, quint64 *out)
{
    const auto found = message.find("entry");
    if (found == message.end() || !found->is_string())
        return false;
    const std::string &value = found->get_ref<const std::string &>();
    if (value.empty() || value.size() > 20)
        return false;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), *out);
    return error == std::errc() && end == value.data() + value.size();
}

bool intField(const Json &message, const char *name, int lowest, int highest, int *out)
{
    const auto found = message.find(name);
    if (found == message.end() || !found->is_number_integer())
        return false;
    const auto value = found->get<std::int64_t>();
    if (value < lowest || value > highest)
        return false;
    *out = int(value);
    return true;
}

bool step(const Json &message, int *out)
{
    return intField(message, "delta", -1, 1, out) && *out != 0;
}

} // namespace

QString singerName(const QString &text)
{
    const QString name = text.trimmed();
    if (name.isEmpty() || name.size() > kLongestName)
        return {};
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return {};
    }
    return name;
}

std::variant<PageMessage, QString> readPageMessage(const QByteArray &text)
{
    const Json message = Json::parse(text.begin(), text.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return kMalformed;
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string())
        return kMalformed;
    const std::string &name = type->get_ref<const std::string &>();
    PageMessage out;
    bool good = false;
    if (name == "hello") {
        out.kind = Kind::Hello;
        good = textField(message, "owner", &out.owner, 32) && isHexKey(out.owner)
               && textField(message, "name", &out.text, kLongestName * 2);
        if (good) {
            out.text = singerName(out.text);
            if (out.text.isEmpty())
                return QStringLiteral("Ce prénom ne convient pas : 1 à %1 caractères.").arg(kLongestName);
        }
    } else if (name == "search") {
        out.kind = Kind::Search;
        good = textField(message, "q", &out.text, kLongestQuery);
    } else if (name == "add") {
        out.kind = Kind::Add;
        QString song;
        good = textField(message, "song", &song, 16) && textField(message, "singer", &out.text, kLongestName * 2);
        out.song = song.toLatin1();
        if (good) {
            out.text = singerName(out.text);
            if (out.text.isEmpty())
                return QStringLiteral("Ce prénom ne convient pas : 1 à %1 caractères.").arg(kLongestName);
        }
    } else if (name == "remove") {
        out.kind = Kind::Remove;
        good = entryField(message, &out.entry);
    } else if (name == "move") {
        out.kind = Kind::Move;
        good = entryField(message, &out.entry) && intField(message, "to", 0, 100000, &out.number);
    } else if (name == "skipSinger") {
        out.kind = Kind::SkipSinger;
        good = textField(message, "singer", &out.text, kLongestName * 2);
        out.text = out.text.trimmed();
        good = good && !out.text.isEmpty();
    } else if (name == "playPause") {
        out.kind = Kind::PlayPause;
        good = true;
    } else if (name == "next") {
        out.kind = Kind::Next;
        good = true;
    } else if (name == "volume") {
        out.kind = Kind::Volume;
        good = step(message, &out.number);
    } else if (name == "key") {
        out.kind = Kind::Key;
        good = step(message, &out.number);
    } else if (name == "ping") {
        out.kind = Kind::Ping;
        good = true;
    }
    if (!good)
        return kMalformed;
    return out;
}

} // namespace vexalo
