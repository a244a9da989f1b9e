// A self-signed certificate for 127.0.0.1 and its key, made with the openssl program in a temporary
// folder and removed with it.
#pragma once

#include <filesystem>
#include <string>

namespace tarnwick::workbench::testing {

class SelfSignedCertificate {
 public:
  SelfSignedCertificate();
  ~SelfSignedCertificate();
  SelfSignedCertificate(const SelfSignedCertificate&) = delete;
  SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

  std::string Certificate() const { return (dir_ / "cert.pem").string(); }
  std::string Key() const { return (dir_ / "key.pem").string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace tarnwick::workbench::testing
