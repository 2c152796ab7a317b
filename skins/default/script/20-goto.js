  /* Go to page. */

  // The position a text names (digits, with or without the separators of thousands that the
  // bar shows), NaN for anything else or past the ends.
  function positionFor(text) {
    text = text.trim();
    if (!/^(\d+|\d{1,3}(,\d{3})+)$/.test(text)) return NaN;
    var n = parseInt(text.replace(/,/g, ""), 10);
    return n >= 1 && n <= last ? n : NaN;
  }
  // Whether the document's labels are other than the positions (some page's label is not its
  // number).
  function labelsDiffer() {
    if (!labels.ranges.length) return false;
    for (var i = 0; i < labels.ranges.length; i++) {
      var first = labels.ranges[i].first;
      if (first >= 1 && first <= last && pageLabel(labels, first) !== String(first)) return true;
    }
    return false;
  }
  // What the refusal says: with labels, two of the document's own (the last page's, and the
  // last of the first range of another style, as "xii" of a front matter), and the positions.
  function gotoHint() {
    if (!labelsDiffer()) return "Type a page number from 1 to " + count(last) + ".";
    var ranges = labels.ranges.filter(function (r) { return r.first >= 1 && r.first <= last; });
    var final = pageLabel(labels, last);
    var lastStyle = ranges.length ? ranges[ranges.length - 1].style : "";
    var other = "";
    for (var i = 0; i < ranges.length && !other; i++) {
      var end = i + 1 < ranges.length ? ranges[i + 1].first - 1 : last;
      var text = pageLabel(labels, end);
      if (ranges[i].style !== lastStyle && text !== final && text !== "") other = text;
    }
    return "Type a page label such as " + final + (other ? " or " + other : "") +
      ", or a position from 1 to " + count(last) + ".";
  }
  // A label that is also the position of another page opens the labelled page; the bar of
  // that page then links the other: "page 1,143 by position". The note goes from bar to bar
  // in the session.
  var OTHER_KEY = MESSAGE + ".by-position";

  var form = doc.querySelector("form.goto");
  if (form && last >= 1 && page >= 0) {
    var field = form.querySelector("input:not([type=hidden])");
    var status = form.querySelector(".goto-status");
    var refuse = function (text) {
      field.setCustomValidity(text);
      field.setAttribute("aria-invalid", "true");
      if (status) status.textContent = text;
      field.reportValidity();
    };
    field.addEventListener("input", function () {
      field.setCustomValidity("");
      field.removeAttribute("aria-invalid");
      if (status) status.textContent = "";
    });
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      var n = pageFor(field.value);
      if (!(n >= 1 && n <= last)) {
        refuse((field.value.trim() ? "There is no page " + field.value.trim() + ". " : "") + gotoHint());
        return;
      }
      var position = positionFor(field.value);
      if (position >= 1 && position !== n) {
        try {
          sessionStorage.setItem(OTHER_KEY, JSON.stringify({ page: n, label: field.value.trim(), position: position }));
        } catch (e) { /* no storage: no link to the other page */ }
      }
      if (n !== page) openPage(n);
      else showOther();
    });
    // The link to the page at the position typed, in the bar of the page of that label.
    var showOther = function () {
      var note = null;
      try {
        note = JSON.parse(sessionStorage.getItem(OTHER_KEY) || "null");
        sessionStorage.removeItem(OTHER_KEY);
      } catch (e) { /* no storage, or not ours */ }
      if (!note || note.page !== page || !(note.position >= 1 && note.position <= last)) return;
      var old = form.querySelector(".goto-other");
      if (old) old.remove();
      var link = doc.createElement("a");
      link.className = "goto-other";
      link.href = pageName(note.position) + (data.suffix || ".html");
      link.textContent = "page " + count(note.position) + " by position";
      form.appendChild(link);
      if (status) status.textContent = "Page labelled " + note.label + "; " + link.textContent + " is linked in the bar.";
    };
    showOther();
    // Labels are texts ("xii", "A-3", "10.8"), so the field takes any text.
    field.removeAttribute("pattern");
    form.noValidate = true; // the script checks the number itself
    form.hidden = false;
  }

