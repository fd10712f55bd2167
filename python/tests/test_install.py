"""`cmake --install` puts a package in place that imports and runs from the install prefix."""

import os
import subprocess
import sys

import pytest


def test_installed_package_runs_from_its_prefix(tmp_path):
    build = os.environ.get("VE_BUILD_DIR")
    if not build:
        pytest.skip("VE_BUILD_DIR is not set")
    prefix = tmp_path / "prefix"
    for component in ("ve", "python"):
        subprocess.run(["cmake", "--install", build, "--prefix", str(prefix), "--component", component],
                       check=True, capture_output=True)
    packages = [root for root, folders, _ in os.walk(prefix) if "ve" in folders and
                os.path.exists(os.path.join(root, "ve", "__init__.py"))]
    assert len(packages) == 1, packages
    for name in ("__init__.pyi", "py.typed", os.path.join("plot", "__main__.py")):
        assert os.path.exists(os.path.join(packages[0], "ve", name)), name
    script = ("import numpy, ve; "
              "print(ve.__file__); "
              "print(ve.expand(numpy.zeros((4, 2), numpy.float32), 44100).shape)")
    environment = {key: value for key, value in os.environ.items() if key not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = packages[0]
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=environment,
                          cwd=str(tmp_path))
    assert done.returncode == 0, done.stderr
    location, shape = done.stdout.split("\n")[:2]
    assert location.startswith(str(prefix)) and shape == "(4, 2)"
