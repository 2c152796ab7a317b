// The shared tables of cases (tests/core/label_cases.tsv, tests/index/fold_cases.tsv, ...), read
// as the C++ tests read them (read_case_table): every line but the empty ones and the comments
// ("#" first), split at its tabs.
import { readFileSync } from "node:fs";

// [{ columns, number }], number the line's in the file, from 1.
export function readCases(file) {
  return readFileSync(file, "utf8")
    .split("\n")
    .map((line, i) => ({ columns: line.split("\t"), number: i + 1, line }))
    .filter(({ line }) => line && !line.startsWith("#"))
    .map(({ columns, number }) => ({ columns, number }));
}
