"""An SNMP agent whose next object identifier goes back: a request of 1.3.6.1.4.1.99999.1.1 answers .1.2, any other
answers .1.1, always with the value 7, so that a walk of .1 turns in a circle. Prints "ready" once it listens on the
port of its argument."""
import socket
import sys

from pyasn1.codec.ber import decoder, encoder
from pysnmp.proto import api

port = int(sys.argv[1])
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind(("127.0.0.1", port))
print("ready", flush=True)
first = (1, 3, 6, 1, 4, 1, 99999, 1, 1)
second = (1, 3, 6, 1, 4, 1, 99999, 1, 2)
while True:
    data, peer = sock.recvfrom(65535)
    version = int(api.decodeMessageVersion(data))
    module = api.protoModules[version]
    request, _ = decoder.decode(data, asn1Spec=module.Message())
    response = module.apiMessage.getResponse(request)
    pdu = module.apiMessage.getPDU(request)
    reply = module.apiMessage.getPDU(response)
    asked = tuple(module.apiPDU.getVarBinds(pdu)[0][0])
    module.apiPDU.setVarBinds(reply, [(second if asked == first else first, module.Integer(7))])
    sock.sendto(encoder.encode(response), peer)
