#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexalo {

// SHA-256 computed piece by piece, at the speed of the platform's crypto
// library (several times Qt's own implementation, which would slow a
// download down; it uses the processor's SHA instructions where there are).
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256 &&) noexcept;
    Sha256 &operator=(Sha256 &&) noexcept;
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void reset();
    void add(QByteArrayView data);
    // Lower-case hexadecimal digest of everything added since the last reset.
    QByteArray hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// SHA-256 of a stream, computed on a thread of its own while the producer
// goes on receiving: the producer fills blocks and hands them over, the
// thread hashes them in order. A few blocks go round between the two, so the
// memory stays the same however long the stream; a producer faster than the
// hash waits for a block to come back.
class Sha256Pipeline
{
public:
    static constexpr qsizetype kBlockSize = 1 << 20;
    static constexpr int kBlockCount = 4;
    using Block = std::vector<char>;

    // Goes on from what start has hashed already.
    explicit Sha256Pipeline(Sha256 start = Sha256());
    // Stops the thread; blocks not yet hashed are dropped.
    ~Sha256Pipeline();
    Sha256Pipeline(const Sha256Pipeline &) = delete;
    Sha256Pipeline &operator=(const Sha256Pipeline &) = delete;

    // An empty block with room for kBlockSize bytes; waits while every block
    // is queued.
    Block takeBlock();
    // Hands a filled block over to be hashed after those before it.
    void push(Block block);
    // Waits for every block handed over to be hashed, and gives the
    // lower-case hexadecimal digest. Once; nothing may be pushed after.
    QByteArray finish();

private:
    void run();

    Sha256 m_hash; // the thread's own until finish()
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_returned;
    std::deque<Block> m_queue;
    std::vector<Block> m_spare;
    int m_made = 0;
    bool m_closing = false;
    bool m_dropping = false;
    std::thread m_thread;
};

} // namespace vexalo
