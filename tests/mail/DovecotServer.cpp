// Private dovecot POP3 server for tests and benchmarks.
#include "tests/mail/DovecotServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/Loopback.h"
#include "tests/support/ServerProcess.h"

namespace fs = std::filesystem;

namespace tvtest {

// Adds a CR only where an LF lacks one, so "a\nb\r\n" becomes "a\r\nb\r\n" and text already in
// wire form is unchanged. The test for i == 0 keeps an LF at the very start from looking at the
// byte before the text.
std::string ToCrLf(const std::string& text) {
  std::string out;
  // Room for one added CR per 32 bytes; shorter lines only cost a reallocation.
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

DovecotServer::DovecotServer() {
  char tmpl[] = "/tmp/tarvo-dovecot-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  // Set only once the directory exists: Stop() takes an empty dir_ to mean that there is nothing
  // to remove.
  dir_ = tmpl;
  ::chmod(dir_.c_str(), 0755);

  // The login process refuses to run as root, so under root everything runs as nobody:nogroup.
  std::string userName, groupName;
  if (::geteuid() == 0) {
    const passwd* pw = ::getpwnam("nobody");
    const group* gr = ::getgrnam("nogroup");
    if (!pw || !gr) throw std::runtime_error("no nobody:nogroup");
    uid_ = pw->pw_uid;
    gid_ = gr->gr_gid;
    userName = "nobody";
    groupName = "nogroup";
  } else {
    uid_ = ::geteuid();
    gid_ = ::getegid();
    const passwd* pw = ::getpwuid(uid_);
    const group* gr = ::getgrgid(gid_);
    if (!pw || !gr) throw std::runtime_error("unknown running user");
    userName = pw->pw_name;
    groupName = gr->gr_name;
  }

  const fs::path d(dir_);
  fs::create_directories(d / "run");
  fs::create_directories(d / "state");
  fs::create_directories(d / "mail");
  fs::create_directories(d / "home");
  // Every user up front: the auth process reads the file once, and a file changed within the same second
  // may not be read again.
  std::string users;
  for (int i = 1; i < 1000; ++i) users += "u" + std::to_string(i) + ":{PLAIN}" + kPassword + "\n";
  WriteServerFile(d / "passwd", users);

  // Listening is checked on the server's own socket: another test's server may hold the port it probed.
  for (int attempt = 0;; ++attempt) {
    // The port is part of the configuration, so each attempt picks a new one and writes the file
    // again.
    port_ = FreeLoopbackPort();
    std::ostringstream conf;
    // The paths all lie under dir_, which keeps this server apart from an installed one.
    // first_valid_uid and first_valid_gid are set to the server's own ids because dovecot turns
    // away mail users with lower ones. The chroot settings are emptied since only root may chroot,
    // and port 0 switches the pop3s listener off.
    conf << "protocols = pop3\n"
         << "listen = 127.0.0.1\n"
         << "base_dir = " << dir_ << "/run\n"
         << "state_dir = " << dir_ << "/state\n"
         << "log_path = " << dir_ << "/dovecot.log\n"
         << "ssl = no\n"
         << "disable_plaintext_auth = no\n"
         << "auth_mechanisms = plain apop\n"
         << "default_internal_user = " << userName << "\n"
         << "default_internal_group = " << groupName << "\n"
         << "default_login_user = " << userName << "\n"
         << "first_valid_uid = " << uid_ << "\n"
         << "first_valid_gid = " << gid_ << "\n"
         << "mail_location = maildir:" << dir_ << "/mail/%u\n"
         << "passdb {\n  driver = passwd-file\n  args = " << dir_ << "/passwd" << "\n}\n"
         << "userdb {\n  driver = static\n  args = uid=" << uid_ << " gid=" << gid_ << " home=" << dir_
         << "/home/%u\n}\n"
         << "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = "
         << port_ << "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n"
         << "service anvil {\n  chroot =\n"
         // No growing delay after failed logins: the tests fail logins on purpose.
         << "  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
         // Unique ids are the maildir base names, so tests can write UIDL files before the first login.
         << "pop3_uidl_format = %f\n"
         << "auth_failure_delay = 0\n";
    WriteServerFile(d / "dovecot.conf", conf.str());
    // Must follow the last file written: the files belong to the user running the test, while the
    // server runs as uid_ and has to read them and create its own in run and state.
    ChownTree(d, uid_, gid_);

    const std::string confPath = dir_ + "/dovecot.conf";
    // -F keeps dovecot in the foreground, so pid_ remains the process that Stop() has to end.
    pid_ = StartServerProcess("/usr/sbin/dovecot", {"dovecot", "-F", "-c", confPath}, uid_, gid_);

    // A false result goes round again with another port. The third argument is true for attempts 0
    // to 3 and false from attempt 4 on.
    if (AwaitServerListening(pid_, port_, attempt < 4, "dovecot", [this] { return Log(); }, [this] { Stop(); })) break;
  }
}

DovecotServer::~DovecotServer() { Stop(); }

// Ends the process before deleting the tree it writes to. The log and the mailboxes go with the
// tree, so read them first. A later call finds dir_ empty and deletes nothing.
void DovecotServer::Stop() noexcept {
  StopServerProcess(pid_);
  if (!dir_.empty()) {
    std::error_code ec;
    // The error code form is used because this function is noexcept; a failed removal is ignored.
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

void DovecotServer::AddMailbox(const std::string& user, const std::vector<std::string>& mails) {
  const fs::path box = fs::path(dir_) / "mail" / user;
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(box / sub);
  fs::create_directories(fs::path(dir_) / "home" / user);
  ChownTree(box, uid_, gid_);
  ChownTree(fs::path(dir_) / "home" / user, uid_, gid_);
  for (const auto& mail : mails) AddMail(user, mail);
}

std::string DovecotServer::AddMail(const std::string& user, const std::string& text) {
  char id[64];
  // The counter is kept per user and starts at 1, so the first mail is 1600000000.M000001P1.tarvo.
  // The zero padding makes name order equal to the order of adding, which Mailbox() relies on.
  std::snprintf(id, sizeof id, "1600000000.M%06dP1.tarvo", ++mailCount_[user]);
  const fs::path box = fs::path(dir_) / "mail" / user;
  const fs::path tmp = box / "tmp" / id;
  WriteServerFile(tmp, text);
  // Done while the file is still in tmp, so that the server never finds a mail in cur that it may
  // not read.
  if (::chown(tmp.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown " + tmp.string());
  // The rename shows the finished mail in one step. The suffix ":2," is the maildir mark for no
  // flags; it is not part of the base name, so the returned id leaves it out.
  fs::rename(tmp, box / "cur" / (std::string(id) + ":2,"));
  return id;
}

std::vector<std::string> DovecotServer::Mailbox(const std::string& user) const {
  std::vector<fs::path> files;
  const fs::path box = fs::path(dir_) / "mail" / user;
  for (const char* sub : {"cur", "new"}) {
    // With the error code, a mailbox that does not exist lists as empty instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(box / sub, ec))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  // Compares file names only: whole paths would put everything in cur before everything in new.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(ReadServerFile(f));
  return out;
}

std::string DovecotServer::Log() const { return ReadServerFile(fs::path(dir_) / "dovecot.log"); }

}  // namespace tvtest
