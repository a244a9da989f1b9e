// Registration: the registry file in which the server enters its classes, as the platform's registry
// holds in-process servers. A text file of sections and key=value lines:
//
//   [CLSID\{1F2C2E89-6411-4280-977D-997411A4F83C}]
//   Class=clsSettleStrategy
//   ProgID=Tarnwick.clsSettleStrategy
//   InprocServer32=/usr/lib/libtarnwick_automation.so
//   ThreadingModel=Apartment
//   Interface={C21DB346-ABFC-4096-95FF-6F573E43D794}
//   TypeLib={D5A2B3A1-D187-4772-AED6-A934367FCD2D}
//   Version=3.0
//   [ProgID\Tarnwick.clsSettleStrategy]
//   CLSID={1F2C2E89-6411-4280-977D-997411A4F83C}
//   [Interface\{C21DB346-ABFC-4096-95FF-6F573E43D794}]
//   Name=_clsSettleStrategy
//   TypeLib={D5A2B3A1-D187-4772-AED6-A934367FCD2D}
//   Version=3.0
//   [TypeLib\{D5A2B3A1-D187-4772-AED6-A934367FCD2D}\3.0]
//   Name=Tarnwick
//   Path=/usr/lib/libtarnwick_automation.so
//
// The library's own outside objects are entered with CLSID and ProgID sections too, without TypeLib and
// Version (they are late-bound only). Section names compare without regard to case, as registry keys.
// Unregistration removes exactly the keys that registration writes, and a section only when nothing
// else is left in it; other sections, keys, comments and their order stay as they were. The file is
// replaced as a whole (written beside it under a name of its own, then renamed), so a reader never sees
// half a file. Registration and unregistration hold an exclusive lock on "<file>.lock" from the read
// to the rename, so concurrent calls, in one process or several, all land.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::server {

// The registry file: $TARNWICK_REGISTRY when set and not empty, else $HOME/.tarnwick/registry.
std::string RegistryPath();

// One class as registration enters it.
struct ClassEntry {
  std::string name;
  std::string progId;
  std::string clsid;          // text form with braces
  std::string interfaceName;  // empty: none
  std::string iid;            // text form with braces; empty: none
  bool inTypeLibrary = false;
};

struct TypeLibEntry {
  std::string name;
  std::string libid;
  std::string version;
};

class RegistryFile {
 public:
  // The file's sections; a missing file reads as empty. Raises std::runtime_error when it cannot be read.
  static RegistryFile Load(const std::string& path);
  // Writes the file, creating its folder. Raises std::runtime_error on failure.
  void Save(const std::string& path) const;

  // The value of a key, or nullptr.
  const std::string* Get(std::string_view section, std::string_view key) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key; then the section when it holds nothing else.
  void Remove(std::string_view section, std::string_view key);
  bool HasSection(std::string_view section) const;

  std::string Text() const;
  static RegistryFile Parse(std::string_view text);

 private:
  struct Line {
    std::string key;  // empty for a line kept as it is (comment, blank)
    std::string value;
    std::string raw;
  };
  struct Section {
    std::string name;  // empty for the lines before the first section
    std::vector<Line> lines;
  };
  Section* Find(std::string_view name);
  const Section* Find(std::string_view name) const;

  std::vector<Section> sections_;
};

// Enters the classes and the type library. Raises std::invalid_argument for a value that cannot be
// written (a line break in a path), std::runtime_error when the file cannot be written.
void RegisterClasses(const std::vector<ClassEntry>& classes, const TypeLibEntry& typeLib,
                     const std::string& libraryPath, const std::string& registryPath);
// Removes what RegisterClasses entered for these classes and this type library.
void UnregisterClasses(const std::vector<ClassEntry>& classes, const TypeLibEntry& typeLib,
                       const std::string& registryPath);

}  // namespace tarnwick::server
