"""The build's options as a user meets them: -DBUILD_TESTING=OFF builds the
programs with nothing of the tests, and a machine without GoogleTest gets a
warning, the programs and the Python suites, but no C++ suites."""
import os
import shutil
import subprocess
import unittest

WORK = os.environ["KESTRIN_CONFIGURE_WORK"]
SOURCE = os.environ["KESTRIN_SOURCE"]
CMAKE = os.environ.get("CMAKE", "cmake")
CTEST = os.environ.get("CTEST", "ctest")
CXX = os.environ.get("CXX", "c++")
WARNING = "GoogleTest not found: unit tests off"


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=500,
                          env=dict(os.environ, LC_ALL="C"))


def configure(name, *options):
    tree = os.path.join(WORK, name)
    shutil.rmtree(tree, ignore_errors=True)
    done = run([CMAKE, "-S", SOURCE, "-B", tree, f"-DCMAKE_CXX_COMPILER={CXX}", *options])
    return tree, done


def listed_tests(tree):
    done = run([CTEST, "--test-dir", tree, "-N"])
    return [line.split(":", 1)[1].strip() for line in done.stdout.decode().splitlines()
            if line.strip().startswith("Test") and "#" in line]


class BuildOptions(unittest.TestCase):
    def test_without_tests_the_programs_alone(self):
        tree, done = configure("no-tests", "-DBUILD_TESTING=OFF")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertNotIn(WARNING, done.stderr.decode())
        self.assertEqual(listed_tests(tree), [])
        done = run([CMAKE, "--build", tree, "-j", str(os.cpu_count() or 2)])
        self.assertEqual(done.returncode, 0, done.stdout.decode()[-3000:])
        built = run([os.path.join(tree, "kestrin"), "--version"])
        self.assertEqual((built.stdout, built.returncode), (b"Kestrin v.1.0b by R.V.\r\n", 0))
        self.assertTrue(os.path.isfile(os.path.join(tree, "KESTRIN.COM")))
        for test_program in ("tests/kestrin_unit_tests", "tests/kestrin_host_tests"):
            self.assertFalse(os.path.exists(os.path.join(tree, test_program)), test_program)
        shutil.rmtree(tree)

    def test_without_googletest_the_python_suites_stay(self):
        tree, done = configure("no-googletest", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON")
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        self.assertIn(WARNING, " ".join(done.stderr.decode().split()))
        # Everything builds without it, the programs and the suites' helpers.
        done = run([CMAKE, "--build", tree, "-j", str(os.cpu_count() or 2)])
        self.assertEqual(done.returncode, 0, done.stdout.decode()[-3000:])
        self.assertTrue(os.access(os.path.join(tree, "kestrin"), os.X_OK))
        tests = listed_tests(tree)
        self.assertIn("e2e.test_command_line", tests)
        self.assertIn("install.package", tests)
        # No test of the C++ suites (theirs are named Suite.Case, without "test_").
        self.assertEqual([name for name in tests if "." in name and not any(
            name.startswith(prefix) for prefix in ("e2e.", "dos.", "bios.", "bochs.", "bench.",
                                                   "install.", "configure."))], [])
        shutil.rmtree(tree)


if __name__ == "__main__":
    unittest.main()
