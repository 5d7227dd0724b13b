"""The working tree that run.sh lays out names the demo server in the options,
and never a server the user chose."""

import os
import subprocess
import tempfile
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


if __name__ == "__main__":
    unittest.main()
