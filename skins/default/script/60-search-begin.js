/* --- links from inside a page: end --- */
/* --- search: begin --- */
/* Search of the whole document, from the index that daverova-index writes into search/
   beside the pages. Without that index, or without this script, nothing of it appears.

   The title bar of every view gets a search field once search/meta.js has loaded; results
   come as one types: the page, the bookmark it falls under, a snippet with the words found
   marked, a link to its reading view. "/" reaches the field from any frame of the view;
   Enter opens the first result, the arrow keys move through them, Escape closes them.

   The index is script files (they load from file:// too), sharded by the first two letters
   of a word: a query loads the shards of its own words only, and the text of the pages it
   shows. Every file hands its data to daverovaIndex(), which routes it to the load waiting
   for it. Words are folded by the rules shipped in meta.js, which daverova-index used too. */
(function () {
  "use strict";

