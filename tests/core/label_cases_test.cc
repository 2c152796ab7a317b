// Every case of the shared table label_cases.tsv through daverova's reader of the label
// records and its label code: the label table written for the skins, each label, and the
// label as a reader sees it. The skin script's labels part and the PHP skin read the same
// table (tests/skins).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/data_file.h"
#include "settings/page_labels.h"
#include "support/files.h"

namespace daverova {
namespace {

using daverova_test::split;

// The records of the table's first column in the layout of doc_data.txt.
std::string records_of(const std::string& column) {
  std::string data;
  if (column.empty()) return data;
  for (const std::string& range : split(column, '|')) {
    const std::vector<std::string> fields = split(range, ',');
    const auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    data += std::string(kPageLabelBegin) + "\n";
    data += std::string(kPageLabelNewIndex) + " " + field(0) + "\n";
    if (!field(1).empty()) data += std::string(kPageLabelStart) + " " + field(1) + "\n";
    if (!field(3).empty()) data += std::string(kPageLabelPrefix) + " " + field(3) + "\n";
    if (!field(2).empty()) data += std::string(kPageLabelNumStyle) + " " + field(2) + "\n";
  }
  return data;
}

TEST(LabelCasesTest, EveryCaseOfTheSharedTable) {
  const std::vector<daverova_test::TableCase> cases =
      daverova_test::read_case_table(DAVEROVA_LABEL_CASES);
  for (const daverova_test::TableCase& row : cases) {
    const std::vector<std::string>& columns = row.columns;
    ASSERT_EQ(columns.size(), 5U) << "label_cases.tsv:" << row.line;
    SCOPED_TRACE("label_cases.tsv:" + std::to_string(row.line));
    PageLabels labels;
    parse_page_labels(records_of(columns[0]), labels);
    const int32_t count = std::stoi(split(columns[1], ' ')[0]);
    std::string table;
    append_label_table(table, labels, count);
    EXPECT_EQ(table, columns[1]);
    std::string label;
    append_page_label(label, labels, std::stoi(columns[2]));
    EXPECT_EQ(label, columns[3]);
    EXPECT_EQ(decode_references(label), columns[4]);
  }
  EXPECT_GE(cases.size(), 30U);
}

}  // namespace
}  // namespace daverova
