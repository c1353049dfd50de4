import os
import subprocess
import sys
from pathlib import Path

import pytest

BUILD_DIR = os.environ.get("DUVALINE_BUILD_DIR")
CMAKE = os.environ.get("DUVALINE_CMAKE", "cmake")


# cmake --install under a prefix of one's own, found through PYTHONPATH; and
# under the user's ~/.local, where the interpreter looks by itself.
@pytest.mark.skipif(not BUILD_DIR, reason="DUVALINE_BUILD_DIR names no build to install")
@pytest.mark.parametrize("user_site", [False, True], ids=["prefix", "user_site"])
def test_the_installed_package_imports_and_converts(tmp_path, user_site):
    home = tmp_path / "home"
    prefix = home / ".local" if user_site else tmp_path / "prefix"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONNOUSERSITE", "PYTHONUSERBASE")}
    env["HOME"] = str(home)
    # cmake and the interpreter it asks where the package goes are no
    # sanitized programs: they run without a sanitizer's runtime preloaded
    # (under ThreadSanitizer's, that interpreter hangs).
    install_env = {k: v for k, v in env.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
    # The shared library too, where the module is built over it.
    for component in ("library", "python"):
        subprocess.run(
            [CMAKE, "--install", BUILD_DIR, "--component", component, "--prefix", str(prefix)],
            env=install_env,
            check=True,
            capture_output=True,
        )
    inits = list(prefix.glob("lib/python3*/*-packages/duvaline/__init__.py"))
    assert len(inits) == 1, f"installed: {sorted(str(p) for p in tmp_path.rglob('*'))}"
    package = inits[0].parent
    assert {"_duvaline.pyi", "py.typed"} <= {p.name for p in package.iterdir()}
    if not user_site:
        env["PYTHONPATH"] = str(package.parent)
    done = subprocess.run(
        [sys.executable, "-c", "import duvaline; print(duvaline.__file__); print(duvaline.to_traditional('头发'))"],
        env=env,
        cwd=tmp_path,  # not where a built package lies
        check=True,
        capture_output=True,
        text=True,
    )
    where, converted = done.stdout.splitlines()
    assert Path(where).parent == package
    assert converted == "頭髮"
