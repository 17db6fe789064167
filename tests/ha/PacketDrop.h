#pragma once

// A server whose machine vanishes without a word: its packets dropped, so that no reset and
// no FIN reach its clients, which see nothing at all. A test process first moves into a
// network namespace of its own (loopback only), where it may drop what it likes without
// touching the machine's other traffic; then drop() makes a port's server vanish, with an
// nftables rule on the namespace's output, in both directions. A userspace proxy that stops
// forwarding, or a server stopped with SIGSTOP, would not do: their kernel still acknowledges
// data and answers keepalive probes, so the connection stays alive to the client's kernel.

#include <QString>

namespace kxtest {

class PacketDrop
{
public:
    // Moves the calling thread, and so every thread and process it starts afterwards, into
    // a new network namespace whose loopback is up. Needs CAP_SYS_ADMIN (root, as CI runs);
    // false with the reason otherwise.
    static bool isolate(QString &error);

    PacketDrop() = default;
    PacketDrop(const PacketDrop &) = delete;
    PacketDrop &operator=(const PacketDrop &) = delete;
    // Takes its rules away.
    ~PacketDrop();

    // Every TCP packet to or from the port on 127.0.0.1 is dropped from now on; false with
    // what nft said.
    bool drop(int port, QString &error);

private:
    bool nft(const QByteArray &script, QString &error) const;

    bool m_table = false;
};

} // namespace kxtest
