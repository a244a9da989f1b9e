// `tarnwick operators`: the workbench's operators in the database. A password comes from the
// terminal (asked twice, not echoed) or, with --password-stdin, from the first line of standard
// input; it is never an argument, so that no process list shows it.
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "cli/Commands.h"
#include "host/Database.h"
#include "host/Operators.h"
#include "host/UsageError.h"

namespace tarnwick::cli {
namespace {

using host::UsageError;

// Fails only when the input ends before any character; an empty first line is returned as "". One
// trailing carriage return is dropped, so "abc\r\n" gives "abc".
std::string ReadLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) throw UsageError("operators: standard input holds no password");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// One line from the terminal with its echo off.
std::string AskHidden(const std::string& prompt, std::ostream& err) {
  // Flushed so that the prompt is visible before the read blocks.
  err << prompt << std::flush;
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed but not yet read, so keys pressed before the prompt do
    // not become part of the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  // The echo is restored before the result is tested; throwing first would leave the user's
  // terminal without echo.
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // The Enter key was not echoed, so the line end is written here.
  err << '\n';
  if (!read) throw UsageError("operators: no password given");
  return line;
}

std::string PasswordFor(const OperatorsOptions& o, std::ostream& err) {
  if (o.passwordStdin) return ReadLine(std::cin);
  if (isatty(STDIN_FILENO) == 0)
    throw UsageError("operators " + o.action +
                     ": standard input is no terminal; give --password-stdin to read the password from it");
  const std::string first = AskHidden("Password for " + o.name + ": ", err);
  // The rules are checked before the second prompt, so an unacceptable password is not asked for
  // twice.
  if (const std::string fault = host::PasswordFault(first); !fault.empty())
    throw UsageError("operators: " + fault);
  if (AskHidden("The same password again: ", err) != first)
    throw UsageError("operators: the passwords differ");
  return first;
}

}  // namespace

// The arguments are checked before the database is opened. After list, remove and add, whatever
// action remains is handled as passwd, so the caller must admit only these four.
int RunOperators(const OperatorsOptions& o, std::ostream& out, std::ostream& err) {
  const bool named = o.action != "list";
  if (named && o.name.empty()) throw UsageError("operators " + o.action + ": give the operator's NAME");
  if (!named && !o.name.empty()) throw UsageError("operators list: takes no NAME");
  if (o.passwordStdin && o.action != "add" && o.action != "passwd")
    throw UsageError("operators " + o.action + ": --password-stdin is for add and passwd");
  data::ConnectionRef conn = host::OpenDatabase(o.db, true);
  try {
    if (o.action == "list") {
      for (const host::OperatorEntry& e : host::ListOperators(*conn))
        out << e.name << '\t' << e.createdAt << '\n';
      return 0;
    }
    if (o.action == "remove") {
      host::RemoveOperator(*conn, o.name);
      err << "tarnwick: operator " << o.name << " removed; their logins end within a minute\n";
      return 0;
    }
    if (o.action == "add") {
      // The name is checked before a password is asked for.
      if (const std::string fault = host::OperatorNameFault(o.name); !fault.empty())
        throw UsageError("operators add: " + fault);
      host::AddOperator(*conn, o.name, PasswordFor(o, err));
      err << "tarnwick: operator " << o.name << " added\n";
      return 0;
    }
    // An empty hash means that there is no such operator; testing it first avoids asking for a
    // password that could not be used.
    if (host::PasswordHashOf(*conn, o.name).empty()) throw UsageError("no operator '" + o.name + "'");
    host::ChangePassword(*conn, o.name, PasswordFor(o, err));
    err << "tarnwick: the password of " << o.name << " changed; their logins end within a minute\n";
    return 0;
  } catch (const UsageError& e) {
    // rfind with position 0 is a prefix test. A message already starting with "operators" passes
    // unchanged, while "no operator 'x'" becomes "operators passwd: no operator 'x'". Exceptions
    // of other types are not caught here and reach the caller as they are.
    const std::string text = e.what();
    throw UsageError(text.rfind("operators", 0) == 0 ? text : "operators " + o.action + ": " + text);
  }
}

}  // namespace tarnwick::cli
