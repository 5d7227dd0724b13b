#!/usr/bin/env python3
"""Starts a login server and a game server of one protocol version on the
loopback address, with the demo world unless told otherwise:

    python3 tests/peer/peer.py --version 860 --data <folder with items.dat>

It prints one line "ready login=<port> game=<port> control=<port>" when both
listen (and writes the same to --ports-file), then serves until it is told to
quit on its control port, or is ended by a signal."""

import argparse
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import wire  # noqa: E402
from server import Peer  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main(argv=None):
    parser = argparse.ArgumentParser(description="Velmora's own login and game server.")
    parser.add_argument("--version", type=int, required=True, help="protocol version (822 ... 910)")
    parser.add_argument("--data", required=True,
                        help="the thing-type file of that version, or the folder that holds items.dat")
    parser.add_argument("--world", default=os.path.join(HERE, "demo", "world.json"))
    parser.add_argument("--accounts", default=os.path.join(HERE, "demo", "accounts.json"))
    parser.add_argument("--login-port", type=int, default=0,
                        help="login port; 0, or a busy port, takes a free one")
    parser.add_argument("--game-port", type=int, default=0)
    parser.add_argument("--control-port", type=int, default=0)
    parser.add_argument("--rsa-key", help="file of three lines: p, q and d (default: the client's default key)")
    parser.add_argument("--record", help="file that receives every packet both ways")
    parser.add_argument("--log", help="file that receives the log")
    parser.add_argument("--ports-file", help="file that receives the ready line")
    parser.add_argument("--still", action="store_true", help="the people of the world stand and keep silent")
    parser.add_argument("--ping", type=float, default=30.0, help="seconds between pings; 0 sends none")
    parser.add_argument("--quiet", action="store_true", help="only warnings go to standard error")
    args = parser.parse_args(argv)

    done = threading.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: done.set())

    data = args.data
    if os.path.isdir(data):
        data = os.path.join(data, "items.dat")
    key = wire.RSAKey.from_file(args.rsa_key) if args.rsa_key else None
    peer = Peer(args.version, args.world, args.accounts, data, key=key, record_path=args.record,
                log_path=args.log, still=args.still, ping_interval=args.ping, quiet=args.quiet)
    peer.start(args.login_port, args.game_port, args.control_port)

    ready = "ready login=%d game=%d control=%d" % (peer.login_port, peer.game_port, peer.control_port)
    if args.ports_file:
        temporary = args.ports_file + ".part"
        with open(temporary, "w", encoding="ascii") as f:
            f.write(ready + "\n")
        os.replace(temporary, args.ports_file)
    print(ready, flush=True)

    while not done.is_set() and not peer.stopping.is_set():
        done.wait(0.2)
    peer.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
