import os
import subprocess
import sys
from pathlib import Path

import pytest

BUILD_DIR = os.environ.get("DUVALINE_BUILD_DIR")
CMAKE = os.environ.get("DUVALINE_CMAKE", "cmake")


@pytest.mark.skipif(not BUILD_DIR, reason="DUVALINE_BUILD_DIR names no build to install")
def test_the_installed_package_imports_and_converts(tmp_path):
    subprocess.run(
        [CMAKE, "--install", BUILD_DIR, "--component", "python", "--prefix", str(tmp_path)],
        check=True,
        capture_output=True,
    )
    inits = list(tmp_path.glob("lib/python3*/*-packages/duvaline/__init__.py"))
    assert len(inits) == 1, f"installed: {sorted(str(p) for p in tmp_path.rglob('*'))}"
    package = inits[0].parent
    assert {"_duvaline.pyi", "py.typed"} <= {p.name for p in package.iterdir()}
    env = dict(os.environ, PYTHONPATH=str(package.parent))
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
