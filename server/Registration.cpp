#include "server/Registration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/automation/Object.h"

namespace tarnwick::server {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

void CheckValue(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos)
    throw std::invalid_argument("a registry value cannot hold a line break");
}

std::string ClsidSection(const ClassEntry& c) {
  return "CLSID\\" + c.clsid;
}
std::string ProgIdSection(const ClassEntry& c) {
  return "ProgID\\" + c.progId;
}
std::string InterfaceSection(const ClassEntry& c) {
  return "Interface\\" + c.iid;
}
std::string TypeLibSection(const TypeLibEntry& t) {
  return "TypeLib\\" + t.libid + "\\" + t.version;
}

// Serializes the read-change-write of registration: among the threads of this process by a mutex, and
// among processes by an exclusive flock on "<registry>.lock" (beside the file, kept there). Without it
// two writers both read the old file and the later rename drops what the earlier one entered.
class RegistryLock {
 public:
  explicit RegistryLock(const std::string& registryPath) : inProcess_(Mutex()) {
    const std::filesystem::path target(registryPath);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
    const std::string lockPath = registryPath + ".lock";
    fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot open the registry lock " + lockPath);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw std::runtime_error("cannot lock the registry file " + registryPath);
      }
    }
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;
  ~RegistryLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  std::lock_guard<std::mutex> inProcess_;
  int fd_ = -1;
};

}  // namespace

std::string RegistryPath() {
  if (const char* path = std::getenv("TARNWICK_REGISTRY"); path != nullptr && *path != '\0') return path;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.tarnwick/registry";
}

RegistryFile RegistryFile::Parse(std::string_view text) {
  RegistryFile file;
  file.sections_.push_back({"", {}});
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    const std::string_view line = Trim(raw);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      file.sections_.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const size_t eq = line.find('=');
    if (!line.empty() && line.front() != ';' && line.front() != '#' && eq != std::string_view::npos &&
        eq > 0) {
      file.sections_.back().lines.push_back(
          {std::string(Trim(line.substr(0, eq))), std::string(Trim(line.substr(eq + 1))), std::string(raw)});
    } else {
      file.sections_.back().lines.push_back({"", "", std::string(raw)});
    }
  }
  return file;
}

RegistryFile RegistryFile::Load(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Parse("");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the registry file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

std::string RegistryFile::Text() const {
  std::string out;
  for (const Section& s : sections_) {
    if (!s.name.empty()) out += "[" + s.name + "]\n";
    for (const Line& l : s.lines) out += (l.key.empty() ? l.raw : l.key + "=" + l.value) + "\n";
  }
  return out;
}

void RegistryFile::Save(const std::string& path) const {
  const std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path());
  // A name of its own for every writer (mkstemp), so that two writers never share a half-written file.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error("cannot write the registry file " + path);
  const std::string text = Text();
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  // mkstemp creates the file for its owner alone; the registry is read by every client, as before.
  written = written && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("cannot write the registry file " + path);
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("cannot replace the registry file " + path);
  }
}

RegistryFile::Section* RegistryFile::Find(std::string_view name) {
  for (Section& s : sections_) {
    if (!s.name.empty() && automation::NameEquals(s.name, name)) return &s;
  }
  return nullptr;
}

const RegistryFile::Section* RegistryFile::Find(std::string_view name) const {
  for (const Section& s : sections_) {
    if (!s.name.empty() && automation::NameEquals(s.name, name)) return &s;
  }
  return nullptr;
}

const std::string* RegistryFile::Get(std::string_view section, std::string_view key) const {
  const Section* s = Find(section);
  if (s == nullptr) return nullptr;
  for (const Line& l : s->lines) {
    if (!l.key.empty() && automation::NameEquals(l.key, key)) return &l.value;
  }
  return nullptr;
}

void RegistryFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  CheckValue(section);
  CheckValue(key);
  CheckValue(value);
  Section* s = Find(section);
  if (s == nullptr) {
    if (sections_.empty()) sections_.push_back({"", {}});
    sections_.push_back({std::string(section), {}});
    s = &sections_.back();
  }
  for (Line& l : s->lines) {
    if (!l.key.empty() && automation::NameEquals(l.key, key)) {
      l.value = std::string(value);
      return;
    }
  }
  s->lines.push_back({std::string(key), std::string(value), ""});
}

void RegistryFile::Remove(std::string_view section, std::string_view key) {
  Section* s = Find(section);
  if (s == nullptr) return;
  std::erase_if(s->lines,
                [&](const Line& l) { return !l.key.empty() && automation::NameEquals(l.key, key); });
  bool empty = true;
  for (const Line& l : s->lines) {
    if (!l.key.empty() || !Trim(l.raw).empty()) empty = false;
  }
  if (empty) sections_.erase(sections_.begin() + (s - sections_.data()));
}

bool RegistryFile::HasSection(std::string_view section) const {
  return Find(section) != nullptr;
}

void RegisterClasses(const std::vector<ClassEntry>& classes, const TypeLibEntry& typeLib,
                     const std::string& libraryPath, const std::string& registryPath) {
  CheckValue(libraryPath);
  const RegistryLock lock(registryPath);
  RegistryFile file = RegistryFile::Load(registryPath);
  for (const ClassEntry& c : classes) {
    const std::string clsid = ClsidSection(c);
    file.Set(clsid, "Class", c.name);
    file.Set(clsid, "ProgID", c.progId);
    file.Set(clsid, "InprocServer32", libraryPath);
    file.Set(clsid, "ThreadingModel", "Apartment");
    if (!c.iid.empty()) file.Set(clsid, "Interface", c.iid);
    if (c.inTypeLibrary) {
      file.Set(clsid, "TypeLib", typeLib.libid);
      file.Set(clsid, "Version", typeLib.version);
    }
    file.Set(ProgIdSection(c), "CLSID", c.clsid);
    if (c.inTypeLibrary && !c.iid.empty()) {
      file.Set(InterfaceSection(c), "Name", c.interfaceName);
      file.Set(InterfaceSection(c), "TypeLib", typeLib.libid);
      file.Set(InterfaceSection(c), "Version", typeLib.version);
    }
  }
  file.Set(TypeLibSection(typeLib), "Name", typeLib.name);
  file.Set(TypeLibSection(typeLib), "Path", libraryPath);
  file.Save(registryPath);
}

void UnregisterClasses(const std::vector<ClassEntry>& classes, const TypeLibEntry& typeLib,
                       const std::string& registryPath) {
  const RegistryLock lock(registryPath);
  RegistryFile file = RegistryFile::Load(registryPath);
  for (const ClassEntry& c : classes) {
    const std::string clsid = ClsidSection(c);
    for (const char* key :
         {"Class", "ProgID", "InprocServer32", "ThreadingModel", "Interface", "TypeLib", "Version"})
      file.Remove(clsid, key);
    // A program identifier that meanwhile names another class is not ours to remove.
    if (const std::string* owner = file.Get(ProgIdSection(c), "CLSID");
        owner != nullptr && automation::NameEquals(*owner, c.clsid)) {
      file.Remove(ProgIdSection(c), "CLSID");
    }
    if (c.inTypeLibrary && !c.iid.empty()) {
      for (const char* key : {"Name", "TypeLib", "Version"}) file.Remove(InterfaceSection(c), key);
    }
  }
  for (const char* key : {"Name", "Path"}) file.Remove(TypeLibSection(typeLib), key);
  file.Save(registryPath);
}

}  // namespace tarnwick::server
