#!/usr/bin/env python3
"""What a device does beyond its camera, on the real server: the positional trigger cutting a vMix fake to the
device's input when ffmpeg's figure stands in its area, learning a border of that area, the vMix framer panning
an input and its layers on the same fake, and the recorder writing its two videos, refusing names outside the
working folder.

Arguments: the server binary, the generated test models folder, fake_switcher_peer."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

binary, models, peer = (os.path.realpath(a) for a in sys.argv[1:4])
work = tempfile.mkdtemp()
processes = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def spawn(args, **kwargs):
    process = subprocess.Popen(args, **kwargs)
    processes.append(process)
    return process


def await_true(check, what, seconds=30.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("never happened: " + what)


http_port = free_port()
api = "http://127.0.0.1:%d/api" % http_port


def call(method, path, body=None):
    """(status, parsed or raw body)."""
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(api + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=20) as answer:
            status, text = answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        status, text = error.code, error.read().decode()
    try:
        return status, json.loads(text) if text else None
    except ValueError:
        return status, text


def ok(method, path, body=None):
    status, answer = call(method, path, body)
    assert status in (200, 204), "%s %s: %d %s" % (method, path, status, answer)
    return answer


def feedback(device):
    return {kind: (value["state"], value.get("message") or "") for kind, value in ok("GET", "/devices/%d" % device)["feedback"].items()}


class LiveState:
    """The messages of /api/state, collected on a thread."""

    def __init__(self):
        self.messages = []
        self.lock = threading.Lock()
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        with urllib.request.urlopen(api + "/state", timeout=300) as stream:
            for raw in stream:
                line = raw.decode(errors="replace").strip()
                if not line.startswith("data:"):
                    continue
                try:
                    message = json.loads(line[5:])
                except ValueError:
                    continue
                with self.lock:
                    self.messages.extend(message if isinstance(message, list) else [message])

    def of(self, target, device):
        with self.lock:
            return [m for m in self.messages if m.get("target") == target and m.get("deviceId") == device]


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames,duration", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["streams"][0]


try:
    # ffmpeg's figure: one bright block on black, where the pose model puts its person.
    camera_port = free_port()
    camera_url = "http://127.0.0.1:%d/stream" % camera_port
    spawn(["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
           "color=c=black:size=1280x720:rate=25,drawbox=x=610:y=250:w=60:h=60:color=white:t=fill", "-t", "120",
           "-f", "mpjpeg", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-listen", "1", camera_url],
          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    vmix_record = os.path.join(work, "vmix.txt")
    vmix = spawn([peer, "--kind", "vmix", "--port", "0", "--record", vmix_record], stdout=subprocess.PIPE, text=True)
    vmix_port = int(vmix.stdout.readline().split()[1])

    env = dict(os.environ, HTTP_HOST="127.0.0.1", HTTP_PORT=str(http_port), HTTP_SSL_PORT=str(free_port()),
               TAVOSUITE_USER_DIR=work, TAVOSUITE_ASSETS_DIR=os.path.join(models, "assets"),
               TAVOSUITE_MDNS_ENABLED="false", XDG_CONFIG_HOME=os.path.join(work, "config"))
    env["tavosuite.preferences-dir"] = os.path.join(work, "prefs")
    log_path = os.path.join(work, "server.log")
    server = spawn([binary], cwd=work, env=env, stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
    await_true(lambda: "started in" in open(log_path).read(), "server start")
    live = LiveState()

    ok("POST", "/switcher/config", {"driver": "vMix", "properties": {"ip": "127.0.0.1", "port": vmix_port}})
    assert ok("POST", "/switcher/connect") == "CONNECTED"

    # The trigger: the figure in an area around the straight-ahead view of the crop camera, on input 3.
    trigger = ok("POST", "/devices/add")["id"]
    area = {"rightBorder": 0.5, "leftBorder": -0.5, "topBorder": 0.5, "bottomBorder": -0.5}
    ok("PUT", "/devices/%d" % trigger, {"switcherInput": "3", "patch": {
        "mjpegInput": {"descriptor": {"ip": camera_url, "type": "RAW"}},
        "positionalTrigger": {"triggerArea": area, "delaySeconds": 0}}})
    ok("POST", "/devices/%d/add" % trigger, ["CONTROLLER_SIMULATED_CROP", "PERSON_TRACKER"])
    for kind in ("INPUT_MJPEG", "CONTROLLER_SIMULATED_CROP", "PERSON_TRACKER", "POSITIONAL_TRIGGER"):
        ok("POST", "/devices/%d/%s/enable" % (trigger, kind))
    await_true(lambda: all(state == "RUNNING" for state, _ in feedback(trigger).values()),
               "the trigger's components running: %s" % feedback(trigger))
    cut = "FUNCTION CutDirect Input=3&Mix=0"
    await_true(lambda: os.path.exists(vmix_record) and cut in open(vmix_record).read().splitlines(), "the cut")
    await_true(lambda: live.of("positionalTrigger", trigger), "the trigger's live state")
    time.sleep(3)  # the figure stays: one firing per stay
    cuts = open(vmix_record).read().splitlines().count(cut)
    fired = live.of("positionalTrigger", trigger)
    assert cuts == 1 and len(fired) == 1, "cuts %d, trigger messages %s" % (cuts, fired)
    print("trigger fired once:", fired[0])

    assert call("POST", "/devices/%d/trigger/limit/left" % trigger)[0] == 404
    ok("POST", "/devices/%d/trigger/limit/LEFT" % trigger)
    camera = ok("GET", "/devices/%d/controller" % trigger)
    learned = ok("GET", "/devices/%d" % trigger)["components"]["positionalTrigger"]["triggerArea"]
    expected = camera["panAngle"] - camera["horizontalFov"] / 2
    assert abs(learned["leftBorder"] - expected) < 1e-6, (learned, camera)
    assert learned["rightBorder"] == 0.5, learned
    print("learned left border:", learned["leftBorder"])

    # The framer on a dummy input: about 60 pans of input 2 a second, the full height once.
    def vmix_lines(prefix):
        return [line for line in open(vmix_record).read().splitlines() if line.startswith(prefix)]

    framed = ok("POST", "/devices/add")["id"]
    ok("PUT", "/devices/%d" % framed, {"patch": {"vMixFramer": {
        "frameWidth": 0.3164, "frameHeight": 1.0, "input": "2", "layer": 0, "smooth": False, "speed": 0.07,
        "sensitiveArea": 0.3, "returnToCenterWhenLost": False, "useLayerSwap": False, "follow": False}}})
    ok("POST", "/devices/%d/add" % framed, ["INPUT_DUMMY", "PERSON_TRACKER"])
    for kind in ("INPUT_DUMMY", "PERSON_TRACKER", "FRAMER_VMIX"):
        ok("POST", "/devices/%d/%s/enable" % (framed, kind))
    await_true(lambda: feedback(framed).get("FRAMER_VMIX") == ("RUNNING", ""), "the framer running: %s" % feedback(framed))
    time.sleep(0.5)
    before = len(vmix_lines("FUNCTION SetPanX Input=2&"))
    windows = len(live.of("frame", framed))
    time.sleep(2)
    rate = (len(vmix_lines("FUNCTION SetPanX Input=2&")) - before) / 2
    window_rate = (len(live.of("frame", framed)) - windows) / 2
    assert 10 <= window_rate <= 34, "%.1f window messages a second" % window_rate
    assert 40 <= rate <= 65, "%.1f pans a second" % rate
    assert len(vmix_lines("FUNCTION SetPanY Input=2&")) == 1, vmix_lines("FUNCTION SetPanY")
    assert vmix_lines("FUNCTION SetPanX Input=2&")[-1] in (
        "FUNCTION SetPanX Input=2&Value=-0.00000", "FUNCTION SetPanX Input=2&Value=0.00000"), vmix_lines("FUNCTION SetPanX")[-1]
    print("framer: %.1f pans and %.1f window messages a second" % (rate, window_rate))

    ok("PUT", "/devices/%d/framer/position" % framed, {"x": 0.2, "y": 0.5})
    await_true(lambda: vmix_lines("FUNCTION SetPanX Input=2&")[-1] == "FUNCTION SetPanX Input=2&Value=-0.08360",
               "the manual position on the wire")
    status, answer = call("PUT", "/devices/%d/framer/position" % framed, {"x": 1.0001, "y": 0.5})
    assert status == 400 and "Invalid coordinates" in json.dumps(answer), (status, answer)
    ok("POST", "/devices/%d/framer/adjust" % framed)

    # Layer 3 with swapping: layers 3 and 4 in turn, swapped every tick; four zeros on /api/state once disabled.
    ok("PUT", "/devices/%d" % framed, {"patch": {"vMixFramer": {
        "frameWidth": 0.3164, "frameHeight": 1.0, "input": "2", "layer": 3, "smooth": False, "speed": 0.07,
        "sensitiveArea": 0.3, "returnToCenterWhenLost": False, "useLayerSwap": True, "follow": False}}})
    swap = "FUNCTION SwapLayerAnimated Input=2&Value=3%2C4%2C50"
    await_true(lambda: len(vmix_lines(swap)) >= 10, "layer swaps")
    tail = [line.split("&")[0] for line in open(vmix_record).read().splitlines()[-12:]]
    pans = [line for line in tail if "PanX" in line]
    assert any(a != b for a, b in zip(pans, pans[1:])) and set(pans) <= {
        "FUNCTION SetLayer3PanX Input=2", "FUNCTION SetLayer4PanX Input=2"}, tail
    assert tail.count("FUNCTION SwapLayerAnimated Input=2") >= len(pans) - 1, tail
    ok("POST", "/devices/%d/FRAMER_VMIX/disable" % framed)
    await_true(lambda: live.of("frame", framed)[-1] == {"target": "frame", "deviceId": framed, "x1": 0.0, "y1": 0.0,
                                                         "x2": 0.0, "y2": 0.0}, "the cleared window")
    print("framer: %d window messages, layer swap, cleared on disable" % len(live.of("frame", framed)))

    # The recorder on a dummy input: rec.avi and rec.persons.avi in the working folder.
    recorder = ok("POST", "/devices/add")["id"]
    ok("PUT", "/devices/%d" % recorder, {"patch": {"recorder": {"fileName": "rec.avi"}}})
    ok("POST", "/devices/%d/add" % recorder, ["INPUT_DUMMY"])
    ok("POST", "/devices/%d/INPUT_DUMMY/enable" % recorder)
    ok("POST", "/devices/%d/RECORDER/enable" % recorder)
    started = time.monotonic()
    assert feedback(recorder)["RECORDER"][0] == "RUNNING", feedback(recorder)
    time.sleep(3)
    ok("POST", "/devices/%d/RECORDER/disable" % recorder)
    seconds = time.monotonic() - started
    for name in ("rec.avi", "rec.persons.avi"):
        video = ffprobe(os.path.join(work, name))
        frames = int(video["nb_read_frames"])
        assert (video["codec_name"], video["width"], video["height"], video["r_frame_rate"]) == \
            ("mjpeg", 1280, 720, "50/1"), video
        # The file plays in real time however fast the machine encodes: late writes repeat their picture.
        duration = float(video["duration"])
        assert abs(duration - seconds) <= 0.05 * seconds, "%.3f s of video in %.3f s" % (duration, seconds)
        assert frames == round(duration * 50), video
        print("%s: %d frames, %.3f s of video in %.3f s" % (name, frames, duration, seconds))

    outside = os.path.join(tempfile.gettempdir(), "tavo-outside-%d.avi" % os.getpid())
    for name in ("../x.avi", outside):
        ok("PUT", "/devices/%d" % recorder, {"patch": {"recorder": {"fileName": name}}})
        status, answer = call("POST", "/devices/%d/RECORDER/enable" % recorder)
        assert status == 400 and "relative .avi path" in json.dumps(answer), (name, status, answer)
        ok("POST", "/devices/%d/RECORDER/disable" % recorder)
    assert not os.path.exists(os.path.join(os.path.dirname(work), "x.avi"))
    assert not os.path.exists(outside)

    server.send_signal(signal.SIGTERM)
    assert server.wait(timeout=30) == 0
    print("device outputs passed")
finally:
    for process in processes:
        if process.poll() is None:
            process.kill()
            process.wait()
    shutil.rmtree(work, ignore_errors=True)
