"""The working tree that run.sh lays out names the demo server in the options,
and never a server the user chose."""

import os
import subprocess
import tempfile
import time
import unittest

LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "layout-run.sh")


class DemoServerInOptions(unittest.TestCase):
    def name_demo(self, folder, port):
        subprocess.run(["bash", LAYOUT, "--demo-server", folder, "Velmora demo", "127.0.0.1", str(port), "860"],
                       check=True)

    def test_options_name_the_demo_only_when_the_user_chose_none(self):
        cases = [
            ("no options yet", None,
             'HOST = "127.0.0.1"\nPORT = "7300"\nPROTOCOL = "860"\nNAME = "Velmora demo"\nAUTOUPDATE = "0"\n'),
            ("options without a server", 'GRAPHICSAPI = "0"\nHOST = ""',
             'GRAPHICSAPI = "0"\nHOST = "127.0.0.1"\nPORT = "7300"\nPROTOCOL = "860"\nNAME = "Velmora demo"\n'
             'AUTOUPDATE = "0"\n'),
            ("the demo, on another port",
             'HOST = "127.0.0.1"\nPORT = "7171"\nNAME = "Velmora demo"\nLANGUAGE = "1"\nAUTOUPDATE = "1"\n',
             'HOST = "127.0.0.1"\nPORT = "7300"\nNAME = "Velmora demo"\nLANGUAGE = "1"\nAUTOUPDATE = "0"\nPROTOCOL = "860"\n'),
            ("a server of the user's", 'HOST = "example.org"\nPORT = "7171"\nNAME = "Mine"',
             'HOST = "example.org"\nPORT = "7171"\nNAME = "Mine"'),
        ]
        for name, before, after in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                ini = os.path.join(folder, "velmora.ini")
                if before is not None:
                    with open(ini, "w") as f:
                        f.write(before)
                self.name_demo(folder, 7300)
                with open(ini) as f:
                    self.assertEqual(f.read(), after)


class LayoutCopiesWhatChanged(unittest.TestCase):
    """A second layout reads only files whose source or copy changed since the last one,
    and still ships every change of the source and keeps every change of the user's."""

    def lay(self, source, run):
        subprocess.run(["bash", LAYOUT, source, run], check=True)

    @staticmethod
    def write(path, text, age=0):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        # A time of its own for each write: a change within the same tick still counts.
        stamp = time.time() - 100 + age
        os.utime(path, (stamp, stamp))

    @staticmethod
    def read(path):
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return f.read()

    def test_second_layout_ships_source_changes_and_keeps_user_changes(self):
        # (case, change between the layouts, file, its text in the run folder after the second)
        cases = [
            ("nothing changed", lambda src, run: None, "a.ini", "A"),
            ("a source file changed", lambda src, run: self.write(f"{src}/a.ini", "A2", 1), "a.ini", "A2"),
            ("a source file of the same size and another time",
             lambda src, run: self.write(f"{src}/sub/b.ini", "X", 5), "sub/b.ini", "X"),
            ("a new source file", lambda src, run: self.write(f"{src}/sub/c.ini", "C", 1), "sub/c.ini", "C"),
            ("a copy removed", lambda src, run: os.remove(f"{run}/a.ini"), "a.ini", "A"),
            ("a copy the user changed", lambda src, run: self.write(f"{run}/a.ini", "mine", 1), "a.ini", "mine"),
            ("the user's copy, then the source changed",
             lambda src, run: (self.write(f"{run}/a.ini", "mine", 1), self.write(f"{src}/a.ini", "A3", 2)),
             "a.ini", "mine"),
        ]
        for name, change, path, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                src, run = f"{folder}/src", f"{folder}/run"
                self.write(f"{src}/a.ini", "A")
                self.write(f"{src}/sub/b.ini", "B")
                self.lay(src, run)
                change(src, run)
                self.lay(src, run)
                self.assertEqual(self.read(f"{run}/{path}"), expected)
                # A third layout with nothing changed leaves everything as it is.
                self.lay(src, run)
                self.assertEqual(self.read(f"{run}/{path}"), expected)
                self.assertEqual(self.read(f"{run}/sub/b.ini"), self.read(f"{src}/sub/b.ini"))


if __name__ == "__main__":
    unittest.main()
