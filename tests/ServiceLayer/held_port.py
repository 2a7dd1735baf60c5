"""Holds a port as a server of another account would while the real one is down, and tells what each client sent.

    held_port.py ADDRESS PORT [CERTIFICATE KEY | greet SERVER | challenge SERVER | silent SERVER]

Listens on ADDRESS ("::" for every address of both families), over TLS when given a certificate, prints "listening"
and then one line "connection N bytes=B" for each connection once its client has closed it (or after five silent
seconds): B counts what the client sent, after TLS's handshake when over TLS, and the line goes on with the names of
the requests it saw among "Hello", "IdentityClaim", "IdentityProof", "addJob", "FileStart" and "logIn". With "greet",
it answers the first bytes as a suite server of that name greets a client; with "challenge", as one that checks keys
does, and it answers a claim of an account with a proof that it cannot make, as a listener without the key would;
with "silent", it challenges as well but never answers a claim, and waits 30 silent seconds before it closes.
Runs until it is ended.
"""

import os
import socket
import ssl
import struct
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'SolverQueue'))

address, port = sys.argv[1], int(sys.argv[2])
tls = None
greeting = None
mode = sys.argv[3] if len(sys.argv) > 4 else None
challenges = mode == 'challenge'
silence = 30 if mode == 'silent' else 5
if mode in ('greet', 'challenge', 'silent'):
    import queue_client
    greeting = queue_client.frame('ServerVersion', [sys.argv[4], '20230101', '2023.1 HF1'])
    if mode != 'greet':
        greeting = queue_client.frame('IdentityChallenge', [os.urandom(32).hex().encode()]) + greeting
elif len(sys.argv) > 4:
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(sys.argv[3], sys.argv[4])

family = socket.AF_INET6 if ':' in address else socket.AF_INET
listener = socket.socket(family, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if family == socket.AF_INET6:
    listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0 if address == '::' else 1)
listener.bind((address, port))
listener.listen(16)
lock = threading.Lock()
print('listening', flush=True)


def serve(number, connection):
    received = 0
    seen = b''
    answered = False
    try:
        connection.settimeout(silence)
        if tls:
            connection = tls.wrap_socket(connection, server_side=True)
        while True:
            piece = connection.recv(65536)
            if not piece:
                break
            if greeting and not received:
                connection.sendall(greeting)
            received += len(piece)
            seen += piece[:max(0, (1 << 20) - len(seen))]
            if challenges and not answered and b'IdentityClaim' in seen:
                connection.sendall(queue_client.frame('ServerProof', [os.urandom(32).hex().encode()]))
                answered = True
    except (OSError, ssl.SSLError):
        pass
    finally:
        connection.close()
    with lock:
        names = [name for name in ('Hello', 'IdentityClaim', 'IdentityProof', 'addJob', 'FileStart', 'logIn')
                 if name.encode() in seen]
        print('connection %d bytes=%d %s' % (number, received, ' '.join(names)), flush=True)


count = 0
while True:
    client, _ = listener.accept()
    count += 1
    threading.Thread(target=serve, args=(count, client), daemon=True).start()
