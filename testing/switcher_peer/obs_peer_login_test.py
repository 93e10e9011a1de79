#!/usr/bin/python3
"""The fake OBS peer against an independent obs-websocket 5 client (Debian's python3-simpleobsws): the salted
log-in, a request and its answer, a scene change with its event, and a refused password."""
import asyncio
import subprocess
import sys

import simpleobsws

PEER = sys.argv[1]


def start_peer(record):
    peer = subprocess.Popen([PEER, "--kind", "obs", "--port", "0", "--record", record, "--password", "pw-peer"],
                            stdout=subprocess.PIPE, text=True)
    words = peer.stdout.readline().split()
    assert words[0] == "ready", words
    return peer, int(words[1])


async def log_in(port, password):
    client = simpleobsws.WebSocketClient(url=f"ws://127.0.0.1:{port}", password=password)
    await client.connect()
    identified = await client.wait_until_identified(timeout=5)
    return client, identified


async def main(record):
    peer, port = start_peer(record)
    try:
        client, identified = await log_in(port, "pw-peer")
        assert identified, "not identified with the right password"
        events = []

        async def on_event(data):
            events.append(data)

        client.register_event_callback(on_event, "CurrentProgramSceneChanged")
        scenes = await client.call(simpleobsws.Request("GetSceneList"))
        assert scenes.ok(), scenes
        assert [s["sceneName"] for s in scenes.responseData["scenes"]] == ["Scene 1", "Scene 2", "Scene 3"]
        changed = await client.call(simpleobsws.Request("SetCurrentProgramScene", {"sceneName": "Scene 3"}))
        assert changed.ok(), changed
        unknown = await client.call(simpleobsws.Request("SetCurrentProgramScene", {"sceneName": "Nope"}))
        assert not unknown.ok() and unknown.requestStatus.code == 600, unknown
        for _ in range(100):
            if events:
                break
            await asyncio.sleep(0.05)
        assert events and events[0]["sceneName"] == "Scene 3", events
        await client.disconnect()

        wrong, identified = await log_in(port, "wrong")
        assert not identified, "identified with a wrong password"
        try:
            await wrong.disconnect()
        except Exception:
            pass
    finally:
        peer.kill()
        peer.wait()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[2]))
    print("obs peer login passed")
