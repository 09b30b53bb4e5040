#!/usr/bin/env python3
"""Builds the Debian package with CPack and inspects it: its files, its
control data and maintainer scripts, the systemd unit as systemd reads it,
the home the maintainer scripts make, and the packaged server running on it.

Usage: check_package.py BUILD_DIR CLI_EXECUTABLE
"""
import glob
import grp
import os
import pwd
import shutil
import socket
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BUILD_DIR = None
CLI = None


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), result.returncode, result.stdout, result.stderr))
    return result


def read(path):
    with open(path, "rb") as f:
        return f.read()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tcpsrv-deb-")
        run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.work],
            cwd=BUILD_DIR)
        debs = glob.glob(os.path.join(cls.work, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.contents = run(["dpkg-deb", "-c", cls.deb]).stdout
        cls.info = run(["dpkg-deb", "-I", cls.deb]).stdout
        cls.fields = {}
        for line in run(["dpkg-deb", "-f", cls.deb]).stdout.splitlines():
            if ":" in line and not line.startswith(" "):
                key, value = line.split(":", 1)
                cls.fields[key] = value.strip()
        cls.root = os.path.join(cls.work, "root")
        run(["dpkg-deb", "-x", cls.deb, cls.root])
        cls.control = os.path.join(cls.work, "control")
        run(["dpkg-deb", "-e", cls.deb, cls.control])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def listed(self):
        entries = {}
        for line in self.contents.splitlines():
            parts = line.split()
            entries[parts[5]] = (parts[0], parts[1])
        return entries

    def test_files_modes_and_owner(self):
        entries = self.listed()
        expected = [
            ("./usr/bin/tcpsrv", "-rwxr-xr-x"),
            ("./usr/bin/tcpsrv-cli", "-rwxr-xr-x"),
            ("./lib/systemd/system/tcpsrv.service", "-rw-r--r--"),
            ("./usr/share/polkit-1/rules.d/50-tcpsrv-shutdown.rules", "-rw-r--r--"),
            ("./usr/share/tcpsrv/schema/sqlite.sql", "-rw-r--r--"),
            ("./usr/share/tcpsrv/schema/postgresql.sql", "-rw-r--r--"),
            ("./usr/share/tcpsrv/schema/sqlserver.sql", "-rw-r--r--"),
            ("./usr/share/tcpsrv/make-home", "-rwxr-xr-x"),
            ("./usr/share/doc/tcpsrv/README.md", "-rw-r--r--"),
        ]
        for path, mode in expected:
            with self.subTest(path=path):
                self.assertIn(path, entries)
                self.assertEqual(entries[path], (mode, "root/root"))
        files = [p for p, (m, _) in entries.items() if not m.startswith("d")]
        self.assertEqual(sorted(files), sorted(p for p, _ in expected), "nothing else is shipped (tests, libraries)")

    def test_control_dependencies_and_scripts(self):
        self.assertEqual(self.fields["Package"], "tcpsrv")
        self.assertEqual(self.fields["Architecture"], run(["dpkg", "--print-architecture"]).stdout.strip())
        depends = [d.strip().split(" ")[0] for d in self.fields["Depends"].split(",")]
        # From the shared libraries of the executables, and what the maintainer scripts and Qt's plugin need.
        for package in ["libc6", "libstdc++6", "libqt6core6", "libqt6network6", "libqt6sql6",
                        "adduser", "sqlite3", "libqt6sql6-sqlite"]:
            with self.subTest(package=package):
                self.assertIn(package, depends)
        self.assertIn("polkitd", self.fields.get("Recommends", ""))
        for script in ["postinst", "prerm", "postrm"]:
            with self.subTest(script=script):
                self.assertRegex(self.info, r"\n\s+\d+ bytes,\s+\d+ lines\s+\*\s+%s\s" % script)
                mode = os.stat(os.path.join(self.control, script)).st_mode
                self.assertTrue(mode & stat.S_IXUSR)
                run(["sh", "-n", os.path.join(self.control, script)])

    def test_unit_passes_systemd_analyze_verify(self):
        analyze = shutil.which("systemd-analyze")
        self.assertIsNotNone(analyze, "systemd-analyze is missing: scripts/install-deps.sh installs systemd")
        # A root holding the package and the targets every unit is ordered against.
        root = os.path.join(self.work, "verify-root")
        shutil.copytree(self.root, root, symlinks=True)
        units = os.path.join(root, "usr/lib/systemd/system")
        os.makedirs(units, exist_ok=True)
        for target in glob.glob("/usr/lib/systemd/system/*.target"):
            shutil.copy(target, units)
        unit = os.path.join(root, "usr/lib/systemd/system/tcpsrv.service")
        shutil.move(os.path.join(root, "lib/systemd/system/tcpsrv.service"), unit)
        shutil.rmtree(os.path.join(root, "lib"))
        os.symlink("usr/lib", os.path.join(root, "lib"))
        result = subprocess.run([analyze, "verify", "--root=" + root, unit], capture_output=True, text=True)
        output = (result.stdout + result.stderr).strip()
        self.assertEqual(result.returncode, 0, "systemd-analyze verify failed:\n" + output)
        self.assertEqual(output, "", "systemd-analyze verify warned:\n" + output)

    def make_home(self, home):
        user = pwd.getpwuid(os.getuid()).pw_name
        group = grp.getgrgid(os.getgid()).gr_name
        run([os.path.join(self.root, "usr/share/tcpsrv/make-home"), home, user, group,
             os.path.join(self.root, "usr/share/tcpsrv/schema/sqlite.sql")])

    def test_home_made_once_private_and_never_overwritten(self):
        home = os.path.join(self.work, "home-once", "tcpsrv")
        self.make_home(home)
        ini = os.path.join(home, "tcpsrv.INI")
        database = os.path.join(home, "shop.db")
        self.assertEqual(stat.S_IMODE(os.stat(home).st_mode), 0o750)
        for path in [ini, database]:
            with self.subTest(path=path):
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                self.assertEqual(os.stat(path).st_uid, os.getuid())
        self.assertIn(b"GCNT=Provider=SQLite;Data Source=shop.db\r\n", read(ini))
        with sqlite3.connect(database) as db:
            tables = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        self.assertTrue({"xxPARAM", "xxNO", "ORDERH", "ORDERI", "PO_H", "PO_I", "TBLINFO"} <= tables, tables)

        # An upgrade runs the script again: the shop's own settings and data stay.
        with open(ini, "ab") as f:
            f.write(b"CustName=Shop\r\n")
        with sqlite3.connect(database) as db:
            db.execute("INSERT INTO xxPARAM (ParamID, ParamValue) VALUES ('OPDATE', '2024/01/05')")
        before = {p: read(p) for p in [ini, database]}
        self.make_home(home)
        for path, data in before.items():
            with self.subTest(path=path):
                self.assertEqual(read(path), data)

        # A home moved to another database keeps its INI and gets no shop.db.
        os.remove(database)
        self.make_home(home)
        self.assertFalse(os.path.exists(database))

    def test_packaged_server_serves_on_the_new_home(self):
        home = os.path.join(self.work, "home-run")
        self.make_home(home)
        port = free_port()
        ini = os.path.join(home, "tcpsrv.INI")
        with open(ini, "rb") as f:
            text = f.read().replace(b"PORTNO=3501", b"PORTNO=%d" % port)
        with open(ini, "wb") as f:
            f.write(text)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        errors = os.path.join(self.work, "server-stderr")
        with open(errors, "wb") as stderr:
            server = subprocess.Popen([os.path.join(self.root, "usr/bin/tcpsrv"), "--home", home, "--headless",
                                       "--start-delay", "0"], env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            deadline = time.monotonic() + 20
            answered = None
            while time.monotonic() < deadline and server.poll() is None:
                answered = subprocess.run([CLI, "--port", str(port), "--timeout", "5", "SERVER", "00",
                                           "UPDATE xxPARAM SET ParamValue = 'N' WHERE ParamID = 'PrintOrderNoAmt'"],
                                          capture_output=True, text=True, timeout=30)
                if answered.returncode == 0:
                    break
                time.sleep(0.2)
            if server.poll() is not None:
                self.fail("the server ended: " + read(errors).decode(errors="replace"))
            self.assertIsNotNone(answered)
            self.assertEqual(answered.returncode, 0, answered.stdout + answered.stderr)
        finally:
            server.terminate()
            server.wait(10)


if __name__ == "__main__":
    BUILD_DIR, CLI = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], "-v"])
