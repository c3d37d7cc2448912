/*
 * Creates, once per test process, a throwaway certificate authority and a server certificate
 * signed by it, by running the openssl command line in a temporary folder. The server certificate
 * lists the real host names and the loopback address, so a client that trusts this CA accepts the
 * test servers under those names. The folder and its files remain until the process ends.
 */
#include "test_certificates.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace qv::test {
namespace {

// Subject alternative names; the wildcard entries cover each service's subdomains, and
// QV_RELAY_HOST comes from the build.
constexpr const char* server_names[] = {
    "maven.fabricmc.net", "meta.fabricmc.net", "launcher.mojang.com", "maven.neoforged.net",
    "piston-meta.mojang.com", "piston-data.mojang.com", "launchermeta.mojang.com", "libraries.minecraft.net",
    "maven.minecraftforge.net", "files.minecraftforge.net", "resources.download.minecraft.net", "optifine.net",
    "*.optifine.net", "*.mojang.com", "*.minecraft.net", "*.fabricmc.net", "*.minecraftforge.net",
    "*.neoforged.net", "modrinth.com", "*.modrinth.com", "*.forgecdn.net", "*.yushi.moe",
    "login.microsoftonline.com", "login.live.com", "user.auth.xboxlive.com", "xsts.auth.xboxlive.com",
    "api.minecraftservices.com", "sessionserver.mojang.com", "authserver.ely.by", "account.ely.by",
    "skinsystem.ely.by", "ely.by", "*.ely.by", "api.papermc.io", "fill-data.papermc.io", "*.papermc.io",
    "api.purpurmc.org", "*.purpurmc.org", "github.com", "*.github.com", "*.githubusercontent.com",
    "untrusted.example", "*.untrusted.example", "localhost",
    // The relay service of this build.
    QV_RELAY_HOST};

// Looks the program up on PATH and silences its stdout and stderr. Throws, naming the subcommand
// in args[1], when the program cannot start, ends by a signal or exits non-zero.
void run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("openssl failed: " + args[1]);
  }
}

struct Holder {
  std::filesystem::path dir;
  TestCertificates files;

  Holder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-ca-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    const auto at = [&](const char* name) { return (dir / name).string(); };
    files = {at("ca.pem"), at("server.pem"), at("server.key")};
    {
      // Extension file used when signing: not a CA, server use only, every name as a comma-joined
      // DNS entry, then the loopback IP.
      std::ofstream ext(at("server.ext"));
      ext << "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=";
      bool first = true;
      for (const char* name : server_names) {
        ext << (first ? "" : ",") << "DNS:" << name;
        first = false;
      }
      ext << ",IP:127.0.0.1\n";
    }
    // Options for a fresh P-256 key written without a passphrase.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
      head.insert(head.end(), tail.begin(), tail.end());
      return head;
    };
    // A self-signed CA valid for three days and allowed to sign certificates; its key stays in the
    // temporary folder.
    run(with(with({"openssl", "req", "-x509"}, ec),
             {"-keyout", at("ca.key"), "-out", files.ca_file, "-days", "3", "-subj", "/CN=Quorvane Test CA",
              "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}));
    run(with(with({"openssl", "req"}, ec),
             {"-keyout", files.key_file, "-out", at("server.csr"), "-subj", "/CN=test-internet"}));
    // -CAcreateserial writes the serial file beside the CA, inside the temporary folder.
    run({"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", files.ca_file, "-CAkey", at("ca.key"),
         "-CAcreateserial", "-out", files.cert_file, "-days", "3", "-extfile", at("server.ext")});
  }
  ~Holder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

const TestCertificates& test_certificates() {
  // A function-local static is built on the first call and only once, even across threads; if
  // building throws, the next call tries again. It is destroyed at process exit, which removes the
  // folder.
  static const Holder holder;
  return holder.files;
}

}  // namespace qv::test
