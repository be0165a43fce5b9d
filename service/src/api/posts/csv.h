// CSV text in and out, on libcsv: reading a file into rows of cells (quoted fields, commas and
// line breaks inside quotes, CRLF or LF, a UTF-8 byte-order mark), and writing cells so that a
// spreadsheet reads them back as text.
//
// A cell that starts with = + - @ (or a tab or carriage return) is something a spreadsheet would
// run as a formula; written cells get a leading apostrophe, and read cells lose it again.
//
//   auto table = read_csv(text, 1000);      // rows of cells; `too_many` past 1,000 rows
//   out += csv_row({"x,linkedin", caption}, {false, true});
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ztv::api::posts {

struct CsvTable {
  std::vector<std::vector<std::string>> rows;  // blank lines left out, formula guards removed
  bool too_many = false;                       // more than `max_rows` rows; reading stopped there
  bool broken = false;                         // the parser gave up (out of memory)
};

[[nodiscard]] CsvTable read_csv(std::string_view text, std::size_t max_rows);

[[nodiscard]] std::string guard_formula(std::string_view cell);
[[nodiscard]] std::string unguard_formula(std::string_view cell);

// One line of CSV ending in a line feed. A cell is quoted when `quote` says so for its column or
// when it holds a comma, a quote, a line break or blanks at either end.
[[nodiscard]] std::string csv_row(const std::vector<std::string>& cells, const std::vector<bool>& quote = {});

}  // namespace ztv::api::posts
