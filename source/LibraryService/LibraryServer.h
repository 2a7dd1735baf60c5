#pragma once

#include "ServiceLayer/ServiceServer.h"

#include <optional>

namespace LibraryManager {

/// The library service: it keeps the shared library folder of the library manager and fills it from the model store.
///
///     "GetLibraryStatus"   "LibraryStatus"   the folder, its item count and the newest item's date
///     "GetLibraryUpdates"  "LibraryStatus"   after fetching the store's items that are newer than the folder's
///
/// The store is the first of the user's model store list, or this computer's own for a user who keeps none; the
/// service logs in with "ModelStoreUser" and the enciphered "ModelStoreToken" of its settings file, which
/// `keepStoreLogin` writes. Its library is this computer's: its accounts ask, a peer from another computer is refused
/// (`authorizationTable`).
class LibraryServer : public ServiceServer {
    Q_OBJECT

public:
    static constexpr int defaultPort = 24771;

    struct Store {
        QString url;
        bool ignoreSslErrors = false;
    };
    /// The first row of the user's model store list; for a user who keeps no list, this computer's own store, as
    /// Helmstead and Trailwick show it: localhost at the port of its settings, over TLS. None, with the reason, when
    /// there is neither.
    static std::optional<Store> store(QString& error);
    /// Logs in to that store as `user` and keeps the user and the session's token, enciphered, in the service's
    /// settings, where a running service finds them at its next update. False, with the reason, when the store cannot
    /// be reached or refuses the login; the settings are then left as they were. `said` tells where the login went.
    static bool keepStoreLogin(const QString& user, const QString& password, QString& said, QString& error);

    explicit LibraryServer(QObject* parent = nullptr);

    QString folder() const;
    QString statusText() const;
    /// False, with the reason, when the store could not be asked or stopped taking the login; what came stays.
    /// `offered` is how many items the store's index holds, `from` the store's address, and `failed` the items that
    /// could not be fetched, each with why (the others still are).
    bool fetchUpdates(QString& error, int& fetched, int& offered, QString& from, QStringList& failed);

    /// Who may ask what, beside the base's rows.
    static Authorization::Table authorizationTable();
};

} // namespace LibraryManager
