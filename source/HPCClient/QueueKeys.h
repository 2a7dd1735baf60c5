#pragma once

#include "HPCClient/QueueConnection.h"

/// The keys with which this user's programs prove their account to queues on other computers, one a queue, kept
/// enciphered with the stored-string cipher in "Orvix/QueueKeys.ini" of the configuration folder. A queue issues its
/// key to a client on its own computer ("Q_issueRemoteKey"); `QuorvaneSolverQueue issue-key` asks for it there, and
/// `QuorvaneSolverQueue keep-key HOST[:PORT]` keeps it here.
namespace HPCServices::QueueKeys {

QString filePath();
/// The key kept for the queue ("account:secret"); empty when there is none, it cannot be deciphered, or the file
/// may have been written by another account (`distrust`).
QString find(const ConnectionId& id);
/// Why the file is not read: another account owns it or may change it, or a folder that holds it; empty when none may.
QString distrust();
/// Keeps the key for the queue in place of any before. Throws when it is not a key or cannot be written.
void keep(const ConnectionId& id, const QString& key);

} // namespace HPCServices::QueueKeys
