#include "remote/phone_identity.h"

namespace vexalo {

void PhoneIdentity::introduce(const QString &ownerKey, const QString &name)
{
    if (m_ownerKey.isEmpty())
        m_ownerKey = ownerKey;
    m_name = name;
}

} // namespace vexalo
