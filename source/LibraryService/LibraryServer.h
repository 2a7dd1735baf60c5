#pragma once

#include "ServiceLayer/ServiceServer.h"

namespace LibraryManager {

/// The library service: it keeps the shared library folder of the library manager and fills it from the model store.
///
///     "GetLibraryStatus"   "LibraryStatus"   the folder, its item count and the newest item's date
///     "GetLibraryUpdates"  "LibraryStatus"   after fetching the store's items that are newer than the folder's
///
/// The store is the first of the user's model store list; the service logs in with "ModelStoreUser" and the
/// enciphered "ModelStoreToken" of its settings file. Its library is this computer's: its accounts ask, a peer from
/// another computer is refused (`authorizationTable`).
class LibraryServer : public ServiceServer {
    Q_OBJECT

public:
    static constexpr int defaultPort = 24771;

    explicit LibraryServer(QObject* parent = nullptr);

    QString folder() const;
    QString statusText() const;
    /// False, with the reason, when the store could not be asked or an item not fetched; what came stays.
    bool fetchUpdates(QString& error, int& fetched);

    /// Who may ask what, beside the base's rows.
    static Authorization::Table authorizationTable();
};

} // namespace LibraryManager
