#!/usr/bin/env python3
"""Writes the hashes of ui.html's one <script> and one <style> into its Content-Security-Policy.

Run after every change to the page's script or style: the policy admits exactly these two
blocks, so a stale hash leaves the page without its script or its look (app.ui_page checks it).
Usage: csp-hashes.py [path/to/ui.html]   (default: src/resources/ui.html)
"""
import base64
import hashlib
import pathlib
import re
import sys

path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                    pathlib.Path(__file__).resolve().parent.parent / "src/resources/ui.html")
html = path.read_text(encoding="utf-8")


def digest(tag):
    blocks = re.findall(rf"<{tag}>(.*?)</{tag}>", html, re.S)
    if len(blocks) != 1:
        sys.exit(f"{path}: expected one <{tag}> block, found {len(blocks)}")
    return base64.b64encode(hashlib.sha256(blocks[0].encode("utf-8")).digest()).decode()


updated = re.sub(r"script-src 'sha256-[^']*'", f"script-src 'sha256-{digest('script')}'", html)
updated = re.sub(r"style-src 'sha256-[^']*'", f"style-src 'sha256-{digest('style')}'", updated)
if updated != html:
    path.write_text(updated, encoding="utf-8")
    print(f"{path}: hashes updated")
