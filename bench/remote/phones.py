#!/usr/bin/env python3
"""Phones for the remote's benchmark: N WebSocket clients on loopback, each
from its own loopback address, each making one action a second (adding a
song, then taking it out again) for a given time. For every action, the time
until each client has a state that shows it. Prints one line:
  actions=… deliveries=… p50_ms=… p99_ms=… max_ms=… missed=…
"""
import argparse
import asyncio
import json
import random
import time

import websockets


class Phone:
    def __init__(self, number, url, pending, latencies):
        self.number = number
        self.url = url
        self.singer = "Téléphone %d" % number
        self.owner = "%032x" % random.getrandbits(128)
        self.pending = pending      # number -> (t0, expect present, receivers left)
        self.latencies = latencies
        self.socket = None
        self.songs = []
        self.mine = None            # my entry's id in the last state
        self.ready = asyncio.Event()

    async def run(self, seconds):
        local = "127.0.0.%d" % (2 + self.number)
        async with websockets.connect(self.url, origin=self.origin(), host=None, local_addr=(local, 0),
                                      max_size=1 << 20, ping_interval=None) as socket:
            self.socket = socket
            await socket.send(json.dumps({"type": "hello", "name": self.singer, "owner": self.owner}))
            await socket.send(json.dumps({"type": "search", "q": ""}))
            reader = asyncio.ensure_future(self.read())
            await self.ready.wait()
            await asyncio.sleep(random.random())
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                await self.act()
                await asyncio.sleep(1.0)
            await asyncio.sleep(1.0)
            reader.cancel()

    def origin(self):
        return "http://" + self.url.split("/")[2]

    async def act(self):
        if self.number in self.pending:
            return  # the last one has not reached everyone yet
        if self.mine is None:
            message = {"type": "add", "song": random.choice(self.songs), "singer": self.singer}
            expect = True
        else:
            message = {"type": "remove", "entry": self.mine}
            expect = False
        self.pending[self.number] = [time.monotonic(), expect, set(range(self.count))]
        await self.socket.send(json.dumps(message))

    async def read(self):
        async for text in self.socket:
            message = json.loads(text)
            kind = message.get("type")
            if kind == "results":
                self.songs = [song["id"] for song in message["songs"]]
                self.ready.set()
            elif kind == "state":
                now = time.monotonic()
                present = set(entry["singer"] for entry in message["queue"])
                self.mine = message["mine"][0] if message["mine"] else None
                for number in list(self.pending):
                    t0, expect, left = self.pending[number]
                    if self.number in left and (("Téléphone %d" % number) in present) == expect:
                        left.discard(self.number)
                        self.latencies.append((now - t0) * 1000)
                        if not left:
                            del self.pending[number]
            elif kind == "error":
                print("error:", message.get("text"), flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url", help="the guests' link, http://127.0.0.1:PORT/p/TOKEN/")
    parser.add_argument("--clients", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=30)
    args = parser.parse_args()
    host = args.url.split("/")[2].split(":")[0]
    if not host.startswith("127."):
        raise SystemExit("phones.py talks to loopback only")
    socket_url = args.url.replace("http://", "ws://") + "ws"
    pending, latencies = {}, []
    phones = [Phone(i, socket_url, pending, latencies) for i in range(args.clients)]
    for phone in phones:
        phone.count = args.clients
    actions_before = 0
    await asyncio.wait_for(asyncio.gather(*(phone.run(args.seconds) for phone in phones)),
                           timeout=args.seconds + 60)
    latencies.sort()
    missed = sum(len(left) for _, _, left in pending.values())
    def at(q):
        return latencies[min(len(latencies) - 1, int(q * len(latencies)))] if latencies else -1
    print("actions=%d deliveries=%d p50_ms=%.1f p99_ms=%.1f max_ms=%.1f missed=%d"
          % (len(latencies) // max(1, args.clients), len(latencies), at(0.5), at(0.99),
             latencies[-1] if latencies else -1, missed), flush=True)


asyncio.run(main())
