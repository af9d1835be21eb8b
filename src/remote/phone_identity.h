#pragma once

#include <QString>

namespace vexalo {

// Which phone a page's connection speaks for, and under which name. A page
// names its phone with an owner key it made itself (hello); a key is only a
// claim, so the first one a connection says is its phone for as long as it
// lasts, and a key said after it changes nothing: the songs it adds go under
// that first key, which is what the party counts the phone's share of the
// queue by, and what says which entries are its own and may be taken out by
// it. A page opened again says its key again, and is the same phone. The
// name is the last one given.
class PhoneIdentity
{
public:
    // What a hello says.
    void introduce(const QString &ownerKey, const QString &name);

    // It has said who it is.
    bool known() const { return !m_ownerKey.isEmpty(); }
    // Under which the party keeps its songs.
    const QString &ownerKey() const { return m_ownerKey; }
    const QString &name() const { return m_name; }
    bool owns(const QString &entryOwnerKey) const { return known() && entryOwnerKey == m_ownerKey; }

private:
    QString m_ownerKey;
    QString m_name;
};

} // namespace vexalo
