#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

/// A server's listening sockets, one an address, all on one port, changed in place when its settings change.
///
/// An address that is still wanted keeps its socket, and with it its port and its waiting clients; a new address is
/// opened beside the old ones, which close only once every wanted address listens. When one cannot be opened, the new
/// ones close again and the old ones listen on, so that a reload never leaves the server deaf; only the first listen
/// keeps whatever could be opened.
///
/// The set accepts by itself, not through QTcpServer, which at the descriptor limit tries again at once for as long as
/// clients wait. It keeps a spare descriptor: at the limit it gives it up to take the waiting connections and close
/// them, and accepts again after a pause, so that clients are refused at once and the server neither spins nor goes
/// deaf.
class ListenerSet : public QObject {
    Q_OBJECT
public:
    /// Takes an accepted connection's descriptor (non-blocking, closed on exec), from any of the listeners.
    using Accepted = std::function<void(qintptr descriptor)>;

    /// How long accepting stops at the descriptor limit, in milliseconds.
    static constexpr int pauseMs = 200;

    explicit ListenerSet(Accepted accepted, QObject* parent = nullptr);
    ~ListenerSet() override;

    struct Outcome {
        std::vector<QHostAddress> opened;
        std::vector<QHostAddress> closed;
        QStringList problems; ///< "Cannot listen on A port P: why", one an address that could not be opened
        bool keptOld = false; ///< something could not be opened, so what listened before listens on, alone
    };
    /// Listens on every address at `port`, as described above.
    Outcome listen(const std::vector<QHostAddress>& addresses, quint16 port);
    /// Whether exactly these addresses listen on `port`, in any order.
    bool listensOn(const std::vector<QHostAddress>& addresses, quint16 port) const;
    void close();

    bool isListening() const { return !listeners_.empty(); }
    quint16 port() const { return port_; }
    std::vector<QHostAddress> addresses() const;
    /// The listening socket on `address`, or -1.
    qintptr listener(const QHostAddress& address) const;

    /// How many connections the descriptor limit leaves room for, now: it keeps 64 descriptors, or a quarter of a
    /// small limit, and an eighth of the limit, for what the server opens besides its connections (files, databases,
    /// processes and their pipes), so that a server whose connections are all taken still serves the clients it has.
    static int descriptorsForConnections();

signals:
    /// Connections that were taken and closed at once because the process had no descriptor for them.
    void refusedForDescriptors(int count);

private:
    struct Listener;
    void accept(Listener& listener);
    int shed(qintptr descriptor);

    Accepted accepted_;
    std::vector<std::pair<QHostAddress, Listener*>> listeners_;
    quint16 port_ = 0;
    int reserve_ = -1;
};
