"""The record of every packet both ways, and the log of what the server could
not read. A record line is tab-separated: sequence number, server ("login" or
"game"), connection number, direction ("in" from the client, "out" to it),
packet name, and the packet's bytes in hexadecimal."""

import sys
import threading
import time


class Record:
    def __init__(self, path=None):
        self.entries = []
        self.cond = threading.Condition()
        self.file = open(path, "w", encoding="ascii") if path else None

    def add(self, server, conn, direction, name, data):
        with self.cond:
            seq = len(self.entries) + 1
            entry = (seq, server, conn, direction, name, bytes(data))
            self.entries.append(entry)
            if self.file:
                self.file.write("%d\t%s\t%d\t%s\t%s\t%s\n" % (seq, server, conn, direction, name, bytes(data).hex()))
                self.file.flush()
            self.cond.notify_all()
            return seq

    def wait(self, direction, name, after, timeout):
        """The first entry after sequence number `after` with that direction and name,
        or None when none comes within timeout seconds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for entry in self.entries[after:]:
                    if entry[3] == direction and entry[4] == name:
                        return entry
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def wait_count(self, direction, name, count, timeout, conn=None):
        """Whether the record holds count entries with that direction and name (of that
        connection, a pair of server and number, when one is given) within timeout seconds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                held = sum(1 for e in self.entries
                           if e[3] == direction and e[4] == name and (conn is None or (e[1], e[2]) == conn))
                if held >= count:
                    return True
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.cond.wait(left)

    def close(self):
        with self.cond:
            if self.file:
                self.file.close()
                self.file = None


class Log:
    def __init__(self, path=None, quiet=False):
        self.lock = threading.Lock()
        self.file = open(path, "a", encoding="utf-8") if path else None
        self.quiet = quiet

    def write(self, level, text):
        line = "%s <%s> %s\n" % (time.strftime("%H:%M:%S"), level, text)
        with self.lock:
            if self.file:
                self.file.write(line)
                self.file.flush()
            if not self.quiet or level != "INFO":
                sys.stderr.write(line)
                sys.stderr.flush()

    def info(self, text):
        self.write("INFO", text)

    def warning(self, text):
        self.write("WARNING", text)
