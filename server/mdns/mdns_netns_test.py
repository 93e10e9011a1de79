#!/usr/bin/python3
"""The real server and python3-zeroconf find each other on 224.0.0.251:5353, over lo of a private network
namespace so that nothing leaves the machine. Exits 77 (skipped) where the namespace is refused.
Usage: mdns_netns_test.py SERVER_BINARY"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

server_binary = sys.argv[1]

if os.environ.get("TAVO_IN_NETNS") != "1":
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    if probe.returncode != 0:
        print("private network namespace refused: skipped")
        sys.exit(77)
    setup = ("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && "
             'exec "$0" "$@"')
    sys.exit(subprocess.run(["unshare", "-n", "sh", "-c", setup, sys.executable, *sys.argv],
                            env=dict(os.environ, TAVO_IN_NETNS="1")).returncode)

from zeroconf import ServiceInfo, Zeroconf  # noqa: E402


def eventually(condition, seconds=20):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("condition not met in %ss" % seconds)


work = tempfile.mkdtemp(prefix="mdns-netns-")
server = None
zeroconf = Zeroconf(interfaces=["127.0.0.1"])
try:
    camera = socket.socket()
    camera.bind(("127.0.0.1", 0))
    camera.listen(8)
    camera_port = camera.getsockname()[1]
    env = dict(os.environ, HTTP_HOST="127.0.0.1", HTTP_PORT="18080", HTTP_SSL_PORT="18443", TAVOSUITE_USER_DIR=work,
               XDG_CONFIG_HOME=os.path.join(work, "config"), TAVOSUITE_MDNS_ADDRESS="127.0.0.1",
               TAVOSUITE_LOCAL_DOMAIN="tavosuite")
    log_path = os.path.join(work, "server.log")
    server = subprocess.Popen([server_binary], cwd=work, env=env, stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
    eventually(lambda: "started in" in open(log_path).read(), 60)

    info = eventually(lambda: zeroconf.get_service_info("_http._tcp.local.", "tavosuite._http._tcp.local.", 3000))
    assert info.port == 18080, info
    assert info.server == "tavosuite.local.", info
    assert info.properties.get(b"https_port") == b"8443", info.properties
    assert socket.inet_ntoa(info.addresses[0]) == "127.0.0.1", info

    zeroconf.register_service(ServiceInfo("_http._tcp.local.", "Zc cam._http._tcp.local.",
                                          addresses=[socket.inet_aton("127.0.0.1")], port=camera_port,
                                          properties={"type": "mjpeg", "path": "/live"}, server="zc.local."))
    expected = {"Zc cam": {"type": "rawMjpeg", "path": "http://127.0.0.1:%d/live" % camera_port}}

    def listed():
        with urllib.request.urlopen("http://127.0.0.1:18080/api/devices/discover/mdns", timeout=10) as response:
            return json.loads(response.read()) == expected
    eventually(listed)
    print("mdns netns test passed")
finally:
    zeroconf.close()
    if server and server.poll() is None:
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(30)
        except subprocess.TimeoutExpired:
            server.kill()
    shutil.rmtree(work, ignore_errors=True)
