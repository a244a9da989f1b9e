#include "cli/ManualPage.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "cli/CommandLine.h"

namespace tarnwick::cli {
namespace {

// Text as roff shows it: backslashes and hyphens escaped, no line starting with a control character.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string Names(const CLI::Option& opt) {
  std::string names;
  for (const std::string& s : opt.get_snames()) names += (names.empty() ? "-" : ", -") + s;
  for (const std::string& l : opt.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
  return names;
}

bool TakesValue(const CLI::Option& opt) {
  return opt.get_items_expected_max() > 0;
}

std::string Synopsis(const CLI::App& sub) {
  std::string line = "tarnwick " + sub.get_name() + " [OPTIONS]";
  for (const CLI::Option* opt : sub.get_options()) {
    if (opt->get_positional())
      line += " " + std::string(opt->get_required() ? "" : "[") + opt->get_name() +
              (opt->get_required() ? "" : "]");
  }
  return line;
}

void Options(std::ostringstream& out, const CLI::App& app) {
  for (const CLI::Option* opt : app.get_options()) {
    out << ".TP\n";
    if (opt->get_positional()) {
      out << ".I " << Roff(opt->get_name()) << "\n";
    } else {
      out << ".B " << Roff(Names(*opt));
      if (TakesValue(*opt)) out << " \\fI" << Roff(opt->get_type_name()) << "\\fR";
      out << "\n";
    }
    std::string text = opt->get_description();
    if (!opt->get_default_str().empty()) text += " (default " + opt->get_default_str() + ")";
    out << Roff(text) << "\n";
  }
}

// The choices of an option, blank-separated: those of its IsMember check ("TEXT:{table,json,csv}"), and
// the two languages of --lang, which is checked without regard to case.
std::string Choices(const CLI::Option& opt) {
  if (opt.get_lnames() == std::vector<std::string>{"lang"}) return "zh-CN en-US";
  const std::string type = opt.get_type_name();
  const size_t open = type.find('{');
  const size_t close = type.find('}', open);
  if (open == std::string::npos || close == std::string::npos) return "";
  std::string choices = type.substr(open + 1, close - open - 1);
  std::replace(choices.begin(), choices.end(), ',', ' ');
  return choices;
}

}  // namespace

std::string ManualPage(const CLI::App& app) {
  std::ostringstream out;
  out << ".TH TARNWICK 1 \"\" \"" << Roff(VersionText().substr(0, VersionText().find('\n')))
      << "\" \"User Commands\"\n";
  out << ".SH NAME\ntarnwick \\- " << Roff(app.get_description()) << "\n";
  out << ".SH SYNOPSIS\n";
  for (const CLI::App* sub : app.get_subcommands({})) out << ".B " << Roff(Synopsis(*sub)) << "\n.br\n";
  out << ".SH OPTIONS\n";
  Options(out, app);
  out << ".SH COMMANDS\n";
  for (const CLI::App* sub : app.get_subcommands({})) {
    out << ".SS " << Roff(sub->get_name()) << "\n"
        << Roff(sub->get_description()) << "\n.PP\n.B " << Roff(Synopsis(*sub)) << "\n";
    Options(out, *sub);
  }
  out << ".SH ENVIRONMENT\n.TP\n.B TARNWICK_LANG\n"
      << Roff("the language when --lang is not given: zh-CN or en-US")
      << "\n.TP\n.B LC_ALL, LC_MESSAGES, LANG\n"
      << Roff("the language when neither --lang nor TARNWICK_LANG is set: zh_* gives zh-CN, en_* en-US")
      << "\n.TP\n.B TARNWICK_SYNCHRONOUS\n"
      << Roff("normal or full: the commands that write, when --synchronous is not given")
      << "\n.TP\n.B TARNWICK_LOG\n"
      << Roff(
             "the trace level of the component on stderr: off (default), trace, debug, info, warn, error, "
             "critical; -v sets trace")
      << "\n.TP\n.B TERM\n"
      << Roff("the progress bar is drawn only on a terminal whose TERM is set and not dumb") << "\n";
  out << ".SH EXIT STATUS\n";
  for (const ExitCode& c : ExitCodes()) out << ".TP\n.B " << Roff(c.code) << "\n" << Roff(c.meaning) << "\n";
  out << ".SH FILES\n.TP\n.I /usr/share/doc/tarnwick/\n"
      << Roff(
             "the documentation (PREFIX/share/doc/tarnwick where installed under another prefix): cli.md "
             "every command and option, json-output.md the JSON and CSV members, schema.md the tables, "
             "typelib.md the automation server's classes, python.md the Python client, decisions.md the "
             "rules the code follows")
      << "\n.TP\n.I ~/.pgpass\n"
      << Roff(
             "the password file of a postgresql:// URI that names no password (or the file PGPASSFILE names)")
      << "\n";
  out << ".SH SEE ALSO\n.BR sqlite3 (1),\n.BR psql (1),\n.I /usr/share/doc/tarnwick/cli.md\n";
  return out.str();
}

std::string BashCompletion(const CLI::App& app) {
  std::ostringstream out;
  out << "# bash completion for tarnwick, generated from its option definitions\n"
      << "_tarnwick() {\n"
      << "  local cur prev command i\n"
      << "  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n"
      << "  prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      << "  command=\"\"\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case \"${COMP_WORDS[i]}\" in -*) ;; *) command=\"${COMP_WORDS[i]}\"; break ;; esac\n"
      << "  done\n"
      << "  if [[ -z \"$command\" ]]; then\n"
      << "    COMPREPLY=($(compgen -W \"";
  std::string commands;
  for (const CLI::App* sub : app.get_subcommands({})) commands += sub->get_name() + " ";
  out << commands << "--version --help -q -v\" -- \"$cur\"))\n"
      << "    return\n"
      << "  fi\n"
      << "  case \"$command\" in\n";
  for (const CLI::App* sub : app.get_subcommands({})) {
    std::string options, valued;
    for (const CLI::Option* opt : sub->get_options()) {
      if (opt->get_positional()) continue;
      for (const std::string& l : opt->get_lnames()) {
        options += "--" + l + " ";
        if (TakesValue(*opt)) valued += (valued.empty() ? "--" : "|--") + l;
      }
      for (const std::string& s : opt->get_snames()) options += "-" + s + " ";
    }
    out << "    " << sub->get_name() << ")\n";
    if (sub->get_name() == "help") {
      out << "      COMPREPLY=($(compgen -W \"" << commands << "\" -- \"$cur\"))\n      ;;\n";
      continue;
    }
    // The value of an option: its choices, a directory, or nothing to offer (a number, a condition).
    if (!valued.empty()) {
      out << "      case \"$prev\" in\n";
      for (const CLI::Option* opt : sub->get_options()) {
        if (opt->get_positional() || !TakesValue(*opt)) continue;
        std::string names;
        for (const std::string& l : opt->get_lnames()) names += (names.empty() ? "--" : "|--") + l;
        const std::string choices = Choices(*opt);
        out << "        " << names << ") ";
        if (!choices.empty()) {
          out << "COMPREPLY=($(compgen -W \"" << choices << "\" -- \"$cur\"))";
        } else if (opt->get_lnames() == std::vector<std::string>{"dir"}) {
          out << "COMPREPLY=($(compgen -d -- \"$cur\"))";
        } else {
          out << "COMPREPLY=()";
        }
        out << "; return ;;\n";
      }
      out << "      esac\n";
    }
    out << "      if [[ \"$cur\" == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"" << options << "\" -- \"$cur\"))\n"
        << "      else\n"
        << "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
        << "      fi\n"
        << "      ;;\n";
  }
  out << "  esac\n}\ncomplete -F _tarnwick tarnwick\n";
  return out.str();
}

}  // namespace tarnwick::cli
