"""An SNMP agent whose subtrees never end: a GETNEXT of any identifier answers the identifier whose last
sub-identifier is one more (or the identifier and .1 below the root asked first), a GET answers the identifier
itself. Each value is an OCTET STRING of as many bytes as the second argument says, followed by a dot and the
identifier's last sub-identifier, or a Counter32 when that is 0; sysName.0 is "SmartRackPro", as a cabinet's. A third
argument, when given, is how many seconds it waits before each answer: a slow agent. Prints "ready" once it listens on
its first argument, a port of 127.0.0.1 or an address and port."""
import socket
import sys
import time

from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api

host, _, port = sys.argv[1].rpartition(":")
size = int(sys.argv[2])
delay = float(sys.argv[3]) if len(sys.argv) > 3 else 0
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((host or "127.0.0.1", int(port)))
sysName = (1, 3, 6, 1, 2, 1, 1, 5, 0)
print("ready", flush=True)
while True:
    data, peer = sock.recvfrom(65535)
    time.sleep(delay)
    version = int(api.decodeMessageVersion(data))
    module = api.protoModules[version]
    request, _ = decoder.decode(data, asn1Spec=module.Message())
    response = module.apiMessage.getResponse(request)
    pdu = module.apiMessage.getPDU(request)
    reply = module.apiMessage.getPDU(response)
    asked = tuple(module.apiPDU.getVarBinds(pdu)[0][0])
    if pdu.isSameTypeWith(module.GetNextRequestPDU()):
        answer = asked[:-1] + (asked[-1] + 1,) if len(asked) > 9 else asked + (1,)
    else:
        answer = asked
    if answer == sysName:
        value = module.OctetString(b"SmartRackPro")
    elif size:
        value = module.OctetString(b"x" * size + b".%d" % answer[-1])
    else:
        value = module.Counter32(7)
    module.apiPDU.setVarBinds(reply, [(answer, value)])
    sock.sendto(encoder.encode(response), peer)
