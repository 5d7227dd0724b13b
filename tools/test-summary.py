#!/usr/bin/env python3
"""Adds up the results files the test program wrote (one for each process CTest ran)
and prints how many tests passed, were skipped and failed, naming the failed ones.

    test-summary.py <folder of results files>
"""
import os
import sys
import xml.etree.ElementTree as ElementTree


def main():
    folder = sys.argv[1]
    passed, skipped, failed, unreadable = 0, 0, [], []
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            if not name.endswith(".xml"):
                continue
            path = os.path.join(root, name)
            try:
                tree = ElementTree.parse(path)
            except ElementTree.ParseError:
                # A process that died mid-run leaves its file unfinished; CTest names it.
                unreadable.append(os.path.relpath(path, folder))
                continue
            for case in tree.iter("testcase"):
                full = case.get("classname", "") + "." + case.get("name", "")
                if case.find("failure") is not None:
                    failed.append(full)
                elif case.get("result") == "skipped" or case.find("skipped") is not None:
                    skipped += 1
                elif case.get("status", "run") == "run":
                    passed += 1
    print(f"Tests of the test program: {passed} passed, {skipped} skipped, {len(failed)} failed")
    for name in failed:
        print(f"  failed: {name}")
    for name in unreadable:
        print(f"  results file not finished: {name}")
    return 1 if failed or unreadable else 0


if __name__ == "__main__":
    sys.exit(main())
