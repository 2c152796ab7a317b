/* Script of the daverova skins (default and PHP), loaded by every page of the site. Every
   view works without it; it only adds to them:

   - the count in the page label ("Page 10 of 2,415") and in the page title, the book's own
     page label beside it where it differs ("1203 · page 1,234 of 2,415"), and a page title
     without a dangling separator for a document without a title;
   - the go-to-page field of the title bars (hidden without this script), which takes a page
     label first and a position where no label matches;
   - the whole-PDF link of a page opens the whole document at that page (#page=N), and on a
     narrow screen the page's PDF keeps the viewer's zoom at hand;
   - the keys: the left and right arrow keys turn the page, Home and End open the first and
     the last page, and C moves the focus to the table of contents;
   - in a table of contents: folding (levels below the first fold, each branch gets a button
     that opens and closes it), and the mark of the current page's bookmark, whose branch is
     opened and which is scrolled into view.

   What the script knows of a page it reads from data attributes of <body>: data-page and
   data-final are page names (pg_0010, pg_2415; pg_0000 on the pages of the index set),
   data-suffix is what follows the page name in the files that the page's navigation opens
   (".html", ".toc.html", ".toc.side.html"), data-target="_top" says that they open in the
   whole window (the title bars are frames), data-contents names the page to open for C
   where the page has no table of contents of its own, and data-labels holds the page count
   and the document's page label ranges (daverova's %%PAGELABELS%%, see labelTable below).

   Frames from file:// cannot reach into each other, so a frame learns its page from its own
   address (toc.html#pg_0010) and the frames talk by messages only. */
(function () {
  "use strict";

  var doc = document;
  var body = doc.body;
  var data = body.dataset;
  var lang = doc.documentElement.lang || "en";
  var UNTITLED = "Untitled document";
  var MESSAGE = "daverova";

  // pg_0010 gives 10; anything else gives NaN.
  function pageNumber(name) {
    var m = /^pg_(-?\d+)$/.exec(name || "");
    return m ? parseInt(m[1], 10) : NaN;
  }
  // 7 gives pg_0007 and 12345 gives pg_12345, as daverova names its pages.
  function pageName(n) {
    var digits = String(n);
    while (digits.length < 4) digits = "0" + digits;
    return "pg_" + digits;
  }
  function count(n) {
    return n.toLocaleString(lang);
  }

  /* Page labels. */

  // data-labels: the page count, then one range per item, FIRST:STYLE:START:PREFIX, the style
  // one of D R r A a N P (P: a range whose record could not be read, labelled with the
  // positions) and the prefix percent-escaped. The prefix is as the burst tool wrote it, with
  // character references (&#233;), which are decoded here as the browser decodes them in text.
  function decodePrefix(escaped) {
    if (!escaped) return "";
    var bytes = [];
    for (var i = 0; i < escaped.length; i++) {
      if (escaped[i] === "%" && /^[0-9A-Fa-f]{2}$/.test(escaped.substr(i + 1, 2))) {
        bytes.push(parseInt(escaped.substr(i + 1, 2), 16));
        i += 2;
      } else {
        bytes.push(escaped.charCodeAt(i) & 0xff);
      }
    }
    var text = new TextDecoder("utf-8").decode(new Uint8Array(bytes));
    if (text.indexOf("&") < 0) return text;
    var parsed = new DOMParser().parseFromString("<!DOCTYPE html><body><p>" + text.replace(/</g, "&lt;"), "text/html");
    return parsed.body.textContent;
  }
  function labelTable(text) {
    var items = (text || "").trim().split(/\s+/);
    var table = { count: NaN, ranges: [] };
    if (!/^\d+$/.test(items[0] || "")) return table;
    table.count = parseInt(items[0], 10);
    for (var i = 1; i < items.length; i++) {
      var m = /^(\d+):([DRrAaNP]):(\d+):(.*)$/.exec(items[i]);
      if (m) table.ranges.push({ first: +m[1], style: m[2], start: +m[3], prefix: decodePrefix(m[4]) });
    }
    return table;
  }
  // The same numbers as daverova writes: roman up to 3999, letters up to a hundred of one
  // letter (2600), decimal beyond.
  function roman(n) {
    var out = "";
    var values = [1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1];
    var letters = ["M", "CM", "D", "CD", "C", "XC", "L", "XL", "X", "IX", "V", "IV", "I"];
    for (var i = 0; i < values.length; i++) {
      while (n >= values[i]) { out += letters[i]; n -= values[i]; }
    }
    return out;
  }
  function pageLabel(table, n) {
    var range = null;
    for (var i = 0; i < table.ranges.length; i++) {
      if (table.ranges[i].first <= n) range = table.ranges[i];
    }
    if (!range || range.style === "P") return String(n);
    var k = range.start + (n - range.first);
    var number = String(k);
    if ((range.style === "R" || range.style === "r") && k <= 3999) number = roman(k);
    if ((range.style === "A" || range.style === "a") && k <= 2600) {
      number = new Array(Math.floor((k - 1) / 26) + 2).join(String.fromCharCode(65 + (k - 1) % 26));
    }
    if (range.style === "r" || range.style === "a") number = number.toLowerCase();
    return range.prefix + (range.style === "N" ? "" : number);
  }
  var labels = labelTable(data.labels);
  // The search's results name their pages by the same labels.
  window.daverovaPageLabel = function (n) {
    return labels.ranges.length ? pageLabel(labels, n) : String(n);
  };

  var page = pageNumber(data.page);
  var last = pageNumber(data.final);
  // The bars of the index set know the page count from the label table only.
  if (!(last >= 1) && labels.count >= 1) last = labels.count;
  var known = page >= 1 && last >= page; // a page of the document, whose last page we know

  // What go-to opens for a text: the first page whose label it is, else the position it
  // names (digits, with or without the separators of thousands that the bar shows); NaN for
  // anything else, "10.8" among it where no page has that label.
  function pageFor(text) {
    text = text.trim();
    if (text === "") return NaN;
    if (labels.ranges.length) {
      for (var n = 1; n <= last; n++) {
        if (pageLabel(labels, n) === text) return n;
      }
    } else if (/^\d+$/.test(text) && parseInt(text, 10) >= 1 && parseInt(text, 10) <= last) {
      return parseInt(text, 10); // without labels, a page's label is its position
    }
    if (!/^(\d+|\d{1,3}(,\d{3})+)$/.test(text)) return NaN;
    var position = parseInt(text.replace(/,/g, ""), 10);
    return position >= 1 && position <= last ? position : NaN;
  }

  function go(url) {
    if (data.target === "_top") {
      var link = doc.createElement("a");
      link.href = url;
      link.target = "_top";
      body.appendChild(link);
      link.click();
      link.remove();
    } else {
      window.location.href = url;
    }
  }
  function openPage(n) {
    go(pageName(n) + (data.suffix || ".html"));
  }

  /* Labels and titles. */

  function label(n) {
    var own = labels.ranges.length ? pageLabel(labels, n) : String(n);
    if (own === "" || own === String(n)) return "Page " + count(n) + " of " + count(last);
    return own + " \u00b7 page " + count(n) + " of " + count(last);
  }
  if (known) {
    Array.prototype.forEach.call(doc.querySelectorAll(".label"), function (el) {
      if (el.textContent.trim() === "Page " + page) el.textContent = label(page);
    });
  }
  // Page titles are parts joined by " · ", the document title last: an empty part (no
  // title) becomes "Untitled document", and "Page N" gets its count.
  var parts = doc.title.split(/\s*\u00b7\s*/).map(function (part) {
    part = part.trim();
    if (known) part = part.replace(new RegExp("(^|\\s)Page " + page + "$"), "$1" + label(page));
    return part === "" ? UNTITLED : part;
  });
  doc.title = parts.join(" \u00b7 ");

  // The keys work only with this script, so only it shows the line that lists them.
  Array.prototype.forEach.call(doc.querySelectorAll(".keys[hidden]"), function (el) {
    el.hidden = false;
  });

