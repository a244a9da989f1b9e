// The bash completion as bash runs it: the words typed so far in COMP_WORDS, what _tarnwick offers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliHarness.h"
#include "cli/CommandLine.h"
#include "cli/ManualPage.h"

namespace tarnwick::cli::clitest {
namespace {

// What the completion offers for the last word of words, one offer per line, in a directory holding
// shop.db and a folder out/.
std::string Offers(const TempDir& dir, const std::string& script, const std::vector<std::string>& words) {
  std::string array;
  // These quotes close and reopen the single quotes around the bash -c program, so bash receives
  // each word bare; that suits words without spaces or shell characters.
  for (const std::string& w : words) array += " '" + w + "'";
  // The script path arrives as $0. COMP_CWORD is the last word's index, so words must not be
  // empty: four words give 3. An empty last word leaves no array element, and COMP_CWORD then
  // points just past the end, which expands to nothing. With COMPREPLY empty, printf still writes
  // one newline, hence the lone newline some cases expect.
  const std::string command = "cd '" + dir.path() + "' && bash -c 'source \"$0\"; COMP_WORDS=(" + array +
                              "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                              "; _tarnwick; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort' '" + script + "'";
  std::string text;
  // If popen fails the text stays empty and matches no case, since even no offers print a newline.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    pclose(p);
  }
  return text;
}

TEST(CliCompletion, OffersEachOptionsChoicesTheCommandsAndFiles) {
  const TempDir dir;
  CommandLine cl;
  // The script lies in the directory it completes in, so the cases for "sh" and --dir also show
  // that it is not offered there.
  dir.Write("tarnwick.bash", BashCompletion(*BuildApp(cl)));
  dir.Write("shop.db", "");
  std::filesystem::create_directory(dir.File("out"));
  struct Case {
    std::vector<std::string> words;
    std::string offers;
  };
  const Case cases[] = {
      {{"tarnwick", "settle", "shop.db", "--format", ""}, "csv\njson\ntable\n"},
      {{"tarnwick", "show", "shop.db", "--format", ""}, "json\ntable\n"},
      {{"tarnwick", "settle", "shop.db", "--materials", "b"}, "bom\n"},
      {{"tarnwick", "settle", "shop.db", "--attach", ""}, "inventory\norder\n"},
      {{"tarnwick", "-q", "settle", "shop.db", "--lang", ""}, "en-US\nzh-CN\n"},
      {{"tarnwick", "init", "shop.db", "--synchronous", ""}, "full\nnormal\n"},
      {{"tarnwick", "messages", "--format", "j"}, "json\n"},
      {{"tarnwick", "demo", "--dir", ""}, "out\n"},
      {{"tarnwick", "settle", "shop.db", "--receipt", ""}, "\n"},
      {{"tarnwick", "settle", "shop.db", "--where", ""}, "\n"},
      {{"tarnwick", "settle", "sh"}, "shop.db\n"},
      {{"tarnwick", "settle", "shop.db", "--ap"}, "--apply\n"},
      {{"tarnwick", "se"}, "serve\nsettle\n"},
      {{"tarnwick", "help", "sh"}, "show\n"},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const std::string& w : c.words) typed += w + ' ';
    EXPECT_EQ(Offers(dir, dir.File("tarnwick.bash"), c.words), c.offers) << typed;
  }
}

}  // namespace
}  // namespace tarnwick::cli::clitest
