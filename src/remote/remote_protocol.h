#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace vexalo {

// One message of the page, checked: every field has its type and its bounds.
struct PageMessage
{
    enum class Kind { Hello, Search, Add, Remove, Move, SkipSinger, PlayPause, Next, Volume, Key, Ping };
    Kind kind = Kind::Ping;
    // The singer's name (hello, add, skipSinger) or the query (search).
    QString text;
    // The phone's own key (hello): 32 hexadecimal digits it made itself.
    QString owner;
    // A song identifier from the list the server gave (add).
    QByteArray song;
    // An entry of the queue (remove, move).
    quint64 entry = 0;
    // Where to (move), or −1 / +1 (volume, key).
    int number = 0;
};

// The message, or why it is refused (French, for the page to show).
std::variant<PageMessage, QString> readPageMessage(const QByteArray &text);

// A singer's name as kept: blanks at both ends removed; empty when it is not
// one (too long, or holding control characters).
QString singerName(const QString &text);

constexpr int kLongestName = 40;
constexpr int kLongestQuery = 100;

} // namespace vexalo
