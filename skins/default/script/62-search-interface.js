
  if (typeof document === "undefined" || !document.body) return;
  var doc = document;
  var body = doc.body;
  var MESSAGE = "search";
  var bar = body.dataset.target === "_top" && doc.querySelector("header .controls");

  // "/" anywhere in the view: the bar takes it, or is asked to by the page around it.
  function barFrame() {
    return doc.querySelector("iframe.bar");
  }
  function askFocus() {
    var frame = barFrame();
    if (frame && frame.contentWindow) {
      frame.focus();
      frame.contentWindow.postMessage({ daverova: "search-focus" }, "*");
    } else if (window.parent !== window) {
      window.parent.postMessage({ daverova: "search-focus" }, "*");
    }
  }
  var field = null;
  doc.addEventListener("keydown", function (event) {
    if (event.key !== "/" || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    var t = event.target;
    if (t && (t.isContentEditable || /^(INPUT|SELECT|TEXTAREA)$/.test(t.tagName))) return;
    if (field) {
      event.preventDefault();
      field.focus();
      field.select();
    } else if (!bar) {
      event.preventDefault();
      askFocus();
    }
  });
  window.addEventListener("message", function (event) {
    var msg = event.data;
    if (!msg || typeof msg !== "object") return;
    var frame = barFrame();
    if (msg.daverova === "search-focus") {
      if (field && event.source === window.parent) {
        window.focus();
        field.focus();
        field.select();
      } else if (!bar && event.source !== window.parent) {
        askFocus();
      }
    } else if (msg.daverova === "search-height" && frame && frame.contentWindow === event.source) {
      // The bar grows over the page while its results are open, and shrinks back after.
      if (msg.height > 0 && msg.height < 4000) frame.style.height = msg.height + "px";
    }
  });
  if (!bar) return;

  // Each file loads as a script of its own, which hands its data to daverovaIndex(): the data
  // goes to the load of that very script element (document.currentScript), so that loads of
  // one file from two indexes, or twice, never take each other's data.
  function load(kind, key, path, fresh) {
    return new Promise(function (resolve) {
      var el = doc.createElement("script");
      var done = false;
      function finish(data) {
        if (done) return;
        done = true;
        el.remove();
        resolve(data);
      }
      el.daverovaTake = function (data) {
        var id = data.kind + ":" + (data.kind === "text" ? String(data.first) : data.kind === "meta" || data.kind === "codes" ? "" : data.key);
        // A file of another kind or key than asked for (damaged, or misnamed) gives nothing.
        finish(id === kind + ":" + key ? data : null);
      };
      // Past the browser's cache: the description of an index that replaced the one cached.
      el.src = path + (fresh ? "?" + Date.now() : "");
      el.onerror = function () { finish(null); };
      el.onload = function () { finish(null); };
      doc.head.appendChild(el);
    });
  }
  window.daverovaIndex = function (data) {
    var el = doc.currentScript;
    if (!data || typeof data !== "object" || !el || typeof el.daverovaTake !== "function") return;
    el.daverovaTake(data);
  };

  var core = daverovaSearchCore(load);
  core.ready().then(build, function () { /* no index: no field */ });

  function build() {
    // Its styles are those of the skin's stylesheet (assets/daverova.css).
    // A bar may hold a search form of its own (the PHP skin's, answered by the server
    // without JavaScript): the script takes it over; else it makes one.
    var form = doc.querySelector("form.search");
    field = form && form.querySelector("#search-field");
    if (!form || !field) {
      form = doc.createElement("form");
      form.className = "search";
      form.setAttribute("role", "search");
      form.setAttribute("aria-label", "Search the document");
      var label = doc.createElement("label");
      label.htmlFor = "search-field";
      label.className = "vh";
      label.textContent = "Search the document";
      field = doc.createElement("input");
      field.id = "search-field";
      field.type = "search";
      field.autocomplete = "off";
      field.placeholder = "Search (/)";
      form.appendChild(label);
      form.appendChild(field);
      bar.appendChild(form);
    }
    field.spellcheck = false;
    field.setAttribute("aria-controls", "search-panel");
    field.setAttribute("aria-describedby", "search-count");
    field.setAttribute("aria-keyshortcuts", "/");

    var panel = doc.createElement("section");
    panel.className = "search-panel";
    panel.id = "search-panel";
    panel.hidden = true;
    panel.setAttribute("aria-label", "Search results");
    var countLine = doc.createElement("p");
    countLine.className = "search-count";
    countLine.id = "search-count";
    countLine.setAttribute("role", "status");
    countLine.setAttribute("aria-live", "polite");
    var list = doc.createElement("ol");
    // The results past the first ones, ten at a time.
    var more = doc.createElement("button");
    more.type = "button";
    more.className = "search-more";
    more.hidden = true;
    panel.appendChild(countLine);
    panel.appendChild(list);
    panel.appendChild(more);
    body.appendChild(panel);

    var header = doc.querySelector("header");
    function tellHeight() {
      if (window.parent === window) return;
      // The header fills the frame it is in; its own height is measured without that.
      var min = header.style.minHeight;
      header.style.minHeight = "0";
      var h = Math.ceil(header.getBoundingClientRect().height + (panel.hidden ? 0 : panel.getBoundingClientRect().height));
      header.style.minHeight = min;
      window.parent.postMessage({ daverova: "search-height", height: h }, "*");
    }
    function open() {
      panel.hidden = false;
      doc.documentElement.classList.add("search-open");
      tellHeight();
    }
    function close() {
      if (panel.hidden) return;
      panel.hidden = true;
      doc.documentElement.classList.remove("search-open");
      tellHeight();
    }

    var LIMIT = 10;
    var serial = 0;
    var lang = doc.documentElement.lang || "en";
    var current = null; // the results of the query shown, and how many of them are shown
    function plural(n, one, many) {
      return n.toLocaleString(lang) + " " + (n === 1 ? one : many);
    }
    // "p. 1749 (page 1,780)" where the book's own label differs from the position, from the
    // label table the bars use; "Page 1,780" elsewhere.
    function where(n) {
      var own = typeof window.daverovaPageLabel === "function" ? window.daverovaPageLabel(n) : String(n);
      if (own === "" || own === String(n)) return "Page " + n.toLocaleString(lang);
      return "p. " + own + " (page " + n.toLocaleString(lang) + ")";
    }
    function run() {
      var query = field.value;
      var mine = ++serial;
      if (!query.trim()) {
        list.textContent = "";
        countLine.textContent = "";
        more.hidden = true;
        current = null;
        close();
        return;
      }
      core.search(query).then(function (found) {
        if (mine !== serial) return null;
        if (!found.singles.length) {
          // Only quotes or signs so far: nothing to look for yet.
          list.textContent = "";
          countLine.textContent = "";
          more.hidden = true;
          current = null;
          close();
          return null;
        }
        current = { found: found, shown: 0 };
        list.textContent = "";
        return showMore(mine, false);
      });
    }
    // Draws the next LIMIT results of the current query; `focus` moves the focus to the first
    // of them (the "more" control was used).
    function showMore(mine, focus) {
      var found = current.found;
      var next = found.results.slice(current.shown, current.shown + LIMIT);
      return Promise.all(next.map(function (r) { return core.snippet(r.page, found.singles, 0, found); })).then(function (snippets) {
        if (mine !== serial) return;
        var first = draw(next, snippets);
        current.shown += next.length;
        var n = found.results.length;
        countLine.textContent = n === 0 ? "No page holds " + (found.singles.length > 1 ? "all these words." : "this word.") :
          plural(n, "page found", "pages found") + (n > current.shown ? ", the first " + current.shown.toLocaleString(lang) + " shown." : ".");
        var left = n - current.shown;
        more.hidden = left <= 0;
        more.textContent = "Show " + Math.min(LIMIT, left).toLocaleString(lang) + " more";
        more.setAttribute("aria-label", "Show " + Math.min(LIMIT, left).toLocaleString(lang) + " more results, of " + left.toLocaleString(lang) + " not shown");
        open();
        if (focus && first) first.focus();
        if (window.performance && performance.mark) performance.mark("daverova-search-drawn");
      });
    }
    more.addEventListener("click", function () {
      if (current) showMore(serial, true);
    });
    // Adds the results `shown` to the list; returns the link of the first.
    function draw(shown, snippets) {
      var firstLink = null;
      shown.forEach(function (r, i) {
        var li = doc.createElement("li");
        var a = doc.createElement("a");
        a.href = core.pageName(r.page) + ".html";
        a.target = "_top";
        var heading = doc.createElement("span");
        heading.className = "where";
        heading.textContent = where(r.page);
        if (r.mark >= 0) {
          var section = doc.createElement("span");
          section.className = "section";
          section.textContent = " \u00b7 " + current.found.index.meta.marks[r.mark][2];
          heading.appendChild(section);
        }
        a.appendChild(heading);
        var snip = doc.createElement("span");
        snip.className = "snippet";
        snippets[i].forEach(function (piece) {
          if (piece.mark) {
            var m = doc.createElement("mark");
            m.textContent = piece.text;
            snip.appendChild(m);
          } else {
            snip.appendChild(doc.createTextNode(piece.text));
          }
        });
        a.appendChild(snip);
        li.appendChild(a);
        list.appendChild(li);
        if (!firstLink) firstLink = a;
      });
      return firstLink;
    }

    field.addEventListener("input", run);
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      var first = list.querySelector("a");
      if (first) first.click();
    });
    function links() {
      return Array.prototype.slice.call(list.querySelectorAll("a"));
    }
    form.addEventListener("keydown", function (event) {
      if (event.key === "ArrowDown" && links().length) {
        event.preventDefault();
        open();
        links()[0].focus();
      } else if (event.key === "Escape") {
        if (!panel.hidden) event.preventDefault();
        close();
      }
    });
    list.addEventListener("keydown", function (event) {
      var all = links();
      var i = all.indexOf(doc.activeElement);
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        var j = i + (event.key === "ArrowDown" ? 1 : -1);
        if (j < 0) field.focus();
        else if (j < all.length) all[j].focus();
        else if (!more.hidden) more.focus();
      } else if (event.key === "Escape") {
        event.preventDefault();
        close();
        field.focus();
      }
    });
    more.addEventListener("keydown", function (event) {
      var all = links();
      if (event.key === "ArrowUp" && all.length) {
        event.preventDefault();
        all[all.length - 1].focus();
      } else if (event.key === "Escape") {
        event.preventDefault();
        close();
        field.focus();
      }
    });
    // The arrow keys turn the page elsewhere in the bar; within the search they move.
    panel.addEventListener("keydown", function (event) {
      if (/^Arrow|^Home$|^End$/.test(event.key)) event.stopPropagation();
    });
    field.addEventListener("focus", function () {
      core.prepare().catch(function () {});
      if (field.value.trim() && list.firstChild) open();
    });
  }
})();
/* --- search: end --- */
