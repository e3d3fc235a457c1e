// Private aiosmtpd server for the SMTP tests.
#include "tests/mail/AiosmtpdServer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace tvtest {
namespace {

// Records per message in msg-<n>.done/; the directory is renamed once complete, so a reader never sees half.
constexpr const char* kScript = R"PY(
import asyncio, hmac, os, secrets, signal, sys
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, MISSING

OUT = sys.argv[1]
PASSWORD = sys.argv[2].encode()


def note(session, text):
    if not hasattr(session, 'tv_auth'):
        session.tv_auth = []
    session.tv_auth.append(text)


def authenticator(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.password == PASSWORD
    note(session, '%s %s %s\n' % (mechanism, data.login.decode('latin-1'), 'ok' if ok else 'refused'))
    return AuthResult(success=ok, handled=False, auth_data=data)


class Handler:
    def __init__(self):
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        session.tv_hello = 'EHLO ' + hostname
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        session.host_name = hostname
        session.tv_hello = 'HELO ' + hostname
        return '250 ' + server.hostname

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split('@')[0].startswith('refused'):
            return '550 5.1.1 <%s>: no such user here' % address
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        d = os.path.join(OUT, 'msg-%d' % self.count)
        os.mkdir(d)
        parts = {
            'hello': getattr(session, 'tv_hello', '').encode(),
            'auth': ''.join(getattr(session, 'tv_auth', [])).encode(),
            'from': envelope.mail_from.encode(),
            'rcpt': ''.join(r + '\n' for r in envelope.rcpt_tos).encode(),
            'data': envelope.original_content,
        }
        for name, data in parts.items():
            with open(os.path.join(d, name), 'wb') as f:
                f.write(data)
        os.rename(d, d + '.done')
        return '250 OK queued'

    async def auth_CRAM__MD5(self, server, args):
        challenge = ('<%s@aiosmtpd.test>' % secrets.token_hex(8)).encode()
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        user, _, digest = answer.partition(b' ')
        ok = digest == hmac.new(PASSWORD, challenge, 'md5').hexdigest().encode() and not user.endswith(b'-nocram')
        note(server.session, 'CRAM-MD5 %s %s\n' % (user.decode('latin-1'), 'ok' if ok else 'refused'))
        return AuthResult(success=ok, handled=False, auth_data=user)


async def main():
    loop = asyncio.get_running_loop()
    handler = Handler()
    ports = []
    for exclude in ([], ['CRAM-MD5']):
        server = await loop.create_server(
            lambda exclude=exclude: SMTP(handler, hostname='aiosmtpd.test', decode_data=False,
                                         auth_require_tls=False, authenticator=authenticator,
                                         auth_exclude_mechanism=exclude),
            '127.0.0.1', 0)
        ports.append(server.sockets[0].getsockname()[1])
    with open(os.path.join(OUT, 'ports.tmp'), 'w') as f:
        f.write(' '.join(map(str, ports)))
    os.rename(os.path.join(OUT, 'ports.tmp'), os.path.join(OUT, 'ports'))
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    await stop.wait()

asyncio.run(main())
)PY";

// Reads the whole file in binary, so CRLFs in a recorded message survive. A file that cannot be
// opened gives an empty string rather than an exception, which lets Log() run before the child has
// created its log.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Writes the script, starts it and returns only once both ports are known. The destructor does not
// run for an object whose constructor throws, so the throws after mkdtemp call Stop() first to end
// the child and remove the directory.
AiosmtpdServer::AiosmtpdServer() {
  // mkdtemp replaces the X's in place, hence a writable array instead of a string literal.
  char tmpl[] = "/tmp/tarvo-aiosmtpd-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  {
    // The enclosing block closes the stream, so the script is fully written before the child opens
    // it.
    std::ofstream out(dir_ + "/server.py", std::ios::binary);
    out << kScript;
  }
  ::chmod((dir_ + "/server.py").c_str(), 0644);
  ::chmod(dir_.c_str(), 0755);

  const bool root = ::geteuid() == 0;
  if (root) {
    // The server writes its records as nobody.
    const passwd* pw = ::getpwnam("nobody");
    // The server creates its ports file and message directories here, so nobody must own the
    // directory. The script itself stays with root and is readable through its 0644 mode.
    if (!pw || ::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      Stop();
      throw std::runtime_error("cannot hand the directory to nobody");
    }
  }
  const std::string script = dir_ + "/server.py";
  const std::string log = dir_ + "/log";
  // Taken before the fork so that the child can tell whether its parent is still the same process.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  // With pid_ at -1, Stop() signals nothing and only removes the directory.
  if (pid_ < 0) {
    Stop();
    throw std::runtime_error("fork failed");
  }
  // The child leaves this block only through exec or _exit; _exit keeps it from running the test
  // process's exit handlers or flushing its copied buffers.
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    // Opened before the switch to nobody; the descriptor stays usable afterwards. It takes both
    // stdout and stderr, so Python tracebacks end up in Log().
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null >= 0) ::dup2(null, 0);
    if (err >= 0) {
      ::dup2(err, 1);
      ::dup2(err, 2);
    }
    // Here setpriv sets the parent-death signal, because a change of user clears one set earlier.
    if (root) {
      ::execl("/usr/bin/setpriv", "setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
              "--pdeathsig", "TERM", "--", TARVO_PYTHON, script.c_str(), dir_.c_str(), kPassword,
              static_cast<char*>(nullptr));
    } else {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died between fork and prctl, no signal would ever come; the changed parent
      // pid reveals that case.
      if (::getppid() != parent) ::_exit(0);
      ::execl(TARVO_PYTHON, TARVO_PYTHON, script.c_str(), dir_.c_str(), kPassword, static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The script renames ports into place after both sockets listen, so once the name exists the
  // file is complete and connections are possible.
  while (!fs::exists(dir_ + "/ports")) {
    int status = 0;
    // This also catches a failed exec, which ends the child with 127. The child is now reaped, so
    // pid_ is reset to keep Stop() from signalling a pid the system may have reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      const std::string text = Log();
      Stop();
      throw std::runtime_error("aiosmtpd exited at start: " + text);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Read before Stop(), which deletes the log and clears dir_.
      const std::string text = Log();
      Stop();
      throw std::runtime_error("aiosmtpd does not listen: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::istringstream ports(ReadFile(dir_ + "/ports"));
  // The order follows the script's loop: "40001 40002" makes 40001 the port with CRAM-MD5 and
  // 40002 the one without.
  ports >> port_ >> portNoCram_;
}

AiosmtpdServer::~AiosmtpdServer() { Stop(); }

// Can be called repeatedly, since pid_ and dir_ are reset once handled. It deletes the records, so
// Messages() and Log() have to be read before it.
void AiosmtpdServer::Stop() noexcept {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Zero means still running; a reaped child or an error ends the loop. After five seconds
    // SIGKILL follows, with a blocking wait so that no zombie remains.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        (void)::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which would terminate the program
    // in this noexcept function.
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

std::string AiosmtpdServer::Log() const { return dir_.empty() ? std::string() : ReadFile(dir_ + "/log"); }

std::vector<AiosmtpdServer::Message> AiosmtpdServer::Messages() const {
  std::vector<Message> out;
  // The script numbers messages from 1, so the first missing number ends the walk. With
  // msg-1.done, msg-2.done and a msg-3 still being written, two messages are returned; a later
  // call rereads them all.
  for (int n = 1;; ++n) {
    const fs::path d = fs::path(dir_) / ("msg-" + std::to_string(n) + ".done");
    if (!fs::exists(d)) break;
    Message m;
    m.hello = ReadFile(d / "hello");
    m.auth = ReadFile(d / "auth");
    m.mailFrom = ReadFile(d / "from");
    std::istringstream rcpt(ReadFile(d / "rcpt"));
    // Each recipient was written with a closing newline, so "a@x\nb@y\n" gives two entries and no
    // empty third.
    for (std::string line; std::getline(rcpt, line);) m.rcptTo.push_back(line);
    m.data = ReadFile(d / "data");
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace tvtest
