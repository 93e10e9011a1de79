#!/usr/bin/python3
"""An mDNS peer on Debian's dnspython, independent of the server's own DNS code, for loopback tests.

  mdns_peer.py query --port P [--group G] [--type T]
      One query for the PTR records of T (default _http._tcp.local.) from its own port to G:P, as a plain
      resolver would; prints every record of the first answer as one JSON line and exits (1 without an answer).
  mdns_peer.py announce --port P [--group G] [--address A] --instance NAME --service-port N [--host H] [--txt k=v ...]
      Joins G:P (port 0: a kernel-chosen one), prints "port N", announces the service twice, answers PTR queries for
      its type and, on SIGTERM or SIGINT, says goodbye (TTL 0) and exits.
  mdns_peer.py listen --port P [--seconds S]
      Shares G:P and prints every response it hears as JSON lines {"name", "type", "ttl"} until S seconds passed.
"""
import argparse
import json
import select
import signal
import socket
import sys
import time

import dns.flags
import dns.message
import dns.name
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.rrset


def shared_socket(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.bind(("0.0.0.0", port))
    return s


def records(message):
    out = []
    for section in (message.answer, message.additional):
        for rrset in section:
            for rdata in rrset:
                out.append({"name": rrset.name.to_text(), "type": dns.rdatatype.to_text(rrset.rdtype),
                            "ttl": rrset.ttl, "data": rdata.to_text()})
    return out


def query(args):
    q = dns.message.make_query(args.type, dns.rdatatype.PTR)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    s.sendto(q.to_wire(), (args.group, args.port))
    ready, _, _ = select.select([s], [], [], 3)
    if not ready:
        return 1
    answer = dns.message.from_wire(s.recv(9000))
    print(json.dumps({"id_matches": answer.id == q.id}))
    for record in records(answer):
        print(json.dumps(record))
    return 0


def announce(args):
    s = shared_socket(args.port)
    port = s.getsockname()[1]
    print("port %d" % port, flush=True)
    service_type = dns.name.from_text(args.type)
    instance = dns.name.Name([args.instance.encode()] + list(service_type.labels))
    host = dns.name.from_text(args.host)
    txt = " ".join('"%s"' % entry for entry in args.txt) or '""'

    def response(ttl):
        r = dns.message.Message()
        r.flags = dns.flags.QR | dns.flags.AA
        IN = dns.rdataclass.IN
        r.answer.append(dns.rrset.from_text(service_type, ttl, IN, dns.rdatatype.PTR, instance.to_text()))
        r.answer.append(dns.rrset.from_text(instance, ttl, IN, dns.rdatatype.SRV,
                                            "0 0 %d %s" % (args.service_port, host.to_text())))
        r.answer.append(dns.rrset.from_text(instance, ttl, IN, dns.rdatatype.TXT, txt))
        r.answer.append(dns.rrset.from_text(host, ttl, IN, dns.rdatatype.A, args.address))
        return r.to_wire()

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    s.sendto(response(120), (args.group, port))
    next_announcement = time.monotonic() + 1
    while not stop:
        if next_announcement and time.monotonic() >= next_announcement:
            s.sendto(response(120), (args.group, port))
            next_announcement = None
        try:
            ready, _, _ = select.select([s], [], [], 0.2)
        except InterruptedError:
            continue
        if not ready:
            continue
        data, sender = s.recvfrom(9000)
        try:
            message = dns.message.from_wire(data)
        except Exception:
            continue
        if message.flags & dns.flags.QR:
            continue
        if any(q.name == service_type for q in message.question):
            s.sendto(response(120), (args.group, port))
    s.sendto(response(0), (args.group, port))
    return 0


def listen(args):
    s = shared_socket(args.port)
    deadline = time.monotonic() + args.seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([s], [], [], 0.2)
        if not ready:
            continue
        try:
            message = dns.message.from_wire(s.recv(9000))
        except Exception:
            continue
        if message.flags & dns.flags.QR:
            for record in records(message):
                print(json.dumps(record), flush=True)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["query", "announce", "listen"])
    parser.add_argument("--port", type=int, default=5353)
    parser.add_argument("--group", default="127.255.255.255")
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--type", default="_http._tcp.local.")
    parser.add_argument("--instance", default="Peer cam")
    parser.add_argument("--host", default="peer.local.")
    parser.add_argument("--service-port", type=int, default=80)
    parser.add_argument("--txt", nargs="*", default=[])
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    return {"query": query, "announce": announce, "listen": listen}[args.command](args)


if __name__ == "__main__":
    sys.exit(main())
