// FdOutput: a stream buffer that writes to a file descriptor and keeps the first write that failed. The
// program can then say so ("write failure on standard output: No space left on device") and exit
// non-zero, instead of losing its report in silence. main() puts one under std::cout and one under
// std::cerr.
// Thread-safety: one thread, as the stream over it.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

namespace tarnwick::cli {

class FdOutput : public std::streambuf {
 public:
  // name: how the messages call it ("standard output").
  FdOutput(int fd, std::string name);
  ~FdOutput() override;
  FdOutput(const FdOutput&) = delete;
  FdOutput& operator=(const FdOutput&) = delete;

  // Whether a write failed, and its errno.
  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }
  // "write failure on standard output: No space left on device".
  std::string Failure() const;
  // That the failure was said on stderr already (so that main does not say it again).
  void MarkReported() { reported_ = true; }
  bool Reported() const { return reported_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Writes the bytes through; false (and error_ set) when the descriptor failed.
  bool WriteAll(const char* s, size_t n);

  int fd_;
  std::string name_;
  std::array<char, 8192> buffer_{};
  int error_ = 0;
  bool reported_ = false;
};

// The failure of the stream's buffer when it is an FdOutput that failed, else "write failure on NAME".
std::string OutputFailure(const std::ostream& stream, const std::string& name);

}  // namespace tarnwick::cli
