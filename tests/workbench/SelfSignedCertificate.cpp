/*
 * Runs the openssl program through the shell to write a key and a certificate into a fresh folder,
 * which the destructor deletes.
 */
#include "SelfSignedCertificate.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tarnwick::workbench::testing {

SelfSignedCertificate::SelfSignedCertificate() {
  // mkdtemp writes the folder's real name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/tarnwick-cert-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder for a certificate");
  // Key() and Certificate() build on dir_, so it is set before the command is put together.
  dir_ = pattern;
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      Key() + "' -out '" + Certificate() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("openssl could not make a certificate (is the openssl package installed?)");
}

SelfSignedCertificate::~SelfSignedCertificate() {
  // With an error code remove_all does not throw on a failed delete, which in a destructor would
  // end the program.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

}  // namespace tarnwick::workbench::testing
