// Private GNU mailutils pop3d for tests and benchmarks.
#include "tests/mail/MailutilsServer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/Loopback.h"
#include "tests/support/ServerProcess.h"

namespace fs = std::filesystem;

namespace tvtest {
namespace {

// crypt("secret", "ab"): the password file takes crypt(3) forms only.
constexpr const char* kSecretCrypt = "abNANd1rDfiNc";

// Runs a program to its end; false unless it exits with 0.
bool RunQuiet(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  // The child must end in execv or _exit: returning would run the test program a second time, and
  // a normal exit would flush buffers copied from the parent.
  if (pid == 0) {
    // Only input and output are redirected; error messages still reach the test's own stderr.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
    }
    std::vector<char*> argv;
    // execv wants non-const pointers but does not change the strings. args[0] serves as both path
    // and program name, so it has to be a full path.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // False as well for a child ended by a signal, and for a program that could not be started,
  // which gives 127.
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Prepares the password file, the APOP database and the configuration before the server starts,
// since it needs all three.
MailutilsServer::MailutilsServer() {
  char tmpl[] = "/tmp/tarvo-mailutils-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  ::chmod(dir_.c_str(), 0755);
  // pop3d switches to the group "mail" for locking; under root it runs as nobody:mail.
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = ::getgrnam("mail");
    if (!pw || !gr) throw std::runtime_error("no nobody:mail");
    uid_ = pw->pw_uid;
    gid_ = gr->gr_gid;
  } else {
    uid_ = ::geteuid();
    gid_ = ::getegid();
  }

  const fs::path d(dir_);
  fs::create_directories(d / "pw");
  fs::create_directories(d / "mail");
  fs::create_directories(d / "lock");
  std::string users, apop;
  for (int i = 1; i < 100; ++i) {
    const std::string user = "u" + std::to_string(i);
    // The passwd layout: name, password, uid, gid, an empty comment, home, shell. The home of u7
    // is mail/u7 under dir_, where AddMailbox puts its INBOX.
    users += user + ":" + kSecretCrypt + ":" + std::to_string(uid_) + ":" + std::to_string(gid_) + "::" + dir_ +
             "/mail/" + user + ":/bin/false\n";
    // APOP digests the shared secret itself, so this list needs the clear password; the crypt form
    // above would not do.
    apop += Login(user) + " " + kPassword + "\n";
  }
  // With virtdomain, mailutils looks in passwd-dir for a file named after the mail domain, so
  // "test" is the domain of these users.
  WriteServerFile(d / "pw" / "test", users);
  WriteServerFile(d / "apop.txt", apop);
  // Runs while the tree still belongs to the user running the test; ChownTree below hands the
  // database over with the rest.
  if (!RunQuiet({"/usr/bin/popauth", "-c", "-f", dir_ + "/apop.txt", "-o", dir_ + "/apop.db"}))
    throw std::runtime_error("popauth failed");
  ::chmod((dir_ + "/apop.db").c_str(), 0600);

  // Listening is checked on the server's own socket: another test's server may hold the port it probed.
  for (int attempt = 0;; ++attempt) {
    port_ = FreeLoopbackPort();
    std::ostringstream conf;
    // "foreground yes" keeps pop3d from detaching, so pid_ stays the process to stop. Locks,
    // password files and the pid file lie under dir_, apart from those of an installed server.
    conf << "mode daemon;\nforeground yes;\n"
         << "pidfile " << dir_ << "/pop3d.pid;\n"
         << "logging { syslog no; };\n"
         << "auth { authentication clear; authentication generic; authorization clear; authorization virtdomain; };\n"
         << "virtdomain { passwd-dir " << dir_ << "/pw; };\n"
         << "apop-database-file " << dir_ << "/apop.db;\n"
         << "apop-database-safety none;\n"
         << "mandatory-locking { enable yes; lock-directory " << dir_ << "/lock; };\n"
         << "server 127.0.0.1:" << port_ << " { single-process no; };\n";
    WriteServerFile(d / "pop3d.conf", conf.str());
    // Follows the last write, so that the configuration too belongs to the user the server runs
    // as.
    ChownTree(d, uid_, gid_);

    const std::string confPath = dir_ + "/pop3d.conf";
    const std::string logPath = dir_ + "/pop3d.log";
    // The log path given here is the file that Log() reads.
    pid_ = StartServerProcess("/usr/sbin/pop3d", {"pop3d", "--no-site-config", "--config-file=" + confPath}, uid_, gid_,
                              logPath);

    // A false result leads to another round with a new port and a rewritten configuration.
    if (AwaitServerListening(pid_, port_, attempt < 4, "pop3d", [this] { return Log(); }, [this] { Stop(); })) break;
  }
}

MailutilsServer::~MailutilsServer() { Stop(); }

// The process ends first, so that nothing is written into the tree during its removal. The log
// goes with it, and a second call has no directory left to delete.
void MailutilsServer::Stop() noexcept {
  StopServerProcess(pid_);
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

void MailutilsServer::AddMailbox(const std::string& user, const std::vector<std::string>& mails) {
  // The user's mailbox is INBOX under the home the password file gives.
  const fs::path box = fs::path(dir_) / "mail" / user / "INBOX";
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(box / sub);
  // Starts at the home, not at INBOX, because create_directories made both levels.
  ChownTree(fs::path(dir_) / "mail" / user, uid_, gid_);
  for (const auto& mail : mails) AddMail(user, mail);
}

void MailutilsServer::AddMail(const std::string& user, const std::string& text) {
  char name[64];
  // One counter for all users: a mail for u1 and then one for u2 get M000001 and M000002.
  std::snprintf(name, sizeof name, "1600000000.M%06dP1.tarvo", ++added_);
  const fs::path box = fs::path(dir_) / "mail" / user / "INBOX";
  const fs::path tmp = box / "tmp" / name;
  WriteServerFile(tmp, text);
  // Must come before the rename, so that the server can read the mail as soon as it appears.
  if (::chown(tmp.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown " + tmp.string());
  // The mail lands in new, without a flag suffix, as a fresh maildir delivery does.
  fs::rename(tmp, box / "new" / name);
}

// Looks in both directories because a mail may move from new to cur once a reader has seen it. A
// mailbox that does not exist counts as 0.
std::size_t MailutilsServer::Count(const std::string& user) const {
  std::size_t n = 0;
  const fs::path box = fs::path(dir_) / "mail" / user / "INBOX";
  for (const char* sub : {"cur", "new"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(box / sub, ec))
      if (e.is_regular_file()) ++n;
  }
  return n;
}

std::string MailutilsServer::Log() const { return ReadServerFile(fs::path(dir_) / "pop3d.log"); }

}  // namespace tvtest
