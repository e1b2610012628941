"""The README's two commands as a root user without sudo (a fresh container)
and as another user with sudo meet them: the packages that are missing are
installed by scripts/install-deps.sh, with apt-get itself as root and
through sudo otherwise. The machine's own tools are stood in for by small
scripts on a PATH of their own, so nothing is installed for real."""

import os
import re
import subprocess

import harness

SCRIPT = os.path.join(harness.SOURCE, "scripts", "install-deps.sh")

FAKES = {
    # Says "installed" for the packages listed in $INSTALLED.
    "dpkg-query": 'case " $INSTALLED " in *" $3 "*) printf "install ok installed";; esac\n',
    "id": 'echo "$FAKE_UID"\n',
    "apt-get": 'echo "apt-get $* (frontend ${DEBIAN_FRONTEND:-none})" >> "$LOG"\n',
    # sudo starts the command with an emptied environment, as its env_reset does.
    "sudo": 'echo sudo >> "$LOG"\nexec /usr/bin/env -i PATH="$PATH" LOG="$LOG" "$@"\n',
}


class InstallDeps(harness.ScratchTest):
    def run_as(self, uid, sudo, installed):
        self.runs = getattr(self, "runs", 0) + 1
        fake = self.path("bin%d" % self.runs)
        os.makedirs(fake)
        for name, body in FAKES.items():
            if name == "sudo" and not sudo:
                continue
            with open(os.path.join(fake, name), "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(os.path.join(fake, name), 0o755)
        for tool in ("grep", "env"):
            os.symlink(subprocess.run(["/bin/sh", "-c", "command -v " + tool],
                                      capture_output=True, text=True).stdout.strip(),
                       os.path.join(fake, tool))
        log = os.path.join(fake, "log")
        env = {"PATH": fake, "LOG": log, "FAKE_UID": str(uid), "INSTALLED": " ".join(installed)}
        r = subprocess.run(["/bin/bash", SCRIPT, "pkg-a", "pkg-b", "pkg-c"], env=env,
                           capture_output=True, text=True)
        ran = harness.read_text(log).splitlines()
        return r, ran

    def test_missing_packages_are_installed_as_root_or_through_sudo(self):
        install = "apt-get install -y -qq pkg-b pkg-c (frontend noninteractive)"
        update = "apt-get update -qq (frontend none)"
        cases = [
            # uid, sudo installed, packages installed, exit code, commands run
            (0, False, ["pkg-a"], 0, [update, install]),
            (0, True, ["pkg-a"], 0, [update, install]),
            (1000, True, ["pkg-a"], 0, ["sudo", update, "sudo", install]),
            (1000, False, ["pkg-a"], 1, []),
            (0, False, ["pkg-a", "pkg-b", "pkg-c"], 0, []),
            (1000, False, ["pkg-a", "pkg-b", "pkg-c"], 0, []),
        ]
        for uid, sudo, installed, code, want in cases:
            r, ran = self.run_as(uid, sudo, installed)
            what = "uid %d, sudo %s, installed %s: %s" % (uid, sudo, installed, r.stderr)
            self.assertEqual(code, r.returncode, what)
            self.assertEqual(want, ran, what)
            if code:
                self.assertIn("pkg-b pkg-c", r.stderr, what)

    def test_the_readme_commands_are_the_scripts_themselves(self):
        readme = harness.read_text(os.path.join(harness.SOURCE, "README.md"))
        commands = re.findall(r"(?m)^    (\S.*)$", readme)
        for command in ("./scripts/run-demo.sh", ".ci/run"):
            self.assertIn(command, commands)
            path = os.path.join(harness.SOURCE, command)
            self.assertTrue(os.access(path, os.X_OK), command)
            self.assertIn("scripts/install-deps.sh", harness.read_text(path), command)


if __name__ == "__main__":
    harness.main()
