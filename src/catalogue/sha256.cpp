#include "catalogue/sha256.h"

#include <openssl/evp.h>

namespace vexalo {

struct Sha256::Context
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    reset();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;

void Sha256::reset()
{
    EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr);
}

void Sha256::add(QByteArrayView data)
{
    EVP_DigestUpdate(m_context->context, data.data(), size_t(data.size()));
}

QByteArray Sha256::hexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->context, digest, &length);
    reset();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

Sha256Pipeline::Sha256Pipeline(Sha256 start) : m_hash(std::move(start))
{
    m_thread = std::thread([this] { run(); });
}

Sha256Pipeline::~Sha256Pipeline()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
        m_dropping = true;
    }
    m_queued.notify_one();
    m_thread.join();
}

Sha256Pipeline::Block Sha256Pipeline::takeBlock()
{
    std::unique_lock lock(m_mutex);
    if (m_spare.empty() && m_made < kBlockCount) {
        ++m_made;
        lock.unlock();
        Block block;
        block.reserve(size_t(kBlockSize));
        return block;
    }
    m_returned.wait(lock, [this] { return !m_spare.empty(); });
    Block block = std::move(m_spare.back());
    m_spare.pop_back();
    return block;
}

void Sha256Pipeline::push(Block block)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(block));
    }
    m_queued.notify_one();
}

QByteArray Sha256Pipeline::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_queued.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    return m_hash.hexDigest();
}

void Sha256Pipeline::run()
{
    for (;;) {
        Block block;
        {
            std::unique_lock lock(m_mutex);
            m_queued.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            if (m_dropping || m_queue.empty())
                return;
            block = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_hash.add(QByteArrayView(block.data(), qsizetype(block.size())));
        block.clear(); // keeps its room
        {
            const std::lock_guard lock(m_mutex);
            m_spare.push_back(std::move(block));
        }
        m_returned.notify_one();
    }
}

} // namespace vexalo
