// Column types, identifiers and escapes of the SQL outputs.
#include "export/formats/sqlschema.h"

#include <algorithm>
#include <utility>

#include "common/genutils.h"

namespace {

// Integer digits of the largest finite single and double: 3.4E+38 and 1.8E+308.
constexpr int kSingleDigits = 39;
constexpr int kDoubleDigits = 309;

}  // namespace

std::string SqliteColumnType(const TColumnInfo& column) {
  switch (column.Type) {
    case TColumnType::Text:
    case TColumnType::Choice: return "TEXT";
    case TColumnType::Number:
      switch (column.NumberForm) {
        case TNumberForm::Integer: return "INTEGER";
        case TNumberForm::Decimal:
        case TNumberForm::None: return "NUMERIC";
        case TNumberForm::Floating: return "REAL";
      }
      break;
    case TColumnType::Date: return "DATE";
    case TColumnType::Time: return "TIME";
    case TColumnType::Other: break;
  }
  return std::string();
}

std::string PostgresColumnType(const TColumnInfo& column) {
  switch (column.Type) {
    case TColumnType::Text: return "varchar(" + std::to_string(std::max<int>(1, column.StoredSize)) + ")";
    case TColumnType::Choice:
    case TColumnType::Other: return "text";
    case TColumnType::Number:
      switch (column.NumberForm) {
        case TNumberForm::Integer:
          // 1 byte: 0 to 255; 2 bytes: 0 to 65535 (not sign-extended); 8 bytes: a double truncated.
          return column.StoredSize == 1 ? "smallint" : column.StoredSize == 8 ? "bigint" : "integer";
        case TNumberForm::Decimal: {
          const int digits = column.StoredSize == 4 ? kSingleDigits : kDoubleDigits;
          return "numeric(" + std::to_string(digits + column.Decimals) + "," + std::to_string(column.Decimals) + ")";
        }
        case TNumberForm::Floating: return "double precision";
        case TNumberForm::None: return "numeric";
      }
      break;
    case TColumnType::Date: return "date";
    case TColumnType::Time: return "time";
  }
  return "text";
}

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  for (char c : name) {
    if (c == '\0') continue;  // no database takes it in a name
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string CutName(const std::string& name, size_t maxBytes) {
  if (maxBytes == 0 || name.size() <= maxBytes) return name;
  size_t end = maxBytes;
  // Back to the first byte of the character that would be split.
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0u) == 0x80u) --end;
  return name.substr(0, end);
}

namespace {

// `name` without NUL bytes (no database takes one in a name).
std::string WithoutNul(const std::string& given) {
  std::string name;
  for (char c : given) {
    if (c != '\0') name += c;
  }
  return name;
}

// `name`, cut to `maxBytes`, or, when taken, name_2, name_3... cut to leave
// room for the number.
std::string FreeName(const std::string& name, size_t maxBytes, const std::unordered_set<std::string>& taken) {
  std::string candidate = CutName(name, maxBytes);
  for (int n = 2; taken.count(UpperAZ(candidate)) != 0; ++n) {
    const std::string suffix = "_" + std::to_string(n);
    candidate = CutName(name, maxBytes == 0 ? 0 : std::max(maxBytes, suffix.size() + 1) - suffix.size()) + suffix;
  }
  return candidate;
}

}  // namespace

std::vector<std::string> UniqueNames(const std::vector<std::string>& names, const std::vector<std::string>& reserved,
                                     size_t maxBytes) {
  std::unordered_set<std::string> taken;
  for (const std::string& r : reserved) taken.insert(UpperAZ(r));
  std::vector<std::string> unique;
  unique.reserve(names.size());
  for (const std::string& given : names) {
    // A name needs a character other than NUL (a damaged definition may give none).
    std::string name = WithoutNul(given);
    if (name.empty()) name = "_column";
    const std::string candidate = FreeName(name, maxBytes, taken);
    taken.insert(UpperAZ(candidate));
    unique.push_back(candidate);
  }
  return unique;
}

std::vector<std::string> UniqueHeadings(const std::vector<std::string>& names,
                                        const std::vector<std::string>& reserved) {
  std::unordered_set<std::string> taken;
  for (const std::string& r : reserved) taken.insert(UpperAZ(r));
  std::vector<std::string> unique;
  unique.reserve(names.size());
  for (const std::string& name : names) {
    std::string candidate = name;
    for (int n = 2; taken.count(UpperAZ(candidate)) != 0; ++n) {
      candidate = name;
      candidate.append("_").append(std::to_string(n));
    }
    taken.insert(UpperAZ(candidate));
    unique.push_back(std::move(candidate));
  }
  return unique;
}

std::string UniqueTableName(const std::string& given, const TSqlNaming& naming,
                            const std::unordered_set<std::string>& taken) {
  std::string name = WithoutNul(given);
  if (name.empty()) name = "_table";
  const std::string& prefix = naming.ReservedTablePrefix;
  if (!prefix.empty() && UpperAZ(name.substr(0, prefix.size())) == UpperAZ(prefix)) name = "_" + name;
  return FreeName(name, naming.MaxNameBytes, taken);
}
