/*
 * Registers and unregisters classes against a registry file in a temporary directory, then reads
 * the outcome back through RegistryFile or as raw text. The fixture supplies two classes, one
 * belonging to the type library and one outside it, so both kinds of entry pass through the same
 * calls. The last test needs no fixture: it checks how the registry's path is chosen from the
 * environment, which it changes and puts back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/Registration.h"

namespace tarnwick::server {
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps the tests of this fixture out of each other's directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("tarnwick-registry-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run killed before TearDown may have left entries here, which would show up in the exact
    // text comparisons.
    std::filesystem::remove_all(dir_);
    // SetUp creates neither dir_ nor sub, so RegisterClasses has to make the missing parent
    // directories itself.
    path_ = (dir_ / "sub" / "registry").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The closing flag ties a class to the type library: with true its CLSID section gets a TypeLib
  // value and its interface a section of its own, with false neither is written.
  const std::vector<ClassEntry> classes_ = {
      {"clsSettleStrategy", "Tarnwick.clsSettleStrategy", "{1F2C2E89-6411-4280-977D-997411A4F83C}",
       "_clsSettleStrategy", "{C21DB346-ABFC-4096-95FF-6F573E43D794}", true},
      {"Connection", "Tarnwick.Connection", "{95B9BA6F-44E6-43C4-9412-BB7C4B9203D8}", "_Connection",
       "{4F257438-BEF7-4D69-833D-7FEF5C65E90C}", false},
  };
  const TypeLibEntry typeLib_ = {"Tarnwick", "{D5A2B3A1-D187-4772-AED6-A934367FCD2D}", "3.0"};
  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(RegistrationTest, EntersClassesAndTheTypeLibrary) {
  RegisterClasses(classes_, typeLib_, "/opt/lib/libtarnwick_automation.so", path_);
  const RegistryFile file = RegistryFile::Load(path_);
  const char* clsid = "CLSID\\{1F2C2E89-6411-4280-977D-997411A4F83C}";
  struct Case {
    std::string section, key, value;
  };
  // The row in lower case asks for the same kind of entry as the last row, so it also shows that
  // lookup ignores the case of sections and keys.
  const Case cases[] = {
      {clsid, "ProgID", "Tarnwick.clsSettleStrategy"},
      {clsid, "InprocServer32", "/opt/lib/libtarnwick_automation.so"},
      {clsid, "ThreadingModel", "Apartment"},
      {clsid, "TypeLib", "{D5A2B3A1-D187-4772-AED6-A934367FCD2D}"},
      {clsid, "Version", "3.0"},
      {clsid, "Interface", "{C21DB346-ABFC-4096-95FF-6F573E43D794}"},
      {"progid\\tarnwick.clssettlestrategy", "clsid", "{1F2C2E89-6411-4280-977D-997411A4F83C}"},
      {"Interface\\{C21DB346-ABFC-4096-95FF-6F573E43D794}", "Name", "_clsSettleStrategy"},
      {"TypeLib\\{D5A2B3A1-D187-4772-AED6-A934367FCD2D}\\3.0", "Path", "/opt/lib/libtarnwick_automation.so"},
      {"ProgID\\Tarnwick.Connection", "CLSID", "{95B9BA6F-44E6-43C4-9412-BB7C4B9203D8}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section + " " + c.key);
    const std::string* value = file.Get(c.section, c.key);
    // Must be an ASSERT: it leaves the test on null, before the pointer is dereferenced.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, c.value);
  }
  EXPECT_EQ(file.Get("CLSID\\{95B9BA6F-44E6-43C4-9412-BB7C4B9203D8}", "TypeLib"), nullptr)
      << "an outside object is no class of the type library";
  EXPECT_FALSE(file.HasSection("Interface\\{4F257438-BEF7-4D69-833D-7FEF5C65E90C}"));

  // Registering twice changes nothing.
  const std::string once = ReadFile(path_);
  RegisterClasses(classes_, typeLib_, "/opt/lib/libtarnwick_automation.so", path_);
  // Comparing the whole text also catches a repeated section or a changed order, which single
  // lookups would miss.
  EXPECT_EQ(ReadFile(path_), once);
}

TEST_F(RegistrationTest, UnregistrationRemovesExactlyWhatRegistrationEntered) {
  // An ofstream does not create directories, and here the file is written before any registration.
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
  // The last section carries the CLSID of clsSettleStrategy but holds a foreign Note.
  // Unregistration has to take out its own keys there and keep the section, not drop it whole.
  const std::string before =
      "; kept as it is\n"
      "[CLSID\\{00000000-1111-2222-3333-444444444444}]\n"
      "ProgID=Other.Thing\n"
      "[ProgID\\Other.Thing]\n"
      "CLSID={00000000-1111-2222-3333-444444444444}\n"
      "[CLSID\\{1F2C2E89-6411-4280-977D-997411A4F83C}]\n"
      "Note=written by someone else\n";
  std::ofstream(path_) << before;
  RegisterClasses(classes_, typeLib_, "/lib/x.so", path_);
  // Another server took over a program identifier meanwhile: it is not ours to remove.
  RegistryFile file = RegistryFile::Load(path_);
  // The value now differs from the CLSID in classes_, so a removal that went by the section name
  // alone would delete the other server's entry.
  file.Set("ProgID\\Tarnwick.Connection", "CLSID", "{00000000-1111-2222-3333-444444444444}");
  file.Save(path_);

  UnregisterClasses(classes_, typeLib_, path_);
  const RegistryFile after = RegistryFile::Load(path_);
  // What remains is the starting text plus the section that was taken over; sections left without
  // keys must lose their headers too.
  EXPECT_EQ(after.Text(),
            "; kept as it is\n"
            "[CLSID\\{00000000-1111-2222-3333-444444444444}]\n"
            "ProgID=Other.Thing\n"
            "[ProgID\\Other.Thing]\n"
            "CLSID={00000000-1111-2222-3333-444444444444}\n"
            "[CLSID\\{1F2C2E89-6411-4280-977D-997411A4F83C}]\n"
            "Note=written by someone else\n"
            "[ProgID\\Tarnwick.Connection]\n"
            "CLSID={00000000-1111-2222-3333-444444444444}\n");
}

TEST_F(RegistrationTest, ALineBreakInAValueIsRefusedAndNothingIsWritten) {
  // The format is read line by line, so the part after the break would come back as a section
  // header of its own.
  EXPECT_THROW(RegisterClasses(classes_, typeLib_, "/lib/x.so\n[CLSID\\{evil}]", path_),
               std::invalid_argument);
  // The refusal has to come before the file is first created, not halfway through writing it.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST(RegistryPath, FollowsTheSettingThenHome) {
  const char* saved = std::getenv("TARNWICK_REGISTRY");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string keep = saved != nullptr ? saved : "";
  ::setenv("TARNWICK_REGISTRY", "/tmp/elsewhere/registry", 1);
  EXPECT_EQ(RegistryPath(), "/tmp/elsewhere/registry");
  ::setenv("TARNWICK_REGISTRY", "", 1);
  const char* home = std::getenv("HOME");
  // With HOME at /home/x this expects /home/x/.tarnwick/registry, and without HOME
  // ./.tarnwick/registry.
  EXPECT_EQ(RegistryPath(), std::string(home != nullptr ? home : ".") + "/.tarnwick/registry");
  // A failed EXPECT does not leave the test, so this is reached either way and later tests in the
  // process find the variable as it was, unset included.
  if (saved != nullptr) {
    ::setenv("TARNWICK_REGISTRY", keep.c_str(), 1);
  } else {
    ::unsetenv("TARNWICK_REGISTRY");
  }
}

}  // namespace
}  // namespace tarnwick::server
