/*
 * Buffers stream output and writes it to a file descriptor, remembering the first failure. The
 * destructor, overflow and xsputn drain the buffer through sync, which passes it to WriteAll. Once
 * an error is stored, later writes are refused and OutputFailure can name the cause.
 */
#include "cli/FdOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick::cli {

FdOutput::FdOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutput::~FdOutput() {
  sync();
}

std::string FdOutput::Failure() const {
  return "write failure on " + name_ + (error_ != 0 ? std::string(": ") + std::strerror(error_) : "");
}

bool FdOutput::WriteAll(const char* s, size_t n) {
  // After a failure nothing more is written: what follows would be a report with a hole in it.
  if (error_ != 0) return false;
  while (n > 0) {
    const ssize_t written = ::write(fd_, s, n);
    if (written < 0) {
      // A signal interrupted the call before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (written == 0) {
      // Retrying without progress could loop forever; the stored code makes the failure last.
      error_ = EIO;
      return false;
    }
    s += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

int FdOutput::sync() {
  const size_t pending = static_cast<size_t>(pptr() - pbase());
  // Resetting first leaves the buffer empty even when the write fails.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return pending == 0 || WriteAll(buffer_.data(), pending) ? 0 : -1;
}

FdOutput::int_type FdOutput::overflow(int_type c) {
  if (sync() != 0) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize FdOutput::xsputn(const char* s, std::streamsize n) {
  if (n <= epptr() - pptr()) {
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (sync() != 0) return 0;
  // The buffer is empty now, so this recurses only once; longer text bypasses it.
  if (n < static_cast<std::streamsize>(buffer_.size())) return xsputn(s, n);
  return WriteAll(s, static_cast<size_t>(n)) ? n : 0;
}

std::string OutputFailure(const std::ostream& stream, const std::string& name) {
  if (const auto* fd = dynamic_cast<const FdOutput*>(stream.rdbuf()); fd != nullptr && fd->Failed()) {
    return fd->Failure();
  }
  return "write failure on " + name;
}

}  // namespace tarnwick::cli
