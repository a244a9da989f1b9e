#include "platform/data/RecordsetFilter.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/automation/Error.h"
#include "platform/automation/Object.h"
#include "platform/automation/Variant.h"

namespace tarnwick::data {
namespace {

using automation::Variant;

// Parentheses nest at most this deep, so that hostile criteria cannot exhaust the stack.
constexpr int kMaxDepth = 64;

enum class Tok : uint8_t {
  End,
  LParen,
  RParen,
  Name,
  String,
  Number,
  Date,
  Op,
  And,
  Or,
  Like,
  Is,
  Not,
  Null,
  True,
  False
};

struct Token {
  Tok kind = Tok::End;
  std::string text;  // Name: the name; String: the value; Number: as written; Date: normalised ISO text
  double number = 0;
  RecordsetFilter::Op op = RecordsetFilter::Op::Eq;
  size_t pos = 0;
};

bool IsNameStart(unsigned char ch) {
  return std::isalpha(ch) || ch == '_' || ch >= 0x80;
}
bool IsNameChar(unsigned char ch) {
  return std::isalnum(ch) || ch == '_' || ch >= 0x80;
}
bool IsDigit(char ch) {
  return std::isdigit(static_cast<unsigned char>(ch)) != 0;
}
bool IsWildcard(char ch) {
  return ch == '*' || ch == '%';
}

}  // namespace

class RecordsetFilter::Parser {
 public:
  Parser(std::string_view criteria, const ColumnStore& store, RecordsetFilter& out)
      : criteria_(criteria), store_(store), out_(out) {}

  void Run() {
    Lex();
    out_.root_ = ParseOr(0);
    if (Peek().kind != Tok::End) Fail("unexpected text", Peek().pos);
  }

 private:
  [[noreturn]] void Fail(const std::string& what, size_t pos) const {
    automation::Raise(automation::errc::kArgumentsWrong, "Recordset",
                      "Filter: " + what + " at position " + std::to_string(pos + 1) + " of \"" +
                          std::string(criteria_) + "\"");
  }

  void Lex() {
    size_t i = 0;
    const std::string_view s = criteria_;
    while (true) {
      while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
      Token t;
      t.pos = i;
      if (i == s.size()) {
        tokens_.push_back(std::move(t));
        return;
      }
      const char ch = s[i];
      if (ch == '(' || ch == ')') {
        t.kind = ch == '(' ? Tok::LParen : Tok::RParen;
        ++i;
      } else if (ch == '[') {
        const size_t end = s.find(']', i + 1);
        if (end == std::string_view::npos || end == i + 1) Fail("unterminated field name", i);
        t.kind = Tok::Name;
        t.text = std::string(s.substr(i + 1, end - i - 1));
        i = end + 1;
      } else if (ch == '\'') {
        t.kind = Tok::String;
        ++i;
        while (true) {
          if (i == s.size()) Fail("unterminated string", t.pos);
          if (s[i] == '\'') {
            if (i + 1 < s.size() && s[i + 1] == '\'') {
              t.text.push_back('\'');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          t.text.push_back(s[i++]);
        }
      } else if (ch == '#') {
        const size_t end = s.find('#', i + 1);
        if (end == std::string_view::npos) Fail("unterminated date", i);
        t.kind = Tok::Date;
        try {
          t.text = automation::DateSerialToText(
              Variant::DateFromText(s.substr(i + 1, end - i - 1)).AsDateSerial());
        } catch (const automation::Error&) {
          Fail("not a date (YYYY-MM-DD)", i);
        }
        i = end + 1;
      } else if (ch == '<' || ch == '>' || ch == '=') {
        t.kind = Tok::Op;
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (ch == '=') {
          t.op = Op::Eq;
          i += 1;
        } else if (ch == '<' && next == '>') {
          t.op = Op::Ne;
          i += 2;
        } else if (next == '=') {
          t.op = ch == '<' ? Op::Le : Op::Ge;
          i += 2;
        } else {
          t.op = ch == '<' ? Op::Lt : Op::Gt;
          i += 1;
        }
      } else if (IsDigit(ch) ||
                 ((ch == '.' || ch == '-' || ch == '+') && i + 1 < s.size() &&
                  (IsDigit(s[i + 1]) || (s[i + 1] == '.' && i + 2 < s.size() && IsDigit(s[i + 2]))))) {
        t.kind = Tok::Number;
        size_t j = i;
        if (s[j] == '-' || s[j] == '+') ++j;
        while (j < s.size() && IsDigit(s[j])) ++j;
        if (j < s.size() && s[j] == '.') {
          ++j;
          while (j < s.size() && IsDigit(s[j])) ++j;
        }
        if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
          size_t k = j + 1;
          if (k < s.size() && (s[k] == '-' || s[k] == '+')) ++k;
          if (k < s.size() && IsDigit(s[k])) {
            while (k < s.size() && IsDigit(s[k])) ++k;
            j = k;
          }
        }
        if (j < s.size() && IsNameChar(static_cast<unsigned char>(s[j]))) Fail("malformed number", i);
        t.text = std::string(s.substr(i, j - i));
        automation::ReadDouble(t.text, t.number);
        i = j;
      } else if (IsNameStart(static_cast<unsigned char>(ch))) {
        size_t j = i;
        while (j < s.size() && IsNameChar(static_cast<unsigned char>(s[j]))) ++j;
        t.text = std::string(s.substr(i, j - i));
        t.kind = KeywordOf(t.text);
        i = j;
      } else {
        Fail(std::string("unexpected character '") + ch + "'", i);
      }
      tokens_.push_back(std::move(t));
    }
  }

  static Tok KeywordOf(std::string_view word) {
    static constexpr std::pair<const char*, Tok> kKeywords[] = {
        {"and", Tok::And}, {"or", Tok::Or},     {"like", Tok::Like}, {"is", Tok::Is},
        {"not", Tok::Not}, {"null", Tok::Null}, {"true", Tok::True}, {"false", Tok::False},
    };
    for (const auto& [name, kind] : kKeywords) {
      if (automation::NameEquals(word, name)) return kind;
    }
    return Tok::Name;
  }

  const Token& Peek() const { return tokens_[next_]; }
  const Token& Take() {
    const Token& t = tokens_[next_];
    if (t.kind != Tok::End) ++next_;
    return t;
  }

  int32_t Add(Node node) {
    out_.nodes_.push_back(std::move(node));
    return static_cast<int32_t>(out_.nodes_.size() - 1);
  }

  // A run of operands joined by one operator becomes one node with all of them, so that evaluating a long
  // run does not recurse once per operand.
  int32_t ParseOr(int depth) {
    const int32_t first = ParseAnd(depth);
    if (Peek().kind != Tok::Or) return first;
    Node node;
    node.kind = Node::Kind::Or;
    node.children.push_back(first);
    while (Peek().kind == Tok::Or) {
      Take();
      node.children.push_back(ParseAnd(depth));
    }
    return Add(std::move(node));
  }

  int32_t ParseAnd(int depth) {
    const int32_t first = ParseFactor(depth);
    if (Peek().kind != Tok::And) return first;
    Node node;
    node.kind = Node::Kind::And;
    node.children.push_back(first);
    while (Peek().kind == Tok::And) {
      Take();
      node.children.push_back(ParseFactor(depth));
    }
    return Add(std::move(node));
  }

  int32_t ParseFactor(int depth) {
    if (Peek().kind == Tok::LParen) {
      const Token& open = Take();
      if (depth + 1 > kMaxDepth) Fail("parentheses nested too deep", open.pos);
      const int32_t inner = ParseOr(depth + 1);
      if (Peek().kind != Tok::RParen) Fail("missing )", Peek().pos);
      Take();
      return inner;
    }
    return ParseComparison();
  }

  int32_t ParseComparison() {
    const Token& field = Take();
    if (field.kind != Tok::Name) Fail("field name expected", field.pos);
    Node node;
    node.column = store_.Find(field.text);
    if (node.column < 0) Fail("no field '" + field.text + "'", field.pos);
    node.storage = store_.StorageOf(node.column);
    node.untyped = store_.IsUntyped(node.column);
    const Token& op = Take();
    if (op.kind == Tok::Is) {
      const bool negated = Peek().kind == Tok::Not;
      if (negated) Take();
      if (Take().kind != Tok::Null) Fail("NULL expected after IS", op.pos);
      node.op = negated ? Op::IsNotNull : Op::IsNull;
      return Add(std::move(node));
    }
    if (op.kind == Tok::Like) {
      BindPattern(node, Take());
      return Add(std::move(node));
    }
    if (op.kind != Tok::Op) Fail("comparison operator expected", op.pos);
    node.op = op.op;
    BindValue(node, Take());
    return Add(std::move(node));
  }

  void BindPattern(Node& node, const Token& value) {
    node.op = Op::Like;
    if (value.kind != Tok::String) Fail("LIKE takes a string", value.pos);
    if (!store_.IsUntyped(node.column) && store_.StorageOf(node.column) != CellStorage::Code)
      Fail("LIKE on a field that holds no text", value.pos);
    std::string_view body = value.text;
    const bool leading = !body.empty() && IsWildcard(body.front());
    if (leading) body.remove_prefix(1);
    const bool trailing = !body.empty() && IsWildcard(body.back());
    if (trailing) body.remove_suffix(1);
    for (const char ch : body) {
      if (IsWildcard(ch)) Fail("a wildcard only at the start or the end of a LIKE pattern", value.pos);
    }
    node.like = leading && trailing ? Like::Contains
                : leading           ? Like::Suffix
                : trailing          ? Like::Prefix
                                    : Like::Exact;
    node.text = std::string(body);
  }

  void BindValue(Node& node, const Token& value) {
    switch (value.kind) {
      case Tok::String:
      case Tok::Number:
      case Tok::Date:
      case Tok::True:
      case Tok::False:
        break;
      case Tok::Null:
        if (node.op != Op::Eq && node.op != Op::Ne) Fail("Null compares only with = and <>", value.pos);
        node.op = node.op == Op::Eq ? Op::IsNull : Op::IsNotNull;
        return;
      default:
        Fail("value expected", value.pos);
    }
    // An untyped column holds only Null cells: every value is fine, and none is met.
    if (store_.IsUntyped(node.column)) return;
    const FieldType type = store_.Type(node.column);
    if (store_.StorageOf(node.column) == CellStorage::Code) {
      switch (value.kind) {
        case Tok::True:
          node.text = "True";
          break;
        case Tok::False:
          node.text = "False";
          break;
        case Tok::String:
          node.text = value.text;
          if (type == FieldType::Date) {
            try {
              node.text = automation::DateSerialToText(Variant::DateFromText(value.text).AsDateSerial());
            } catch (const automation::Error&) {
              // not a date: compared as the text it is
            }
          }
          break;
        default:
          node.text = value.text;
          break;
      }
      if (const std::optional<uint32_t> code = store_.FindCode(node.column, node.text))
        node.code = Cell::OfCode(*code);
      return;
    }
    double number = 0;
    switch (value.kind) {
      case Tok::Number:
        number = value.number;
        break;
      case Tok::True:
        number = -1;
        break;
      case Tok::False:
        number = 0;
        break;
      case Tok::String:
        if (type == FieldType::Boolean && automation::NameEquals(value.text, "true")) {
          number = -1;
        } else if (type == FieldType::Boolean && automation::NameEquals(value.text, "false")) {
          number = 0;
        } else if (!automation::ParseNumber(value.text, number)) {
          Fail("'" + value.text + "' is no number for field '" + store_.Name(node.column) + "'", value.pos);
        }
        break;
      default:
        Fail("a date against the number field '" + store_.Name(node.column) + "'", value.pos);
    }
    if (type == FieldType::Boolean) {
      if (node.op != Op::Eq && node.op != Op::Ne)
        Fail("a Boolean field compares only with = and <>", value.pos);
      number = number != 0 ? 1 : 0;  // the column holds 1 for true
    }
    node.number = number;
  }

  std::string_view criteria_;
  const ColumnStore& store_;
  RecordsetFilter& out_;
  std::vector<Token> tokens_;
  size_t next_ = 0;
};

RecordsetFilter RecordsetFilter::Compile(std::string_view criteria, const ColumnStore& store) {
  RecordsetFilter filter;
  Parser(criteria, store, filter).Run();
  return filter;
}

bool RecordsetFilter::Matches(const ColumnStore& store, uint32_t row) const {
  return Evaluate(root_, store, row);
}

bool RecordsetFilter::Evaluate(int32_t index, const ColumnStore& store, uint32_t row) const {
  const Node& node = nodes_[static_cast<size_t>(index)];
  switch (node.kind) {
    case Node::Kind::And:
      for (const int32_t child : node.children) {
        if (!Evaluate(child, store, row)) return false;
      }
      return true;
    case Node::Kind::Or:
      for (const int32_t child : node.children) {
        if (Evaluate(child, store, row)) return true;
      }
      return false;
    case Node::Kind::Compare:
      return Compare(node, store, row);
  }
  return false;
}

bool RecordsetFilter::Compare(const Node& node, const ColumnStore& store, uint32_t row) const {
  const Cell cell = store.Get(node.column, row);
  if (node.op == Op::IsNull) return cell.null;
  if (node.op == Op::IsNotNull) return !cell.null;
  if (cell.null) return false;
  int order = 0;
  switch (node.storage) {
    case CellStorage::Code: {
      if (node.op == Op::Eq) return node.code && cell.AsCode() == node.code->AsCode();
      if (node.op == Op::Ne) return !node.code || cell.AsCode() != node.code->AsCode();
      const std::string_view text = store.Text(node.column, cell.AsCode());
      if (node.op == Op::Like) {
        switch (node.like) {
          case Like::Exact:
            return text == node.text;
          case Like::Prefix:
            return text.starts_with(node.text);
          case Like::Suffix:
            return text.ends_with(node.text);
          case Like::Contains:
            return text.find(node.text) != std::string_view::npos;
        }
        return false;
      }
      order = text.compare(node.text);
      break;
    }
    case CellStorage::Int32:
    case CellStorage::Real: {
      const double value = node.storage == CellStorage::Int32 ? cell.AsInt() : cell.AsReal();
      if (std::isnan(value)) return false;
      order = value < node.number ? -1 : value > node.number ? 1 : 0;
      break;
    }
  }
  switch (node.op) {
    case Op::Eq:
      return order == 0;
    case Op::Ne:
      return order != 0;
    case Op::Lt:
      return order < 0;
    case Op::Gt:
      return order > 0;
    case Op::Le:
      return order <= 0;
    case Op::Ge:
      return order >= 0;
    default:
      return false;
  }
}

void RecordsetFilter::Conjuncts(int32_t index, std::vector<int32_t>& out) const {
  const Node& node = nodes_[static_cast<size_t>(index)];
  if (node.kind != Node::Kind::And) {
    out.push_back(index);
    return;
  }
  for (const int32_t child : node.children) Conjuncts(child, out);
}

bool RecordsetFilter::IsLeadingEqualityAlone() const {
  const Node& root = nodes_[static_cast<size_t>(root_)];
  return root.kind == Node::Kind::Compare && root.op == Op::Eq;
}

std::optional<RecordsetFilter::Equality> RecordsetFilter::LeadingEquality() const {
  std::vector<int32_t> conjuncts;
  Conjuncts(root_, conjuncts);
  for (const int32_t index : conjuncts) {
    const Node& node = nodes_[static_cast<size_t>(index)];
    if (node.kind != Node::Kind::Compare || node.op != Op::Eq) continue;
    Equality eq;
    eq.column = node.column;
    if (node.untyped) {
      eq.matches_nothing = true;
    } else if (node.storage == CellStorage::Code) {
      if (node.code) {
        eq.key = *node.code;
      } else {
        eq.matches_nothing = true;
      }
    } else if (node.storage == CellStorage::Real) {
      eq.key = Cell::OfReal(node.number);
    } else if (node.number == std::nearbyint(node.number) &&
               node.number >= std::numeric_limits<int32_t>::min() &&
               node.number <= std::numeric_limits<int32_t>::max()) {
      eq.key = Cell::OfInt(static_cast<int32_t>(node.number));
    } else {
      eq.matches_nothing = true;  // a fraction or a number beyond 32 bits against an integer column
    }
    return eq;
  }
  return std::nullopt;
}

}  // namespace tarnwick::data
