"""Runs the real host program for the end-to-end tests."""
import os
import subprocess
import tempfile

KESTRIN = os.environ.get("KESTRIN", os.path.join(os.path.dirname(__file__), "../../build/kestrin"))
SOURCE = os.environ.get("KESTRIN_SOURCE", os.path.join(os.path.dirname(__file__), "../.."))


def run_plain(args, keys=b"", cwd=None, env=None, timeout=60):
    """Runs kestrin with pipes, no terminal; returns (output bytes, exit status)."""
    full_env = dict(os.environ)
    full_env.pop("NO_COLOR", None)
    if env:
        full_env.update(env)
    done = subprocess.run([KESTRIN, *args], input=keys, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, env=full_env, timeout=timeout)
    return done.stdout, done.returncode


def scratch_dir():
    """A fresh directory that is removed with the returned object."""
    return tempfile.TemporaryDirectory(prefix="kestrin-e2e-")
