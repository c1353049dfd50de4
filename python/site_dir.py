"""Prints where, under the prefix given, the interpreter running this looks
for packages, relative to the prefix: for cmake --install.

    python3 site_dir.py PREFIX

A directory on the interpreter's path (or its user site, ~/.local) under
PREFIX/lib wins: Debian's /usr/lib/python3/dist-packages for /usr,
/usr/local/lib/python3.X/dist-packages for /usr/local. Any other prefix, such
as a virtual environment, takes the standard layout, lib/python3.X/site-packages.
"""

import os
import site
import sys
import sysconfig

prefix = os.path.realpath(sys.argv[1])
lib = os.path.join(prefix, "lib") + os.sep
for entry in [*sys.path, site.getusersitepackages()]:
    path = os.path.realpath(entry) if entry else ""
    if path.startswith(lib) and os.path.basename(path) in ("site-packages", "dist-packages"):
        print(os.path.relpath(path, prefix))
        break
else:
    layout = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    print(os.path.relpath(layout, prefix))
