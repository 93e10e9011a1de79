#!/usr/bin/python3
"""The real server's mDNS on lo against the dnspython peer: what it announces and answers, a reachable MJPEG peer
listed and gone after its goodbye, the raw list in development mode, and goodbyes at stop.
Usage: mdns_server_test.py SERVER_BINARY PEER_SCRIPT"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

server_binary, peer = sys.argv[1], sys.argv[2]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(condition, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("condition not met in %ss" % seconds)


def get(port, path):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/api%s" % (port, path), timeout=10) as response:
            return response.status, response.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


work = tempfile.mkdtemp(prefix="mdns-server-")
processes = []
try:
    # An MJPEG source's TCP port: only its reachability matters.
    camera = socket.socket()
    camera.bind(("127.0.0.1", 0))
    camera.listen(8)
    camera_port = camera.getsockname()[1]

    announcer = subprocess.Popen([peer, "announce", "--port", "0", "--instance", "Peer cam", "--service-port",
                                  str(camera_port), "--txt", "type=mjpeg", "path=/stream"],
                                 stdout=subprocess.PIPE, text=True)
    processes.append(announcer)
    mdns_port = int(announcer.stdout.readline().split()[1])
    listener = subprocess.Popen([peer, "listen", "--port", str(mdns_port), "--seconds", "60"],
                                stdout=subprocess.PIPE, text=True)
    processes.append(listener)

    http_port, https_port = free_port(), free_port()
    env = dict(os.environ, HTTP_HOST="127.0.0.1", HTTP_PORT=str(http_port), HTTP_SSL_PORT=str(https_port),
               TAVOSUITE_USER_DIR=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               TAVOSUITE_MDNS_ADDRESS="127.0.0.1", TAVOSUITE_MDNS_GROUP="127.255.255.255",
               TAVOSUITE_MDNS_PORT=str(mdns_port), TAVOSUITE_LOCAL_DOMAIN="tavosuite", APPLICATION_MODE="development")
    log = open(os.path.join(work, "server.log"), "w")
    server = subprocess.Popen([server_binary], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
    processes.append(server)
    eventually(lambda: "started in" in open(os.path.join(work, "server.log")).read(), 60)
    assert "Registered mDNS at tavosuite.local." in open(os.path.join(work, "server.log")).read()

    # What a plain resolver hears from the server.
    def server_records():
        result = subprocess.run([peer, "query", "--port", str(mdns_port)], capture_output=True, text=True)
        lines = [json.loads(line) for line in result.stdout.splitlines()]
        return lines if any(r.get("data") == "tavosuite._http._tcp.local." for r in lines) else None
    records = eventually(server_records)
    assert records[0] == {"id_matches": True}, records
    by_type = {r["type"]: r for r in records[1:] if r["name"].startswith("tavosuite")}
    assert by_type["SRV"]["data"] == "0 0 %d tavosuite.local." % http_port, by_type
    txt = by_type["TXT"]["data"]
    for entry in ('"path=index.html"', '"http_port=%d"' % http_port, '"https_port=8443"', '"version='):
        assert entry in txt, txt
    assert by_type["A"]["data"] == "127.0.0.1", by_type

    # The peer's MJPEG source is listed under its instance name.
    expected = {"Peer cam": {"type": "rawMjpeg", "path": "http://127.0.0.1:%d/stream" % camera_port}}
    eventually(lambda: json.loads(get(http_port, "/devices/discover/mdns")[1]) == expected)
    status, body = get(http_port, "/devices/discover/mdns/services")
    services = json.loads(body)
    assert status == 200 and any(s.startswith("Peer cam._http._tcp.local.") for s in services), body
    assert any(s.startswith("tavosuite._http._tcp.local.") for s in services), body

    # Its goodbye takes it off the list.
    announcer.send_signal(signal.SIGTERM)
    announcer.wait(10)
    eventually(lambda: json.loads(get(http_port, "/devices/discover/mdns")[1]) == {})

    # At stop the server says goodbye for its own records.
    server.send_signal(signal.SIGTERM)
    assert server.wait(30) == 0
    listener.send_signal(signal.SIGTERM)
    heard = [json.loads(line) for line in listener.communicate(timeout=10)[0].splitlines()]
    goodbyes = [r for r in heard if r["name"] == "_http._tcp.local." and r["data"] == "tavosuite._http._tcp.local."
                and r["ttl"] == 0]
    assert goodbyes, heard[-10:]
    print("mdns server test passed")
finally:
    for process in processes:
        if process.poll() is None:
            process.kill()
            process.wait()
    shutil.rmtree(work, ignore_errors=True)
