"""A PostgreSQL server of the test's own: a cluster in a temporary folder,
run as the postgres user on a free loopback port, with a login role for
kelcli that signs in by password (so a wrong one can be refused), and the
psqlODBC driver named by its library's path (a DSN-less connection string,
as Wine's odbc32 needs: it reads only the host's unixODBC configuration)."""
import os
import pwd
import shutil
import socket
import subprocess
import tempfile

BIN = "/usr/lib/postgresql/15/bin"
DRIVER = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so"
ROLE = "kel_station"
PASSWORD = "Sesame-7f3e-secret"
SUPER_PASSWORD = "super-4d1c"


def available(driver=DRIVER):
    """Why the server and `driver` cannot be had here, or None."""
    manager = os.path.join(os.path.dirname(os.path.dirname(driver)), "libodbc.so.2")
    for path in (os.path.join(BIN, "initdb"), driver, manager):
        if not os.path.exists(path):
            return "missing " + path + " (bash tools/setup.sh installs it)"
    return None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PgServer:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kel-pg-")
        os.chmod(self.folder, 0o755)
        self.data = os.path.join(self.folder, "data")
        # The server's own folder for its log and socket, beside its data.
        self.run = os.path.join(self.folder, "run")
        self.log = os.path.join(self.run, "server.log")
        self.port = free_port()
        owner = pwd.getpwnam("postgres")
        for folder in (self.data, self.run):
            os.mkdir(folder, 0o700)
            os.chown(folder, owner.pw_uid, owner.pw_gid)
        pwfile = os.path.join(self.folder, "pw")
        with open(pwfile, "w") as out:
            out.write(SUPER_PASSWORD + "\n")
        os.chown(pwfile, owner.pw_uid, owner.pw_gid)
        self._as_postgres([os.path.join(BIN, "initdb"), "-D", self.data, "-U", "postgres", "--pwfile", pwfile,
                           "--auth=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8"])
        os.unlink(pwfile)
        self.start()
        self.sql("CREATE ROLE %s LOGIN PASSWORD '%s'" % (ROLE, PASSWORD))
        self.sql("GRANT CREATE ON SCHEMA public TO %s" % ROLE)

    def _as_postgres(self, command):
        done = subprocess.run(["runuser", "-u", "postgres", "--"] + command, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, cwd="/", timeout=120)
        if done.returncode != 0:
            raise AssertionError("%s failed: %s" % (command[0], done.stdout.decode(errors="replace")))

    def start(self):
        self._as_postgres([os.path.join(BIN, "pg_ctl"), "-D", self.data, "-l", self.log, "-w", "-t", "60", "-o",
                           "-p %d -k %s -c listen_addresses=127.0.0.1" % (self.port, self.run), "start"])

    def stop(self):
        self._as_postgres([os.path.join(BIN, "pg_ctl"), "-D", self.data, "-w", "-t", "60", "-m", "fast", "stop"])

    def close(self):
        try:
            self.stop()
        except AssertionError:
            pass  # already stopped
        shutil.rmtree(self.folder, ignore_errors=True)

    def sql(self, statement):
        """Rows of a statement as the superuser, each a list of texts."""
        done = subprocess.run(["psql", "-X", "-h", "127.0.0.1", "-p", str(self.port), "-U", "postgres", "-d",
                               "postgres", "-At", "-F", "\x1f", "-v", "ON_ERROR_STOP=1", "-c", statement],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                              env=dict(os.environ, PGPASSWORD=SUPER_PASSWORD))
        if done.returncode != 0:
            raise AssertionError("psql %r: %s" % (statement, done.stderr.decode(errors="replace")))
        text = done.stdout.decode("utf-8")
        return [line.split("\x1f") for line in text.splitlines()]

    def connection(self, password=PASSWORD, driver=DRIVER, port=None):
        text = "Driver=%s;Server=127.0.0.1;Port=%d;Database=postgres;Uid=%s" % (driver, port or self.port, ROLE)
        return text + (";Pwd=%s" % password if password is not None else "")

    def connection_file(self, folder, password=PASSWORD, driver=DRIVER, mode=0o600, name="db.conn", port=None):
        """An @FILE argument holding the connection string (to `port`
        instead of the server's when given)."""
        path = os.path.join(folder, name)
        with open(path, "w") as out:
            out.write(self.connection(password, driver, port) + "\n")
        os.chmod(path, mode)
        return "@" + path
