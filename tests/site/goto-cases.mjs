// The go-to-page cases that the skins' script and the PHP skin's server must answer alike:
// the text typed and the page it opens, null where it is refused in place; a third number
// where the text is also the position of another page, which the bar of the page opened then
// links ("page 3 by position"). A text that is a
// page label opens that page, before a position; a position is digits, with or without the
// separators of thousands that the bars show; nothing else is a position ("10.8" is never
// page 108).
// On the bundled example: ten pages labelled i, ii, 1 to 6, V-1 and V-2.
export const EXAMPLE_GOTO = [
  ["ii", 2],
  ["3", 5, 3], // a label before a position, which the bar then links
  ["1", 3, 1],
  ["7", 7], // no page has the label 7: the position
  ["10", 10],
  ["0007", 7],
  ["V-2", 10],
  [" V-1 ", 9],
  ["v-1", null], // labels are compared exactly
  ["10.8", null],
  ["12.5", null],
  ["1.0", null],
  ["1,0", null],
  ["11", null],
  ["0", null],
  ["-1", null],
  ["+3", null],
  ["abc", null],
  ["", null],
];
// On the large burst of tests/browser/burst.mjs: 2,415 pages, labelled i to xxxi, 1 to 2,284,
// then 10.1 to 10.100.
export const LARGE_GOTO = [
  ["1203", 1234, 1203],
  ["xii", 12],
  ["10.8", 2323],
  ["2400", 2400],
  ["1,234", 1234],
  ["2,416", null],
  ["10.101", null],
  ["12.5", null],
];

// What a refusal says after "There is no page X. ": two labels of the document's own and the
// positions (only the positions where the labels are the page numbers).
export const EXAMPLE_GOTO_HINT = "Type a page label such as V-2 or ii, or a position from 1 to 10.";
export const LARGE_GOTO_HINT = "Type a page label such as 10.100 or xxxi, or a position from 1 to 2,415.";
