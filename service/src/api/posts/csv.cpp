/*
 * Reads CSV text into a CsvTable through libcsv's callbacks and writes cells back out as CSV
 * lines. read_csv feeds the parser in slices. The parser calls on_field for each cell and on_row
 * at each line end, and both share one Reader that holds the line in progress and enforces the row
 * cap. Cells written by csv_row get a formula guard from guard_formula, and on_row strips it with
 * unguard_formula, so an exported cell reads back as it was written.
 */
#include "api/posts/csv.h"

#include <csv.h>

namespace ztv::api::posts {
namespace {

// State shared by the two parser callbacks: the cells of the line being read, the table being
// built, and the cap on stored rows.
struct Reader {
  CsvTable table;
  std::vector<std::string> row;
  std::size_t max_rows = 0;
};

void on_field(void* data, std::size_t len, void* state) {
  auto& r = *static_cast<Reader*>(state);
  // A null `data` becomes an empty cell.
  r.row.emplace_back(data ? static_cast<const char*>(data) : "", data ? len : 0);
}

void on_row(int, void* state) {
  auto& r = *static_cast<Reader*>(state);
  bool blank = true;
  for (const auto& c : r.row) blank = blank && c.empty();
  if (!blank) {
    // A line whose cells are all empty is dropped, and so is a line with no cells at all. Once the
    // cap is reached, the next non-blank line sets `too_many` and is not stored, which also ends
    // read_csv's slice loop.
    if (r.table.rows.size() >= r.max_rows) r.table.too_many = true;
    else {
      for (auto& c : r.row) c = unguard_formula(c);
      r.table.rows.push_back(std::move(r.row));
    }
  }
  // Runs after the move as well, so the next line always starts from an empty vector.
  r.row.clear();
}

bool formula_start(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

}  // namespace

CsvTable read_csv(std::string_view text, std::size_t max_rows) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Reader reader;
  reader.max_rows = max_rows;
  csv_parser parser;
  if (csv_init(&parser, 0) != 0) {
    reader.table.broken = true;
    return reader.table;
  }
  // Fed in slices so that a file far past the row cap stops early.
  constexpr std::size_t kSlice = 64 * 1024;
  for (std::size_t at = 0; at < text.size() && !reader.table.too_many; at += kSlice) {
    auto part = text.substr(at, kSlice);
    // csv_parse returns the number of bytes it consumed; any shortfall means the parser stopped on
    // an error.
    if (csv_parse(&parser, part.data(), part.size(), on_field, on_row, &reader) != part.size()) {
      reader.table.broken = true;
      break;
    }
  }
  // csv_fini flushes a last line that has no line ending. It is skipped after an error or an
  // overflow, so no row is added past the point where reading stopped.
  if (!reader.table.broken && !reader.table.too_many) csv_fini(&parser, on_field, on_row, &reader);
  csv_free(&parser);
  return reader.table;
}

std::string guard_formula(std::string_view cell) {
  // For example, `=SUM(A1)` becomes `'=SUM(A1)`.
  if (!cell.empty() && formula_start(cell.front())) return "'" + std::string(cell);
  return std::string(cell);
}

std::string unguard_formula(std::string_view cell) {
  // Only an apostrophe followed by a formula character is removed: `'=SUM(A1)` reads back as
  // `=SUM(A1)`, while `'hello` stays as it is.
  if (cell.size() >= 2 && cell.front() == '\'' && formula_start(cell[1])) cell.remove_prefix(1);
  return std::string(cell);
}

std::string csv_row(const std::vector<std::string>& cells, const std::vector<bool>& quote) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line += ',';
    auto cell = guard_formula(cells[i]);
    // The guard is applied before this test, so the test sees the cell exactly as it will be
    // written.
    bool needs = (i < quote.size() && quote[i]) || cell.find_first_of(",\"\r\n") != std::string::npos ||
                 (!cell.empty() && (cell.front() == ' ' || cell.back() == ' ' || cell.front() == '\t'));
    if (!needs) {
      line += cell;
      continue;
    }
    // csv_write doubles the quotes and wraps the field; it needs at most twice the size plus two.
    std::string quoted(cell.size() * 2 + 2, '\0');
    // csv_write returns the bytes it wrote. The cell `a"b` becomes `"a""b"`, which is 6 of the 8
    // bytes reserved.
    quoted.resize(csv_write(quoted.data(), quoted.size(), cell.data(), cell.size()));
    line += quoted;
  }
  line += '\n';
  return line;
}

}  // namespace ztv::api::posts
